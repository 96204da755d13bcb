#pragma once
// The terminal mode: the server without windows, for a person on a console or over SSH, or as
// a fake server that runs on its own. The listening socket and the connection threads are the
// windowed program's own (TLanternThread, auto-replies included); this object takes the place
// of the main window and the client windows. What the clients send is written to the output
// as "[n] C>line", n the connection's number; the operator types commands on the input:
//
//     n text             reply "text" to connection n (n alone: a bare CR LF)
//     :hex n HEX         send bytes given in hex to connection n, exactly as they are
//     :send n FILE       send the file's bytes to connection n
//     :receive n COUNT FILE  write the next COUNT bytes of connection n into FILE
//     :mode MODE         how clients' bytes are shown: text, utf8, latin1, escaped or hex
//     :list              the open connections
//     :close n           disconnect connection n
//     :help              the commands
//     :quit              (or, on a terminal, Ctrl-D) stop listening and end every connection
//
// On a terminal the typed line is edited with TLineEditor, and output goes above it
// (TTerminalScreen). An input that is not a terminal is read as plain lines; when it ends the
// session goes on serving until RequestStop (SIGINT, SIGTERM). Without commands (headless) the
// input is not read at all.
//
// No Qt: it needs no display.
#include "app/DisplayFormat.h"
#include "app/RequestReport.h"
#include "app/TerminalScreen.h"
#include "platform/Descriptor.h"
#include "platform/Messages.h"
#include "platform/ServerSocket.h"
#include "net/InterThreadMessenger.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lantern {

class TLineEditor;

class TTerminalSession : public IWindowMessageSink {
public:
    using TClock = std::chrono::steady_clock;
    // A connection's rows of bytes not yet ended (where they cannot be redrawn in place) and
    // its progress lines are written at most this often.
    static constexpr std::chrono::milliseconds RepeatInterval{1000};
    static constexpr const char* Prompt = "lantern> ";
    // What ended connections freed is given back to the system this long after the first of
    // them ends; glibc would keep it in its heaps, a thousand connections' worth.
    static constexpr std::chrono::milliseconds TrimDelay{1000};

    // Reads commands from Input (unless ReadCommands is false) and writes everything to
    // Output (descriptors, not owned).
    TTerminalSession(int Input, int Output, bool ReadCommands = true);
    ~TTerminalSession();
    TTerminalSession(const TTerminalSession&) = delete;
    TTerminalSession& operator=(const TTerminalSession&) = delete;

    // Starts listening; raises ESocketError as TServerSocket::Open does.
    void Open(int Port, const std::string& BindAddress);
    // Serves until :quit, the end of a terminal's input or RequestStop; then stops the
    // listener, reports every connection's end and returns.
    void Run();
    // Serves what has arrived, waiting at most TimeoutMs (negative: without end) for something
    // to happen; false once the session is to stop. Run is made of it; tests drive it alone.
    bool Serve(int TimeoutMs);
    // Any thread, and signal handlers: makes Run stop as :quit does.
    void RequestStop();
    // Stops listening, ends every connection and prints their ends; Run does it as it returns.
    // Unlike Run it leaves the process's main-thread hooks alone (tests use it).
    void Close();

    void Enqueue(const MSG& Message) override; // any thread
    // Where connection threads post (tests post there as a thread would).
    HWND Handle() const { return handle_->Handle(); }

    // Bytes of a client's text as the terminal shows them: control bytes written as \r, \n,
    // \t or \xNN, so that a client cannot drive the operator's terminal.
    static std::string Printable(std::string_view Text);

private:
    // A row or line of a connection that is written at most once per RepeatInterval; the
    // newest one that had to wait is written once the interval has passed.
    struct TThrottled {
        std::optional<TClock::time_point> Last;
        std::optional<std::string> Waiting;
    };
    struct TConnection {
        int Number = 0;           // as the operator types it; never reused in a run
        TConnectionToken Token;   // null: the slot is free
        std::string Caption;      // host [address]
        std::string Since;        // hh:nn:ss
        std::size_t LinesTaken = 0; // shown and not yet reported to the thread
        TThrottled Pending;       // bytes not yet ended by a line end, on a plain output
        TThrottled Progress;      // a file transfer under way
        TRequestLedger Requests;  // posted to the connection
    };

    void Wake();
    void ReadInput(short Events);
    void ReadEditor(short Events);
    void ReadPlain();
    void DeliverMessages();
    void Handle(TMessage& Message);
    void ConnectionRequest(TMessage& Message);
    void ConnectionEnd(TMessage& Message, int Index);
    void ShowPending(TConnection& Connection, std::string_view Bytes, bool Whole);
    void ShowProgress(TConnection& Connection, const std::string& Text, bool Done);
    void Offer(TConnection& Connection, TThrottled& Throttled, std::string Text);
    // Writes what waited for its interval; returns the milliseconds until the next is due (-1: none).
    int WriteDue();
    // Gives freed memory back once TrimDelay has passed; the milliseconds until then (-1: none due).
    int GiveBackFreed();
    void ReportLinesTaken();
    // Runs one typed line; false once the operator asked to quit.
    bool Command(const std::string& Line);
    // :hold, :release, :edit and :drop of a relayed connection's lines.
    void Hold(TConnection& Connection, const std::string& Command, const std::string& Arguments);
    void SendFile(TConnection& Connection, const std::string& Typed);
    void ReceiveFile(TConnection& Connection, const std::string& Arguments);
    void SendHex(TConnection& Connection, const std::string& Hex);
    TConnection* Find(const std::string& NumberText);
    // False when the connection is gone; the request then gets its "== ERR" line here.
    bool Post(TConnection& Connection, unsigned Word, bool Flag, const std::string& Text);
    void PrintReport(const TConnection& Connection, const std::string& Line);
    void Print(const std::string& Line);
    void PrintFor(const TConnection& Connection, const std::string& Text);
    // Bytes of a connection in the display mode: the first row after Marker, the rest under it,
    // Suffix after the last.
    std::string RowsFor(const TConnection& Connection, std::string_view Marker, std::string_view Bytes,
                        std::string_view Suffix = {}) const;

    int input_;
    int output_;
    bool readCommands_;
    bool inputOpen_;
    TDescriptor wake_; // an eventfd: messages, Synchronize calls and stop requests
    std::atomic<bool> stopRequested_{false};
    std::mutex queueMutex_;
    std::deque<MSG> queue_;
    std::vector<TConnection> connections_; // by window index
    int nextNumber_ = 1;
    std::optional<TClock::time_point> trimDue_; // connections have ended since the last trim
    std::string typed_; // input not yet ended by a line feed
    TDisplayMode mode_ = TDisplayMode::Text;
    TTerminalScreen screen_;
    std::unique_ptr<TLineEditor> editor_;
    TServerSocket server_;
    std::optional<TWindowHandle> handle_; // made last, reset first: no post outlives the queue
};

} // namespace lantern
