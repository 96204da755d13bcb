// Comma text both ways. Any text read and written again reads back as the same fields, and any
// fields (the input cut at its zero bytes, which no field can hold) read back exactly.
#include "FuzzCheck.h"

#include "platform/StringList.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using lantern::TStringList;

namespace {

bool SameFields(const TStringList& a, const TStringList& b)
{
    if (a.Count() != b.Count())
        return false;
    for (int i = 0; i < a.Count(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

TStringList ReadBack(const TStringList& fields)
{
    TStringList read;
    read.SetCommaText(fields.GetCommaText());
    return read;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);

    TStringList parsed;
    parsed.SetCommaText(input);
    FUZZ_CHECK(SameFields(ReadBack(parsed), parsed));

    TStringList fields;
    for (std::size_t start = 0; size > 0;) {
        std::size_t end = input.find('\0', start);
        fields.Add(std::string(input.substr(start, end == std::string_view::npos ? end : end - start)));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    FUZZ_CHECK(SameFields(ReadBack(fields), fields));
    return 0;
}
