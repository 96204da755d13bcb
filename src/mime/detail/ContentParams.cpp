/*
 * Reads the parameters of a MIME field value in two stages: the constructor cuts off the type and
 * Scan records every name=value pair with its name lower-cased and any RFC 2231 section mark split
 * off, then Get picks the parameters of one name and joins them. Both type_ and the stored values
 * are produced here, but type_ is a view into the text passed to the constructor, which must
 * outlive the object.
 */
#include "mime/detail/ContentParams.h"

#include <algorithm>
#include <map>

namespace lantern::detail {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string_view TrimView(std::string_view text)
{
    // Any byte up to a space counts, control bytes included.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.remove_suffix(1);
    return text;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = Lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// %XX escapes decoded; a "%" without two hexadecimal digits stays.
std::string PercentDecoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Three bytes must remain for an escape; "%4" at the end or "%4G" is copied as it stands,
        // byte by byte.
        const int high = text[i] == '%' && i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
        const int low = high >= 0 ? HexDigit(text[i + 2]) : -1;
        if (low >= 0) {
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

std::string ParamValue::AsHeaderText() const
{
    if (charset.empty())
        return bytes;
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "=?" + charset + "?Q?";
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Only letters, digits, "." and "-" pass through, so a space, "_", "=" or "?" is escaped
        // and cannot end the word early: charset "utf-8" with bytes "a b" gives
        // "=?utf-8?Q?a=20b?=".
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '.' || b == '-') {
            out += c;
        } else {
            out += '=';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out + "?=";
}

ContentParams::ContentParams(std::string_view fieldValue, ParamSyntax syntax)
{
    std::size_t typeStart = 0;
    while (typeStart < fieldValue.size() && IsSpace(fieldValue[typeStart]))
        ++typeStart;
    std::size_t typeEnd = typeStart;
    while (typeEnd < fieldValue.size() && fieldValue[typeEnd] != ';' && !IsSpace(fieldValue[typeEnd]))
        ++typeEnd;
    // The type stops at the first ";" or blank, so "text/plain;charset=x" yields "text/plain".
    type_ = fieldValue.substr(typeStart, typeEnd - typeStart);
    Scan(fieldValue.substr(typeEnd), syntax);
}

void ContentParams::Scan(std::string_view text, ParamSyntax syntax)
{
    std::size_t pos = 0;
    const std::size_t n = text.size();
    while (pos < n) {
        // Skipping blanks here is what forgives a missing semicolon after a quoted value: name="a"
        // size=3 yields two parameters; after a token value it does not, since a token runs on to
        // the ";".
        while (pos < n && (IsSpace(text[pos]) || text[pos] == ';'))
            ++pos;
        const std::size_t nameStart = pos;
        while (pos < n && text[pos] != '=' && text[pos] != ';' && !IsSpace(text[pos]))
            ++pos;
        // A word without "=" is stepped over; the next pass skips the ";" or blank that stopped
        // it.
        if (pos >= n || text[pos] != '=')
            continue; // a word that is no parameter
        std::string name(text.substr(nameStart, pos - nameStart));
        ++pos;
        while (pos < n && (text[pos] == ' ' || text[pos] == '\t'))
            ++pos;

        std::string value;
        const bool dropped = pos < n && syntax.droppedOpeners.find(text[pos]) != std::string_view::npos;
        if (dropped)
            ++pos;
        if (!dropped && pos < n && syntax.quotes.find(text[pos]) != std::string_view::npos) {
            const char quote = text[pos];
            const std::size_t open = pos++;
            bool closed = false;
            for (; pos < n; ++pos) {
                if (text[pos] == '\\' && pos + 1 < n) {
                    value += text[++pos];
                } else if (text[pos] != quote) {
                    value += text[pos];
                } else if (syntax.doubledQuote && pos + 1 < n && text[pos + 1] == quote) {
                    value += quote;
                    ++pos;
                } else {
                    closed = true;
                    ++pos;
                    break;
                }
            }
            if (!closed) {
                // Never closed: what follows the quote, up to the next ";", as written.
                pos = std::min(text.find(';', open), n);
                value = TrimView(text.substr(open + 1, pos - open - 1));
            }
        } else {
            const std::size_t start = pos;
            // Inner blanks stay and only the ends are trimmed: "a b ;" gives "a b".
            while (pos < n && text[pos] != ';' && text[pos] != '\r' && text[pos] != '\n')
                ++pos;
            value = TrimView(text.substr(start, pos - start));
        }

        Param param;
        std::transform(name.begin(), name.end(), name.begin(), Lower);
        if (const std::size_t star = name.find('*'); star != std::string::npos) {
            // name*, name*N or name*N*
            std::string_view mark = std::string_view(name).substr(star + 1);
            param.extended = !mark.empty() && mark.back() == '*';
            // Examples: "title*" is one extended section 0, "title*0" a plain section 0,
            // "title*1*" an extended section 1.
            if (param.extended)
                mark.remove_suffix(1);
            param.section = 0;
            if (mark.empty() && !param.extended) {
                param.extended = true; // "name*": one extended section
            } else if (!mark.empty()) {
                // Any mark other than one to four digits drops the parameter entirely; four digits
                // keep stoi within 9999.
                if (mark.size() > 4 || !std::all_of(mark.begin(), mark.end(), [](char c) { return c >= '0' && c <= '9'; }))
                    continue; // not a section mark: no parameter of ours
                param.section = std::stoi(std::string(mark));
            }
            name.resize(star);
        }
        param.name = std::move(name);
        param.value = std::move(value);
        params_.push_back(std::move(param));
    }
}

std::optional<ParamValue> ContentParams::Get(std::string_view name) const
{
    std::string wanted(name);
    std::transform(wanted.begin(), wanted.end(), wanted.begin(), Lower);
    // RFC 2231 sections win over a plain value of the same name, which is there for readers
    // that know no sections.
    std::map<int, const Param*> sections;
    const Param* plain = nullptr;
    for (const Param& param : params_) {
        if (param.name != wanted)
            continue;
        if (param.section < 0) {
            if (!plain)
                plain = &param;
        } else {
            sections.emplace(param.section, &param);
        }
    }
    if (sections.empty()) {
        if (!plain)
            return std::nullopt;
        return ParamValue{plain->value, {}};
    }
    ParamValue result;
    int expected = 0;
    for (const auto& [number, param] : sections) {
        // Sections 0, 1 and 3 join only 0 and 1; with no section 0 at all an empty value comes
        // back, not nothing.
        if (number != expected++)
            break; // a gap ends the value: what follows it cannot be placed
        std::string_view text = param->value;
        // Only an extended section 0 carries a charset; with fewer than two quotes the whole text
        // is kept and no charset set. Example: "utf-8'en'%E3%81%82" gives charset "utf-8" and
        // bytes E3 81 82; the language is dropped.
        if (param->extended && number == 0) {
            // charset'language'text
            const std::size_t first = text.find('\'');
            const std::size_t second = first == std::string_view::npos ? first : text.find('\'', first + 1);
            if (second != std::string_view::npos) {
                result.charset = text.substr(0, first);
                text.remove_prefix(second + 1);
            }
        }
        result.bytes += param->extended ? PercentDecoded(text) : std::string(text);
    }
    return result;
}

} // namespace lantern::detail
