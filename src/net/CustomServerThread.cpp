/*
 * Runs one accepted connection on its own thread. ClientExecute first creates the thread's message
 * queue and gives the messenger a fresh token. It then builds a socket helper and routes the
 * helper's connect, disconnect, idle and receive events into the virtual Client* operations. On
 * idle, one waiting thread message from the window goes to ClientDispatch, and ClientIdle runs
 * only when there is none. A received unit is parsed into Params before ClientDialogue, when
 * ParsesReceived allows. The helper lives only for one dialogue and is reset whether Execute
 * returns or throws.
 */
#include "net/CustomServerThread.h"

#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace lantern {

// The messenger is worker-side (last argument false) and names this thread, so it registers a
// token for it at once. Renew in ClientExecute swaps that token for each connection.
TCustomServerThread::TCustomServerThread(bool CreateSuspended, TServerClientWinSocket* ClientSocket, HWND Window,
                                         std::uint32_t WindowMessage, std::uint32_t ThreadMessage)
    : TServerClientThread(CreateSuspended, ClientSocket),
      Messenger(std::make_unique<TInterThreadMessenger>(WindowMessage, ThreadMessage, this, Window, false)),
      Params(std::make_unique<TStringList>())
{
    // The listening socket owns and frees its connection threads, so FreeOnTerminate stays
    // off here; it starts the thread when it hands the connection over.
}

TCustomServerThread::~TCustomServerThread() = default;

void TCustomServerThread::ParseReceived(int ReceiveMode, std::string& Text, TStringList& Params)
{
    // Params is cleared first, so a mode other than command or block leaves it empty.
    Params.Clear();
    if (ReceiveMode == rmCommand) {
        Params.SetCommaText(Text);
        // Example: Text "user,alice" gives Params ["alice"] and Text "USER". Text that yields no
        // items is only upper-cased.
        if (Params.Count() > 0) {
            Text = AnsiUpperCase(Params[0]);
            Params.Delete(0);
        } else {
            Text = AnsiUpperCase(Text);
        }
    } else if (ReceiveMode == rmBlock) {
        Params.SetText(Text);
    }
}

void TCustomServerThread::ClientExecute()
{
    MSG peek;
    PeekMessage(peek, 0, 0, 0, PM_NOREMOVE); // from here on the window can post to this thread
    // Each connection has a token of its own: a window still holding the last one's cannot
    // reach this one.
    Messenger->Renew();
    try {
        // The helper comes from the virtual factory, so a subclass can supply its own. The
        // handlers below capture this, and Helper is reset before ClientExecute returns.
        Helper = CreateHelper(ClientSocket());
        Helper->OnConnect = [this](TSocketHelper* Sender, bool& Accept) { HelperConnect(Sender, Accept); };
        Helper->OnDisconnect = [this](TSocketHelper* Sender, bool& Accepted) { HelperDisconnect(Sender, Accepted); };
        Helper->OnIdle = [this](TSocketHelper* Sender) { HelperIdle(Sender); };
        Helper->OnReceived = [this](TSocketHelper* Sender, std::string& Text) { HelperReceived(Sender, Text); };
        Helper->WakeOnThreadMessages = true; // the idle handler below takes them
        try {
            Helper->Execute();
        } catch (...) {
            // Reset before rethrowing so that neither the helper nor its handlers pointing into
            // this thread outlive the dialogue. Only an Exception is caught below; anything else
            // leaves ClientExecute.
            Helper.reset();
            throw;
        }
        Helper.reset();
    } catch (const Exception&) {
        HandleException();
    }
}

// Refusing by default means the helper's Execute skips its loop and goes straight to closing and
// OnDisconnect, so a subclass must override ClientConnect to hold any dialogue.
bool TCustomServerThread::ClientConnect() { return false; }
void TCustomServerThread::ClientDisconnect(bool) {}
void TCustomServerThread::ClientDispatch(MSG&) {}
void TCustomServerThread::ClientIdle() {}
void TCustomServerThread::ClientDialogue(const std::string&) {}

std::unique_ptr<TSocketHelper> TCustomServerThread::CreateHelper(TCustomWinSocket* Socket)
{
    return std::make_unique<TSocketHelper>(Socket);
}

void TCustomServerThread::HelperConnect(TSocketHelper*, bool& Accept)
{
    Accept = ClientConnect();
}

void TCustomServerThread::HelperDisconnect(TSocketHelper*, bool& Accepted)
{
    ClientDisconnect(Accepted);
}

bool TCustomServerThread::TakeThreadMessage(TInterThreadMessenger& Messenger, MSG& Message)
{
    if (!Messenger.Query(Message))
        return false;
    // Query has already removed the message from the queue. Receive copies the block's bytes into
    // the messenger and leaves its Thread as it is.
    Messenger.Receive(Message);
    return true;
}

void TCustomServerThread::HelperIdle(TSocketHelper*)
{
    MSG message;
    if (TakeThreadMessage(*Messenger, message))
        ClientDispatch(message);
    else
        ClientIdle();
}

void TCustomServerThread::HelperReceived(TSocketHelper* Sender, std::string& Text)
{
    // The raw unit is kept before ParseReceived may replace Text with its command word.
    ReceivedText = Text;
    if (ParsesReceived())
        ParseReceived(Sender->ReceiveMode, Text, *Params);
    ClientDialogue(Text);
}

} // namespace lantern
