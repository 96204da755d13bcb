#include "mime/detail/HeaderFields.h"

namespace lantern::detail {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsTokenByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

} // namespace

std::string_view HeaderField::AfterBlanks() const
{
    std::size_t lineEnd = value.find('\n');
    if (lineEnd == std::string_view::npos)
        lineEnd = value.size();
    if (lineEnd > 0 && value[lineEnd - 1] == '\r')
        --lineEnd;
    std::size_t start = 0;
    while (start + 1 < lineEnd && IsBlank(value[start]))
        ++start;
    return value.substr(start);
}

std::string HeaderField::Unfolded() const { return Unfold(value); }

void AppendUnfolded(std::string& out, std::string_view text)
{
    std::size_t from = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string_view::npos; at = text.find("\r\n", at)) {
        std::size_t end = at + 2;
        while (end < text.size() && IsSpace(text[end]))
            ++end;
        if (end == at + 2) {
            at = end; // a break that ends the text or a line: it stays
            continue;
        }
        out.append(text.substr(from, at - from));
        from = at = end;
    }
    out.append(text.substr(from));
}

std::string Unfold(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    AppendUnfolded(out, text);
    return out;
}

std::size_t HeaderFields::ValueLine(std::size_t pos, bool continuation) const
{
    if (continuation && (pos >= header_.size() || !IsBlank(header_[pos])))
        return 0;
    const std::size_t lf = header_.find('\n', pos);
    if (!syntax_.crLfLines)
        return (lf == std::string_view::npos ? header_.size() : lf + 1) - pos;
    // "." of the mail pattern takes a CR but never the LF: the line is judged by the byte
    // before its first LF.
    if (lf == std::string_view::npos || lf == pos || header_[lf - 1] != '\r')
        return 0;
    const std::size_t text = lf - 1 - pos;
    return text >= (continuation ? 2u : 1u) ? lf + 1 - pos : 0;
}

std::size_t HeaderFields::NameEnd(std::size_t pos) const
{
    if (syntax_.tokenNames) {
        std::size_t end = pos;
        while (end < header_.size() && IsTokenByte(header_[end]))
            ++end;
        return end > pos && end < header_.size() && header_[end] == ':' ? end : std::string_view::npos;
    }
    const std::size_t end = header_.find_first_of(":\n", pos);
    return end != std::string_view::npos && header_[end] == ':' ? end : std::string_view::npos;
}

std::size_t HeaderFields::NextLine(std::size_t pos) const
{
    const std::size_t lf = header_.find('\n', pos);
    return lf == std::string_view::npos ? header_.size() : lf + 1;
}

bool HeaderFields::Next(HeaderField& field)
{
    while (!ended_ && pos_ < header_.size()) {
        // The blank line: a CR LF alone, or where a bare LF ends lines, any CRs and an LF.
        std::size_t p = pos_;
        if (!syntax_.crLfLines)
            while (p < header_.size() && header_[p] == '\r')
                ++p;
        if (syntax_.crLfLines ? header_.substr(pos_, 2) == "\r\n" : p < header_.size() && header_[p] == '\n')
            break;

        const std::size_t colon = NameEnd(pos_);
        const std::size_t first = colon == std::string_view::npos ? 0 : ValueLine(colon + 1, false);
        // Where a bare LF ends lines, a value may be empty, even at the very end of the text.
        const bool isField = colon != std::string_view::npos && (first > 0 || !syntax_.crLfLines);
        if (!isField) {
            if (!syntax_.skipOtherLines)
                break;
            pos_ = NextLine(pos_);
            continue;
        }
        std::size_t end = colon + 1 + first;
        while (const std::size_t more = ValueLine(end, true))
            end += more;
        field.name = header_.substr(pos_, colon - pos_);
        field.value = header_.substr(colon + 1, end - colon - 1);
        pos_ = end;
        return true;
    }
    ended_ = true;
    return false;
}

} // namespace lantern::detail
