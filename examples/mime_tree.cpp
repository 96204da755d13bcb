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
#include "platform/Translate.h"
#include "toolkit/Language.h"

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

// A message starts with a header field ("Name: value"); an empty or binary file does not.
bool LooksLikeAMessage(const std::string& text)
{
    std::size_t colon = 0;
    while (colon < text.size() && text[colon] > ' ' && text[colon] < 0x7F && text[colon] != ':')
        ++colon;
    return colon > 0 && colon < text.size() && text[colon] == ':';
}

// Mailboxes store messages with CR LF; a file saved with bare line feeds is read that way.
std::string WithCrLf(const std::string& text)
{
    if (text.find("\r\n") != std::string::npos)
        return text;
    std::string withCrLf;
    for (char c : text) {
        if (c == '\n')
            withCrLf += '\r';
        withCrLf += c;
    }
    return withCrLf;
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
    std::string line = FillArgs(TranslateText("lantern-mime-tree", "%1 [%2] charset %3"),
                                {Shown(item.MimeType), KindName(item.Kind), Shown(item.GetDefCharset())});
    const std::string& name = item.FileName.empty() ? item.Name : item.FileName;
    if (!name.empty())
        line += FillArgs(TranslateText("lantern-mime-tree", ", file \"%1\""), {Shown(name)});
    if (item.Kind != TMultipartItem::kMultipart)
        line += FillArgs(TranslateText("lantern-mime-tree", ", %1 bytes decoded"), {std::to_string(DecodedSize(item))});
    else
        line += FillArgs(TranslateText("lantern-mime-tree", ", %1 parts"), {std::to_string(item.GetCount())});
    std::printf("%*s%s\n", depth * 2, "", line.c_str());
    for (int i = 0; i < item.GetCount(); ++i)
        PrintTree(*item.GetParts(i), depth + 1);
}

} // namespace

int main(int argc, char** argv)
{
    // Messages in the operator's language (LANTERN_LANG, then the locale), as the program's.
    const TCatalogue catalogue(LanguageFromEnvironment());
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("lantern-mime-tree %s\n", LANTERN_VERSION);
        return 0;
    }
    const bool help = argc == 2 && std::strcmp(argv[1], "--help") == 0;
    if (argc != 2 || help) {
        const std::string usage = TranslateText("lantern-mime-tree", "usage: %1 MESSAGE-FILE");
        std::fprintf(help ? stdout : stderr, "%s\n", FillArgs(usage, {argv[0]}).c_str());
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
        const std::string why = TranslateText("lantern-mime-tree", "%1: cannot read %2: %3");
        std::fprintf(stderr, "%s\n", FillArgs(why, {argv[0], path, Shown(SysErrorMessage(errno))}).c_str());
        return 1;
    }
    std::string text;
    char buffer[65536];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, file))
        text.append(buffer, n);
    std::fclose(file);
    if (!LooksLikeAMessage(text)) {
        const std::string why = TranslateText("lantern-mime-tree", "%1: %2 is not a mail message (it starts with no header field)");
        std::fprintf(stderr, "%s\n", FillArgs(why, {argv[0], path}).c_str());
        return 1;
    }

    TMultipartMessage message;
    message.SetPath(path);
    message.Create(WithCrLf(text));
    const auto print = [](const char* text, std::initializer_list<std::string_view> values) {
        std::printf("%s\n", FillArgs(TranslateText("lantern-mime-tree", text), values).c_str());
    };
    print(LANTERN_TRANSLATE_NOOP("lantern-mime-tree", "File:    %1 (%2 bytes)"), {path, std::to_string(text.size())});
    print(LANTERN_TRANSLATE_NOOP("lantern-mime-tree", "Subject: %1"), {Shown(message.Subject)});
    print(LANTERN_TRANSLATE_NOOP("lantern-mime-tree", "From:    %1"), {Shown(message.From)});
    // The field as written keeps its time and zone; the message's Date would be the time of
    // reading for a message without one.
    if (message.Root->Select("Date") > 0)
        print(LANTERN_TRANSLATE_NOOP("lantern-mime-tree", "Date:    %1"), {Shown(message.Root->Results[0])});
    else
        print(LANTERN_TRANSLATE_NOOP("lantern-mime-tree", "Date:    (none)"), {});
    message.Root->FreeResult();
    if (!message.Mailer.empty())
        print(LANTERN_TRANSLATE_NOOP("lantern-mime-tree", "Mailer:  %1"), {Shown(message.Mailer)});

    print(LANTERN_TRANSLATE_NOOP("lantern-mime-tree", "\nParts:"), {});
    PrintTree(*message.Root, 1);

    print(LANTERN_TRANSLATE_NOOP("lantern-mime-tree", "\nReceived trail (%1, earliest relay first):"),
          {std::to_string(message.GetCountReceived())});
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
