// Whole messages into the POP3-side entity tree: no fault, a bounded depth, every part's text
// inside its parent's body, and a stored file name that the file system can take.
#include "FuzzCheck.h"

#include "mime/MimeMessage.h"
#include "platform/FileUtils.h"

#include <cstddef>
#include <cstdint>
#include <string>

using lantern::TMimeAnalyze;
using lantern::TMimeMessage;

namespace {

void Walk(TMimeMessage& entity, int level)
{
    FUZZ_CHECK(level <= TMimeMessage::MaxNesting);
    FUZZ_CHECK(entity.Subject.find("\r\n ") == std::string::npos);
    entity.DecodeBody(false);
    entity.DecodeBody(true);
    for (int i = 0; i < entity.GetCount(); ++i) {
        TMimeMessage& part = *entity.GetParts(i);
        FUZZ_CHECK(entity.Body.find(part.Body) != std::string::npos);
        Walk(part, level + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static TMimeAnalyze analyser;
    const std::string text(reinterpret_cast<const char*>(data), size);
    TMimeMessage message("fuzz", 1, "uid", static_cast<int>(size), true);
    message.Create(text, &analyser);
    Walk(message, 1);
    message.DecodeHeader();
    message.RetrieveHeader("Received:", nullptr, true, false);
    message.IsHtml();
    message.IsAttach();

    // A folder that does not exist: no candidate name is taken, the first one is used.
    const std::string folder = "/nonexistent-lantern-fuzz";
    message.MakePath(folder, ".eml");
    FUZZ_CHECK(message.Path.compare(0, folder.size() + 1, folder + "/") == 0);
    const std::string name = message.Path.substr(folder.size() + 1);
    FUZZ_CHECK(name.find('/') == std::string::npos);
    FUZZ_CHECK(lantern::SystemFileName(name).size() <= 255);

    message.Compaction();
    FUZZ_CHECK(message.Body.empty());
    return 0;
}
