#include "app/ReplyComposer.h"

#include "platform/SysUtils.h"

#include <cctype>

namespace lantern {

namespace {

struct TLineEndName {
    TLineEnd LineEnd;
    std::string_view Key;
    std::string_view Bytes;
};

constexpr TLineEndName LineEnds[] = {
    {TLineEnd::CrLf, "crlf", "\r\n"},
    {TLineEnd::Lf, "lf", "\n"},
    {TLineEnd::None, "none", ""},
};

const TLineEndName& NameOf(TLineEnd LineEnd)
{
    for (const TLineEndName& name : LineEnds)
        if (name.LineEnd == LineEnd)
            return name;
    return LineEnds[0];
}

} // namespace

std::string LineEndKey(TLineEnd LineEnd)
{
    return std::string(NameOf(LineEnd).Key);
}

TLineEnd LineEndFromKey(std::string_view Key)
{
    for (const TLineEndName& name : LineEnds)
        if (name.Key == Key)
            return name.LineEnd;
    return TLineEnd::CrLf;
}

std::string_view LineEndBytes(TLineEnd LineEnd)
{
    return NameOf(LineEnd).Bytes;
}

namespace {

bool IsSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',';
}

} // namespace

bool ParseHexBytes(std::string_view Text, std::string& Bytes, std::string& Error)
{
    Bytes.clear();
    std::size_t i = 0;
    int group = 0;
    while (i < Text.size()) {
        if (IsSeparator(Text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < Text.size() && !IsSeparator(Text[end]))
            ++end;
        std::string_view digits = Text.substr(i, end - i);
        ++group;
        const std::string shown = "\"" + std::string(digits) + "\" (group " + std::to_string(group) + ")";
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
            digits.remove_prefix(2);
        for (const char c : digits) {
            if (HexDigitValue(c) < 0) {
                Error = "Bad hex: " + shown + " holds '" + std::string(1, c) + "', which is not a hex digit";
                return false;
            }
        }
        if (digits.size() % 2 != 0) {
            Error = "Bad hex: " + shown + " has an odd number of digits; write each byte as two digits";
            return false;
        }
        for (std::size_t d = 0; d < digits.size(); d += 2)
            Bytes += static_cast<char>(HexDigitValue(digits[d]) * 16 + HexDigitValue(digits[d + 1]));
        i = end;
    }
    if (Bytes.empty()) {
        Error = "Bad hex: no bytes to send";
        return false;
    }
    return true;
}

void TReplyHistory::Add(const QString& Reply)
{
    if (!Reply.isEmpty() && (entries_.isEmpty() || entries_.last() != Reply))
        entries_.append(Reply);
    while (entries_.size() > MaxEntries)
        entries_.removeFirst();
    position_ = entries_.size();
    draft_.clear();
}

bool TReplyHistory::Older(const QString& Current, QString& Reply)
{
    if (position_ == 0)
        return false;
    if (position_ == entries_.size())
        draft_ = Current;
    Reply = entries_[--position_];
    return true;
}

bool TReplyHistory::Newer(QString& Reply)
{
    if (position_ >= entries_.size())
        return false;
    ++position_;
    Reply = position_ == entries_.size() ? draft_ : entries_[position_];
    return true;
}

} // namespace lantern
