/*
 * Turns a client's bytes into rows a terminal can show, and handles what the operator types: mode
 * names, file names with a leading tilde, and conversion of a typed name to the program's code
 * page. The text mode goes through PrintableText alone. Every other mode goes to FormatRows with
 * an unbounded row width, so each mode yields whatever rows FormatRows makes. DisplayWidth and
 * FitToColumns walk UTF-8 the same way with mbrtowc and wcwidth in the current locale, so a cut
 * made by FitToColumns agrees with the width DisplayWidth reports.
 */
#include "app/TerminalText.h"

#include "app/ConnectionMessages.h"
#include "platform/SysUtils.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cwchar>

namespace lantern {

namespace {

const char HexDigits[] = "0123456789ABCDEF";

// Writes Byte as four characters, high nibble first: 0x1B becomes "\x1B".
void AppendEscapedByte(std::string& Out, unsigned char Byte)
{
    Out += "\\x";
    Out += HexDigits[Byte >> 4];
    Out += HexDigits[Byte & 15];
}

struct TModeName {
    TDisplayMode Mode;
    std::string_view Name;
};

// TerminalModeNames lists the modes in this order, and TerminalModeFromName returns the first
// entry whose name matches.
constexpr TModeName ModeNames[] = {
    {TDisplayMode::Text, "text"},       {TDisplayMode::Utf8, "utf8"}, {TDisplayMode::Latin1, "latin1"},
    {TDisplayMode::Escaped, "escaped"}, {TDisplayMode::Hex, "hex"},
};

// Wider than any line the connection threads hand on: the terminal wraps rows itself.
constexpr std::size_t UnboundedRow = static_cast<std::size_t>(-1);

// The password database is consulted only when HOME is unset or empty. An empty result makes
// ExpandHome return the name as typed.
std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return home;
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr && found->pw_dir)
        return found->pw_dir;
    return std::string();
}

} // namespace

std::string PrintableText(std::string_view Text)
{
    std::string out;
    out.reserve(Text.size());
    for (std::size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        const auto byte = static_cast<unsigned char>(c);
        // Only the pairs C2 80 to C2 9F are caught. A C2 that is the last byte of Text, or that is
        // followed by any other byte, passes through unchanged.
        const bool c1Control = byte == 0xC2 && i + 1 < Text.size()
            && static_cast<unsigned char>(Text[i + 1]) >= 0x80 && static_cast<unsigned char>(Text[i + 1]) <= 0x9F;
        if (c1Control) {
            AppendEscapedByte(out, byte);
            // Moves i past the second byte so that the loop does not see it again.
            AppendEscapedByte(out, static_cast<unsigned char>(Text[++i]));
        } else if (byte >= 0x20 && byte != 0x7F) {
            out += c;
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            AppendEscapedByte(out, byte);
        }
    }
    return out;
}

std::vector<std::string> TerminalRows(TDisplayMode Mode, std::string_view Bytes)
{
    std::vector<std::string> rows;
    if (Mode == TDisplayMode::Text) {
        rows.push_back(PrintableText(Bytes));
        return rows;
    }
    FormatRows(Mode, Bytes, UnboundedRow, [&](std::string_view Row) { rows.emplace_back(Row); });
    return rows;
}

std::optional<TDisplayMode> TerminalModeFromName(std::string_view Name)
{
    for (const TModeName& mode : ModeNames)
        if (mode.Name == Name)
            return mode.Mode;
    return std::nullopt;
}

std::string TerminalModeNames()
{
    std::string names;
    for (const TModeName& mode : ModeNames)
        names += (names.empty() ? "" : "|") + std::string(mode.Name);
    return names;
}

std::string ExpandHome(const std::string& Typed)
{
    // Only "~" and "~/..." expand, and "~name" is returned untouched. With home "/home/u",
    // "~/a.txt" gives "/home/u/a.txt".
    if (Typed == "~" || Typed.rfind("~/", 0) == 0) {
        const std::string home = HomeFolder();
        if (!home.empty())
            return home + Typed.substr(1);
    }
    return Typed;
}

std::optional<std::string> ProgramNameOfTyped(const std::string& Typed)
{
    std::string name = Utf8ToSjis(Typed);
    // The round trip catches characters that Utf8ToSjis could not map, because they come back as
    // something other than the typed text.
    if (SjisToUtf8(name) != Typed)
        return std::nullopt;
    return name;
}

std::size_t DisplayWidth(std::string_view Text)
{
    std::size_t width = 0;
    std::mbstate_t state{};
    for (std::size_t i = 0; i < Text.size();) {
        wchar_t character = 0;
        const std::size_t length = std::mbrtowc(&character, Text.data() + i, Text.size() - i, &state);
        // A null character, an invalid sequence and a truncated one each count as one byte of one
        // column. The shift state is reset so that the next byte starts afresh.
        if (length == 0 || length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2)) {
            state = std::mbstate_t{};
            ++width;
            ++i;
            continue;
        }
        const int columns = wcwidth(character);
        width += columns < 0 ? 1 : static_cast<std::size_t>(columns);
        i += length;
    }
    return width;
}

std::string FitToColumns(std::string_view Text, std::size_t Columns)
{
    std::size_t width = 0;
    std::mbstate_t state{};
    for (std::size_t i = 0; i < Text.size();) {
        wchar_t character = 0;
        std::size_t length = std::mbrtowc(&character, Text.data() + i, Text.size() - i, &state);
        std::size_t columns = 1;
        if (length == 0 || length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2)) {
            state = std::mbstate_t{};
            length = 1;
        } else if (const int w = wcwidth(character); w >= 0) {
            columns = static_cast<std::size_t>(w);
        }
        // Stops before the character that would overflow, so a wide character at the edge is
        // dropped whole. With Columns 3, "ab" followed by a two-column character gives "ab".
        if (width + columns > Columns)
            return std::string(Text.substr(0, i));
        width += columns;
        i += length;
    }
    return std::string(Text);
}

} // namespace lantern
