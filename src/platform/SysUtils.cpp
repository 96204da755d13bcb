/*
 * Implements the code page 932 helpers: case mapping and case-insensitive comparison that touch
 * only single-byte ASCII letters and step over double-byte pairs, iconv conversion to and from
 * UTF-8 with '?' for bad bytes, error texts, integer parsing and trimming. MapSingleBytes and
 * AnsiCompareText both track lead bytes, so a trail byte is never case-mapped.
 */
#include "platform/SysUtils.h"

#include "platform/Exception.h"

#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iconv.h>

namespace lantern {

namespace {

template <typename Map>
std::string MapSingleBytes(std::string_view text, Map map)
{
    std::string result(text);
    for (size_t i = 0; i < result.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(result[i]);
        // A lead byte with a following byte skips that byte unmapped; a lead byte at the very end
        // is mapped alone. So with upper-casing, 0x82 'a' stays as is, while a lone 'a' becomes
        // 'A'.
        if (IsLeadByte(c) && i + 1 < result.size())
            ++i;
        else
            result[i] = map(c);
    }
    return result;
}

char UpperAscii(unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); }
char LowerAscii(unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); }

// One iconv conversion; unconvertible or invalid input becomes '?', so nothing is dropped silently.
std::string Iconv(const char* to, const char* from, std::string_view input)
{
    iconv_t cd = iconv_open(to, from);
    // When the code set pair is unavailable, the input comes back unconverted.
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::string(input);
    std::string out;
    // This is a first guess at the size. E2BIG doubles it below, and outPtr is recomputed from the
    // used count because resizing may move the buffer.
    out.resize(input.size() * 2 + 16);
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG) {
            size_t used = outPtr - out.data();
            out.resize(out.size() * 2);
            outPtr = out.data() + used;
            outLeft = out.size() - used;
        } else { // EILSEQ or EINVAL: replace one byte and go on
            if (outLeft == 0) {
                size_t used = outPtr - out.data();
                out.resize(out.size() * 2);
                outPtr = out.data() + used;
                outLeft = out.size() - used;
            }
            *outPtr++ = '?';
            --outLeft;
            // Exactly one input byte is skipped per '?', so a two-byte invalid sequence yields two
            // '?'s.
            ++in;
            --inLeft;
        }
    }
    out.resize(outPtr - out.data());
    iconv_close(cd);
    return out;
}

} // namespace

std::string AnsiUpperCase(std::string_view text) { return MapSingleBytes(text, UpperAscii); }
std::string AnsiLowerCase(std::string_view text) { return MapSingleBytes(text, LowerAscii); }

// Compares as the two upper-cased copies would, without making them: it runs for every
// header field of every mail.
int AnsiCompareText(std::string_view a, std::string_view b)
{
    const size_t common = std::min(a.size(), b.size());
    bool secondOfA = false, secondOfB = false; // the byte is the second of a double-byte pair
    for (size_t i = 0; i < common; ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        const auto ua = static_cast<unsigned char>(secondOfA ? ca : UpperAscii(ca));
        const auto ub = static_cast<unsigned char>(secondOfB ? cb : UpperAscii(cb));
        if (ua != ub)
            return ua < ub ? -1 : 1;
        // A byte is a trail byte only right after a lead byte that was not itself a trail byte. In
        // 0x81 0x81 'a', the second 0x81 is a trail byte and 'a' is upper-cased.
        secondOfA = !secondOfA && IsLeadByte(ca);
        secondOfB = !secondOfB && IsLeadByte(cb);
    }
    // With an equal common prefix, the shorter text sorts first.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameText(std::string_view a, std::string_view b) { return AnsiCompareText(a, b) == 0; }

std::string Utf8ToSjis(std::string_view utf8) { return Iconv("CP932//TRANSLIT", "UTF-8", utf8); }
std::string SjisToUtf8(std::string_view sjis) { return Iconv("UTF-8", "CP932", sjis); }

std::string SysErrorMessage(int ErrorCode)
{
    char buffer[256];
    // The returned pointer is used rather than buffer, since it may point at a text elsewhere.
    const std::string_view text = strerror_r(ErrorCode, buffer, sizeof buffer);
    // Pure ASCII is returned as is; otherwise the text is converted from the locale's code set.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(text);
    return Iconv("CP932//TRANSLIT", nl_langinfo(CODESET), text); // a translated text
}

std::string IntToStr(long long value) { return std::to_string(value); }

bool TryStrToInt(std::string_view text, int& value)
{
    size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    text.remove_prefix(start);
    // from_chars takes no '+', so one is stripped here. A second sign after it is refused, or
    // "+-5" would parse as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-'))
            return false;
    }
    if (text.empty())
        return false;
    int parsed = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed, 10);
    // An out-of-range number or trailing characters fail, and value is left unchanged then.
    if (error != std::errc() || end != text.data() + text.size())
        return false;
    value = parsed;
    return true;
}

int StrToIntDef(std::string_view text, int fallback)
{
    int value = 0;
    return TryStrToInt(text, value) ? value : fallback;
}

int StrToInt(std::string_view text)
{
    int value = 0;
    if (!TryStrToInt(text, value))
        throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
    return value;
}

std::string Trim(std::string_view text)
{
    size_t begin = 0, end = text.size();
    // All-blank input yields an empty text, since begin meets end.
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    return std::string(text.substr(begin, end - begin));
}

} // namespace lantern
