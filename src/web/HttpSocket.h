#pragma once
// THttpSocket: fetches one URL at a time with an HTTP/1.0 GET over a blocking connection. The
// calling thread is blocked for the whole transfer; the response header is parsed into Version,
// Status, Reason and ContentLength, and the body goes into the attached stream as it arrives.
//
// On the wire: "GET <path> HTTP/1.0", "Host: <host>", the extra Request lines, one empty line,
// every line ended by CR LF. Nothing else is sent.
//
// Events, all in the calling thread inside Get: OnBeginSession (connected, before the request),
// OnReadHeader (header parsed, before any body byte), OnEndSession (ended without an error);
// OnAbortSession instead when a transfer cannot start or fails, with ErrorEvent telling the phase
// and ErrorCode the system's error number.
//
// Bounds and refusals:
// - A URL may name a port ("http://host:8080/x"): the connection goes to it and the Host line
//   carries it. Without one the port is 80. "[::1]:8080" names an IPv6 address.
// - A URL or an extra request line holding a control byte (codes 0-31 and 127; CR and LF among
//   them) is refused like a malformed URL, so nothing can be smuggled into the request. Trailing
//   blanks and line ends of an extra line are dropped; an extra line left empty is skipped.
// - A header still without its blank line after HeaderLimit bytes ends the transfer as an error
//   (EMSGSIZE, phase receive).
// - A body that stops short of its Content-Length (the server closed or went silent) ends the
//   transfer as an error (EPROTO, phase receive); bytes beyond the Content-Length are dropped.
// - A transfer that fails closes its connection; every Get opens a new one.
#include "platform/ClientSocket.h"
#include "platform/DateTime.h"
#include "platform/Event.h"
#include "platform/StringList.h"
#include "text/RegexpObj.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace lantern {

class TStream;
class TWinSocketStream;

// The phase in which a socket failure happened.
enum TErrorEvent : std::uint8_t {
    eeGeneral = 0,    // before or while connecting
    eeSend = 1,
    eeReceive = 2,    // while reading the response
    eeConnect = 3,    // while sending the request
    eeDisconnect = 4, // while closing
    eeAccept = 5,
};

class THttpSocket {
public:
    using TNotifyEvent = TEvent<void(THttpSocket* Sender)>;

    // The receive buffer, allocated once. 64 KiB: with reads of a few kilobytes the system calls
    // per byte, not the network, would set the pace of a large download.
    static constexpr std::int32_t AllocatedBufferSize = 65536;
    // Largest response header kept while its blank line is awaited.
    static constexpr std::size_t HeaderLimit = 1 << 20;

    THttpSocket();
    virtual ~THttpSocket();
    THttpSocket(const THttpSocket&) = delete;
    THttpSocket& operator=(const THttpSocket&) = delete;

    TNotifyEvent OnBeginSession;
    TNotifyEvent OnReadHeader;
    TNotifyEvent OnEndSession;
    TNotifyEvent OnAbortSession;

    std::string Method;
    std::string RequestURL;
    std::string Scheme;
    // Everything between "://" and the next "/", a port included.
    std::string Host;
    // Path and query, empty when the URL has none.
    std::string Path;
    // Extra request header lines, one complete line per entry.
    TStringList Request;
    TClientSocket ClientSocket;
    std::int32_t ErrorCode = 0;
    TErrorEvent ErrorEvent = eeGeneral;
    TDateTime StartTime = 0;
    // Where the response stands (THeaderState); a number, as callers read it.
    enum THeaderState : std::uint8_t {
        hsAwaited = 0, // the header has not all come yet
        hsParsed = 2,  // the header is read; the body follows
    };
    std::uint8_t HeaderState = hsAwaited;
    TRegexpObj URLPattern;
    TRegexpObj StatusPattern;
    // Kept for callers; the response's own length is read by the header-field walk.
    TRegexpObj LengthPattern;
    TRegexpObj AddressPattern;
    TRegexpObj HeaderEndPattern;
    std::string HeaderBuffer;
    std::unique_ptr<char[]> Buffer;
    // Bytes asked for by one read, at most AllocatedBufferSize.
    std::int32_t BufferSize = AllocatedBufferSize;
    std::string RequestText;
    // The response header up to and including its blank line.
    std::string Header;
    // Status of a status line without three tokens (Version "unknown", Reason "internal error").
    static constexpr std::int32_t StatusNotParsed = 999;
    // From the status line: "unknown", StatusNotParsed and "internal error" when it has not three tokens;
    // Reason is only the first word of the reason phrase.
    std::string Version;
    std::int32_t Status = 0;
    std::string Reason;
    // 64 bits, so that bodies beyond 2 GiB are counted right. 0 when there is no length.
    std::int64_t ContentLength = 0;
    std::int64_t Received = 0;
    TStream* Stream = nullptr;   // not owned
    void* Requester = nullptr;   // not owned

    // Milliseconds without any data that end a transfer, and the wait of each single read.
    int DataTimeout = 60000;
    int ReadTimeout = 500;

    // One complete transfer. False when refused at once (busy, malformed URL, scheme other than
    // "http", control bytes); true otherwise, also when it failed later (see OnAbortSession).
    bool Get(const std::string& URL, void* requester, TStream* stream);
    // Sends nothing.
    bool Head(const std::string& URL, void* requester);
    // Closes the connection; the transfer under way ends at its next loop test.
    void Close();
    TStream* AttachStream(TStream* stream);
    TStream* DetachStream();
    void SetRequest(const TStringList& lines);

    // Sends the request.
    void HttpConnect(TWinSocketStream& socketStream);
    // Reads once and processes the bytes; true when the transfer is complete.
    bool HttpRead(TWinSocketStream& socketStream);
    // Fires OnEndSession, then clears Requester.
    void HttpDisconnect();
    // Records the failure; fires OnAbortSession (setting code to 0) when assigned.
    void HttpError(TErrorEvent kind, int& code);

private:
    bool Refuse();
    bool PrepareConnection();
    bool RequestIsClean() const;
    void Transfer(TErrorEvent& phase);
    void ParseHeader(std::size_t headerEnd);
    void WriteBody(const char* bytes, std::int64_t count);
    std::string RequestLines() const;

    // Where the client socket connects: the host without its port, and the port.
    std::string connectHost_;
    int connectPort_ = 80;
    // Where the search for the header's blank line resumes.
    std::size_t headerScanFrom_ = 0;
    // Set for the whole of a transfer, so that a nested Get is refused even without a requester.
    bool busy_ = false;
};

} // namespace lantern
