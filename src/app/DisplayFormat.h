#pragma once
// How a client window shows the bytes of a conversation. The window keeps the raw bytes and
// lays them out again when the operator picks another mode, so a mode can be chosen after the
// fact. Every mode but Text makes UTF-8 rows in which no byte is ever dropped: a byte that
// the mode cannot show as a character is shown by its value.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace lantern {

enum class TDisplayMode {
    Text,    // code page 932, as the log has always shown it
    Utf8,    // UTF-8; control bytes as control pictures, invalid bytes as \xHH
    Latin1,  // ISO 8859-1; control bytes as control pictures, 0x80-0x9F as \xHH
    Escaped, // code page 932 with \r \n \t \\ and \xHH for control and invalid bytes
    Hex,     // offset, sixteen bytes in hex, the printable ASCII beside them
};

// The name a mode is stored under in the settings, and back (Text for an unknown name).
std::string DisplayModeKey(TDisplayMode Mode);
TDisplayMode DisplayModeFromKey(std::string_view Key);

// Hands each row of Bytes, shown in Mode (not Text), to Row as UTF-8. A row holds at most
// Width characters; Hex makes one row of sixteen bytes after another. Empty bytes make one
// empty row.
void FormatRows(TDisplayMode Mode, std::string_view Bytes, std::size_t Width,
                const std::function<void(std::string_view Row)>& Row);

} // namespace lantern
