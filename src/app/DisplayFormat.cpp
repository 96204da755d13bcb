/*
 * Turns raw bytes into UTF-8 rows for the display modes other than Text, and maps each mode to and
 * from its settings key. FormatRows picks a formatter by mode. Utf8, Latin1 and Escaped feed one
 * character at a time into a TRowBuilder, which cuts rows at Width characters and hands each row
 * to the caller's callback. Hex builds its own rows of sixteen bytes and ignores Width.
 */
#include "app/DisplayFormat.h"

#include "platform/SysUtils.h"

#include <array>

namespace lantern {

namespace {

// Searched linearly both ways; a mode or key not in the table falls back to Text or "text".
constexpr std::array<std::pair<TDisplayMode, std::string_view>, 5> ModeKeys{{
    {TDisplayMode::Text, "text"},
    {TDisplayMode::Utf8, "utf8"},
    {TDisplayMode::Latin1, "latin1"},
    {TDisplayMode::Escaped, "escaped"},
    {TDisplayMode::Hex, "hex"},
}};

const char HexDigits[] = "0123456789ABCDEF";

void AppendHexByte(std::string& Out, unsigned char c)
{
    // High nibble first: 0x1B gives "1B".
    Out += HexDigits[c >> 4];
    Out += HexDigits[c & 0x0F];
}

std::string EscapedByte(unsigned char c)
{
    std::string text = "\\x";
    AppendHexByte(text, c);
    return text;
}

void AppendUtf8(std::string& Out, char32_t c)
{
    // Example: Latin-1 byte 0xE9 as code point U+00E9 takes the two-byte branch: 0xC0|3 = 0xC3,
    // then 0x80|0x29 = 0xA9.
    if (c < 0x80) {
        Out += static_cast<char>(c);
    } else if (c < 0x800) {
        Out += static_cast<char>(0xC0 | (c >> 6));
        Out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        Out += static_cast<char>(0xE0 | (c >> 12));
        Out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (c >> 18));
        Out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A control byte as its picture (U+2400 block), so that it takes one visible character.
void AppendControlPicture(std::string& Out, unsigned char c)
{
    // Example: CR 0x0D becomes U+240D; DEL gets U+2421 because 0x2400 + 0x7F would fall outside
    // the block.
    AppendUtf8(Out, c == 0x7F ? char32_t{0x2421} : char32_t{0x2400} + c);
}

bool IsControl(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

// Collects characters into rows of at most Width characters.
class TRowBuilder {
public:
    // Row is kept by reference, so the callback must outlive the builder; FormatRows keeps both
    // within one call.
    TRowBuilder(std::size_t Width, const std::function<void(std::string_view)>& Row) : width_(Width), row_(Row) {}
    void Add(std::string_view Character)
    {
        // Flushes before adding rather than after, so a full row is sent only when another
        // character comes or at Finish, and no empty row trails it. Example: Width 3 and five
        // characters give "abc" on the fourth Add and "de" at Finish.
        if (count_ == width_)
            Flush();
        text_ += Character;
        ++count_;
    }
    void Finish()
    {
        // With no character added at all, emitted_ is still false, so empty bytes still yield one
        // empty row.
        if (count_ > 0 || !emitted_)
            Flush();
    }

private:
    void Flush()
    {
        row_(text_);
        text_.clear();
        count_ = 0;
        emitted_ = true;
    }
    std::size_t width_;
    const std::function<void(std::string_view)>& row_;
    std::string text_;
    std::size_t count_ = 0;
    bool emitted_ = false;
};

// Length of the valid UTF-8 sequence at the start of Bytes, 0 when it is not one (overlong
// forms, surrogates and values past U+10FFFF are not).
std::size_t Utf8SequenceLength(std::string_view Bytes)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(Bytes[i]); };
    const unsigned char c = byte(0);
    std::size_t length;
    char32_t value;
    if (c < 0x80)
        return 1;
    // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms; F4 can
    // still yield values past U+10FFFF, which the check below rejects.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        value = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        value = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of Bytes counts as invalid; its lead byte is escaped and each
    // following byte is looked at again.
    if (Bytes.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    // Example: E0 80 80 decodes to 0, below 0x800, so it is rejected.
    const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
    if (overlong || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        return 0;
    return length;
}

void FormatUtf8(std::string_view Bytes, TRowBuilder& Rows)
{
    std::string character;
    for (std::size_t i = 0; i < Bytes.size();) {
        const auto c = static_cast<unsigned char>(Bytes[i]);
        const std::size_t length = Utf8SequenceLength(Bytes.substr(i));
        character.clear();
        if (length == 0)
            character = EscapedByte(c);
        else if (length == 1 && IsControl(c))
            AppendControlPicture(character, c);
        else
            character.assign(Bytes.substr(i, length));
        Rows.Add(character);
        // An invalid byte advances by one only; continuation bytes after it are not valid leads,
        // so each is escaped in turn.
        i += length == 0 ? 1 : length;
    }
}

void FormatLatin1(std::string_view Bytes, TRowBuilder& Rows)
{
    std::string character;
    for (const char b : Bytes) {
        const auto c = static_cast<unsigned char>(b);
        character.clear();
        if (IsControl(c))
            AppendControlPicture(character, c);
        else if (c >= 0x80 && c <= 0x9F)
            character = EscapedByte(c);
        else
            AppendUtf8(character, c);
        Rows.Add(character);
    }
}

std::string EscapedControl(unsigned char c)
{
    switch (c) {
    case '\r':
        return "\\r";
    case '\n':
        return "\\n";
    case '\t':
        return "\\t";
    case '\\':
        return "\\\\";
    default:
        return EscapedByte(c);
    }
}

void FormatEscaped(std::string_view Bytes, TRowBuilder& Rows)
{
    for (std::size_t i = 0; i < Bytes.size();) {
        const auto c = static_cast<unsigned char>(Bytes[i]);
        // The backslash is escaped too, so a literal "\x41" in the data reads differently from an
        // escape.
        if (IsControl(c) || c == '\\') {
            Rows.Add(EscapedControl(c));
            ++i;
        } else if (c < 0x80) {
            Rows.Add(Bytes.substr(i, 1));
            ++i;
        } else if (c >= 0xA1 && c <= 0xDF) { // half-width katakana
            Rows.Add(SjisToUtf8(Bytes.substr(i, 1)));
            ++i;
        } else if (IsLeadByte(c) && i + 1 < Bytes.size() && IsTrailByte(static_cast<unsigned char>(Bytes[i + 1]))) {
            const std::string character = SjisToUtf8(Bytes.substr(i, 2));
            // A pair that code page 932 leaves unassigned comes back as '?': show its bytes.
            Rows.Add(character == "?" ? EscapedByte(c) + EscapedByte(static_cast<unsigned char>(Bytes[i + 1]))
                                      : character);
            i += 2;
        } else {
            Rows.Add(EscapedByte(c));
            ++i;
        }
    }
}

void FormatHex(std::string_view Bytes, const std::function<void(std::string_view)>& Row)
{
    // Four digits reach FFFF; at exactly 0x10000 bytes the last row starts at FFF0, which still
    // fits, so only larger data needs eight.
    const int offsetDigits = Bytes.size() > 0x10000 ? 8 : 4;
    std::string row;
    std::size_t offset = 0;
    // do-while, so empty bytes still make one row: offset 0000, blank hex columns and "||".
    do {
        row.clear();
        for (int shift = (offsetDigits - 1) * 4; shift >= 0; shift -= 4)
            row += HexDigits[(offset >> shift) & 0x0F];
        row += ' ';
        const std::string_view piece = Bytes.substr(offset, 16);
        for (std::size_t i = 0; i < 16; ++i) {
            // The wider gap before the ninth byte splits the sixteen into two groups of eight.
            row += i == 8 ? "  " : " ";
            if (i < piece.size())
                AppendHexByte(row, static_cast<unsigned char>(piece[i]));
            else
                row += "  ";
        }
        row += "  |";
        for (const char b : piece) {
            const auto c = static_cast<unsigned char>(b);
            row += c >= 0x20 && c < 0x7F ? b : '.';
        }
        row += '|';
        Row(row);
        offset += 16;
    } while (offset < Bytes.size());
}

} // namespace

std::string DisplayModeKey(TDisplayMode Mode)
{
    for (const auto& [mode, key] : ModeKeys)
        if (mode == Mode)
            return std::string(key);
    return "text";
}

TDisplayMode DisplayModeFromKey(std::string_view Key)
{
    for (const auto& [mode, key] : ModeKeys)
        if (key == Key)
            return mode;
    return TDisplayMode::Text;
}

void FormatRows(TDisplayMode Mode, std::string_view Bytes, std::size_t Width,
                const std::function<void(std::string_view Row)>& Row)
{
    if (Mode == TDisplayMode::Hex) {
        // Hex takes the callback directly; Width plays no part.
        FormatHex(Bytes, Row);
        return;
    }
    TRowBuilder rows(Width, Row);
    if (Mode == TDisplayMode::Utf8)
        FormatUtf8(Bytes, rows);
    else if (Mode == TDisplayMode::Latin1)
        FormatLatin1(Bytes, rows);
    else
        FormatEscaped(Bytes, rows);
    rows.Finish();
}

} // namespace lantern
