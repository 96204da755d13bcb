#include "net/CustomClientThread.h"

#include "net/CustomServerThread.h"
#include "platform/Exception.h"

namespace lantern {

TCustomClientThread::TCustomClientThread(bool CreateSuspended, const std::string& Host, int Port, HWND Window,
                                         std::uint32_t WindowMessage, std::uint32_t ThreadMessage)
    : TThread(CreateSuspended), Host(Host), Port(Port)
{
    SocketComponent = std::make_unique<TClientSocket>();
    SocketComponent->SetClientType(ctBlocking);
    SocketComponent->SetHost(Host);
    SocketComponent->SetPort(Port);
    SetFreeOnTerminate(true);
    Messenger = std::make_unique<TInterThreadMessenger>(WindowMessage, ThreadMessage, this, Window, false);
    Params = std::make_unique<TStringList>();
    // Not started here: CreateThread starts the thread once the whole object is built.
}

TCustomClientThread::~TCustomClientThread() = default;

TClientWinSocket* TCustomClientThread::GetClientSocket() const
{
    return SocketComponent ? SocketComponent->Socket() : nullptr;
}

void TCustomClientThread::Execute()
{
    MSG peek;
    PeekMessage(peek, 0, 0, 0, PM_NOREMOVE); // from here on the window can post to this thread
    try {
        SocketComponent->Open();
    } catch (const Exception&) {
        // Not connected: the dialogue below sees that and reports only the disconnect.
    }
    try {
        Helper = CreateHelper(GetClientSocket());
        Helper->OnConnect = [this](TSocketHelper* Sender, bool& Accept) { HelperConnect(Sender, Accept); };
        Helper->OnDisconnect = [this](TSocketHelper* Sender, bool& Accepted) { HelperDisconnect(Sender, Accepted); };
        Helper->OnIdle = [this](TSocketHelper* Sender) { HelperIdle(Sender); };
        Helper->OnReceived = [this](TSocketHelper* Sender, std::string& Text) { HelperReceived(Sender, Text); };
        Helper->WakeOnThreadMessages = true; // the idle handler below takes them
        try {
            Helper->Execute();
        } catch (...) {
            Helper.reset();
            throw;
        }
        Helper.reset();
    } catch (const EAbort&) {
        // the silent exception ends the connection and nothing more
    } catch (const Exception& error) {
        // A failed dialogue is shown on the main thread, as a server connection's failure is;
        // the connection then ends.
        Synchronize([&error] { ShowException(error); });
    }
    SocketComponent->Close();
}

void TCustomClientThread::TerminatedSet()
{
    if (SocketComponent)
        SocketComponent->Socket()->Shutdown();
}

bool TCustomClientThread::ClientConnect() { return false; }
void TCustomClientThread::ClientDisconnect(bool) {}
void TCustomClientThread::ClientDispatch(MSG&) {}
void TCustomClientThread::ClientIdle() {}
void TCustomClientThread::ClientDialogue(const std::string&) {}

std::unique_ptr<TSocketHelper> TCustomClientThread::CreateHelper(TCustomWinSocket* Socket)
{
    return std::make_unique<TSocketHelper>(Socket);
}

void TCustomClientThread::HelperConnect(TSocketHelper*, bool& Accept)
{
    Accept = SocketComponent->Active() && GetClientSocket() != nullptr ? ClientConnect() : false;
}

void TCustomClientThread::HelperDisconnect(TSocketHelper*, bool& Accepted)
{
    ClientDisconnect(Accepted);
}

void TCustomClientThread::HelperIdle(TSocketHelper*)
{
    MSG message;
    if (TCustomServerThread::TakeThreadMessage(*Messenger, message))
        ClientDispatch(message);
    else
        ClientIdle();
}

void TCustomClientThread::HelperReceived(TSocketHelper* Sender, std::string& Text)
{
    ReceivedText = Text;
    TCustomServerThread::ParseReceived(Sender->ReceiveMode, Text, *Params);
    ClientDialogue(Text);
}

} // namespace lantern
