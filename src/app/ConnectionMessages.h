#pragma once
// The connection messages between the connection threads, the main window and the client
// windows. Every message carries one text (with its closing zero byte), one flag and a word.
#include <cstddef>
#include <cstdint>

namespace lantern {

// Posted by a connection thread to the main window, and handed on to a client window.
constexpr std::uint32_t WM_CONNECTION = 2049;
// Posted by the main window or a client window to a connection thread.
constexpr std::uint32_t TM_CONNECTION = 2050;

// Word of a WM_CONNECTION message: the kind in bits 12 to 15, the window index in bits 0 to 11.
constexpr unsigned KIND_MASK = 0xF000;
constexpr unsigned INDEX_MASK = 0x0FFF;
constexpr unsigned KIND_CONNECT = 0x0000;        // peer address CR LF host name
constexpr unsigned KIND_LINE = 0x1000;           // a line as received, without its CR LF
// The word of a line also carries the length of the line end it came with on the wire, in bits
// 16 and 17 (2: CR LF; 1: a bare LF; 0: none, a unit cut at the buffer's bound or the last
// bytes before a close), so that byte counts match the wire. Readers that mask the kind and
// index bits see the word they always saw.
constexpr unsigned LINE_END_SHIFT = 16;
constexpr unsigned LineEndLength(unsigned long long Word) { return static_cast<unsigned>(Word >> LINE_END_SHIFT) & 3u; }
constexpr unsigned KIND_STREAM_RECEIVED = 0x2000; // the receive file name
// A request of the client window that was not carried out, or only in part (flag false):
// the request's word, the bytes sent, the bytes to send (-1: unknown), the reason and, for a
// file, its name, one per line.
constexpr unsigned KIND_REPORT = 0x3000;
// A reply that the auto-reply rules sent by themselves (the greeting, or the answer to a line).
constexpr unsigned KIND_AUTO_REPLY = 0x6000;
// Relaying: lines of one side that the operator's hold keeps back (a THeldNotice,
// app/ConnectionPayloads.h). They are shown as lines of their own kind besides; this says
// which of them wait and by what number the window releases, edits or drops them.
constexpr unsigned KIND_HELD = 0x4000;
// The client has shut down its sending side and the connection is kept for replies.
constexpr unsigned KIND_PEER_FINISHED = 0x7000;
// What the log shows for it.
constexpr const char* PEER_FINISHED_LINE = "== EOF the client finished sending; replies still go out";
constexpr unsigned KIND_DISCONNECT = 0x9000;     // flag: whether the dialogue was accepted
// Bytes the client has sent that no line end has closed yet, posted once the client has been
// quiet for a moment (and now and then while it trickles): the bytes so far, at most
// PENDING_SHOW_LIMIT of them (flag false: there are more). Shown as one row marked as
// unfinished, which the connection's next pending or line message replaces. Rules never see it.
constexpr unsigned KIND_PENDING = 0xA000;
constexpr std::size_t PENDING_SHOW_LIMIT = 4096;
// A file send or receive under way (flag false, a few times a second at most) or carried out
// whole (flag true): a TTransferProgress (app/TransferProgress.h) in its text.
constexpr unsigned KIND_PROGRESS = 0xB000;
// Lines read at one go, in their order: a TLineBatch (app/ConnectionPayloads.h) in the text,
// holding at most LINE_BATCH_COUNT lines and LINE_BATCH_BYTES of text. Posted instead of
// KIND_LINE only by a thread whose BatchLines option is on; a line that alone would exceed
// the bound still goes as KIND_LINE. The window takes it as that many lines.
constexpr unsigned KIND_LINES = 0xC000;
constexpr std::size_t LINE_BATCH_COUNT = 256;
constexpr std::size_t LINE_BATCH_BYTES = 64u << 10;
// A line of the connection's own for its log, as it stands: what the TLS handshake agreed
// ("== TLS TLSv1.3 ..."), or why it failed ("== ERR TLS handshake: ..."; flag false).
constexpr unsigned KIND_NOTE = 0xD000;
// The TLS handshake's outcome, for the overview (the log has its note): the protocol, cipher
// and the rest of the note's words (flag true), or why it failed (flag false).
constexpr unsigned KIND_TLS = 0xE000;
// Lines the relayed server sent (--relay), passed on to the client as they came: a TLineBatch
// of them without their line ends, as many at once as KIND_LINES holds (a piece of a longer
// line, LINE_BATCH_BYTES long, goes alone). Each is shown as "U>" and the line, and counted
// as a line taken.
constexpr unsigned KIND_UPSTREAM = 0xF000;

// Word of a TM_CONNECTION message: a window index 0 to 4095 answers a connection request
// (flag false: refused); the requests of a client window are above that range.
constexpr unsigned REQUEST_SEND_LINE = 0x1000;    // flag false: send a bare CR LF and disconnect
constexpr unsigned REQUEST_RECEIVE_FILE = 0x2000; // byte count CR LF file name
constexpr unsigned REQUEST_SEND_FILE = 0x3000;    // file name
// The window has taken lines of this connection into its log: their count in decimal. A
// connection thread reads no further while too many of its lines are in flight.
constexpr unsigned REQUEST_LINES_TAKEN = 0x4000;
// Bytes to send exactly as they are, zero bytes included, with no line end added (a reply
// with another line end, or typed in hex). Flag false: send them and disconnect.
constexpr unsigned REQUEST_SEND_BYTES = 0x5000;
// STARTTLS: the line in the text (if any) goes out, then the TLS handshake begins at once.
// What the client sent before it is dropped, never read as protected data.
constexpr unsigned REQUEST_START_TLS = 0x6000;
// Posted to a relaying connection's thread by its link to the server, never by a window:
// bytes the server sent, every one of them (none: the link's backlog has cleared), and the
// server's end (why, or nothing when it closed the connection).
constexpr unsigned REQUEST_UPSTREAM_BYTES = 0x7000;
constexpr unsigned REQUEST_UPSTREAM_END = 0x8000;
// Relaying: a line the operator typed for the server (without its CR LF, which is added).
constexpr unsigned REQUEST_SEND_UPSTREAM = 0x9000;

// Relaying: hold one side's lines from now on, or let every line held go on (a THoldRequest).
constexpr unsigned REQUEST_HOLD = 0xA000;
// Relaying: a held line released, edited or dropped (a TReleaseRequest; any byte).
constexpr unsigned REQUEST_RELEASE = 0xB000;

// At most this many client windows, so that an index fits in INDEX_MASK.
constexpr int MAX_CLIENT_FORMS = 4096;

} // namespace lantern
