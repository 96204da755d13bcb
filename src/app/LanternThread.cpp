#include "app/LanternThread.h"

#include "net/InterThreadMessenger.h"
#include "net/SocketHelper.h"
#include "platform/Stream.h"
#include "platform/StringList.h"
#include "platform/SysUtils.h"
#include "platform/WinSocket.h"

#include <sys/resource.h>
#include <unistd.h>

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
    TCustomWinSocket* socket = Helper->Socket;
    Messenger->SendText(KIND_CONNECT, true, socket->RemoteAddress() + "\r\n" + socket->RemoteHost());

    MSG reply;
    if (!WaitForReply(reply))
        return false;
    WindowIndex = static_cast<std::int32_t>(reply.wParam & INDEX_MASK);
    const std::string greeting = Messenger->DataText();
    if (!greeting.empty())
        Helper->SendCommand(greeting);
    Sleep(HandshakePause);
    attached_ = Messenger->Flag;
    return Messenger->Flag;
}

void TLanternThread::YieldToWindowThread()
{
    // A hundred clients that flood keep as many connection threads busy. The window thread
    // serves every one of them, and while it paints it waits for the toolkit's own drawing
    // threads: neither may queue behind connection threads for a processor.
    static thread_local bool lowered = false;
    if (!lowered) {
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
    unsigned kind = KIND_LINE;
    if (Helper->ReceiveMode == 3) {
        Helper->CloseReceiveStream();
        kind = KIND_STREAM_RECEIVED;
    }
    if (!Messenger->SendText(static_cast<int>(static_cast<unsigned>(WindowIndex) | kind), true, ReceivedText)) {
        Abandon(); // the window has gone: nothing will show what is read
        return;
    }
    if (kind != KIND_LINE)
        return;
    inFlight_.push_back(static_cast<std::size_t>(Messenger->Length));
    inFlightBytes_ += static_cast<std::size_t>(Messenger->Length);
    if (InFlightFull())
        WaitForWindow();
}

bool TLanternThread::InFlightFull() const
{
    return inFlight_.size() >= MaxLinesInFlight || inFlightBytes_ >= MaxBytesInFlight;
}

void TLanternThread::LinesTaken(const std::string& Count)
{
    for (int taken = StrToIntDef(Count, 0); taken > 0 && !inFlight_.empty(); --taken) {
        inFlightBytes_ -= inFlight_.front();
        inFlight_.pop_front();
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

void TLanternThread::Abandon()
{
    // What was read and not yet posted goes with the connection; nobody is left to show it.
    Helper->ReadBuffer.Clear();
    Helper->Socket->Close();
    inFlight_.clear();
    inFlightBytes_ = 0;
}

void TLanternThread::ClientDispatch(MSG& Message)
{
    if (Message.wParam == REQUEST_LINES_TAKEN) {
        LinesTaken(Messenger->DataText());
        return;
    }
    const std::string text = Messenger->DataText();
    switch (Message.wParam) {
    case REQUEST_RECEIVE_FILE: {
        TStringList lines;
        lines.SetText(text);
        const int count = lines.Count() > 0 ? StrToIntDef(lines[0], 0) : 0;
        Helper->OpenReceiveStream(count, lines.Count() > 1 ? lines[1] : std::string());
        break;
    }
    case REQUEST_SEND_FILE: {
        TFileStream file(text, fmOpenRead | fmShareDenyWrite);
        Helper->SendStream(&file);
        break;
    }
    default:
        Helper->SendCommand(text); // an empty text (a disconnect) sends a bare CR LF
        break;
    }
    if (!Messenger->Flag)
        Helper->Socket->Close(); // the dialogue loop sees it and ends
}

void TLanternThread::ClientDisconnect(bool Accepted)
{
    Helper->Logout();
    attached_ = false;
    Messenger->SendText(static_cast<int>(static_cast<unsigned>(WindowIndex) | KIND_DISCONNECT), Accepted,
                        std::string());
}

void TLanternThread::ClientIdle()
{
}

std::unique_ptr<TSocketHelper> TLanternThread::CreateHelper(TCustomWinSocket* Socket)
{
    std::unique_ptr<TSocketHelper> helper = TCustomServerThread::CreateHelper(Socket);
    helper->IdleWait = ConnectionIdleWait;
    return helper;
}

void TLanternThread::HandleException()
{
    // The dialogue ends without ClientDisconnect (a file that cannot be opened, say). The
    // window must not stay attached to a connection that is gone, so it gets its end notice
    // before the error is shown.
    if (attached_) {
        attached_ = false;
        Messenger->SendText(static_cast<int>(static_cast<unsigned>(WindowIndex) | KIND_DISCONNECT), true,
                            std::string());
    }
    TCustomServerThread::HandleException();
}

} // namespace lantern
