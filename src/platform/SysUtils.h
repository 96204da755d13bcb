#pragma once
// Text helpers for the program's one code page, 932 (Shift_JIS with Microsoft's extensions).
// Texts are std::string holding bytes; they may contain zero bytes.
#include <cstdint>
#include <string>
#include <string_view>

namespace lantern {

// True for the first byte of a double-byte Shift_JIS character.
constexpr bool IsLeadByte(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// True for a byte that can follow a lead byte in a double-byte Shift_JIS character. Any other
// byte after a lead byte (a "/", a zero) stands for itself.
constexpr bool IsTrailByte(unsigned char c)
{
    return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}

// The value of a hexadecimal digit of either case; -1 for any other byte.
constexpr int HexDigitValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Upper-cases ASCII letters only; double-byte characters are stepped over whole,
// so a trail byte that happens to be a lower-case letter is left alone.
std::string AnsiUpperCase(std::string_view text);
std::string AnsiLowerCase(std::string_view text);
// Case-insensitive comparison in the same sense (ASCII letters only); <0, 0, >0.
int AnsiCompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);

// Conversions at the boundary with the outside world, which speaks UTF-8.
// Characters that cannot be represented become '?'; invalid input bytes are kept as '?' too.
std::string Utf8ToSjis(std::string_view utf8);
std::string SjisToUtf8(std::string_view sjis);

// The system's text for an error number (errno), in the language of the process's locale,
// in code page 932.
std::string SysErrorMessage(int ErrorCode);

std::string IntToStr(long long value);
// Decimal integer with an optional sign; leading blanks are allowed, nothing after the digits.
bool TryStrToInt(std::string_view text, int& value);
int StrToIntDef(std::string_view text, int fallback);
// Throws EConvertError naming the text when it is not a number.
int StrToInt(std::string_view text);

std::string Trim(std::string_view text); // removes codes 0..32 at both ends

} // namespace lantern
