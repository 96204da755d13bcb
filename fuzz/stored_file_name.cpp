// Stored file names: whatever the subject, the name is not empty, holds no byte a file name
// cannot (outside double-byte characters), and with its suffix fits the system's 255 bytes.
#include "FuzzCheck.h"

#include "mime/detail/StoredFileName.h"
#include "platform/FileUtils.h"
#include "platform/SysUtils.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using namespace lantern::detail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string subject(reinterpret_cast<const char*>(data), size);
    for (const SubjectBreak rule : {SubjectBreak{false}, SubjectBreak{true}}) {
        const std::string name = SubjectFileName(subject, rule);
        FUZZ_CHECK(!name.empty());
        if (!rule.firstBreakBeyond)
            FUZZ_CHECK(name.size() <= 240);
        for (std::size_t i = 0; i < name.size(); ++i) {
            const auto c = static_cast<unsigned char>(name[i]);
            if (lantern::IsLeadByte(c) && i + 1 < name.size() && lantern::IsTrailByte(static_cast<unsigned char>(name[i + 1]))) {
                ++i;
                continue;
            }
            FUZZ_CHECK(c > 0x0F && std::strchr("/:;*?\\\"<>|", c) == nullptr);
        }
        const std::string fitted = FittedFileName(name, " (12).eml");
        FUZZ_CHECK(fitted.size() >= 9 && fitted.compare(fitted.size() - 9, 9, " (12).eml") == 0);
        FUZZ_CHECK(lantern::SystemFileName(fitted).size() <= 255);
    }
    return 0;
}
