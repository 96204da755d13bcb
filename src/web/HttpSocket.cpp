/*
 * Fetches a page over HTTP/1.0 on a blocking socket, one request at a time, copying the body into
 * a caller's stream. Get checks the URL, host, port and request lines, then Transfer connects,
 * HttpConnect sends the request, and HttpRead runs in a loop that gathers the header up to a blank
 * line, parses it and writes the body. busy_ and Requester together keep a second Get out while
 * one runs; HttpDisconnect or HttpError clears Requester again. Failures reach OnAbortSession
 * through HttpError, tagged with the phase they happened in.
 */
#include "web/HttpSocket.h"

#include "mime/detail/HeaderFields.h"

#include "platform/Exception.h"
#include "platform/Stream.h"
#include "platform/SysUtils.h"
#include "platform/WinSocketStream.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <exception>
#include <new>

namespace lantern {

namespace {

// Used when the host names no port, and as the socket's port before any request.
constexpr int HttpPort = 80;

// Bytes below 0x20 and DEL; keeping them out of the request stops a value from ending a line and
// adding lines or fields of its own.
bool IsControlByte(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

bool HasControlByte(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return IsControlByte(static_cast<unsigned char>(c)); });
}

// Drops trailing spaces and every trailing control byte, so "Accept: x\r\n" becomes "Accept: x".
std::string_view TrimTrailing(std::string_view text)
{
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
        text.remove_suffix(1);
    return text;
}

bool AllDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A decimal number of at most max; false when it is larger or not a number.
bool ParseDecimal(std::string_view digits, std::int64_t max, std::int64_t& value)
{
    if (!AllDigits(digits))
        return false;
    value = 0;
    for (const char c : digits) {
        // The check after each digit stops at the first digit that passes max: "70000" against
        // 65535 runs 7, 70, 700, 7000, then 70000 fails.
        value = value * 10 + (c - '0');
        if (value > max)
            return false;
    }
    return true;
}

// The first Content-Length field of the header fields whose value starts with digits (spaces
// before them allowed), as "^Content-Length:[ ]*([0-9]+)" finds it; 0 when there is none, or
// when it is too large to be meant (the body is then read until the server closes).
std::int64_t ContentLengthOf(std::string_view fields)
{
    for (const detail::HeaderField& field : detail::HeaderFields(fields, detail::HttpLines)) {
        if (!SameText(field.name, "Content-Length"))
            continue;
        // Skips leading spaces; min turns npos into the value's length when the value is only
        // spaces, so no digits are found.
        const std::size_t first = std::min(field.value.find_first_not_of(' '), field.value.size());
        std::size_t end = first;
        while (end < field.value.size() && field.value[end] >= '0' && field.value[end] <= '9')
            ++end;
        // A Content-Length with no leading digits is passed over, and a later one may still count.
        if (end == first)
            continue;
        std::int64_t length = 0;
        // A length above INT64_MAX / 10 gives 0, so the body is read until the server closes.
        return ParseDecimal(field.value.substr(first, end - first), INT64_MAX / 10, length) ? length : 0;
    }
    return 0;
}

// "name", "name:port", "[v6]" or "[v6]:port"; false when a part is missing or the port is bad.
bool SplitHostPort(std::string_view host, std::string& name, int& port)
{
    std::string_view portText;
    bool hasPort = false;
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        if (close == std::string_view::npos)
            return false;
        // An empty bracket pair gives an empty name, which is refused below.
        name = std::string(host.substr(1, close - 1));
        const auto after = host.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return false;
            portText = after.substr(1);
            hasPort = true;
        }
    } else {
        // The first colon splits, so "a:b:c" leaves port text "b:c", which is not all digits and
        // fails.
        const auto colon = host.find(':');
        name = std::string(host.substr(0, colon));
        if (colon != std::string_view::npos) {
            portText = host.substr(colon + 1);
            hasPort = true;
        }
    }
    if (name.empty())
        return false;
    port = HttpPort;
    if (!hasPort)
        return true;
    std::int64_t value = 0;
    // Port 0 is refused, and "host:" with empty port text fails because AllDigits needs at least
    // one digit.
    if (!ParseDecimal(portText, 65535, value) || value == 0)
        return false;
    port = static_cast<int>(value);
    return true;
}

// The error number behind the exception being handled: a socket error's own, else the last one.
int ErrorNumberOf(std::exception_ptr error, int lastError)
{
    // Rethrowing sorts the exception by type; a socket error with code 0, or any other exception,
    // falls back to lastError.
    try {
        std::rethrow_exception(error);
    } catch (const ESocketError& e) {
        if (e.ErrorCode() != 0)
            return e.ErrorCode();
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    } catch (...) {
    }
    return lastError;
}

// Sets the flag for its lifetime and clears it on every exit from the scope, including by
// exception.
class BusyMark {
public:
    explicit BusyMark(bool& busy) : busy_(busy) { busy_ = true; }
    ~BusyMark() { busy_ = false; }
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;

private:
    bool& busy_;
};

} // namespace

// The patterns are compiled and studied once here, and the read buffer is allocated once at
// AllocatedBufferSize, for reuse by every Get.
THttpSocket::THttpSocket()
    : URLPattern("([a-z]+)://([^/]+)", 0),
      // The reason phrase is the rest of the line: "Not Found", not "Not".
      StatusPattern("^([^ ]+) ([^ ]+) ([^\r\n]+)", reCaseless),
      LengthPattern("^Content-Length:[ ]*([0-9]+)", reCaseless | reMultiline),
      AddressPattern("^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$", 0),
      HeaderEndPattern("[\r]*\n[\r]*\n", 0),
      Buffer(std::make_unique<char[]>(AllocatedBufferSize))
{
    ClientSocket.SetPort(HttpPort);
    ClientSocket.SetClientType(ctBlocking);
    for (TRegexpObj* pattern : {&URLPattern, &StatusPattern, &LengthPattern, &AddressPattern, &HeaderEndPattern})
        pattern->Study(0);
}

THttpSocket::~THttpSocket() = default;

// Returns false when the request is refused before connecting (busy, no scheme and host, a scheme
// other than "http", a bad host or port, a control byte), after reporting it through Refuse;
// returns true once a transfer was tried, even when it failed, because that failure is reported
// through HttpError.
bool THttpSocket::Get(const std::string& URL, void* requester, TStream* stream)
{
    if (busy_ || Requester)
        return Refuse();
    Requester = requester;
    StartTime = Now();
    RequestURL = URL;
    Method = "GET";
    if (!URLPattern.Execute(URL, 0))
        return Refuse();
    Scheme = URLPattern.Captures[1];
    Host = URLPattern.Captures[2];
    Path = URLPattern.PostMatch;
    if (Scheme != "http" || !PrepareConnection())
        return Refuse();

    BusyMark busy(busy_);
    TErrorEvent phase = eeGeneral;
    try {
        if (stream)
            AttachStream(stream);
        Transfer(phase);
    } catch (...) {
        // errno is read before Close, which could change it.
        int code = ErrorNumberOf(std::current_exception(), errno);
        ClientSocket.Close(); // a failed transfer never leaves its connection for the next Get
        if (stream)
            DetachStream();
        HttpError(phase, code);
        return true;
    }
    if (stream)
        DetachStream();
    return true;
}

bool THttpSocket::Head(const std::string&, void*)
{
    return false;
}

void THttpSocket::Close()
{
    ClientSocket.Close();
}

// Returns the stream it replaces; Get attaches the caller's stream for one transfer only.
TStream* THttpSocket::AttachStream(TStream* stream)
{
    TStream* previous = Stream;
    Stream = stream;
    return previous;
}

TStream* THttpSocket::DetachStream()
{
    TStream* previous = Stream;
    Stream = nullptr;
    return previous;
}

void THttpSocket::SetRequest(const TStringList& lines)
{
    Request.Assign(lines);
}

// Resets the per-transfer header state before OnBeginSession runs, so the handler sees a fresh
// request, then builds and sends the request text.
void THttpSocket::HttpConnect(TWinSocketStream& socketStream)
{
    HeaderState = hsAwaited;
    HeaderBuffer.clear();
    headerScanFrom_ = 0;
    ErrorCode = 0;
    ErrorEvent = eeGeneral;
    if (OnBeginSession)
        OnBeginSession(this);

    // A handler of OnBeginSession may have changed what was checked before connecting.
    if (!RequestIsClean())
        throw ESocketError("the request holds a control byte", EINVAL);
    std::string text = Method + " " + (Path.empty() ? std::string("/") : Path) + " HTTP/1.0\r\n";
    text += "Host: " + Host + "\r\n";
    text += RequestLines();
    // Trimming removes the last CRLF and any trailing blanks, so the two CRLFs added next always
    // close the header with exactly one blank line.
    text.resize(TrimTrailing(text).size());
    text += "\r\n\r\n";
    RequestText = text;
    socketStream.WriteBuffer(RequestText);
    // The length and count are reset here, after the request is written, and are filled in once
    // the header is parsed.
    ContentLength = 0;
    Received = 0;
}

// Returns true to end the read loop: when the read gives no bytes, or when a known Content-Length
// has been received in full.
bool THttpSocket::HttpRead(TWinSocketStream& socketStream)
{
    // A smaller BufferSize reads in smaller steps; the buffer itself never grows.
    const std::int64_t count = socketStream.Read(Buffer.get(), std::clamp(BufferSize, 1, AllocatedBufferSize));
    if (count <= 0)
        return true;
    const char* body = Buffer.get();
    std::int64_t bodyCount = count;
    if (HeaderState == hsAwaited) {
        // Until the blank line arrives, every chunk is appended to HeaderBuffer, and the search
        // resumes from headerScanFrom_ instead of from the start.
        const std::size_t oldSize = HeaderBuffer.size();
        HeaderBuffer.append(Buffer.get(), static_cast<std::size_t>(count));
        if (!HeaderEndPattern.ExecuteAt(HeaderBuffer, headerScanFrom_)) {
            if (HeaderBuffer.size() > HeaderLimit)
                throw ESocketError("the response header is longer than " + IntToStr(HeaderLimit) + " bytes",
                                   EMSGSIZE);
            // A blank line found later starts at the last line feed seen so far or after it.
            const auto lastFeed = HeaderBuffer.rfind('\n');
            // The start moves only to a line feed that arrived in this chunk; with no line feed
            // yet, everything read so far is skipped.
            if (lastFeed != std::string::npos && lastFeed >= oldSize)
                headerScanFrom_ = lastFeed;
            else if (lastFeed == std::string::npos)
                headerScanFrom_ = HeaderBuffer.size();
            return false;
        }
        // The offset just past the blank line; bytes after it in this chunk are the first of the
        // body.
        const std::size_t headerEnd = HeaderEndPattern.MatchEnd();
        HeaderState = hsParsed;
        ParseHeader(headerEnd);
        if (OnReadHeader)
            OnReadHeader(this);
        body = HeaderBuffer.data() + headerEnd;
        bodyCount = static_cast<std::int64_t>(HeaderBuffer.size() - headerEnd);
    }
    WriteBody(body, bodyCount);
    // With no Content-Length (0), this stays false and the loop runs until the socket closes or no
    // data comes within DataTimeout.
    return ContentLength > 0 && Received >= ContentLength;
}

void THttpSocket::HttpDisconnect()
{
    if (OnEndSession)
        OnEndSession(this);
    // Clearing Requester lets the next Get through.
    Requester = nullptr;
}

// The code is stored before the handler runs, so the handler can read it; when a handler exists,
// the caller's code is set to 0.
void THttpSocket::HttpError(TErrorEvent kind, int& code)
{
    ErrorCode = code;
    ErrorEvent = kind;
    if (OnAbortSession) {
        code = 0;
        OnAbortSession(this);
    }
    Requester = nullptr;
}

bool THttpSocket::Refuse()
{
    int code = 0;
    HttpError(eeGeneral, code);
    return false;
}

// Also fills connectHost_ and connectPort_, which Transfer uses.
bool THttpSocket::PrepareConnection()
{
    return !HasControlByte(RequestURL) && SplitHostPort(Host, connectHost_, connectPort_) && RequestIsClean();
}

// Request lines are judged after trailing trimming, as RequestLines sends them, so a stored
// trailing CR or LF does not count against them.
bool THttpSocket::RequestIsClean() const
{
    if (HasControlByte(Method) || HasControlByte(Host) || HasControlByte(Path))
        return false;
    for (int i = 0; i < Request.Count(); ++i)
        if (HasControlByte(TrimTrailing(Request[i])))
            return false;
    return true;
}

void THttpSocket::Transfer(TErrorEvent& phase)
{
    std::string target = connectHost_;
    // Four dotted decimal groups are an address and never looked up as a name.
    if (AddressPattern.Execute(connectHost_, 0)) {
        target.clear();
        for (int group = 1; group <= 4; ++group) {
            std::int64_t value = 0;
            if (!ParseDecimal(AddressPattern.Captures[group], 255, value))
                throw ESocketError(connectHost_ + " is not an address", EINVAL);
            if (group > 1)
                target += '.';
            target += IntToStr(value);
        }
    }
    // Closing first drops any connection still open from an earlier request.
    ClientSocket.Close();
    ClientSocket.SetHost(target);
    ClientSocket.SetPort(connectPort_);
    ClientSocket.Open();
    TWinSocketStream socketStream(*ClientSocket.Socket(), ReadTimeout);

    // phase is set before each stage so Get's catch can report where the failure happened.
    phase = eeConnect;
    HttpConnect(socketStream);

    phase = eeReceive;
    bool complete = false;
    // The loop ends when HttpRead reports completion, the socket disconnects, or no data comes
    // within DataTimeout.
    while (!complete && ClientSocket.Socket()->Connected() && socketStream.WaitForData(DataTimeout))
        complete = HttpRead(socketStream);
    // A body cut short is a failure, not a page; a body refused by Close is not.
    if (HeaderState == hsParsed && ContentLength > 0 && Received < ContentLength && ClientSocket.Socket()->Connected())
        throw ESocketError("the body ended after " + IntToStr(Received) + " of " + IntToStr(ContentLength)
                               + " bytes",
                           EPROTO);

    phase = eeDisconnect;
    if (ClientSocket.Socket()->Connected())
        ClientSocket.Close();
    HttpDisconnect();
}

void THttpSocket::ParseHeader(std::size_t headerEnd)
{
    Header = HeaderBuffer.substr(0, headerEnd);
    // Only the status line: the tokens must not run on into the header fields below it.
    const std::string statusLine = Header.substr(0, Header.find_first_of("\r\n"));
    if (StatusPattern.Execute(statusLine, 0)) {
        Version = StatusPattern.Captures[1];
        Status = StrToIntDef(StatusPattern.Captures[2], 0);
        Reason = StatusPattern.Captures[3];
    } else {
        Version = "unknown";
        Status = StatusNotParsed;
        Reason = "internal error";
    }
    const std::size_t statusEnd = Header.find('\n');
    // Fields are searched only after the first line feed, so the status line can never be read as
    // a Content-Length.
    ContentLength = statusEnd == std::string::npos ? 0 : ContentLengthOf(std::string_view(Header).substr(statusEnd + 1));
}

void THttpSocket::WriteBody(const char* bytes, std::int64_t count)
{
    // Bytes past a known Content-Length are dropped; without a stream the bytes are only counted.
    if (ContentLength > 0)
        count = std::min(count, ContentLength - Received);
    if (count <= 0)
        return;
    if (Stream)
        Stream->WriteBuffer(bytes, count);
    Received += count;
}

// Joins the caller's request lines, each trimmed at the end and closed with CRLF; HttpConnect
// places them after the Host line.
std::string THttpSocket::RequestLines() const
{
    std::string lines;
    for (int i = 0; i < Request.Count(); ++i) {
        const std::string_view line = TrimTrailing(Request[i]);
        if (line.empty())
            continue; // an empty line would end the header early
        lines.append(line);
        lines += "\r\n";
    }
    return lines;
}

} // namespace lantern
