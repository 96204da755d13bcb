/*
 * Turns typed hex text into raw bytes. The text is split into groups at blanks, tabs, CR, LF and
 * commas. Each group may start with "0x", must hold only hex digits, and must have an even number
 * of digits. Each digit pair then becomes one byte. Every complaint is translated, has its
 * arguments filled in, and is converted from UTF-8 to code page 932.
 */
#include "app/HexInput.h"

#include "platform/SysUtils.h"
#include "platform/Translate.h"

namespace lantern {

namespace {

bool IsSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',';
}

// The character that starts at Text[At], whole: a UTF-8 lead byte with its continuation bytes.
std::string_view CharacterAt(std::string_view Text, std::size_t At)
{
    // A byte below 0xC0 stands alone. A lead byte takes the continuation bytes (10xxxxxx) after
    // it, so "é" (C3 A9) is shown whole rather than as a broken byte.
    std::size_t end = At + 1;
    if (static_cast<unsigned char>(Text[At]) >= 0xC0)
        while (end < Text.size() && (static_cast<unsigned char>(Text[end]) & 0xC0) == 0x80)
            ++end;
    return Text.substr(At, end - At);
}

// A message in code page 932, as the program shows its messages; the catalogue and the typed
// text are UTF-8.
std::string Complaint(std::string_view Translated, std::initializer_list<std::string_view> Args)
{
    return Utf8ToSjis(FillArgs(Translated, Args));
}

} // namespace

bool ParseHexBytes(std::string_view Text, std::string& Bytes, std::string& Error)
{
    // Bytes is cleared up front, but on failure it keeps the bytes of the groups before the bad
    // one.
    Bytes.clear();
    int group = 0;
    for (std::size_t i = 0; i < Text.size();) {
        if (IsSeparator(Text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < Text.size() && !IsSeparator(Text[end]))
            ++end;
        std::string_view digits = Text.substr(i, end - i);
        ++group;
        // The group is kept as typed, before any "0x" goes, so the complaint shows what the user
        // wrote.
        const std::string_view typed = digits;
        const std::string number = std::to_string(group);
        // The prefix goes only if digits follow it. A lone "0x" keeps it and fails on 'x' as not a
        // hex digit.
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
            digits.remove_prefix(2);
        // Characters are checked before parity, so "0G1" reports 'G' rather than an odd count.
        for (std::size_t d = 0; d < digits.size(); ++d) {
            if (HexDigitValue(static_cast<unsigned char>(digits[d])) < 0) {
                Error = Complaint(TranslateText("lantern::HexInput", "\"%1\" (group %2) holds '%3', which is not a hex digit"),
                                  {typed, number, CharacterAt(digits, d)});
                return false;
            }
        }
        if (digits.size() % 2 != 0) {
            Error = Complaint(
                TranslateText("lantern::HexInput", "\"%1\" (group %2) has an odd number of digits; write each byte as two digits"),
                {typed, number});
            return false;
        }
        // For example, "4C" gives 4*16 + 12 = 76. "00" adds a zero byte, which counts as a byte.
        for (std::size_t d = 0; d < digits.size(); d += 2)
            Bytes += static_cast<char>(HexDigitValue(static_cast<unsigned char>(digits[d])) * 16
                                       + HexDigitValue(static_cast<unsigned char>(digits[d + 1])));
        i = end;
    }
    // Text made only of separators, or empty text, reaches here with no bytes.
    if (Bytes.empty()) {
        Error = Complaint(TranslateText("lantern::HexInput", "no bytes to send"), {});
        return false;
    }
    return true;
}

} // namespace lantern
