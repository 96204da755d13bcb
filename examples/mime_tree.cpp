// lantern-mime-tree: shows a stored mail message the way the library reads it.
//
//   lantern-mime-tree MESSAGE-FILE
//
// Prints the decoded Subject, From and Date, the part tree (one line per part: media type,
// charset, file name and decoded size, indented by nesting) and the trail of Received fields,
// earliest relay first. The library keeps text in Shift_JIS; it is shown here in UTF-8.
// A file saved with bare line feeds is read as if its lines ended in CR LF.
#include "mime/MultipartMessage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "platform/DateTime.h"
#include "platform/SysUtils.h"

using namespace lantern;

namespace {

// UTF-8 for the terminal, a folded value on one line.
std::string Shown(const std::string& sjis)
{
    std::string line;
    for (char c : SjisToUtf8(sjis)) {
        const bool blank = c == '\r' || c == '\n' || c == '\t' || c == ' ';
        if (!blank)
            line += c;
        else if (!line.empty() && line.back() != ' ')
            line += ' ';
    }
    return line;
}

const char* KindName(std::uint8_t kind)
{
    switch (kind) {
    case TMultipartItem::kMultipart: return "multipart";
    case TMultipartItem::kMessage: return "message";
    case TMultipartItem::kText: return "text";
    default: return "data";
    }
}

// Text parts hold their converted text, other parts the decoded bytes in a stream.
long long DecodedSize(const TMultipartItem& item)
{
    if (item.Kind == TMultipartItem::kText)
        return static_cast<long long>(item.Body.size());
    return item.Stream ? static_cast<long long>(item.Stream->GetSize()) : 0;
}

void PrintTree(const TMultipartItem& item, int depth)
{
    std::printf("%*s%s [%s] charset %s", depth * 2, "", Shown(item.MimeType).c_str(), KindName(item.Kind),
                Shown(item.GetDefCharset()).c_str());
    const std::string& name = item.FileName.empty() ? item.Name : item.FileName;
    if (!name.empty())
        std::printf(", file \"%s\"", Shown(name).c_str());
    if (item.Kind != TMultipartItem::kMultipart)
        std::printf(", %lld bytes decoded", DecodedSize(item));
    else
        std::printf(", %d parts", item.GetCount());
    std::printf("\n");
    for (int i = 0; i < item.GetCount(); ++i)
        PrintTree(*item.GetParts(i), depth + 1);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("lantern-mime-tree %s\n", LANTERN_VERSION);
        return 0;
    }
    const bool help = argc == 2 && std::strcmp(argv[1], "--help") == 0;
    if (argc != 2 || help) {
        std::fprintf(help ? stdout : stderr, "usage: %s MESSAGE-FILE\n", argv[0]);
        return help ? 0 : 2;
    }
    // The library reads an unreadable file as an empty message; a user wants to hear why.
    const std::string path = argv[1];
    struct stat info {};
    std::FILE* file = nullptr;
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        errno = EISDIR;
    else
        file = std::fopen(path.c_str(), "rb");
    if (!file) {
        std::fprintf(stderr, "%s: cannot read %s: %s\n", argv[0], path.c_str(), Shown(SysErrorMessage(errno)).c_str());
        return 1;
    }
    std::string text;
    char buffer[65536];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, file))
        text.append(buffer, n);
    std::fclose(file);

    TMultipartMessage message;
    message.LoadFromFile(Utf8ToSjis(path));
    // Mailboxes store messages with CR LF; a file saved with bare line feeds is read that way.
    if (!text.empty() && text.find("\r\n") == std::string::npos) {
        std::string withCrLf;
        for (char c : text) {
            if (c == '\n')
                withCrLf += '\r';
            withCrLf += c;
        }
        message.Create(withCrLf);
    }
    std::printf("File:    %s (%d bytes)\n", path.c_str(), message.Size);
    std::printf("Subject: %s\n", Shown(message.Subject).c_str());
    std::printf("From:    %s\n", Shown(message.From).c_str());
    std::printf("Date:    %s (local standard time)\n", DateTimeToStr(message.Date).c_str());
    if (!message.Mailer.empty())
        std::printf("Mailer:  %s\n", Shown(message.Mailer).c_str());

    std::printf("\nParts:\n");
    PrintTree(*message.Root, 1);

    std::printf("\nReceived trail (%d, earliest relay first):\n", message.GetCountReceived());
    for (int i = 0; i < message.GetCountReceived(); ++i) {
        const TReceivedItem& hop = *message.GetReceived(i);
        std::printf("  %d. %s  from %s", i + 1, DateTimeToStr(hop.Date).c_str(),
                    Shown(hop.FromName.empty() ? std::string("?") : hop.FromName).c_str());
        if (!hop.Host.empty() && hop.Host != hop.FromName)
            std::printf(" (%s)", Shown(hop.Host).c_str());
        if (!hop.Address.empty())
            std::printf(" [%s]", hop.Address.c_str());
        if (!hop.By.empty())
            std::printf(" by %s", Shown(hop.By).c_str());
        std::printf("\n");
    }
    return 0;
}
