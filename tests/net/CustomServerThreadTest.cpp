/*
 * Runs a real TServerSocket on loopback and checks how a server connection thread turns received
 * lines into commands, dispatches messages posted from the window side, and reports failures. The
 * fixture's OnGetThread handler makes a TRecordingThread for each connection and hands it the test
 * window's handle and the shared journal. ClientConnect can announce itself to that window.
 * TakeAnnouncement then builds a messenger that posts back to the thread. Entries reach the
 * journal in the order the thread's overrides run, and the tests wait for them with bounded waits
 * while the peer drives the socket.
 */
#include "net/CustomServerThread.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/Journal.h"
#include "net/Loopback.h"
#include "platform/Exception.h"
#include "platform/ServerSocket.h"

namespace lantern {
namespace {

using test::Journal;
using test::Joined;
using test::Peer;

constexpr std::uint32_t WM_CONNECTION = 2049;
constexpr std::uint32_t TM_CONNECTION = 2050;

// What a test's connection thread does; every call is written to the journal.
struct Behaviour {
    bool overrideConnect = true;
    bool announce = false;           // ClientConnect posts "hello" to the window
    std::string failOn;              // ClientDialogue raises on this command
    // CreateHelper passes this to the helper as IdleWait; the default keeps the helper's own
    // DataWait.
    int idleWait = TSocketHelper::DataWait;
};

class TRecordingThread : public TCustomServerThread {
public:
    TRecordingThread(TServerClientWinSocket* socket, HWND window, Journal& journal, const Behaviour& behaviour)
        : TCustomServerThread(true, socket, window, WM_CONNECTION, TM_CONNECTION), journal_(journal),
          behaviour_(behaviour) {}

protected:
    bool ClientConnect() override
    {
        if (!behaviour_.overrideConnect)
            return TCustomServerThread::ClientConnect();
        // Reset on each connect, because one thread object can serve connection after connection,
        // and the dispatch entries count idle calls from the current connect.
        idleCalls_ = 0;
        // ThreadMessagesAreDispatchedOnePerIdleCall checks this wParam 7 and the text "hello" on
        // the window side.
        if (behaviour_.announce)
            Messenger->SendText(7, false, "hello");
        journal_.Add("connect");
        return true;
    }
    void ClientDisconnect(bool Accepted) override
    {
        journal_.Add(std::string("disconnect ") + (Accepted ? "true" : "false"));
    }
    void ClientDispatch(MSG& Message) override
    {
        // The counter is raised here as well, so two dispatches get numbers one apart only when no
        // ClientIdle call came between them.
        journal_.Add("dispatch " + Messenger->DataText() + " wparam " + std::to_string(Message.wParam) +
                     " in idle call " + std::to_string(++idleCalls_));
        // Closing the socket from inside a dispatch ends the dialogue with ClientDisconnect(true),
        // which is how both message tests finish.
        if (Messenger->DataText() == "bye")
            Helper->Socket->Close();
    }
    void ClientIdle() override { ++idleCalls_; }
    std::unique_ptr<TSocketHelper> CreateHelper(TCustomWinSocket* Socket) override
    {
        // Keeps the base helper and changes only its IdleWait.
        auto helper = TCustomServerThread::CreateHelper(Socket);
        helper->IdleWait = behaviour_.idleWait;
        return helper;
    }
    void ClientDialogue(const std::string& Command) override
    {
        // Compared with the command as ClientDialogue receives it, upper-cased, so "SEND" matches
        // the line "send file".
        if (!behaviour_.failOn.empty() && Command == behaviour_.failOn)
            throw EFOpenError("cannot open the reply file");
        // ReceivedText is the line as it arrived, with its case kept, set beside the parsed
        // command and parameters.
        journal_.Add("dialogue [" + Command + "] params [" + Joined(*Params) + "] received [" + ReceivedText + "]");
    }

private:
    Journal& journal_;
    Behaviour behaviour_;
    int idleCalls_ = 0;
};

class ServerThreadFixture : public ::testing::Test {
protected:
    void Listen(const Behaviour& behaviour)
    {
        // Captures behaviour by value, because the handler runs for each later connection, after
        // Listen's argument is gone.
        server.OnGetThread = [this, behaviour](TServerSocket*, TServerClientWinSocket* socket,
                                               TServerClientThread*& thread) {
            thread = new TRecordingThread(socket, window.Handle(), journal, behaviour); // the server owns it
        };
        // Another socket can take FreePort's port before Open, so up to six ports are tried, and
        // the sixth failure is rethrown.
        for (int attempt = 0; !server.Active(); ++attempt) {
            server.SetPort(test::FreePort());
            try {
                server.Open();
            } catch (const ESocketError&) {
                if (attempt == 5)
                    throw;
            }
        }
    }
    // LocalPort is the port that Listen finally opened.
    int Connect() { return test::ConnectTo(server.LocalPort()); }
    // Waits for the thread's announcement (kept in announced); the messenger answers it.
    std::unique_ptr<TInterThreadMessenger> TakeAnnouncement()
    {
        MSG message;
        if (!window.WaitMessage(message, 10000))
            return nullptr;
        // Kept in the fixture rather than in a local, because the returned messenger is built from
        // this record and the tests read announced.WParam afterwards.
        announced = {message.message, message.wParam, message.lParam, 0, message.Block};
        // The true form is the window side: it learns the sending thread from the record, so its
        // replies reach that thread.
        return std::make_unique<TInterThreadMessenger>(WM_CONNECTION, TM_CONNECTION, announced, window.Handle(),
                                                       true);
    }

    // Closes in the destructor body, before any member is destroyed, so connection threads end
    // while the journal and window they use still exist.
    ~ServerThreadFixture() override { server.Close(); }

    TMessageQueueWindow window;
    TMessage announced;
    Journal journal;
    TServerSocket server;
};

TEST_F(ServerThreadFixture, BaseClientConnectRunsNoDialogue)
{
    Behaviour behaviour;
    // With the base ClientConnect no dialogue runs: "quit" is never recorded, the peer sees the
    // close, and ClientDisconnect gets false.
    behaviour.overrideConnect = false;
    Listen(behaviour);
    Peer peer(Connect());
    peer.Send("quit\r\n");
    EXPECT_TRUE(peer.SeesClose());
    EXPECT_TRUE(journal.WaitFor("disconnect false"));
    EXPECT_EQ(journal.Entries(), std::vector<std::string>{"disconnect false"});
}

TEST_F(ServerThreadFixture, LinesBecomeCommandAndParams)
{
    Listen({});
    Peer peer(Connect());
    // Each line becomes one dialogue. "USER  alice" shows that repeated spaces are skipped, and
    // the empty line gives an empty command. "a,,b" ends the command at the first comma and keeps
    // an empty parameter, and the quotes keep "y z" as one parameter.
    peer.Send("quit\r\nretr 1,2\r\nUSER  alice\r\n\r\na,,b\r\nx \"y z\"\r\n\x83\x70x 1\r\n");
    peer.Close();
    ASSERT_TRUE(journal.WaitFor("disconnect true"));
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{
        "connect",
        "dialogue [QUIT] params [] received [quit]",
        "dialogue [RETR] params [1|2] received [retr 1,2]",
        "dialogue [USER] params [alice] received [USER  alice]",
        "dialogue [] params [] received []",
        "dialogue [A] params [|b] received [a,,b]",
        "dialogue [X] params [y z] received [x \"y z\"]",
        "dialogue [\x83\x70X] params [1] received [\x83\x70x 1]", // the trail byte p stays
        "disconnect true"}));
}

TEST_F(ServerThreadFixture, ThreadMessagesAreDispatchedOnePerIdleCall)
{
    Behaviour behaviour;
    behaviour.announce = true;
    Listen(behaviour);
    Peer peer(Connect());

    const auto reply = TakeAnnouncement();
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->DataText(), "hello");
    // The wParam 7 from ClientConnect arrives unchanged in the announced record.
    EXPECT_EQ(announced.WParam, 7u);
    // Without a Thread, the replies below would have nowhere to go.
    ASSERT_NE(reply->Thread, nullptr);
    ASSERT_TRUE(journal.WaitFor("connect"));
    // Posted back to back once "connect" is seen, so both may already wait in the thread's queue.
    ASSERT_TRUE(reply->SendText(1, false, "first"));
    ASSERT_TRUE(reply->SendText(2, false, "bye"));

    ASSERT_TRUE(journal.WaitFor("disconnect true"));
    std::vector<std::string> entries = journal.Entries();
    // The four entries are connect, two dispatches and disconnect; an idle call writes no entry.
    ASSERT_EQ(entries.size(), 4u);
    // Consecutive idle calls: the second message ends the next receive wait at once.
    const std::string first = entries[1], second = entries[2];
    ASSERT_EQ(first.rfind("dispatch first wparam 1 in idle call ", 0), 0u) << first;
    ASSERT_EQ(second.rfind("dispatch bye wparam 2 in idle call ", 0), 0u) << second;
    // The idle-call number is the text after the last space of each entry.
    int firstCall = std::stoi(first.substr(first.rfind(' ') + 1));
    int secondCall = std::stoi(second.substr(second.rfind(' ') + 1));
    EXPECT_EQ(secondCall, firstCall + 1);
    EXPECT_TRUE(peer.SeesClose());
}

TEST_F(ServerThreadFixture, AMessageEndsALongReceiveWaitAtOnce)
{
    Behaviour behaviour;
    behaviour.announce = true;
    // With this idle wait, a message noticed only between receive waits could not make "bye" beat
    // the ten-second bound of WaitFor.
    behaviour.idleWait = 600000; // ten minutes without data before the dialogue idles
    Listen(behaviour);
    Peer peer(Connect());

    const auto reply = TakeAnnouncement();
    ASSERT_NE(reply, nullptr);
    ASSERT_TRUE(journal.WaitFor("connect"));
    peer.Send("noop\r\n");
    // The dialogue has run, so the thread's next step is the long receive wait that the message
    // below must end.
    ASSERT_TRUE(journal.WaitFor("dialogue [NOOP] params [] received [noop]"));
    ASSERT_TRUE(reply->SendText(2, false, "bye"));
    EXPECT_TRUE(journal.WaitFor("disconnect true"));
    EXPECT_TRUE(peer.SeesClose());
}

TEST_F(ServerThreadFixture, ExceptionInDialogueIsShownAndSkipsDisconnect)
{
    std::vector<std::string> shown;
    // Guarded because the display callback writes the list and the test body reads it.
    std::mutex shownMutex;
    SetExceptionDisplay([&](const std::string& text) {
        std::lock_guard lock(shownMutex);
        shown.push_back(text);
        journal.Add("shown");
    });
    Behaviour behaviour;
    behaviour.failOn = "SEND";
    Listen(behaviour);
    Peer peer(Connect());
    // The exception on "send file" ends the connection at once: "never" gets no dialogue, and
    // ClientDisconnect is not called.
    peer.Send("send file\r\nnever\r\n");
    EXPECT_TRUE(journal.WaitFor("shown"));
    EXPECT_TRUE(peer.SeesClose());
    // Closed before the hook is removed and the entries are read, so no later call can reach the
    // hook or the journal.
    server.Close();
    SetExceptionDisplay(nullptr);
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"connect", "shown"}));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "cannot open the reply file");
}

TEST_F(ServerThreadFixture, CachedThreadServesTheNextConnectionAfresh)
{
    Listen({});
    {
        // The first connection must end fully, disconnect included, before the second one is made.
        Peer peer(Connect());
        peer.Send("one a\r\n");
        peer.Close();
        ASSERT_TRUE(journal.WaitFor("disconnect true"));
    }
    Peer peer(Connect());
    peer.Send("two\r\n");
    peer.Close();
    // The second connection still gets its own dialogue after the first connection's disconnect.
    ASSERT_TRUE(journal.WaitFor("dialogue [TWO] params [] received [two]"));
}

} // namespace
} // namespace lantern
