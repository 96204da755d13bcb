// Quoted-printable decoding against the decoder written the long way: soft line breaks
// removed in one pass, then the escape pattern executed again on each remainder.
#include "FuzzCheck.h"

#include "mime/Base64dec.h"
#include "text/RegexpObj.h"

#include <cstddef>
#include <cstdint>
#include <string>

using lantern::TQPrintDecode;
using lantern::TRegexpObj;

namespace {

std::string DecodedByPattern(TRegexpObj& escape, const std::string& text)
{
    std::string joined;
    std::string::size_type from = 0;
    for (std::string::size_type at; (at = text.find("=\r\n", from)) != std::string::npos; from = at + 3)
        joined += text.substr(from, at - from);
    joined += text.substr(from);

    std::string out;
    std::string rest = joined;
    while (escape.Execute(rest, 0)) {
        out += escape.PreMatch;
        out += static_cast<char>(std::stoi("0x" + escape.Captures[1], nullptr, 16));
        rest = escape.PostMatch;
    }
    return out + rest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static TRegexpObj escape("=([0-9a-f]{2})", 1);
    const std::string text(reinterpret_cast<const char*>(data), size);
    TQPrintDecode decoder;
    decoder.Create(text);
    FUZZ_CHECK(decoder.GetAsString().size() == decoder.Size);
    FUZZ_CHECK(decoder.GetAsString() == DecodedByPattern(escape, text));
    return 0;
}
