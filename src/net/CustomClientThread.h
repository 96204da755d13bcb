#pragma once
// The base of a thread that makes one outgoing connection and runs a socket helper's
// dialogue on it, talking to one window through a worker-side messenger. A subclass writes
// the client protocol by overriding the Client* operations, which run on the new thread.
//
// The thread owns itself and frees itself when it ends: make it with CreateThread, which
// constructs the whole subclass first and then starts it (unless CreateSuspended; then the
// returned TThreadRef starts it). That handle can terminate the thread and wait for it at any
// time, also after the thread has freed itself.
#include <memory>
#include <string>

#include "net/InterThreadMessenger.h"
#include "net/SocketHelper.h"
#include "platform/ClientSocket.h"
#include "platform/StringList.h"
#include "platform/Thread.h"

namespace lantern {

class TCustomClientThread : public TThread {
public:
    TCustomClientThread(bool CreateSuspended, const std::string& Host, int Port, HWND Window,
                        std::uint32_t WindowMessage, std::uint32_t ThreadMessage);
    ~TCustomClientThread() override;

    TClientWinSocket* GetClientSocket() const;

    void HelperConnect(TSocketHelper* Sender, bool& Accept);
    void HelperDisconnect(TSocketHelper* Sender, bool& Accepted);
    void HelperIdle(TSocketHelper* Sender);
    void HelperReceived(TSocketHelper* Sender, std::string& Text);

    std::unique_ptr<TClientSocket> SocketComponent;
    std::unique_ptr<TInterThreadMessenger> Messenger;
    std::unique_ptr<TSocketHelper> Helper;
    std::unique_ptr<TStringList> Params;
    std::string ReceivedText;
    std::string Host;
    int Port;

protected:
    void Execute() override;
    // A termination request ends the dialogue as if the peer had closed. The object cannot
    // be freed while this runs.
    void TerminatedSet() override;

    virtual bool ClientConnect();
    virtual void ClientDisconnect(bool Accepted);
    virtual void ClientDispatch(MSG& Message);
    virtual void ClientIdle();
    virtual void ClientDialogue(const std::string& Command);
    virtual std::unique_ptr<TSocketHelper> CreateHelper(TCustomWinSocket* Socket);

};

} // namespace lantern
