#include "mime/detail/StoredFileName.h"

#include "platform/FileUtils.h"
#include "platform/SysUtils.h"

#include <cstring>

namespace lantern::detail {

namespace {

constexpr std::size_t subjectColumns = 240;
constexpr std::size_t storedNameLimit = 255;
constexpr const char* noSubjectName = "no subject";

// The zero byte too: the system would cut the name there, every numbered candidate would
// then test as the same existing file, and the search for a free name would never end.
bool IsUnsafeNameByte(unsigned char c) { return c <= 0x0F || (c != 0 && std::strchr("/:;*?\\\"<>|", c) != nullptr); }

std::string ReplaceUnsafeBytes(std::string name)
{
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (IsLeadByte(c) && i + 1 < name.size() && IsTrailByte(static_cast<unsigned char>(name[i + 1])))
            ++i; // a second byte of 0x5C or 0x7C is part of its character
        else if (IsUnsafeNameByte(c))
            name[i] = '_';
    }
    return name;
}

// The bytes of the character at i: a lead byte with a byte after it starts a double-byte one.
std::size_t CharacterSize(const std::string& text, std::size_t i)
{
    return IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
}

// The longest prefix of at most limit bytes that splits no character.
std::size_t WholeCharacters(const std::string& name, std::size_t limit)
{
    std::size_t end = 0;
    while (end < name.size() && end + CharacterSize(name, end) <= limit)
        end += CharacterSize(name, end);
    return end;
}

// After the last blank, "-" or "." within the first columns bytes (not the very first byte,
// nor inside an 'apostrophe stretch'); else by the rule.
std::string CutSubject(const std::string& name, SubjectBreak rule)
{
    if (name.size() <= subjectColumns)
        return name;
    std::size_t lastWithin = 0, firstBeyond = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < name.size(); i += CharacterSize(name, i)) {
        const char c = name[i];
        if (CharacterSize(name, i) == 2)
            continue;
        if (c == '\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted || i == 0 || (c != ' ' && c != '-' && c != '.'))
            continue;
        if (i < subjectColumns) {
            lastWithin = i + 1;
        } else {
            firstBeyond = i + 1;
            break;
        }
    }
    if (lastWithin > 0)
        return name.substr(0, lastWithin);
    if (rule.firstBreakBeyond && firstBeyond > 0 && firstBeyond < name.size())
        return name.substr(0, firstBeyond);
    return name.substr(0, WholeCharacters(name, subjectColumns));
}

} // namespace

std::string SubjectFileName(const std::string& subject, SubjectBreak rule)
{
    std::string name = CutSubject(ReplaceUnsafeBytes(subject), rule);
    return Trim(name).empty() ? std::string(noSubjectName) : name;
}

std::string FittedFileName(const std::string& name, const std::string& suffix)
{
    std::size_t length = name.size();
    while (length > 0 && SystemFileName(name.substr(0, length) + suffix).size() > storedNameLimit)
        length = WholeCharacters(name, length - 1);
    return name.substr(0, length) + suffix;
}

std::string UniqueStoredPath(const std::string& directory, const std::string& subject, const std::string& extension,
                             SubjectBreak rule, const std::function<bool(const std::string&)>& exists)
{
    const std::string name = SubjectFileName(subject, rule);
    std::string path = directory + FittedFileName(name, extension);
    for (int n = 2; exists(path); ++n)
        path = directory + FittedFileName(name, " (" + std::to_string(n) + ")" + extension);
    return path;
}

} // namespace lantern::detail
