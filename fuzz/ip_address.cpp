// The IP-address item's check against a plain reading of its rule: four groups of one to three
// ASCII digits joined by full stops (a line break may follow, as "$" allows), each at most 255.
#include "FuzzCheck.h"

#include "ddx/IPAddressCheck.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using lantern::TIPAddressVerdict;

namespace {

TIPAddressVerdict PlainCheck(std::string_view text)
{
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    int groups[4];
    std::size_t p = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (p >= text.size() || text[p] != '.')
                return TIPAddressVerdict::NotAnAddress;
            ++p;
        }
        int digits = 0;
        int value = 0;
        while (p < text.size() && text[p] >= '0' && text[p] <= '9' && digits < 3) {
            value = value * 10 + (text[p] - '0');
            ++digits;
            ++p;
        }
        if (digits == 0)
            return TIPAddressVerdict::NotAnAddress;
        groups[i] = value;
    }
    if (p != text.size())
        return TIPAddressVerdict::NotAnAddress;
    for (int value : groups)
        if (value > 255)
            return TIPAddressVerdict::OctetOutOfRange;
    return TIPAddressVerdict::Valid;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static lantern::TRegexpObj pattern(lantern::IPAddressPattern, 0);
    static const bool studied = pattern.Study(0);
    (void)studied;
    std::string text(reinterpret_cast<const char*>(data), size);
    FUZZ_CHECK(lantern::CheckIPAddress(pattern, text) == PlainCheck(text));
    return 0;
}
