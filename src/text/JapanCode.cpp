#include "text/JapanCode.h"

#include "platform/SysUtils.h"
#include "text/CharsetDatabase.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <map>
#include <memory>
#include <utility>

namespace lantern {

namespace {

constexpr bool IsEucByte(unsigned char c) { return c >= 0xA1 && c <= 0xFE; }
constexpr bool IsJisByte(unsigned char c) { return c >= 0x21 && c <= 0x7E; }

// JIS X 0208 row and cell to the two Shift_JIS bytes, written at out.
inline char* PutJisAsSjis(char* out, unsigned j1, unsigned j2)
{
    out[0] = static_cast<char>(((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0));
    out[1] = static_cast<char>((j1 & 1) ? j2 + (j2 <= 0x5F ? 0x1F : 0x20) : j2 + 0x7E);
    return out + 2;
}

// One segment in double-byte mode: pairs of JIS codes; a last odd byte is dropped. Each pair
// is read before its two bytes are written, so out may be the segment's own first byte.
char* PutJisSegment(char* out, std::string_view segment)
{
    for (size_t i = 0; i + 1 < segment.size(); i += 2) {
        auto j1 = static_cast<unsigned char>(segment[i]);
        auto j2 = static_cast<unsigned char>(segment[i + 1]);
        if (IsJisByte(j1) && IsJisByte(j2)) {
            out = PutJisAsSjis(out, j1, j2);
        } else { // the full-width question mark
            *out++ = '\x81';
            *out++ = '\x48';
        }
    }
    return out;
}

// The bytes may lie at or after out in the same buffer (a conversion in place).
char* PutBytes(char* out, std::string_view bytes)
{
    if (!bytes.empty())
        std::memmove(out, bytes.data(), bytes.size());
    return out + bytes.size();
}

// Where JisEscape would match first in text[pos, end): ESC, "$" or "(", then "@", "B" or "J".
// Found by hand because it runs once per escape sequence of every converted text.
size_t FindJisEscape(std::string_view text, size_t pos)
{
    while (pos < text.size()) {
        const void* hit = std::memchr(text.data() + pos, 0x1B, text.size() - pos);
        if (!hit)
            break;
        size_t at = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
        if (at + 2 < text.size() && (text[at + 1] == '$' || text[at + 1] == '(') &&
            (text[at + 2] == '@' || text[at + 2] == 'B' || text[at + 2] == 'J'))
            return at;
        pos = at + 1;
    }
    return std::string_view::npos;
}

// The first byte from p on for which found(byte) holds, or end; found must hold for no ASCII
// byte. Runs of ASCII go eight bytes at a time: most text converted is ASCII.
template <typename Found>
const unsigned char* FindHighByte(const unsigned char* p, const unsigned char* end, Found found)
{
    while (p < end) {
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if ((word & 0x8080808080808080u) == 0) {
                p += 8;
                continue;
            }
        }
        if (found(*p))
            break;
        ++p;
    }
    return p;
}

// Walks the text as executing EucPair again and again on the remainder would (the leftmost
// pair of high bytes converts, then the search starts after it), in one pass. Every pair
// becomes two bytes and every other byte one, so the result is as long as the text; out may be
// the text's own first byte.
void EucToSjis(std::string_view text, char* out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    const bool inPlace = out == text.data(); // then bytes that stay need no writing
    while (p < end) {
        const auto* run = FindHighByte(p, end, IsEucByte);
        if (!inPlace && run != p)
            std::memcpy(out, p, static_cast<size_t>(run - p));
        out += run - p;
        p = run;
        if (p == end)
            break;
        if (p + 1 < end && IsEucByte(p[1])) {
            out = PutJisAsSjis(out, p[0] - 0x80u, p[1] - 0x80u);
            p += 2;
        } else {
            *out++ = static_cast<char>(*p++);
        }
    }
}

// Whether SjisByte would match: a byte of 0x81-0xA0 anywhere. By hand for the same reason.
bool HasSjisByte(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    return FindHighByte(p, end, [](unsigned char c) { return c >= 0x81 && c <= 0xA0; }) != end;
}

// Walks the escape sequences as executing JisEscape on each remainder would. The result is
// never longer than the text: escape sequences go and each pair stays a pair; so the writing
// never overtakes the reading, and out may be the text's own first byte. Returns the end of
// the result.
char* JisToSjis(std::string_view text, char* out)
{
    bool doubleByte = false;
    size_t pos = 0;
    for (size_t at; (at = FindJisEscape(text, pos)) != std::string_view::npos; pos = at + 3) {
        std::string_view segment = text.substr(pos, at - pos);
        out = doubleByte ? PutJisSegment(out, segment) : PutBytes(out, segment);
        doubleByte = text[at + 1] == '$';
    }
    return PutBytes(out, text.substr(pos));
}

// The system converter between two encodings, closed when it goes.
class Converter {
public:
    Converter(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    ~Converter()
    {
        if (IsOpen())
            iconv_close(handle_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool IsOpen() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
    // Forgets any shift state left by an earlier conversion.
    void Reset() { iconv(handle_, nullptr, nullptr, nullptr, nullptr); }

    // Converts all of input into out. Where the input cannot be converted, `replace` is called
    // with the rest of the input and returns how many input bytes it stood for (at least 1).
    template <typename Replace>
    void Run(std::string_view input, std::string& out, Replace replace)
    {
        char* in = const_cast<char*>(input.data());
        size_t inLeft = input.size();
        size_t used = out.size();
        while (inLeft > 0) {
            if (out.size() - used < inLeft * 2 + 16)
                out.resize(used + inLeft * 2 + 16);
            char* outPtr = out.data() + used;
            size_t outLeft = out.size() - used;
            size_t result = iconv(handle_, &in, &inLeft, &outPtr, &outLeft);
            int error = errno;
            used = static_cast<size_t>(outPtr - out.data());
            if (result != static_cast<size_t>(-1))
                break;
            if (error == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            // The replacement goes in place: shrinking and regrowing the output at every
            // error would fill the rest of it again each time, quadratic in the errors.
            std::string replacement;
            size_t skipped = std::min(replace(std::string_view(in, inLeft), replacement), inLeft);
            if (out.size() - used < replacement.size())
                out.resize(used + replacement.size());
            std::memcpy(out.data() + used, replacement.data(), replacement.size());
            used += replacement.size();
            in += skipped;
            inLeft -= skipped;
        }
        out.resize(used);
    }

private:
    iconv_t handle_;
};

// Opening a converter loads the system's module for it and closing unloads it again, which
// costs far more than a short conversion; so each thread keeps the converters it has used.
Converter& CachedConverter(const char* to, const char* from)
{
    thread_local std::map<std::pair<std::string, std::string>, std::unique_ptr<Converter>> cache;
    std::unique_ptr<Converter>& converter = cache[{to, from}];
    if (!converter)
        converter = std::make_unique<Converter>(to, from);
    else if (converter->IsOpen())
        converter->Reset();
    return *converter;
}

constexpr const char* utf16Host = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

unsigned int ResolveCodePage(unsigned int codePage)
{
    if (codePage == cpAcp || codePage == cpOemCp || codePage == cpThreadAcp)
        return cpSystemAnsi;
    return codePage;
}

// Whether bytes below 0x80 stand for the ASCII characters in the code page: all but the
// two-byte and the shifting encodings (UTF-16, UTF-7, ISO-2022) the system converts.
bool KeepsAscii(unsigned int codePage)
{
    switch (codePage) {
    case 1200: case 1201: case 65000: case 50220: case 50221: case 50222: case 50225:
        return false;
    default:
        return true;
    }
}

bool IsAscii(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    return FindHighByte(p, end, [](unsigned char c) { return c >= 0x80; }) == end;
}

std::u16string AsciiToWide(const char* text)
{
    std::u16string wide;
    for (const char* p = text; *p; ++p)
        wide += static_cast<char16_t>(static_cast<unsigned char>(*p));
    return wide;
}

// Decodes the whole text; false with errno's message when the code page cannot be converted.
bool DecodeCodePage(std::string_view text, unsigned int codePage, std::u16string& wide,
                    std::string& error)
{
    const char* name = TCharsetDatabase::ConverterName(ResolveCodePage(codePage));
    if (!name) {
        error = std::strerror(EINVAL);
        return false;
    }
    errno = 0;
    Converter& converter = CachedConverter(utf16Host, name);
    if (!converter.IsOpen()) {
        error = std::strerror(errno ? errno : EINVAL);
        return false;
    }
    std::string bytes;
    // A byte sequence the code page does not define becomes U+FFFD, one per byte.
    converter.Run(text, bytes, [](std::string_view, std::string& out) -> size_t {
        char16_t replacement = u'\uFFFD';
        out.append(reinterpret_cast<const char*>(&replacement), sizeof replacement);
        return 1;
    });
    wide.resize(bytes.size() / sizeof(char16_t));
    std::memcpy(wide.data(), bytes.data(), wide.size() * sizeof(char16_t));
    return true;
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Wide text to code page 932; a character it lacks becomes '?'. False when the system has no
// converter for it.
bool EncodeSystemAnsi(const std::u16string& wide, std::string& out)
{
    Converter& converter = CachedConverter("CP932", utf16Host);
    if (!converter.IsOpen())
        return false;
    auto replace = [](std::string_view rest, std::string& text) -> size_t {
        text += '?';
        if (rest.size() < 4)
            return 2;
        char16_t units[2];
        std::memcpy(units, rest.data(), sizeof units);
        return IsHighSurrogate(units[0]) && IsLowSurrogate(units[1]) ? 4 : 2;
    };
    // U+FFFD, which decoding leaves for every undefined byte, has no code in 932: it becomes
    // '?' here, without a failing conversion step for each one (each costs a restart).
    std::size_t from = 0;
    while (from <= wide.size()) {
        std::size_t end = wide.find(u'\uFFFD', from);
        if (end == std::u16string::npos)
            end = wide.size();
        std::string_view bytes(reinterpret_cast<const char*>(wide.data() + from), (end - from) * sizeof(char16_t));
        if (!bytes.empty())
            converter.Run(bytes, out, replace);
        if (end == wide.size())
            break;
        out += '?';
        from = end + 1;
    }
    return true;
}

} // namespace

TJapanCode::TJapanCode()
    : EucPair("([\\xa1-\\xfe][\\xa1-\\xfe])", 0),
      SjisByte("[\\x81-\\xA0]", 0),
      JisEscape("\\x1b([$(])[@BJ]", 0)
{
    // Not compiled to machine code: the conversions find what they match by hand, and a
    // converter is made for every mail parsed, where that compile would cost more than all.
}

TJapanCode::~TJapanCode() = default;

std::string TJapanCode::Convert(const std::string& text)
{
    if (FindJisEscape(text, 0) != std::string_view::npos)
        return JIS2SJIS(text);
    if (HasSjisByte(text))
        return text;
    return EUC2SJIS(text);
}

std::string TJapanCode::Convert(std::string&& text)
{
    std::string out = std::move(text);
    char* data = out.data();
    if (FindJisEscape(out, 0) != std::string_view::npos)
        out.resize(static_cast<size_t>(JisToSjis(out, data) - data));
    else if (!HasSjisByte(out))
        EucToSjis(out, data);
    return out;
}

std::string TJapanCode::EUC2SJIS(const std::string& text)
{
    std::string out(text.size(), '\0');
    EucToSjis(text, out.data());
    return out;
}

std::string TJapanCode::JIS2SJIS(const std::string& text)
{
    std::string out(text.size(), '\0');
    out.resize(static_cast<size_t>(JisToSjis(text, out.data()) - out.data()));
    return out;
}

std::u16string TJapanCode::MultiByte2Unicode(const std::string& text, unsigned int codePage)
{
    std::u16string wide;
    std::string error;
    if (!DecodeCodePage(text, codePage, wide, error))
        return AsciiToWide(error.c_str());
    return wide;
}

int TJapanCode::GetCodePage(const std::string& charset)
{
    if (charset.empty())
        return 0;
    int codePage = 0;
    std::string name = charset;
    // Each step follows one alias; a chain longer than the table has names must be a cycle.
    for (int step = 0; step < 64 && !name.empty(); ++step) {
        const TCharsetEntry* entry = TCharsetDatabase::Find(name);
        if (!entry)
            break;
        name.clear();
        if (entry->InternetEncoding != 0)
            codePage = entry->InternetEncoding;
        else if (entry->CodePage != 0)
            codePage = entry->CodePage;
        else if (entry->AliasForCharset)
            name = entry->AliasForCharset;
    }
    return codePage;
}

std::string TJapanCode::ConvertEncoding(const std::string& text, const std::string& charset)
{
    return ConvertEncoding(std::string(text), charset);
}

std::string TJapanCode::ConvertEncoding(std::string&& text, const std::string& charset)
{
    std::string out = std::move(text);
    char* data = out.data();
    // Every failure to convert leaves the text as it came, by value; only running out of
    // memory raises, and that belongs to the caller.
    if (SameText(charset, "iso-2022-jp")) {
        out.resize(static_cast<size_t>(JisToSjis(out, data) - data));
        return out;
    }
    if (SameText(charset, "euc-jp")) {
        EucToSjis(out, data);
        return out;
    }
    unsigned int codePage = ResolveCodePage(static_cast<unsigned int>(GetCodePage(charset)));
    // Already the program's own code page: a round trip could only lose bytes.
    if (codePage == cpSystemAnsi)
        return out;
    // Most mail text is ASCII, which converts to itself but for the encodings below.
    if (KeepsAscii(codePage) && IsAscii(out))
        return out;
    std::u16string wide;
    std::string error, converted;
    // A code page the system cannot convert leaves the text as it came, not an error message.
    if (!DecodeCodePage(out, codePage, wide, error) || !EncodeSystemAnsi(wide, converted))
        return out;
    return converted;
}

} // namespace lantern
