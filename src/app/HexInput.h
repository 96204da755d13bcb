#pragma once
// Hex input, as the client windows and the terminal mode take it. No Qt.
#include <string>
#include <string_view>

namespace lantern {

// Text such as "48 45 4C 0D 0A": pairs of hex digits, with blanks, tabs, commas or line
// breaks between groups and "0x" before a group allowed, becomes those bytes, zero bytes
// included. On bad input (a character that is no hex digit, an odd number of digits, no byte
// at all) returns false, and Error names the group and what is wrong with it. Text is UTF-8, as
// typed; Error is code page 932, as the program's other messages.
bool ParseHexBytes(std::string_view Text, std::string& Bytes, std::string& Error);

} // namespace lantern
