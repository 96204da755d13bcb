#include "app/LanternThread.h"

#include "net/TlsSession.h"

#include "app/ConnectionPayloads.h"
#include "app/RequestReport.h"
#include "app/TransferProgress.h"
#include "net/InterThreadMessenger.h"
#include "net/SocketHelper.h"
#include "platform/Exception.h"
#include "platform/Stream.h"
#include "platform/StringList.h"
#include "platform/SysUtils.h"
#include "platform/WinSocket.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <thread>

namespace lantern {

namespace {

void Sleep(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// A handshake reply carries a window index; every request of a client window lies above.
bool IsHandshakeReply(const MSG& Message)
{
    return (Message.wParam & ~static_cast<WPARAM>(INDEX_MASK)) == 0;
}

} // namespace

TLanternThread::TLanternThread(bool CreateSuspended, TServerClientWinSocket* ClientSocket, HWND Window)
    : TCustomServerThread(CreateSuspended, ClientSocket, Window, WM_CONNECTION, TM_CONNECTION)
{
    // The listening socket starts the thread when it hands the connection over.
}

bool TLanternThread::ClientConnect()
{
    YieldToWindowThread();
    attached_ = false;
    inFlight_.clear(); // what the last connection's window owed is never counted for this one
    inFlightBytes_ = 0;
    batching_ = BatchLines.load();
    batch_.Take();
    batchSizes_.clear();
    requestsTaken_ = 0;
    pendingShown_ = 0;
    pendingSince_.reset();
    firstBytesSeen_ = false;
    transfer_.reset();
    link_.reset();
    relayedAhead_ = 0;
    upstreamPartial_.clear();
    upstreamLines_.Take();
    upstreamSizes_.clear();
    unconsumed_ = 0;
    upstreamSent_ = 0;
    serverQuietSince_.reset();
    holdClient_.Reset();
    holdServer_.Reset();
    behind_ = false;
    clientEnded_ = false;
    unshownClient_.Reset();
    unshownServer_.Reset();
    TCustomWinSocket* socket = Helper->Socket;
    // The host name costs a reverse lookup: once per connection. The peer's port follows in a
    // line of its own, for the overview.
    const std::string address = socket->RemoteAddress();
    const std::string host = socket->RemoteHost();
    const int port = socket->RemotePort();
    Messenger->SendText(KIND_CONNECT, true, TConnectPayload{address, host, port}.Encode());

    autoReplier_.Refresh(); // the rules in force when this connection began
    answersClient_ = autoReplier_.Answers(TLineSource::RelayedClient);
    answersServer_ = autoReplier_.Answers(TLineSource::Server);

    MSG reply;
    if (!WaitForReply(reply))
        return false;
    WindowIndex = static_cast<std::int32_t>(reply.wParam & INDEX_MASK);
    const std::string greeting = Messenger->DataText();
    const bool accepted = Messenger->Flag; // the posts below reuse the messenger
    attached_ = accepted;
    if (accepted)
        transcript_.Begin(address, port, host);
    if (accepted && RelayLoopsBack())
        return accepted; // the connection is closed, before any handshake would wait on it
    if (accepted && !StartTlsIfAsked())
        return accepted; // the connection is closed: its dialogue ends at once, as after a hang-up
    if (accepted && !OpenUpstream())
        return accepted; // the same
    if (link_) {
        // The server greets the client itself.
    } else if (!greeting.empty())
        RecordSent(greeting + "\r\n", Helper->SendCommand(greeting));
    if (accepted && !link_) {
        if (const std::string ruled = autoReplier_.Greeting(); !ruled.empty())
            AutoReply(ruled);
    }
    Sleep(HandshakePause);
    return accepted;
}

namespace {

std::mutex startTlsLock;
TLanternThread::TTlsContextMaker startTlsMaker;

} // namespace

void TLanternThread::OfferStartTls(TTlsContextMaker Maker)
{
    const std::lock_guard<std::mutex> hold(startTlsLock);
    startTlsMaker = std::move(Maker);
}

std::shared_ptr<const TTlsContext> TLanternThread::StartTlsContext(std::string& Error)
{
    if (std::shared_ptr<const TTlsContext> implicit = tlsContext_.load())
        return implicit;
    const std::lock_guard<std::mutex> hold(startTlsLock); // the maker may write files
    if (!startTlsMaker) {
        Error = "no certificate for STARTTLS";
        return nullptr;
    }
    return startTlsMaker(Error);
}

void TLanternThread::StartTlsNow(const TRequest& Request)
{
    std::string why;
    std::shared_ptr<const TTlsContext> tls;
    if (Helper->Tls)
        why = "the connection speaks TLS already";
    else
        tls = StartTlsContext(why);
    if (!tls) {
        Report(Request, 0, std::nullopt, why);
        return;
    }
    // The client may only begin its handshake once it has the go-ahead below: anything it
    // sent before (a command pipelined after its STARTTLS) is dropped, not taken as protected.
    ForgetPending();
    relayedAhead_ = 0; // what a relay sent on early goes with the rest
    if (const std::size_t dropped = Helper->DiscardUnread(); dropped > 0) {
        const std::string note = "ERR STARTTLS: " + std::to_string(dropped) + " byte the client sent before the handshake dropped";
        transcript_.Note(note);
        Post(KIND_NOTE, false, "== " + note);
    }
    if (!Request.Text.empty()) {
        const bool whole = Helper->SendCommand(Request.Text);
        RecordSent(Request.Text + "\r\n", whole);
        if (!whole) {
            Report(Request, Helper->SentCount, static_cast<std::int64_t>(Request.Text.size()) + 2, WhySendStopped());
            return;
        }
    }
    StartTlsWith(*tls);
}

bool TLanternThread::StartTlsIfAsked()
{
    const std::shared_ptr<const TTlsContext> tls = tlsContext_.load();
    return !tls || StartTlsWith(*tls);
}

bool TLanternThread::StartTlsWith(const TTlsContext& Context)
{
    std::string why;
    const bool started = Helper->StartTls(Context, TlsHandshakeTimeout, why);
    const std::string outcome = started ? Helper->Tls->Describe() : why;
    const std::string note = started ? "TLS " + outcome : "ERR TLS handshake: " + why;
    transcript_.Note(note);
    Post(KIND_NOTE, started, "== " + note);
    if (started) {
        // For a client that is to pin the certificate it was shown.
        const std::string certificate = "TLS certificate SHA-256 " + Context.Fingerprint();
        transcript_.Note(certificate);
        Post(KIND_NOTE, true, "== " + certificate);
    }
    Post(KIND_TLS, started, outcome);
    return started;
}

void TLanternThread::NoteTlsLookalike(std::string_view FirstBytes)
{
    if (firstBytesSeen_ || FirstBytes.empty())
        return;
    firstBytesSeen_ = true;
    // A TLS record of the handshake type, versions SSL 3.0 to TLS 1.3 (which keeps 3.3 there).
    const auto byte = [&](std::size_t i) { return i < FirstBytes.size() ? static_cast<unsigned char>(FirstBytes[i]) : 0u; };
    if (!Helper->Tls && attached_ && byte(0) == 0x16 && byte(1) == 0x03 && byte(2) <= 0x04)
        Post(KIND_NOTE, true, TlsLookalikeNote);
}

void TLanternThread::YieldToWindowThread()
{
    // A hundred clients that flood keep as many connection threads busy. The window thread
    // serves every one of them, and while it paints it waits for the toolkit's own drawing
    // threads: neither may queue behind connection threads for a processor.
    // A relay does not wait for its window (Behind), which costs it little: its threads keep
    // their priority, as the relay's throughput is the point of it.
    static thread_local bool lowered = false;
    if (!lowered && !relayTarget_.load()) {
        lowered = true;
        setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), ConnectionThreadNice);
    }
}

bool TLanternThread::WaitForReply(MSG& Reply)
{
    // The listener terminates its threads before it shuts their connections down, so the
    // hang-up that ends this wait finds the thread terminated. A connection that hangs up by
    // itself ends it once; from then on the wait is for the reply alone.
    int hangUp = Helper->Socket->SocketHandle();
    for (;;) {
        // Read before the queue: a reply posted before the listener began to stop is then
        // seen below, so a window attached just before a stop still gets its end notice.
        const bool stopping = Terminated();
        if (Messenger->Query(Reply)) {
            Messenger->Receive(Reply);
            if (IsHandshakeReply(Reply))
                return true;
            continue; // a late request for the previous connection: dropped
        }
        if (stopping)
            return false; // no window will answer now
        const TMsgWaitResult woken = MsgWaitForDescriptor(hangUp, 0, ConnectionIdleWait);
        if (woken.Descriptor)
            hangUp = -1;
        if (!woken.Message)
            ClientIdle();
    }
}

void TLanternThread::ClientDialogue(const std::string& Command)
{
    (void)Command; // the upper-cased command word means nothing here
    if (Helper->ReceiveMode == rmStream) {
        Helper->CloseReceiveStream();
        transcript_.Note("Received File: " + ReceivedText);
        if (!Post(KIND_STREAM_RECEIVED, true, ReceivedText))
            Abandon();
        EndReceive();
        return;
    }
    NoteTlsLookalike(Helper->RawText);
    if (link_ && !KeepClientBack() && Behind()) {
        SkimClientLines();
        return;
    }
    transcript_.Record('C', Helper->RawText);
    ForgetPending(); // the line takes the pending row's place
    const unsigned lineEnd = static_cast<unsigned>(Helper->RawText.size() - ReceivedText.size());
    if (!PostLine(ReceivedText, lineEnd)) {
        Abandon(); // the window has gone: nothing will show what is read
        return;
    }
    if (link_) {
        RelayClientLine(Helper->RawText, lineEnd);
    // One answer at most per line received: replies are never matched, so rules cannot loop.
    } else if (const std::optional<std::string> answer = autoReplier_.ReplyTo(ReceivedText)) {
        AnswerByRule(*answer);
    }
    if (InFlightFull())
        WaitForWindow();
    ShowPending(); // starts the quiet time of bytes after the line, if any
}

bool TLanternThread::Post(unsigned Kind, bool Flag, const std::string& Text)
{
    // Whatever follows the lines gathered so far must reach the window after them.
    return PostBatch() && PostNow(Kind, Flag, Text);
}

bool TLanternThread::PostNow(unsigned Kind, bool Flag, const std::string& Text)
{
    return Messenger->SendText(static_cast<int>(static_cast<unsigned>(WindowIndex) | Kind), Flag, Text);
}

bool TLanternThread::PostLine(const std::string& Text, unsigned LineEnd)
{
    // Room for the line's own length field beside its bytes.
    constexpr std::size_t fieldBytes = 16;
    const std::size_t size = Text.size() + 1;
    if (!batching_ || Text.size() + fieldBytes > LINE_BATCH_BYTES) {
        if (!Post(KIND_LINE | (LineEnd << LINE_END_SHIFT), true, Text))
            return false;
        inFlight_.push_back(size);
        inFlightBytes_ += size;
        return true;
    }
    if (batch_.Bytes() + Text.size() + fieldBytes > LINE_BATCH_BYTES && !PostBatch())
        return false;
    batch_.Append(Text, LineEnd);
    batchSizes_.push_back(size);
    if (batch_.Count() < LINE_BATCH_COUNT && Helper->LineWaiting())
        return true; // the next line is already here: it joins this batch
    return PostBatch();
}

bool TLanternThread::PostBatch()
{
    if (batch_.Empty())
        return true;
    if (!PostNow(KIND_LINES, true, batch_.Take()))
        return false;
    for (const std::size_t size : batchSizes_) {
        inFlight_.push_back(size);
        inFlightBytes_ += size;
    }
    batchSizes_.clear();
    return true;
}

void TLanternThread::ShowPending()
{
    if (!attached_ || Helper->ReceiveMode != rmCommand)
        return;
    const std::size_t size = Helper->ReadBuffer.Size();
    if (size == 0 || size == pendingShown_)
        return;
    const TClock::time_point now = TClock::now();
    if (!pendingSince_) {
        pendingSince_ = now;
        UpdateIdleWait(); // the wait ends when they are due
        return;
    }
    if (now - *pendingSince_ < std::chrono::milliseconds(PendingQuiet))
        return;
    const std::size_t shown = std::min(size, PENDING_SHOW_LIMIT);
    Post(KIND_PENDING, shown == size, std::string(Helper->ReadBuffer.Data(), shown));
    pendingShown_ = size;
    pendingSince_.reset();
    UpdateIdleWait();
    // Kept back for a rule that may want the line, they go on once the client is quiet.
    if (link_ && !holdClient_.On())
        RelayReadAhead();
}

void TLanternThread::ForgetPending()
{
    pendingShown_ = 0;
    pendingSince_.reset();
    UpdateIdleWait();
}

void TLanternThread::UpdateIdleWait()
{
    Helper->IdleWait = behind_ ? RelayQuiet : pendingSince_ || serverQuietSince_ ? PendingQuiet : ConnectionIdleWait;
}

void TLanternThread::BeginTransfer(unsigned Word, std::int64_t Total, const std::string& FileName)
{
    const TClock::time_point now = TClock::now();
    transfer_ = TTransfer{Word, Total, FileName, now, now - std::chrono::milliseconds(ProgressInterval)};
    ReportProgress(0, false); // shown at once: the transfer has begun
}

void TLanternThread::ReportProgress(std::int64_t Done, bool Finished)
{
    if (!transfer_)
        return;
    const TClock::time_point now = TClock::now();
    if (!Finished && now - transfer_->LastReport < std::chrono::milliseconds(ProgressInterval))
        return;
    transfer_->LastReport = now;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - transfer_->Start).count();
    const TTransferProgress progress{transfer_->Word, Done, transfer_->Total, elapsed, transfer_->FileName};
    Post(KIND_PROGRESS, Finished, progress.Encode());
}

bool TLanternThread::WindowFull() const
{
    return inFlight_.size() >= MaxLinesInFlight || inFlightBytes_ >= MaxBytesInFlight;
}

bool TLanternThread::InFlightFull() const
{
    // A disconnect asked for waits for no server: it may never read again. A hold that is
    // full waits for the operator. A relay outruns its window instead (Behind).
    const bool outrunsWindow = link_ && !KeepClientBack();
    return (WindowFull() && !outrunsWindow) || (link_ && !disconnecting_ && (link_->Backlogged() || holdClient_.Full()));
}

void TLanternThread::LinesTaken(const std::string& Count)
{
    for (std::size_t taken = DecodeCount(Count).value_or(0); taken > 0 && !inFlight_.empty(); --taken) {
        inFlightBytes_ -= inFlight_.front();
        inFlight_.pop_front();
    }
    if (behind_)
        Behind(); // caught up, perhaps
    ConsumeUpstream();
}

bool TLanternThread::Behind()
{
    // A window that has taken every line sees the newest ones again, at most every
    // RelayShowInterval: showing every line it could take would cost the relay a processor.
    if (behind_ && inFlight_.empty() && TClock::now() - caughtUp_ >= std::chrono::milliseconds(RelayShowInterval))
        CatchUp();
    if (!behind_ && WindowFull()) {
        behind_ = true;
        UpdateIdleWait(); // a pause in the flood shows how it ended
    }
    return behind_;
}

void TLanternThread::ServeQueued()
{
    MSG message;
    while (TakeThreadMessage(*Messenger, message))
        ClientDispatch(message);
}

void TLanternThread::SkimClientLines()
{
    // The line just cut goes on, then everything read behind it.
    ForgetPending();
    RelayClientLine(Helper->RawText, 0);
    transcript_.Record('C', Helper->RawText);
    unshownClient_.Add(Helper->RawText, !Helper->LfEndsLine);
    SkimReadBuffer();
}

void TLanternThread::SkimRead()
{
    if (!link_ || KeepClientBack() || Helper->ReceiveMode != rmCommand || !Behind())
        return;
    ForgetPending();
    SkimReadBuffer();
    if (InFlightFull())
        WaitForWindow(); // the server's backlog
}

void TLanternThread::SkimReadBuffer()
{
    // Whole lines go on unshown, so that the next line cut is the first of a new read.
    RelayReadAhead();
    TReadBuffer& buffer = Helper->ReadBuffer;
    const bool crLfOnly = !Helper->LfEndsLine;
    std::size_t whole = buffer.Size();
    while (whole > 0) {
        const void* end = memrchr(buffer.Data(), '\n', whole);
        if (end == nullptr) {
            whole = 0;
            break;
        }
        whole = static_cast<std::size_t>(static_cast<const char*>(end) - buffer.Data()) + 1;
        if (!crLfOnly || (whole >= 2 && buffer.Data()[whole - 2] == '\r'))
            break;
        --whole; // a bare LF ends no line: look before it
    }
    const std::string_view lines(buffer.Data(), whole);
    if (!lines.empty())
        transcript_.Record('C', lines);
    unshownClient_.Add(lines, crLfOnly);
    buffer.Drop(whole);
    relayedAhead_ -= std::min(relayedAhead_, whole);
    ServeQueued();
}

void TLanternThread::SkimServerBytes(std::string_view Bytes)
{
    FlushServerPartial(true); // nothing waits unsent while lines go unshown, as a rule
    SendToClient(Bytes, true);
    // Whole lines go unshown; the bytes after the last line end wait for it, so that the
    // next line shown is whole (a piece as long as a batch goes as it is). The bulk is
    // counted where it lies.
    const std::size_t last = Bytes.rfind('\n');
    if (last == std::string_view::npos) {
        upstreamPartial_.append(Bytes);
        if (upstreamPartial_.size() >= LINE_BATCH_BYTES) {
            unshownServer_.Add(upstreamPartial_, false);
            upstreamPartial_.clear();
        }
    } else {
        const std::size_t first = Bytes.find('\n');
        unshownServer_.Add(upstreamPartial_.append(Bytes.substr(0, first + 1)), false);
        unshownServer_.Add(Bytes.substr(first + 1, last - first), false);
        upstreamPartial_.assign(Bytes.substr(last + 1));
    }
    upstreamSent_ = upstreamPartial_.size();
    unconsumed_ += Bytes.size();
    ConsumeUpstream();
}

void TLanternThread::CatchUp()
{
    behind_ = false;
    caughtUp_ = TClock::now();
    UpdateIdleWait();
    std::string note;
    if (unshownClient_.Any()) {
        const std::vector<TUnshownLines::TLine> tail = unshownClient_.Take("C>", note);
        Post(KIND_NOTE, true, "== " + note);
        for (const TUnshownLines::TLine& line : tail)
            PostLine(line.Text, line.LineEnd);
        PostBatch();
    }
    if (unshownServer_.Any()) {
        const std::vector<TUnshownLines::TLine> tail = unshownServer_.Take("U>", note);
        Post(KIND_NOTE, true, "== " + note);
        for (const TUnshownLines::TLine& line : tail)
            AddUpstreamLine(line.Text, line.LineEnd);
        PostUpstreamLines();
    }
}

void TLanternThread::WaitForWindow()
{
    // The socket is left unread meanwhile. Its hang-up (the listener shuts connections down
    // after terminating their threads) wakes the wait; once seen, only messages do.
    bool hungUp = false;
    while (InFlightFull()) {
        const bool stopping = Terminated();
        MSG message;
        if (TakeThreadMessage(*Messenger, message)) {
            ClientDispatch(message);
            continue;
        }
        if (stopping) {
            Abandon();
            return;
        }
        const int descriptor = hungUp ? -1 : Helper->Socket->SocketHandle();
        if (MsgWaitForDescriptor(descriptor, 0, ConnectionIdleWait).Descriptor)
            hungUp = true;
    }
}

void TLanternThread::AnswerByRule(const std::string& Answer)
{
    if (autoReplier_.LastStartsTls()) {
        Post(KIND_AUTO_REPLY, true, Answer); // shown first, as any rule's reply
        StartTlsNow({REQUEST_START_TLS, true, Answer});
    } else {
        AutoReply(Answer);
    }
}

void TLanternThread::AutoReply(const std::string& Text)
{
    // Shown first, as the window shows an operator's reply before it goes out.
    Post(KIND_AUTO_REPLY, true, Text);
    stopReason_.clear();
    const bool sent = Helper->SendCommand(Text);
    RecordSent(Text + "\r\n", sent);
    if (!sent)
        Report({REQUEST_SEND_LINE, true, Text}, Helper->SentCount, static_cast<std::int64_t>(Text.size()) + 2,
               WhySendStopped());
    EndIfPeerGone(sent);
}

void TLanternThread::EndIfPeerGone(bool Sent)
{
    if (!Sent && Helper->PeerFinished)
        Helper->Socket->Close(); // the dialogue loop sees it and ends
}

bool TLanternThread::OpenUpstream()
{
    const std::shared_ptr<const TRelayTarget> target = relayTarget_.load();
    if (!target)
        return true;
    std::string why;
    // On the link's thread: to this thread's queue, for this connection only.
    link_ = TUpstreamLink::Open(*target, UpstreamConnectTimeout, [this](bool Ended, std::string_view Bytes) {
        TInterThreadMessenger messenger(WM_CONNECTION, TM_CONNECTION, this, HWND(0), true);
        if (Ended) // why, as text
            messenger.SendText(static_cast<int>(REQUEST_UPSTREAM_END), true, std::string(Bytes));
        else // the bytes as they are, without a closing zero: a copy fewer
            messenger.Send(static_cast<int>(REQUEST_UPSTREAM_BYTES), true, Bytes.data(), static_cast<int>(Bytes.size()));
    }, why);
    const bool keep = KeepClientWithoutUpstream.load();
    const std::string tls = link_ && !link_->TlsAgreed().empty() ? " TLS " + link_->TlsAgreed() : "";
    const std::string note = link_ ? "RELAY " + target->Text() + tls
                                   : "ERR upstream " + target->Text() + ": " + why + (keep ? ServerNowNote : "");
    transcript_.Note(note);
    Post(KIND_NOTE, link_ != nullptr, "== " + note);
    if (link_ && target->Tls && !target->Tls->Verifies()) {
        const std::string warning = "WARN the server's certificate is not checked (--relay-insecure)";
        transcript_.Note(warning);
        Post(KIND_NOTE, true, "== " + warning);
    }
    if (link_ || keep)
        return true;
    Helper->Socket->Close();
    return false;
}

bool TLanternThread::RelayLoopsBack()
{
    // This connection comes from a relay of this program: relaying it in turn would connect
    // again, and each connection would make the next. Ending it ends the one it came from.
    const std::shared_ptr<const TRelayTarget> target = relayTarget_.load();
    if (!target || !TUpstreamLink::IsOwnLink(Helper->Socket->SocketHandle()))
        return false;
    const std::string note = "ERR upstream " + target->Text() + ": the relay leads back to this listener";
    transcript_.Note(note);
    Post(KIND_NOTE, false, "== " + note);
    Helper->Socket->Close();
    return true;
}

void TLanternThread::RelayClientLine(std::string_view Bytes, unsigned LineEnd)
{
    // What went on early as pending bytes is not sent again, nor held, nor answered.
    const std::size_t early = std::min(relayedAhead_, Bytes.size());
    relayedAhead_ -= early;
    const std::string_view rest = Bytes.substr(early);
    std::optional<std::string> answer;
    if (answersClient_ && early == 0)
        answer = autoReplier_.ReplyTo(ReceivedText, TLineSource::RelayedClient);
    if (answer) {
        const std::string note = "RULE answered the client's line; the server does not get it";
        transcript_.Note(note);
        Post(KIND_NOTE, true, "== " + note);
        AnswerByRule(*answer);
    } else if (holdClient_.On()) {
        const unsigned lineEnd = std::min<unsigned>(LineEnd, static_cast<unsigned>(rest.size()));
        const std::uint64_t id = holdClient_.Hold(rest, lineEnd);
        TLineBatch held;
        held.Append(rest.substr(0, rest.size() - lineEnd), lineEnd);
        PostHeld(THoldSide::Client, id, held);
    } else {
        link_->Send(rest);
    }
    if (link_ && !KeepClientBack())
        RelayReadAhead(); // what followed the line in the same read
}

void TLanternThread::RelayReadAhead()
{
    const TReadBuffer& buffer = Helper->ReadBuffer;
    if (buffer.Size() <= relayedAhead_)
        return;
    link_->Send(std::string_view(buffer.Data() + relayedAhead_, buffer.Size() - relayedAhead_));
    relayedAhead_ = buffer.Size();
}

void TLanternThread::RelayUpstreamBytes(std::string_view Bytes)
{
    if (!link_ || Bytes.empty())
        return; // a backlog cleared: the wait for the link is over
    const bool keepBack = KeepServerBack();
    if (!keepBack && Behind()) {
        SkimServerBytes(Bytes);
        return;
    }
    upstreamPartial_ += Bytes;
    if (keepBack) {
        transcript_.Record('U', Bytes); // as they came: what goes on is decided a line at a time
    } else {
        SendToClient(std::string_view(upstreamPartial_).substr(upstreamSent_), true);
        upstreamSent_ = upstreamPartial_.size();
    }
    // Shown a line at a time, the lines of a read in batches; a line longer than a batch is
    // shown (and held, or matched) in pieces.
    TLineBatch held;
    const std::uint64_t firstHeld = holdServer_.NextId();
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = upstreamPartial_.find('\n', start);
        if (end == std::string::npos && upstreamPartial_.size() - start < LINE_BATCH_BYTES)
            break;
        const std::size_t next = end == std::string::npos ? start + LINE_BATCH_BYTES : end + 1;
        std::size_t stop = end == std::string::npos ? next : end;
        if (end != std::string::npos && stop > start && upstreamPartial_[stop - 1] == '\r')
            --stop;
        const std::string_view line = std::string_view(upstreamPartial_).substr(start, stop - start);
        AddUpstreamLine(line, static_cast<unsigned>(next - stop));
        if (keepBack) {
            const std::size_t from = std::max(start, upstreamSent_);
            RelayServerLine(line, std::string_view(upstreamPartial_).substr(from, next - from),
                            static_cast<unsigned>(next - stop), held);
        }
        start = next;
    }
    PostUpstreamLines();
    if (!held.Empty())
        PostHeld(THoldSide::Server, firstHeld, held);
    upstreamPartial_.erase(0, start);
    upstreamSent_ -= std::min(upstreamSent_, start);
    if (keepBack && !holdServer_.On() && upstreamSent_ < upstreamPartial_.size())
        serverQuietSince_ = TClock::now();
    UpdateIdleWait();
    // The link reads on once the client has the bytes (ConsumeUpstream), and while every
    // line of the server's must be seen, once the window has room for more.
    unconsumed_ += Bytes.size();
    ConsumeUpstream();
}

void TLanternThread::RelayServerLine(std::string_view Text, std::string_view Unsent, unsigned LineEnd, TLineBatch& Held)
{
    std::optional<std::string> answer;
    if (answersServer_)
        answer = autoReplier_.ReplyTo(std::string(Text), TLineSource::Server);
    if (answer) {
        PostUpstreamLines(); // the line shows before what replaces it
        const std::string note = "RULE replaced the server's line; the client does not get it";
        transcript_.Note(note);
        Post(KIND_NOTE, true, "== " + note);
        AnswerByRule(*answer);
        return;
    }
    if (Unsent.empty())
        return; // it went on before the hold began
    if (holdServer_.On()) {
        const unsigned lineEnd = std::min<unsigned>(LineEnd, static_cast<unsigned>(Unsent.size()));
        holdServer_.Hold(Unsent, lineEnd);
        Held.Append(Unsent.substr(0, Unsent.size() - lineEnd), lineEnd);
        return;
    }
    SendToClient(Unsent, false);
}

void TLanternThread::FlushServerPartial(bool Now)
{
    if (holdServer_.On() || upstreamSent_ >= upstreamPartial_.size()) {
        if (serverQuietSince_) {
            serverQuietSince_.reset();
            UpdateIdleWait();
        }
        return;
    }
    if (!Now && serverQuietSince_ && TClock::now() - *serverQuietSince_ < std::chrono::milliseconds(PendingQuiet))
        return;
    SendToClient(std::string_view(upstreamPartial_).substr(upstreamSent_), false); // recorded as they came
    upstreamSent_ = upstreamPartial_.size();
    serverQuietSince_.reset();
    UpdateIdleWait();
}

bool TLanternThread::SendToClient(std::string_view Bytes, bool Record)
{
    const bool whole = Helper->SendBuffer(Bytes.data(), static_cast<int>(Bytes.size()));
    if (Record && transcript_.IsOpen())
        transcript_.Record('U', whole ? Bytes : Bytes.substr(0, static_cast<std::size_t>(std::max<std::int64_t>(0, Helper->SentCount))));
    if (!whole) {
        Report({REQUEST_SEND_BYTES, true, std::string(Bytes)}, Helper->SentCount, static_cast<std::int64_t>(Bytes.size()), WhySendStopped());
        EndIfPeerGone(false);
    }
    return whole;
}

void TLanternThread::PostHeld(THoldSide Side, std::uint64_t FirstId, TLineBatch& Lines)
{
    Post(KIND_HELD, true, THeldNotice{Side, FirstId, Lines.Take()}.Encode());
}

namespace {

std::string SideName(THoldSide Side)
{
    return Side == THoldSide::Client ? "the client's lines" : "the server's lines";
}

} // namespace

void TLanternThread::SetHold(const TRequest& Request)
{
    const std::optional<THoldRequest> hold = THoldRequest::Decode(Request.Text);
    if (!link_ && !(hold && !hold->On && HoldOf(hold->Side).Count() > 0)) {
        Report(Request, 0, std::nullopt, "the connection is not relayed to a server");
        return;
    }
    if (!hold) {
        Report(Request, 0, std::nullopt, "not a hold request");
        return;
    }
    TRelayHold& side = HoldOf(hold->Side);
    const std::size_t held = side.Count();
    side.SetOn(hold->On);
    const std::string note = hold->On ? "HOLD " + SideName(hold->Side) + " wait for the operator"
                                      : "HOLD off: " + SideName(hold->Side) + " go on (" + std::to_string(held) + " held)";
    transcript_.Note(note);
    Post(KIND_NOTE, true, "== " + note);
    if (!hold->On)
        ReleaseAll(hold->Side);
}

void TLanternThread::ReleaseAll(THoldSide Side)
{
    for (const TRelayHold::TLine& line : HoldOf(Side).TakeAll())
        PassOn(Side, line.Bytes);
    if (Side == THoldSide::Client) {
        if (link_ && !answersClient_)
            RelayReadAhead();
        PassClientEnd();
        return;
    }
    if (!answersServer_)
        FlushServerPartial(true);
    else if (upstreamSent_ < upstreamPartial_.size() && !serverQuietSince_)
        serverQuietSince_ = TClock::now();
    UpdateIdleWait();
    ConsumeUpstream();
}

void TLanternThread::ReleaseHeld(const TRequest& Request)
{
    const std::optional<TReleaseRequest> release = TReleaseRequest::Decode(Request.Text);
    if (!release) {
        Report(Request, 0, std::nullopt, "not a release request");
        return;
    }
    TRelayHold& side = HoldOf(release->Side);
    std::optional<TRelayHold::TLine> line = side.Take(release->Id);
    if (!line) {
        Report(Request, 0, std::nullopt, "no line " + std::to_string(release->Id) + " of " + SideName(release->Side) + " is held");
        return;
    }
    const std::string mark = release->Side == THoldSide::Client ? "C>" : "U>";
    switch (release->Action) {
    case TReleaseRequest::TAction::Release:
        PassOn(release->Side, line->Bytes);
        break;
    case TReleaseRequest::TAction::Edit: {
        const std::string edited = release->Text + line->Bytes.substr(line->Bytes.size() - line->LineEnd);
        transcript_.Note("EDIT " + mark + " " + std::to_string(line->Id));
        transcript_.Record(release->Side == THoldSide::Client ? 'O' : 'S', edited);
        PassOn(release->Side, edited);
        break;
    }
    case TReleaseRequest::TAction::Drop: {
        const std::string note = "DROP " + mark + " " + std::to_string(line->Id) + " (" + std::to_string(line->Bytes.size()) + " byte)";
        transcript_.Note(note);
        Post(KIND_NOTE, true, "== " + note);
        break;
    }
    }
    if (release->Side == THoldSide::Server)
        ConsumeUpstream();
    else
        PassClientEnd();
}

void TLanternThread::PassClientEnd()
{
    // After the last line the client sent: none may wait in a hold.
    if (clientEnded_ && link_ && holdClient_.Count() == 0)
        link_->EndSending();
}

void TLanternThread::PassOn(THoldSide Side, std::string_view Bytes)
{
    if (Side == THoldSide::Server)
        SendToClient(Bytes, false);
    else if (link_)
        link_->Send(Bytes);
}

void TLanternThread::PostUpstreamLine(const std::string& Line)
{
    AddUpstreamLine(Line, 0);
    PostUpstreamLines();
}

void TLanternThread::AddUpstreamLine(std::string_view Line, unsigned LineEnd)
{
    // Room for the line's own length field beside its bytes; a piece as long as a batch
    // goes alone.
    constexpr std::size_t fieldBytes = 16;
    if (upstreamLines_.Count() >= LINE_BATCH_COUNT || upstreamLines_.Bytes() + Line.size() + fieldBytes > LINE_BATCH_BYTES)
        PostUpstreamLines();
    upstreamLines_.Append(Line, LineEnd);
    upstreamSizes_.push_back(Line.size() + 1);
}

void TLanternThread::PostUpstreamLines()
{
    if (upstreamLines_.Empty())
        return;
    if (Post(KIND_UPSTREAM, true, upstreamLines_.Take())) {
        for (const std::size_t size : upstreamSizes_) {
            inFlight_.push_back(size);
            inFlightBytes_ += size;
        }
    }
    upstreamSizes_.clear();
}

void TLanternThread::ConsumeUpstream()
{
    // The server waits for a full window only when its lines must all be seen.
    if (link_ && unconsumed_ > 0 && (!WindowFull() || !KeepServerBack()) && !holdServer_.Full())
        link_->Consumed(std::exchange(unconsumed_, 0));
}

void TLanternThread::UpstreamEnded(const std::string& Reason)
{
    if (!link_)
        return;
    // The server's last bytes had no line end: held as a line of their own, or passed on.
    if (holdServer_.On() && upstreamSent_ < upstreamPartial_.size()) {
        TLineBatch held;
        const std::string_view rest = std::string_view(upstreamPartial_).substr(upstreamSent_);
        held.Append(rest, 0);
        PostHeld(THoldSide::Server, holdServer_.Hold(rest, 0), held);
    } else {
        FlushServerPartial(true);
    }
    if (!upstreamPartial_.empty())
        PostUpstreamLine(std::exchange(upstreamPartial_, std::string()));
    upstreamSent_ = 0;
    link_.reset();
    const bool keep = KeepClientWithoutUpstream.load();
    std::string why = Reason.empty() ? std::string("closed the connection") : Reason;
    if (const std::size_t held = holdClient_.TakeAll().size(); held > 0)
        why += "; " + std::to_string(held) + " held line(s) of the client never reached it";
    const std::string note = "ERR upstream " + why + (keep ? ServerNowNote : "");
    transcript_.Note(note);
    Post(KIND_NOTE, false, "== " + note);
    if (!keep)
        Helper->Socket->Close(); // the dialogue loop sees it and ends
}

void TLanternThread::Abandon()
{
    // What was read and not yet posted goes with the connection; nobody is left to show it.
    Helper->ReadBuffer.Clear();
    Helper->Socket->Close();
    inFlight_.clear();
    inFlightBytes_ = 0;
    batch_.Take();
    batchSizes_.clear();
}

void TLanternThread::ClientDispatch(MSG& Message)
{
    if (Message.wParam == REQUEST_LINES_TAKEN) {
        LinesTaken(Messenger->DataText());
        return;
    }
    if (Message.wParam == REQUEST_UPSTREAM_BYTES) {
        // Read in place, the relay's bulk: the block is this call's, as a send that waits
        // takes the next messages into the messenger.
        const std::string_view bytes = UpstreamBytes();
        const std::unique_ptr<char[]> block = std::move(Messenger->Data);
        stopReason_.clear();
        RelayUpstreamBytes(bytes);
    } else {
        const TRequest request{Message.wParam, Messenger->Flag, RequestText(Message.wParam)};
        CountTaken(request);
        CarryOut(request);
    }
    while (!deferred_.empty()) {
        const TRequest next = std::move(deferred_.front());
        deferred_.pop_front();
        CarryOut(next);
    }
    FlushServerPartial(false);
}

void TLanternThread::CarryOut(const TRequest& Request)
{
    stopReason_.clear();
    if (!Request.Flag)
        disconnecting_ = true;
    switch (Request.Word) {
    case REQUEST_RECEIVE_FILE:
        ReceiveFile(Request);
        break;
    case REQUEST_SEND_FILE:
        SendFile(Request);
        break;
    case REQUEST_START_TLS:
        StartTlsNow(Request);
        break;
    case REQUEST_UPSTREAM_BYTES:
        RelayUpstreamBytes(Request.Text);
        break;
    case REQUEST_UPSTREAM_END:
        UpstreamEnded(Request.Text);
        break;
    case REQUEST_HOLD:
        SetHold(Request);
        break;
    case REQUEST_RELEASE:
        ReleaseHeld(Request);
        break;
    case REQUEST_SEND_UPSTREAM:
        if (!link_) {
            Report(Request, 0, std::nullopt, "the connection is not relayed to a server");
            break;
        }
        link_->Send(Request.Text + "\r\n");
        transcript_.Record('O', Request.Text + "\r\n");
        break;
    case REQUEST_SEND_BYTES: {
        const bool whole = Helper->SendBuffer(Request.Text.data(), static_cast<int>(Request.Text.size()));
        RecordSent(Request.Text, whole);
        if (!whole && Request.Flag)
            Report(Request, Helper->SentCount, static_cast<std::int64_t>(Request.Text.size()), WhySendStopped());
        EndIfPeerGone(whole);
        break;
    }
    default: {
        // An empty text (a disconnect) sends a bare CR LF, if the peer takes it at once.
        const bool whole = Helper->SendCommand(Request.Text);
        RecordSent(Request.Text + "\r\n", whole);
        if (!whole && Request.Flag)
            Report(Request, Helper->SentCount, static_cast<std::int64_t>(Request.Text.size()) + 2, WhySendStopped());
        EndIfPeerGone(whole);
        break;
    }
    }
    if (!Request.Flag)
        Helper->Socket->Close(); // the dialogue loop sees it and ends
}

// A file that cannot be created is the operator's slip, not the client's fault: it is
// reported and the connection goes on.
void TLanternThread::ReceiveFile(const TRequest& Request)
{
    if (Helper->PeerFinished) {
        Report(Request, 0, std::nullopt, "the client has finished sending");
        return;
    }
    const TReceiveRequest receive = TReceiveRequest::Decode(Request.Text);
    const int count = receive.Count > 0 && receive.Count <= INT_MAX ? static_cast<int>(receive.Count) : 0;
    const std::string& name = receive.FileName;
    try {
        Helper->OpenReceiveStream(count, name);
    } catch (const EStreamError& error) {
        Report(Request, 0, std::nullopt, error.Message());
        return;
    }
    BeginTransfer(REQUEST_RECEIVE_FILE, count > 0 ? count : -1, name);
}

// A receive that the client's close cut short is a failure, not a file received whole.
void TLanternThread::EndReceive()
{
    if (!transfer_)
        return;
    const std::int64_t received = Helper->StreamReceived;
    if (transfer_->Total > 0 && received < transfer_->Total)
        Report({REQUEST_RECEIVE_FILE, true, TReceiveRequest{transfer_->Total, transfer_->FileName}.Encode()}, received,
               transfer_->Total, "the client closed the connection");
    else
        ReportProgress(received, true);
    transfer_.reset();
}

// A file that cannot be opened (missing, a folder, not readable) is reported and the
// connection goes on.
void TLanternThread::SendFile(const TRequest& Request)
{
    std::optional<TFileStream> file;
    try {
        file.emplace(Request.Text, fmOpenRead | fmShareDenyWrite);
    } catch (const EStreamError& error) {
        Report(Request, 0, std::nullopt, error.Message());
        return;
    }
    BeginTransfer(REQUEST_SEND_FILE, file->GetSize(), Request.Text);
    const bool whole = Helper->SendStream(&*file);
    transcript_.Note("Send File: " + Request.Text + " (" + IntToStr(Helper->SentCount) + " of "
                     + IntToStr(file->GetSize()) + " byte sent)");
    if (whole)
        ReportProgress(Helper->SentCount, true);
    else
        Report(Request, Helper->SentCount, file->GetSize(), WhySendStopped());
    transfer_.reset();
    EndIfPeerGone(whole);
}

std::string TLanternThread::RequestText(WPARAM Word) const
{
    if (Word == REQUEST_UPSTREAM_BYTES)
        return std::string(UpstreamBytes());
    if ((Word != REQUEST_SEND_BYTES && Word != REQUEST_RELEASE) || !Messenger->Data || Messenger->Length < 1)
        return Messenger->DataText();
    return std::string(Messenger->Data.get(), static_cast<std::size_t>(Messenger->Length) - 1); // its closing zero
}

std::string_view TLanternThread::UpstreamBytes() const
{
    if (!Messenger->Data || Messenger->Length < 1)
        return {};
    return std::string_view(Messenger->Data.get(), static_cast<std::size_t>(Messenger->Length));
}

void TLanternThread::RecordSent(std::string_view Bytes, bool Whole)
{
    if (!transcript_.IsOpen())
        return;
    const std::size_t sent = Whole ? Bytes.size() : static_cast<std::size_t>(std::max<std::int64_t>(0, Helper->SentCount));
    if (sent > 0)
        transcript_.Record('S', Bytes.substr(0, std::min(sent, Bytes.size())));
}

// A send waits for the peer: requests that come meanwhile wait their turn, while a disconnect
// or the listener stopping gives the send up.
void TLanternThread::SendWait(bool& Abort)
{
    TakeQueuedRequests();
    if (transfer_)
        ReportProgress(Helper->SentCount, false);
    if (Terminated())
        stopReason_ = "the listener stopped";
    else if (disconnecting_)
        stopReason_ = "disconnected";
    Abort = !stopReason_.empty();
}

void TLanternThread::TakeQueuedRequests()
{
    MSG message;
    while (TakeThreadMessage(*Messenger, message)) {
        if (message.wParam == REQUEST_LINES_TAKEN) {
            LinesTaken(Messenger->DataText()); // a count, never a request to defer
            continue;
        }
        deferred_.push_back({message.wParam, Messenger->Flag, RequestText(message.wParam)});
        CountTaken(deferred_.back());
        if (!Messenger->Flag)
            disconnecting_ = true;
    }
}

std::string TLanternThread::WhySendStopped() const
{
    return stopReason_.empty() ? Helper->SendError : stopReason_;
}

void TLanternThread::Report(const TRequest& Request, std::int64_t Sent, std::optional<std::int64_t> Total,
                            const std::string& Reason)
{
    TRequestReport report = TRequestReport::NotCarriedOut(static_cast<unsigned>(Request.Word), Request.Text, Reason);
    report.Sent = Sent;
    report.Total = Total;
    Post(KIND_REPORT, false, report.Encode());
}

void TLanternThread::CountTaken(const TRequest& Request)
{
    if (IsNamedRequest(static_cast<unsigned>(Request.Word), Request.Flag))
        ++requestsTaken_;
}

// The connection ends: the window hears of every request it made that was not carried out.
void TLanternThread::ReportUnserved(const std::string& Reason)
{
    TakeQueuedRequests();
    for (const TRequest& request : deferred_) {
        if (!request.Flag)
            continue; // a disconnect: the connection ends anyway
        Post(KIND_REPORT, false, TRequestReport::NotCarriedOut(static_cast<unsigned>(request.Word), request.Text, Reason).Encode());
    }
    deferred_.clear();
    disconnecting_ = false;
    stopReason_.clear();
}

void TLanternThread::ClientDisconnect(bool Accepted)
{
    // The server's side ends with the client's, after what the client sent; a disconnect asked
    // for and a listener that stops wait for no server.
    if (link_ && !Terminated() && !disconnecting_)
        link_->Finish(UpstreamFinishTimeout);
    link_.reset();
    if (behind_ && attached_)
        CatchUp();
    Helper->Logout();
    transcript_.End();
    attached_ = false;
    if (Accepted)
        ReportUnserved("the connection is closed");
    Post(KIND_DISCONNECT, Accepted, EncodeCount(requestsTaken_));
}

void TLanternThread::ClientIdle()
{
    if (!Helper)
        return;
    ShowPending();
    FlushServerPartial(false);
    if (behind_ && inFlight_.empty())
        CatchUp(); // the flood has paused
}

std::unique_ptr<TSocketHelper> TLanternThread::CreateHelper(TCustomWinSocket* Socket)
{
    std::unique_ptr<TSocketHelper> helper = TCustomServerThread::CreateHelper(Socket);
    helper->IdleWait = ConnectionIdleWait;
    helper->OnSendWait = [this](TSocketHelper*, bool& Abort) { SendWait(Abort); };
    // Stopping the listener shuts connections down, which reads as an end of stream too.
    helper->KeepHalfOpen = [this] { return KeepHalfClosed.load() && !Terminated(); };
    helper->OnPeerFinished = [this](TSocketHelper*) {
        Post(KIND_PEER_FINISHED, true, std::string());
        clientEnded_ = true;
        PassClientEnd();
    };
    helper->LfEndsLine = LfEndsLine.load();
    // Bytes that complete no line yet may be shown; a receive reports how far it has got.
    // A relay that outruns its window passes whole lines on as they are read.
    helper->OnRead = [this](TSocketHelper*) { SkimRead(); };
    helper->OnReadPartial = [this](TSocketHelper* Sender) {
        if (Sender->ReceiveMode == rmStream) {
            ReportProgress(Sender->StreamReceived, false);
        } else {
            NoteTlsLookalike(std::string_view(Sender->ReadBuffer.Data(), Sender->ReadBuffer.Size()));
            if (link_ && !KeepClientBack())
                RelayReadAhead(); // bytes without a line end go on at once: the server may wait for them
            ShowPending();
        }
    };
    return helper;
}

void TLanternThread::HandleException()
{
    // The dialogue ends without ClientDisconnect (a file that cannot be opened, say). The
    // window must not stay attached to a connection that is gone, so it gets its end notice
    // before the error is shown.
    link_.reset();
    transcript_.End();
    if (attached_) {
        attached_ = false;
        ReportUnserved("the connection is closed");
        Post(KIND_DISCONNECT, true, EncodeCount(requestsTaken_));
    }
    TCustomServerThread::HandleException();
}

} // namespace lantern
