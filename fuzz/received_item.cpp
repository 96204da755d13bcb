// Received fields: any value is taken apart or raises the conversion error of its stamp; the
// parts found are pieces of the value and the address agrees with its number.
#include "FuzzCheck.h"

#include "mime/ReceivedItem.h"
#include "platform/Exception.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string value(reinterpret_cast<const char*>(data), size);
    try {
        const lantern::TReceivedItem item(value);
        FUZZ_CHECK(item.ReceivedPath.size() + item.DateText.size() <= value.size());
        FUZZ_CHECK(item.ReceivedFrom.size() <= item.ReceivedPath.size() || item.ReceivedPath.empty());
        FUZZ_CHECK(value.find(item.Address) != std::string::npos);
        if (item.Address.empty())
            FUZZ_CHECK(item.IPAddress == 0xFFFFFFFFu);
    } catch (const lantern::EConvertError&) {
    }
    return 0;
}
