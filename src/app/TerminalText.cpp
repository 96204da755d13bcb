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

constexpr TModeName ModeNames[] = {
    {TDisplayMode::Text, "text"},       {TDisplayMode::Utf8, "utf8"}, {TDisplayMode::Latin1, "latin1"},
    {TDisplayMode::Escaped, "escaped"}, {TDisplayMode::Hex, "hex"},
};

// Wider than any line the connection threads hand on: the terminal wraps rows itself.
constexpr std::size_t UnboundedRow = static_cast<std::size_t>(-1);

bool IsHexSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',';
}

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
        const bool c1Control = byte == 0xC2 && i + 1 < Text.size()
            && static_cast<unsigned char>(Text[i + 1]) >= 0x80 && static_cast<unsigned char>(Text[i + 1]) <= 0x9F;
        if (c1Control) {
            AppendEscapedByte(out, byte);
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
    if (SjisToUtf8(name) != Typed)
        return std::nullopt;
    return name;
}

bool ParseHexText(std::string_view Text, std::string& Bytes, std::string& Error)
{
    Bytes.clear();
    int group = 0;
    for (std::size_t i = 0; i < Text.size();) {
        if (IsHexSeparator(Text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < Text.size() && !IsHexSeparator(Text[end]))
            ++end;
        std::string_view digits = Text.substr(i, end - i);
        ++group;
        const std::string shown = "\"" + std::string(digits) + "\" (group " + std::to_string(group) + ")";
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
            digits.remove_prefix(2);
        for (const char c : digits) {
            if (HexDigitValue(c) < 0) {
                Error = "bad hex: " + shown + " holds '" + std::string(1, c) + "', which is not a hex digit";
                return false;
            }
        }
        if (digits.size() % 2 != 0) {
            Error = "bad hex: " + shown + " has an odd number of digits; write each byte as two digits";
            return false;
        }
        for (std::size_t d = 0; d < digits.size(); d += 2)
            Bytes += static_cast<char>(HexDigitValue(digits[d]) * 16 + HexDigitValue(digits[d + 1]));
        i = end;
    }
    if (Bytes.empty()) {
        Error = "bad hex: no bytes to send";
        return false;
    }
    return true;
}

std::string RequestReportLine(const std::string& Report)
{
    // Four lines, then the file name as it stands (a name may hold any byte).
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t end; fields.size() < 4 && (end = Report.find("\r\n", start)) != std::string::npos; start = end + 2)
        fields.push_back(Report.substr(start, end - start));
    fields.push_back(Report.substr(std::min(start, Report.size())));
    const auto field = [&](std::size_t i) { return i < fields.size() ? fields[i] : std::string(); };
    const auto word = static_cast<unsigned>(StrToIntDef(field(0), 0));
    const std::string sent = field(1);
    const std::string total = field(2);
    const std::string reason = field(3);
    const std::string progress = " (" + sent + " of " + total + " byte sent)";
    switch (word) {
    case REQUEST_SEND_FILE:
        return "== ERR Send File: " + field(4) + (total == "-1" ? " (not sent)" : progress) + ": " + reason;
    case REQUEST_RECEIVE_FILE:
        return "== ERR Receive File: " + field(4) + " (not started): " + reason;
    default:
        return (sent == "0" ? "== ERR Reply not sent: " : "== ERR Reply cut off" + progress + ": ") + reason;
    }
}

std::size_t DisplayWidth(std::string_view Text)
{
    std::size_t width = 0;
    std::mbstate_t state{};
    for (std::size_t i = 0; i < Text.size();) {
        wchar_t character = 0;
        const std::size_t length = std::mbrtowc(&character, Text.data() + i, Text.size() - i, &state);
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
        if (width + columns > Columns)
            return std::string(Text.substr(0, i));
        width += columns;
        i += length;
    }
    return std::string(Text);
}

} // namespace lantern
