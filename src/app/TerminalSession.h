#pragma once
// The terminal mode: the server without windows, for a person on a console or over SSH. The
// listening socket and the connection threads are the windowed program's own (TLanternThread,
// auto-replies included); this object takes the place of the main window and the client
// windows. What the clients send is written to the output as "[n] C>line", n the connection's
// number; the operator types commands on the input:
//
//     n text        reply "text" to connection n (n alone: a bare CR LF)
//     :list         the open connections
//     :close n      disconnect connection n
//     :send n FILE  send the file's bytes to connection n
//     :quit         (or the end of the input, Ctrl-D) stop listening and end every connection
//
// No Qt: it needs no display.
#include "platform/Descriptor.h"
#include "platform/Messages.h"
#include "platform/ServerSocket.h"
#include "net/InterThreadMessenger.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lantern {

class TTerminalSession : public IWindowMessageSink {
public:
    // Reads commands from Input and writes everything to Output (descriptors, not owned).
    TTerminalSession(int Input, int Output);
    ~TTerminalSession();
    TTerminalSession(const TTerminalSession&) = delete;
    TTerminalSession& operator=(const TTerminalSession&) = delete;

    // Starts listening; raises ESocketError as TServerSocket::Open does.
    void Open(int Port, const std::string& BindAddress);
    // Serves until :quit, the end of the input or RequestStop; then stops the listener,
    // reports every connection's end and returns.
    void Run();
    // Any thread, and signal handlers: makes Run stop as :quit does.
    void RequestStop();

    void Enqueue(const MSG& Message) override; // any thread

    // Bytes of a client's text as the terminal shows them: control bytes written as \r, \n,
    // \t or \xNN, so that a client cannot drive the operator's terminal.
    static std::string Printable(std::string_view Text);

private:
    struct TConnection {
        int Number = 0;           // as the operator types it; never reused in a run
        TConnectionToken Token;   // null: the slot is free
        std::string Caption;      // host [address]
        std::string Since;        // hh:nn:ss
        unsigned LinesTaken = 0;  // shown and not yet reported to the thread
    };

    void Wake();
    void DeliverMessages();
    void Handle(TMessage& Message);
    void ConnectionRequest(TMessage& Message);
    void ConnectionEnd(TMessage& Message, int Index);
    void ReportLinesTaken();
    // Runs one typed line; false once the operator asked to quit.
    bool Command(const std::string& Line);
    TConnection* Find(const std::string& NumberText);
    void Post(TConnection& Connection, unsigned Word, bool Flag, const std::string& Text);
    void Print(const std::string& Line);
    void PrintFor(const TConnection& Connection, const std::string& Text);
    void Stop();

    int input_;
    int output_;
    TDescriptor wake_; // an eventfd: messages, Synchronize calls and stop requests
    std::atomic<bool> stopRequested_{false};
    std::mutex queueMutex_;
    std::deque<MSG> queue_;
    std::vector<TConnection> connections_; // by window index
    int nextNumber_ = 1;
    std::string typed_; // input not yet ended by a line feed
    TServerSocket server_;
    std::optional<TWindowHandle> handle_; // made last, reset first: no post outlives the queue
};

} // namespace lantern
