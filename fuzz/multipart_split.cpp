// Multipart splitting: in either syntax the preamble and the parts are views of the body in
// order and apart, and a delimiter found lies inside the body after where the search began.
#include "FuzzCheck.h"

#include "mime/detail/MultipartSplit.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace lantern::detail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte tells how long the boundary is; it comes from the bytes after it.
    const std::size_t boundaryLength = data[0] % 8;
    if (size < 1 + boundaryLength)
        return 0;
    const std::string_view boundary(reinterpret_cast<const char*>(data) + 1, boundaryLength);
    const std::string_view body(reinterpret_cast<const char*>(data) + 1 + boundaryLength, size - 1 - boundaryLength);
    for (const DelimiterSyntax syntax : {DelimiterSyntax::LineStart, DelimiterSyntax::Anywhere}) {
        Delimiter delimiter;
        if (FindDelimiter(body, boundary, 0, syntax, delimiter))
            FUZZ_CHECK(delimiter.start < delimiter.end && delimiter.end <= body.size());
        const MultipartSplit split = SplitMultipart(body, boundary, syntax);
        FUZZ_CHECK(split.preamble.data() == body.data());
        const char* last = split.preamble.data() + split.preamble.size();
        for (const std::string_view part : split.parts) {
            FUZZ_CHECK(part.data() >= last && part.data() + part.size() <= body.data() + body.size());
            last = part.data() + part.size();
        }
        FUZZ_CHECK(split.found || split.parts.empty());
    }
    return 0;
}
