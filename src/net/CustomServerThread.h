#pragma once
// The base of a thread that serves one accepted connection of a thread-blocking server
// socket. It runs a socket helper's dialogue on the connection and talks to one window
// through a worker-side messenger; a subclass writes the dialogue by overriding the Client*
// operations, all of which run on the connection's own thread.
#include <memory>
#include <string>

#include "net/InterThreadMessenger.h"
#include "net/SocketHelper.h"
#include "platform/ServerSocket.h"
#include "platform/StringList.h"

namespace lantern {

class TCustomServerThread : public TServerClientThread {
public:
    // The listening socket owns the thread and starts it when it hands the connection over,
    // so CreateSuspended changes nothing: the constructor never starts it.
    TCustomServerThread(bool CreateSuspended, TServerClientWinSocket* ClientSocket, HWND Window,
                        std::uint32_t WindowMessage, std::uint32_t ThreadMessage);
    ~TCustomServerThread() override;

    // What a received unit becomes for ClientDialogue, shared with the client skeleton: in
    // line mode Text is parsed as comma text into Params, Text turning into the first item in
    // upper case; in block mode Params gets Text's lines; otherwise Params is emptied.
    static void ParseReceived(int ReceiveMode, std::string& Text, TStringList& Params);
    // The idle step shared with the client skeleton: takes at most one thread message off
    // the queue into Message and returns true, or returns false when there is none.
    static bool TakeThreadMessage(TInterThreadMessenger& Messenger, MSG& Message);

    std::unique_ptr<TInterThreadMessenger> Messenger;
    std::unique_ptr<TSocketHelper> Helper;
    std::unique_ptr<TStringList> Params;
    std::string ReceivedText;

protected:
    void ClientExecute() override;

    virtual bool ClientConnect();
    virtual void ClientDisconnect(bool Accepted);
    virtual void ClientDispatch(MSG& Message);
    virtual void ClientIdle();
    virtual void ClientDialogue(const std::string& Command);
    virtual std::unique_ptr<TSocketHelper> CreateHelper(TCustomWinSocket* Socket);
    // Whether a line received is parsed into Params (and its command word) before
    // ClientDialogue; a subclass that reads neither may save the work.
    virtual bool ParsesReceived() const { return true; }

    void HelperConnect(TSocketHelper* Sender, bool& Accept);
    void HelperDisconnect(TSocketHelper* Sender, bool& Accepted);
    void HelperIdle(TSocketHelper* Sender);
    void HelperReceived(TSocketHelper* Sender, std::string& Text);
};

} // namespace lantern
