#include "net/SocketHelper.h"

#include "net/TlsSession.h"
#include "net/detail/SigPipeBlock.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/Exception.h"
#include "platform/Messages.h"
#include "platform/Stream.h"
#include "platform/SysCalls.h"
#include "platform/SysUtils.h"
#include "platform/WinSocket.h"
#include "platform/WinSocketStream.h"

namespace lantern {

namespace {

const std::string_view CrLf{"\r\n"};

// Splits at CR LF, lone CR or lone LF; a break at the very end starts no further line.
std::vector<std::string_view> SplitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    return lines;
}

std::string TrimControls(const std::string& text)
{
    auto isControl = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && isControl(text[first]))
        ++first;
    while (last > first && isControl(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

// "60 s", or "300 ms" for what is not whole seconds.
std::string DurationText(int milliseconds)
{
    return milliseconds % 1000 == 0 ? std::to_string(milliseconds / 1000) + " s" : std::to_string(milliseconds) + " ms";
}

// Puts a descriptor into non-blocking mode for the lifetime of this object.
class NonBlocking {
public:
    explicit NonBlocking(int fd) : fd_(fd), flags_(fcntl(fd, F_GETFL))
    {
        if (flags_ != -1 && !(flags_ & O_NONBLOCK))
            fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK);
    }
    ~NonBlocking()
    {
        if (flags_ != -1 && !(flags_ & O_NONBLOCK))
            fcntl(fd_, F_SETFL, flags_);
    }
    NonBlocking(const NonBlocking&) = delete;
    NonBlocking& operator=(const NonBlocking&) = delete;

private:
    int fd_;
    int flags_;
};

} // namespace

// ---- TReadBuffer ----------------------------------------------------------------------

void TReadBuffer::Append(const char* bytes, std::size_t count)
{
    // Reclaim the space of delivered units once it outweighs what is still pending.
    if (start_ > 0 && (start_ == bytes_.size() || start_ >= bytes_.size() / 2)) {
        bytes_.erase(0, start_);
        scanFrom_ = scanFrom_ > start_ ? scanFrom_ - start_ : 0;
        start_ = 0;
    }
    bytes_.append(bytes, count);
}

std::size_t TReadBuffer::Find(std::string_view Pattern)
{
    if (Pattern.empty())
        return npos;
    if (Pattern != scanPattern_) {
        scanPattern_ = Pattern;
        scanFrom_ = start_;
    }
    std::size_t from = std::max(scanFrom_, start_);
    std::string_view pending(bytes_.data() + from, bytes_.size() - from);
    std::size_t found = pending.find(Pattern);
    if (found != std::string_view::npos)
        return from + found - start_;
    // Nothing can start before the last Pattern.size() - 1 bytes next time.
    std::size_t tail = std::min(pending.size(), Pattern.size() - 1);
    scanFrom_ = bytes_.size() - tail;
    return npos;
}

std::string TReadBuffer::Take(std::size_t Count)
{
    Count = std::min(Count, Size());
    std::string unit(Data(), Count);
    Drop(Count);
    return unit;
}

void TReadBuffer::Drop(std::size_t Count)
{
    start_ += std::min(Count, Size());
    if (start_ == bytes_.size()) {
        bytes_.clear();
        start_ = 0;
        scanFrom_ = 0;
    }
}

void TReadBuffer::Clear()
{
    bytes_.clear();
    start_ = 0;
    scanFrom_ = 0;
}

// ---- TSocketHelper: construction, the dialogue ----------------------------------------

TSocketHelper::TSocketHelper(TCustomWinSocket* Socket)
    : Socket(Socket), SocketStream(std::make_unique<TWinSocketStream>(*Socket, SocketTimeout)),
      readChunk_(std::make_unique<char[]>(ReadChunk))
{
}

TSocketHelper::~TSocketHelper() = default;

void TSocketHelper::Execute()
{
    LastCommand.clear();
    bool Accepted = false;
    if (OnConnect)
        OnConnect(this, Accepted);
    bool running = Accepted;
    while (running && (BufferRemaining() || SocketConnected())) {
        switch (ReceiveMode) {
        case rmCommand:
        case rmBlock: {
            std::string Text;
            bool received = ReceiveMode == rmCommand ? ReceiveCommand(Text) : ReceiveBlock(Text);
            if (received) {
                if (OnReceived)
                    OnReceived(this, Text);
            } else if (OnIdle) {
                OnIdle(this);
            }
            break;
        }
        case rmStream:
            if (ReceiveStream() && OnReceived)
                OnReceived(this, ReceiveFileName);
            break;
        default:
            ReceiveWait();
            if (OnIdle)
                OnIdle(this);
            // Nothing will ever take these bytes: once the peer is gone the dialogue is over.
            if (!SocketConnected() && (ReceiveMode < rmCommand || ReceiveMode > rmStream))
                running = false;
            break;
        }
    }
    CloseSocket();
    if (OnDisconnect)
        OnDisconnect(this, Accepted);
}

bool TSocketHelper::SocketConnected() const
{
    return Socket != nullptr && Socket->Connected();
}

void TSocketHelper::CloseSocket()
{
    if (Tls && Socket != nullptr && Socket->Connected())
        Tls->Shutdown();
    if (Socket != nullptr)
        Socket->Close();
}

// The fill loop: buffered units first, then reads until Take finds one, the peer pauses for
// IdleWait milliseconds, or the connection ends (then whatever remains is the last unit).
bool TSocketHelper::FillAndTake(const std::function<bool(bool All)>& Take)
{
    bool Ok = Take(false);
    while (!Ok && SocketConnected()) {
        if (!WaitForData())
            break;
        int Count = 0;
        if (!ReadStream(Count)) {
            CloseSocket();
            break;
        }
        if (Count < 0)
            continue; // TLS bytes that held no data yet
        if (Count == 0) {
            PeerEnded();
            break;
        }
        if (OnRead)
            OnRead(this);
        Ok = Take(false);
        if (!Ok && OnReadPartial)
            OnReadPartial(this);
    }
    if (!SocketConnected() || PeerFinished) {
        if (!SocketConnected())
            CloseSocket();
        if (!Ok)
            Ok = Take(true);
        // Told once everything the peer sent has been delivered.
        if (!Ok && PeerFinished && !peerFinishedTold_) {
            peerFinishedTold_ = true;
            if (OnPeerFinished)
                OnPeerFinished(this);
        }
    }
    return Ok;
}

// ---- lines ----------------------------------------------------------------------------

bool TSocketHelper::ReceiveCommand(std::string& Line)
{
    if (!FillAndTake([this](bool All) { return ReadBufferStr(RawText, All); }))
        return false;
    // Bytes are compared as bytes: a zero byte inside the line is part of it.
    if (RawText.size() >= 2 && RawText.compare(RawText.size() - 2, 2, CrLf) == 0)
        Line = RawText.substr(0, RawText.size() - 2);
    else if (LfEndsLine && !RawText.empty() && RawText.back() == '\n')
        Line = RawText.substr(0, RawText.size() - 1);
    else
        Line = RawText;
    if (LogStream)
        Loging("<" + Line + "\r\n"); // built only for a log: a line may be long
    return true;
}

bool TSocketHelper::ReceiveWait()
{
    while (SocketConnected()) {
        if (ReadBuffer.Size() >= ReadBufferLimit) {
            PauseWhileFull();
            break;
        }
        if (!WaitForData())
            break;
        int Count = 0;
        if (!ReadStream(Count)) {
            CloseSocket();
            break;
        }
        if (Count < 0)
            continue; // TLS bytes that held no data yet
        if (Count == 0) {
            PeerEnded();
            break;
        }
    }
    if (!SocketConnected())
        CloseSocket();
    return false;
}

bool TSocketHelper::WaitForData()
{
    if (Tls && Tls->Pending())
        return true; // decrypted already: the socket has nothing to show
    if (PeerFinished)
        return WaitAfterPeerFinished();
    if (WakeOnThreadMessages && ReceiveMode != rmStream)
        return SocketStream->WaitForDataOrMessage(IdleWait);
    return SocketStream->WaitForData(IdleWait);
}

void TSocketHelper::PeerEnded()
{
    if (PeerFinished)
        return;
    if (!KeepHalfOpen || !KeepHalfOpen()) {
        CloseSocket();
        return;
    }
    PeerFinished = true;
}

// Nothing more will arrive, so the socket is watched only for its failure or hang-up (a
// reset after a reply, or the socket shut down on this side); either closes it.
bool TSocketHelper::WaitAfterPeerFinished()
{
    const int fd = Socket->SocketHandle();
    if (fd < 0)
        return false;
    bool failed = false;
    if (WakeOnThreadMessages) {
        failed = MsgWaitForDescriptor(fd, 0, IdleWait).Descriptor;
    } else {
        pollfd watch{fd, 0, 0};
        failed = PollWithin(&watch, 1, IdleWait) > 0;
    }
    if (failed)
        CloseSocket();
    return false;
}

// With a full buffer nothing is read, yet a peer that hangs up must still end the dialogue.
bool TSocketHelper::PauseWhileFull()
{
    pollfd watch{Socket->SocketHandle(), POLLRDHUP, 0};
    const int ready = PollWithin(&watch, 1, IdleWait);
    if (ready > 0 && (watch.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))) {
        CloseSocket();
        return false;
    }
    return true;
}

bool TSocketHelper::ReadStream(int& Count)
{
    if (Tls)
        return ReadTls(Count);
    try {
        Count = SocketStream->Read(readChunk_.get(), ReadChunk);
    } catch (const Exception&) {
        return false;
    }
    if (Count > 0)
        ReadBuffer.Append(readChunk_.get(), static_cast<std::size_t>(Count));
    return true;
}

// A read through the session: Count is -1 when the bytes that came completed no record of
// data (the rest of a record, a ticket, a key update), and the caller waits again.
bool TSocketHelper::ReadTls(int& Count)
{
    const long got = Tls->Read(readChunk_.get(), ReadChunk);
    if (got == TTlsSession::Failed) {
        LogError(Tls->Error());
        return false;
    }
    Count = got == TTlsSession::Again ? -1 : static_cast<int>(got);
    if (Count > 0)
        ReadBuffer.Append(readChunk_.get(), static_cast<std::size_t>(Count));
    return true;
}

std::size_t TSocketHelper::DiscardUnread()
{
    std::size_t dropped = ReadBuffer.Size();
    ReadBuffer.Clear();
    const int fd = Socket != nullptr ? Socket->SocketHandle() : -1;
    for (ssize_t got = 1; fd >= 0 && got > 0;) {
        got = ::recv(fd, readChunk_.get(), ReadChunk, MSG_DONTWAIT);
        if (got > 0)
            dropped += static_cast<std::size_t>(got);
        else if (got < 0 && errno == EINTR)
            got = 1;
    }
    return dropped;
}

bool TSocketHelper::StartTls(const TTlsContext& Context, int TimeoutMs, std::string& Error)
{
    const int fd = Socket != nullptr ? Socket->SocketHandle() : -1;
    if (fd < 0) {
        Error = "the connection is closed";
        return false;
    }
    Tls = TTlsSession::Accept(Context, fd, TimeoutMs, Error);
    if (!Tls) {
        CloseSocket();
        return false;
    }
    return true;
}

bool TSocketHelper::ReadBufferStr(std::string& Line, bool All)
{
    return TakeTerminated(Line, LfEndsLine ? std::string_view("\n") : CrLf, All);
}

// Takes the bytes up to and including Terminator; at the buffer's bound, what has piled
// up goes out as one unit so that a peer that never ends a unit cannot take the memory.
bool TSocketHelper::TakeTerminated(std::string& Unit, std::string_view Terminator, bool All)
{
    if (All) {
        if (ReadBuffer.Empty())
            return false;
        Unit = ReadBuffer.Take(ReadBuffer.Size());
        return true;
    }
    std::size_t found = ReadBuffer.Find(Terminator);
    if (found != TReadBuffer::npos && found <= ReadBufferLimit) {
        Unit = ReadBuffer.Take(found + Terminator.size());
        return true;
    }
    if (ReadBuffer.Size() >= ReadBufferLimit) {
        Unit = ReadBuffer.Take(ReadBufferLimit);
        return true;
    }
    return false;
}

const char* TSocketHelper::MemStr(const void* Buffer, std::string_view Pattern, int Length)
{
    if (Buffer == nullptr || Pattern.empty() || Length <= 0)
        return nullptr;
    std::string_view haystack(static_cast<const char*>(Buffer), static_cast<std::size_t>(Length));
    std::size_t found = haystack.find(Pattern);
    return found == std::string_view::npos ? nullptr : haystack.data() + found;
}

bool TSocketHelper::BufferRemaining() const
{
    return !ReadBuffer.Empty();
}

bool TSocketHelper::LineWaiting()
{
    if (ReadBuffer.Size() >= ReadBufferLimit)
        return true;
    return ReadBuffer.Find(LfEndsLine ? std::string_view("\n") : CrLf) != TReadBuffer::npos;
}

bool TSocketHelper::SendBuffer(const void* Buffer, int Count)
{
    BeginSend();
    if (Count <= 0)
        return true;
    return WriteBytes(static_cast<const char*>(Buffer), static_cast<std::size_t>(Count));
}

bool TSocketHelper::SendCommand(const std::string& Command)
{
    std::string Line = Command + "\r\n";
    if (LogStream)
        Loging(">" + Line);
    LastCommand = Command;
    return SendBuffer(Line.data(), static_cast<int>(Line.size()));
}

void TSocketHelper::BeginSend()
{
    SentCount = 0;
    SendError.clear();
    lastProgress_ = std::chrono::steady_clock::now();
}

// Writes without blocking, waiting for room in between: a peer that reads slowly gets every
// byte, and the wait can hear its owner.
bool TSocketHelper::WriteBytes(const char* Bytes, std::size_t Count)
{
    for (std::size_t done = 0; done < Count;) {
        const int fd = Socket->SocketHandle();
        if (fd < 0)
            return SendFailed("the connection is closed");
        if (Tls) {
            const long put = Tls->Write(Bytes + done, Count - done);
            if (put == TTlsSession::Failed || put == TTlsSession::Closed)
                return SendFailed(Tls->Error().empty() ? "the connection is closed" : Tls->Error());
            if (put == TTlsSession::Again) {
                if (!WaitToWrite(fd, Tls->WaitEvents()))
                    return false;
                continue;
            }
            done += static_cast<std::size_t>(put);
            SentCount += put;
            lastProgress_ = std::chrono::steady_clock::now();
            continue;
        }
        const ssize_t sent = ::send(fd, Bytes + done, Count - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            done += static_cast<std::size_t>(sent);
            SentCount += sent;
            lastProgress_ = std::chrono::steady_clock::now();
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitToWrite(fd))
                return false;
        } else if (sent < 0 && errno != EINTR) {
            return SendFailed(SysErrorMessage(errno));
        }
    }
    return true;
}

// Waits until the socket takes bytes again. False (the send has failed) when the owner gives
// the send up or nothing has gone out for SendStall milliseconds.
bool TSocketHelper::WaitToWrite(int Descriptor, short Events)
{
    const bool hearMessages = OnSendWait && WakeOnThreadMessages;
    for (;;) {
        const auto stalled = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - lastProgress_).count();
        if (stalled >= SendStall)
            return SendFailed("no byte went out for " + DurationText(SendStall));
        const int wait = static_cast<int>(std::min<long long>(SendStall - stalled, SendWaitTick));
        bool room;
        if (hearMessages) {
            room = MsgWaitForDescriptor(Descriptor, Events, wait).Descriptor;
        } else {
            pollfd watch{Descriptor, Events, 0};
            const int ready = PollWithin(&watch, 1, wait);
            if (ready < 0)
                return SendFailed(SysErrorMessage(errno));
            room = ready > 0; // a hang-up or an error too: the next write reports it
        }
        if (OnSendWait) {
            bool abort = false;
            OnSendWait(this, abort);
            if (abort)
                return SendFailed("the send was stopped");
        }
        if (room)
            return true;
    }
}

bool TSocketHelper::SendFailed(const std::string& Why)
{
    SendError = Why;
    LogError(Why);
    return false;
}

void TSocketHelper::LogError(const std::string& Message) const
{
    Loging("*Error! " + Message + "\r\n");
}

// ---- transcript, peer ------------------------------------------------------------------

void TSocketHelper::Login(const std::string& FileName)
{
    LogStream.reset();
    LogStream = std::make_unique<TFileStream>(FileName, fmCreate);
}

void TSocketHelper::Logout()
{
    LogStream.reset();
}

void TSocketHelper::Loging(std::string_view Text) const
{
    if (LogStream && !Text.empty())
        LogStream->Write(Text.data(), static_cast<std::int64_t>(Text.size()));
}

std::string TSocketHelper::GetHost() const
{
    return Socket != nullptr ? Socket->RemoteHost() : std::string();
}

std::string TSocketHelper::GetAddress() const
{
    std::string host = GetHost();
    return host.empty() ? std::string("0.0.0.0") : TCustomWinSocket::LookupName(host);
}

// ---- blocks ---------------------------------------------------------------------------

int TSocketHelper::BlockTermination(const std::string& Text) const
{
    std::size_t found = Text.find(BlockTerminator);
    return found == std::string::npos || BlockTerminator.empty() ? 0 : static_cast<int>(found) + 1;
}

void TSocketHelper::EncodeBlock(std::string& Out, const std::string& In)
{
    Loging(">(BLOCK)\r\n");
    std::string joined;
    for (std::string_view line : SplitLines(In)) {
        Loging("\t|" + std::string(line) + "\r\n");
        if (!line.empty() && line.front() == '.')
            joined += '.';
        joined.append(line);
        joined += CrLf;
    }
    Out = TrimControls(joined);
}

void TSocketHelper::DecodeBlock(std::string& Out, const std::string& In)
{
    Loging("<(BLOCK)\r\n");
    std::string joined;
    for (std::string_view line : SplitLines(In)) {
        if (!line.empty() && line.front() == '.')
            line.remove_prefix(1);
        Loging("\t|" + std::string(line) + "\r\n");
        joined.append(line);
        joined += CrLf;
    }
    Out = TrimControls(joined);
}

void TSocketHelper::PrepareNextBlock(int Position, std::string& Text) const
{
    long long cut = static_cast<long long>(Position) - 1 + static_cast<long long>(BlockTerminator.size());
    if (cut <= 0)
        return;
    Text.erase(0, std::min<std::size_t>(static_cast<std::size_t>(cut), Text.size()));
}

bool TSocketHelper::ReadBufferBlock(std::string& Block, bool All)
{
    return TakeTerminated(Block, BlockTerminator, All);
}

bool TSocketHelper::ReceiveBlock(std::string& Text)
{
    if (!FillAndTake([this](bool All) { return ReadBufferBlock(RawText, All); }))
        return false;
    LastBlock = RawText;
    std::size_t end = BlockTerminator.empty() ? std::string::npos : RawText.find(BlockTerminator);
    if (end != std::string::npos)
        RawText.resize(end);
    DecodeBlock(Text, RawText);
    return !Text.empty();
}

bool TSocketHelper::SendBlock(const std::string& Text)
{
    std::string Wire;
    EncodeBlock(Wire, Text);
    Wire += "\r\n.\r\n";
    return SendBuffer(Wire.data(), static_cast<int>(Wire.size()));
}

// ---- streams --------------------------------------------------------------------------

void TSocketHelper::OpenReceiveStream(int Size, const std::string& FileName)
{
    CloseReceiveStream();
    ReceiveSize = Size;
    ReceiveFileName = FileName;
    StreamReceived = 0;
    if (!FileName.empty())
        ReceiveTarget = std::make_unique<TFileStream>(FileName, fmCreate);
    else
        ReceiveTarget = std::make_unique<TMemoryStream>();
    ReceiveMode = rmStream;
}

void TSocketHelper::CloseReceiveStream()
{
    ReceiveMode = rmCommand;
    ReceiveTarget.reset();
    receivedCount_ = 0;
}

bool TSocketHelper::ReceiveStream()
{
    return FillAndTake([this](bool All) { return TakeStreamBytes(All); });
}

// Moves the bytes of the current stream receive to its target as they arrive. A target that
// only collects memory (no file name) drops them at once: they are not kept anyway.
void TSocketHelper::WriteToTarget(std::size_t Count)
{
    if (Count == 0)
        return;
    bool discard = ReceiveTarget == nullptr || ReceiveFileName.empty();
    if (!discard)
        ReceiveTarget->WriteBuffer(ReadBuffer.Data(), static_cast<std::int64_t>(Count));
    ReadBuffer.Drop(Count);
    StreamReceived += static_cast<std::int64_t>(Count);
}

bool TSocketHelper::TakeStreamBytes(bool All)
{
    if (ReceiveSize > 0) {
        std::int64_t remaining = ReceiveSize - receivedCount_;
        std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(remaining, ReadBuffer.Size()));
        WriteToTarget(count);
        receivedCount_ += static_cast<std::int64_t>(count);
        if (receivedCount_ >= ReceiveSize) {
            receivedCount_ = 0; // a further receive on the same target takes the next Size bytes
            return true;
        }
    } else {
        // No size: every byte until the peer closes belongs to the stream.
        std::size_t count = ReadBuffer.Size();
        WriteToTarget(count);
        receivedCount_ += static_cast<std::int64_t>(count);
    }
    if (All) {
        std::size_t count = ReadBuffer.Size();
        WriteToTarget(count);
        receivedCount_ += static_cast<std::int64_t>(count);
        bool complete = receivedCount_ > 0;
        receivedCount_ = 0;
        return complete;
    }
    return false;
}

bool TSocketHelper::ReadBufferStream(TStream* Target, int Count, bool All)
{
    std::size_t count;
    if (All) {
        count = ReadBuffer.Size();
    } else {
        if (Count <= 0 || ReadBuffer.Size() < static_cast<std::size_t>(Count))
            return false;
        count = static_cast<std::size_t>(Count);
    }
    if (Target != nullptr && count > 0)
        Target->WriteBuffer(ReadBuffer.Data(), static_cast<std::int64_t>(count));
    ReadBuffer.Drop(count);
    return count > 0;
}

bool TSocketHelper::SendStream(TStream* Source)
{
    BeginSend();
    if (Source == nullptr)
        return true;
    try {
        if (auto* file = dynamic_cast<TFileStream*>(Source))
            return SendFile(*file);
        Source->SetPosition(0);
        return SendStreamCopy(*Source, Source->GetSize());
    } catch (const Exception& error) {
        return SendFailed(error.Message()); // the source could not be read
    }
}

// A file goes out through the kernel without passing through this process's memory.
bool TSocketHelper::SendFile(TFileStream& Source)
{
    const int out = Socket->SocketHandle();
    const int in = Source.Handle();
    const off_t size = static_cast<off_t>(Source.GetSize());
    if (out < 0)
        return size == 0 || SendFailed("the connection is closed");
    if (Tls) { // the kernel cannot encrypt: through the session
        Source.SetPosition(0);
        return SendStreamCopy(Source, size);
    }
    off_t offset = 0;
    {
        detail::SigPipeBlock quiet;
        NonBlocking nonBlocking(out);
        while (offset < size) {
            const ssize_t sent = ::sendfile(out, in, &offset, static_cast<std::size_t>(size - offset));
            if (sent > 0) {
                SentCount += sent;
                lastProgress_ = std::chrono::steady_clock::now();
            } else if (sent == 0) {
                break; // the file ended early
            } else if (errno == EAGAIN) {
                if (!WaitToWrite(out))
                    return false;
            } else if ((errno == EINVAL || errno == ENOSYS) && offset == 0) {
                break; // this file cannot be sent by the kernel: plain writes below
            } else if (errno != EINTR) {
                return SendFailed(SysErrorMessage(errno));
            }
        }
    }
    if (offset < size) {
        Source.SetPosition(offset);
        if (!SendStreamCopy(Source, size - offset))
            return false;
    }
    Source.SetPosition(size);
    return true;
}

// Sends Count bytes of Source from its position on.
bool TSocketHelper::SendStreamCopy(TStream& Source, std::int64_t Count)
{
    std::vector<char> chunk(static_cast<std::size_t>(std::min<std::int64_t>(Count, 64 * 1024)));
    for (std::int64_t left = Count; left > 0;) {
        const std::int64_t block = std::min<std::int64_t>(left, static_cast<std::int64_t>(chunk.size()));
        Source.ReadBuffer(chunk.data(), block);
        if (!WriteBytes(chunk.data(), static_cast<std::size_t>(block)))
            return false;
        left -= block;
    }
    return true;
}

} // namespace lantern
