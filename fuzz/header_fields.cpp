// Header fields: in every syntax the walk ends, and each field is a pair of views inside the
// text, in order and apart, its name free of the colon and of line breaks.
#include "FuzzCheck.h"

#include "mime/detail/HeaderFields.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace lantern::detail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const HeaderSyntax syntax : {MailFields, ScanLines, HttpLines}) {
        const char* last = text.data();
        std::size_t fields = 0;
        for (const HeaderField& field : HeaderFields(text, syntax)) {
            FUZZ_CHECK(++fields <= size);
            FUZZ_CHECK(field.name.data() >= last);
            FUZZ_CHECK(field.name.data() + field.name.size() + 1 == field.value.data());
            FUZZ_CHECK(field.value.data() + field.value.size() <= text.data() + size);
            FUZZ_CHECK(field.name.find_first_of(":\n") == std::string_view::npos);
            if (syntax.crLfLines)
                FUZZ_CHECK(field.value.size() >= 3 && field.value.substr(field.value.size() - 2) == "\r\n");
            const std::string_view after = field.AfterBlanks();
            FUZZ_CHECK(after.data() + after.size() == field.value.data() + field.value.size());
            FUZZ_CHECK(field.Unfolded().size() <= field.value.size());
            last = field.value.data() + field.value.size();
        }
    }
    return 0;
}
