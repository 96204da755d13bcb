#pragma once
// What a client window keeps of its conversation: every entry (a line from the client, a reply
// as it went out, a note of the window's own) with its raw bytes and the time it was made, in
// a bounded tail as the log itself (app/LogTail.h). The log is laid out from it again when the
// operator changes how it is shown, and File > Save Transcript writes it out.
// Window thread only.
#include "app/LogTail.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace lantern {

class TConversation {
public:
    enum class TKind : char {
        Client = 'C', // a line as the client sent it, without its CR LF
        Server = 'S', // the bytes of a reply as they went out, its line end included
        Note = 'N',   // a line of the window's own ("== BEG ...", "S>Send File: ...")
        Upstream = 'U', // relaying: a line the server sent, without its line end
        ToUpstream = 'O', // relaying: a line the operator typed for the server, its CR LF included
    };
    // What a log row and a transcript record put before an entry's bytes: "C>", "S>", "U>".
    static std::string_view Mark(TKind Kind)
    {
        switch (Kind) {
        case TKind::Client: return "C>";
        case TKind::Server: return "S>";
        case TKind::Upstream: return "U>";
        case TKind::ToUpstream: return "O>";
        default: return "";
        }
    }
    struct TEntry {
        TKind Kind;
        std::int64_t Time; // milliseconds since the epoch
        std::string_view Bytes;
    };

    TConversation();

    void Append(TKind Kind, std::string_view Bytes);
    void Append(TKind Kind, std::int64_t Time, std::string_view Bytes);
    void Clear() { tail_.Clear(); }
    // Keeps only the newest entries (see TLogTail::KeepNewestChunk).
    void KeepNewestChunk() { tail_.KeepNewestChunk(); }

    std::size_t Count() const { return tail_.Count(); }
    TEntry Entry(std::size_t Index) const;
    // Entries that went to keep the bound since the last Clear.
    std::uint64_t Dropped() const { return tail_.Dropped(); }

    // "hh:mm:ss.zzz" in local time.
    static std::string TimeStamp(std::int64_t Time);
    static std::int64_t Now();

    // Writes every entry kept as "hh:mm:ss.zzz C>bytes", "... S>bytes" or "... == note", one
    // to a line ended by LF as in a transcript file (bytes that end with an LF, a reply's own
    // line end, get none added). Raises EFCreateError
    // when the file cannot be created.
    void SaveTranscript(const std::string& FileName) const;

private:
    TLogTail tail_;
};

} // namespace lantern
