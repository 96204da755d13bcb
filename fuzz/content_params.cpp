// Content parameters: any value parses in every syntax; a value is never longer than the
// text it came from, and one without a charset is its own header text.
#include "FuzzCheck.h"

#include "mime/detail/ContentParams.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace lantern::detail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const ParamSyntax syntax : {Rfc2045Params, ParamSyntax{"\"'", true}, ParamSyntax{"\"", false, "'"}}) {
        const ContentParams params(text, syntax);
        FUZZ_CHECK(params.Type().size() <= size);
        for (const char* name : {"charset", "boundary", "name", "filename"}) {
            const auto value = params.Get(name);
            if (!value)
                continue;
            FUZZ_CHECK(value->bytes.size() + value->charset.size() <= size);
            if (value->charset.empty())
                FUZZ_CHECK(value->AsHeaderText() == value->bytes);
        }
    }
    return 0;
}
