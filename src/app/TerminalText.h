#pragma once
// Texts of the terminal mode that need no terminal: how a client's bytes are shown in each
// display mode and what the operator types turned into file names. No Qt.
#include "app/DisplayFormat.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lantern {

// Bytes of a client's text as the terminal shows them in the text mode: control bytes written
// as \r, \n, \t or \xNN, and the UTF-8 form of a C1 control (C2 80 to C2 9F) as its two bytes,
// so that a client cannot drive the operator's terminal. Other bytes pass as they are.
std::string PrintableText(std::string_view Text);

// The rows Bytes make in Mode: one row in the text, UTF-8, Latin-1 and escaped modes, a dump
// of sixteen bytes a row in the hex mode. Every row is safe to write to a terminal.
std::vector<std::string> TerminalRows(TDisplayMode Mode, std::string_view Bytes);

// The modes the terminal offers, by the name :mode takes ("text", "escaped", "hex", ...).
std::optional<TDisplayMode> TerminalModeFromName(std::string_view Name);
std::string TerminalModeNames(); // "text|utf8|latin1|escaped|hex"

// A file name as typed: a leading "~" or "~/" is the home folder ($HOME, or the account's).
std::string ExpandHome(const std::string& Typed);
// A typed (UTF-8) file name in the program's code page. Nothing when a character of it has no
// form there: the program could only name another file.
std::optional<std::string> ProgramNameOfTyped(const std::string& Typed);

// How many terminal columns Text takes (UTF-8 in the terminal's locale; a byte that is not
// part of a character counts one).
std::size_t DisplayWidth(std::string_view Text);
// Text cut to at most Columns columns, whole characters only.
std::string FitToColumns(std::string_view Text, std::size_t Columns);

} // namespace lantern
