#pragma once
// How far a file send or receive has got, as a connection thread reports it (KIND_PROGRESS)
// and as the client windows and the terminal mode show it. No Qt: the terminal mode uses it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lantern {

struct TTransferProgress {
    unsigned Word = 0;          // REQUEST_SEND_FILE or REQUEST_RECEIVE_FILE
    std::int64_t Done = 0;      // bytes moved so far
    std::int64_t Total = -1;    // bytes in all; -1 when not known
    std::int64_t ElapsedMs = 0; // since the transfer began
    std::string FileName;

    // The message text: the fields above in order, one per line.
    std::string Encode() const;
    // Nothing when Text is not a progress report.
    static std::optional<TTransferProgress> Decode(std::string_view Text);

    bool IsSend() const;
    // Whole percent done, or -1 when the total is not known.
    int Percent() const;
    // Average over the whole transfer; 0 before any time has passed.
    std::int64_t BytesPerSecond() const;
    // "Send File: a.bin 1.5 MiB of 3.0 MiB (50%), 120.0 KiB/s" in the operator's language, in
    // code page 932 as FileName is.
    std::string ProgressText() const;
    // The line that ends a transfer carried out whole: "== OK Send File: a.bin (3000000 byte)".
    std::string DoneLine() const;
};

// "512 byte", "1.5 KiB", "3.0 MiB", "1.2 GiB".
std::string FormatByteCount(std::int64_t Bytes);

} // namespace lantern
