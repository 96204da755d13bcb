#pragma once
// File-system helpers. Names inside the program are CP932 bytes; they cross into the
// operating system as UTF-8, as Windows converts ANSI names, so names on disk stay readable.
#include <string>
#include <string_view>

namespace lantern {

// The name the operating system sees (UTF-8); plain ASCII names are returned as they are.
std::string SystemFileName(std::string_view name);
// The reverse, for names read from the operating system.
std::string ProgramFileName(std::string_view systemName);

} // namespace lantern
