/*
 * Drives a client connection thread against real loopback sockets and checks, through a journal,
 * the order in which its overridable steps run. TRecordingClient writes each call of
 * ClientConnect, ClientDialogue and ClientDisconnect, and its own destruction, into a Journal that
 * the test thread waits on. Behaviour selects a greeting, a helper that marks decoded blocks, or
 * an exception from the dialogue. Threads made with CreateThread free themselves, so a journal
 * must outlive its thread, and every test waits for "destroyed" before it reads the entries. The
 * TThreadRef handle is used to terminate a thread, wait for it or start it.
 */
#include "net/CustomClientThread.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/Journal.h"
#include "net/Loopback.h"

namespace lantern {
namespace {

using test::Journal;
using test::Joined;
using test::Peer;
using test::RawListener;

constexpr std::uint32_t WM_CONNECTION = 2049;
constexpr std::uint32_t TM_CONNECTION = 2050;

// A helper of the subclass's own: marks every block it decodes.
class TMarkingHelper : public TSocketHelper {
public:
    using TSocketHelper::TSocketHelper;
    void DecodeBlock(std::string& Out, const std::string& In) override
    {
        // Decodes with the base helper first, so the "marked:" prefix lands on the decoded text;
        // OwnHelperRunsTheDialogue expects the prefix at the front of both the command and the
        // first parameter.
        TSocketHelper::DecodeBlock(Out, In);
        Out = "marked:" + Out;
    }
};

struct Behaviour {
    std::string greeting;       // sent from ClientConnect
    bool blocks = false;        // switch to block mode and use TMarkingHelper
    std::string failure;        // raised from the dialogue when set
};

class TRecordingClient : public TCustomClientThread {
public:
    // The suspended argument goes to the base constructor, so a thread made with true does nothing
    // until Start is called through a handle.
    TRecordingClient(int port, Journal& journal, const Behaviour& behaviour, bool suspended = false)
        : TCustomClientThread(suspended, "127.0.0.1", port, 0, WM_CONNECTION, TM_CONNECTION), journal_(journal),
          behaviour_(behaviour)
    {
    }
    // This is the last entry a thread writes, so a test that has seen "destroyed" knows no entry
    // can follow and that the journal may go away.
    ~TRecordingClient() override { journal_.Add("destroyed"); }

protected:
    bool ClientConnect() override
    {
        journal_.Add("connect");
        // Set in ClientConnect, before the first reply is read, so the peer's whole block reaches
        // a single ClientDialogue call, as OwnHelperRunsTheDialogue expects.
        if (behaviour_.blocks)
            Helper->ReceiveMode = 2;
        // SendCommand puts CR LF after the text: DialogueWithARealServer receives "HELLO there" as
        // 13 bytes.
        if (!behaviour_.greeting.empty())
            Helper->SendCommand(behaviour_.greeting);
        return true;
    }
    void ClientDisconnect(bool Accepted) override
    {
        journal_.Add(std::string("disconnect ") + (Accepted ? "true" : "false"));
    }
    void ClientDialogue(const std::string& Command) override
    {
        // Params holds the parameters parsed from the same line or block; Joined puts "|" between
        // them so one string compares the whole list.
        journal_.Add("dialogue [" + Command + "] params [" + Joined(*Params) + "]");
        // The exception leaves the dialogue: AFailingDialogueIsShown expects it to go to the
        // exception display, with no ClientDisconnect entry after it.
        if (!behaviour_.failure.empty())
            throw Exception(behaviour_.failure);
    }
    // Called with the connected socket; only the blocks behaviour swaps in TMarkingHelper, and
    // every other behaviour keeps the base helper.
    std::unique_ptr<TSocketHelper> CreateHelper(TCustomWinSocket* Socket) override
    {
        if (behaviour_.blocks)
            return std::make_unique<TMarkingHelper>(Socket);
        return TCustomClientThread::CreateHelper(Socket);
    }

private:
    // A reference, so the journal must outlive the thread; each test declares it before the thread
    // and waits for "destroyed".
    Journal& journal_;
    Behaviour behaviour_;
};

TEST(CustomClientThreadTest, NobodyListeningGivesOnlyDisconnect)
{
    Journal journal;
    int port = test::FreePort();
    // FreePort's probe listener is already closed, so the connection is refused. Neither
    // ClientConnect nor ClientDialogue runs, only ClientDisconnect(false). The handle is dropped
    // at once, yet the thread still runs to its end.
    CreateThread<TRecordingClient>(port, journal, Behaviour{}); // frees itself
    ASSERT_TRUE(journal.WaitFor("destroyed"));
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"disconnect false", "destroyed"}));
}

TEST(CustomClientThreadTest, DialogueWithARealServer)
{
    Journal journal;
    RawListener listener;
    Behaviour behaviour;
    behaviour.greeting = "HELLO there";
    CreateThread<TRecordingClient>(listener.Port(), journal, behaviour);
    Peer peer(listener.Accept());
    // Eleven characters of greeting plus CR LF make the 13 bytes waited for.
    EXPECT_EQ(peer.Receive(13), "HELLO there\r\n");
    // Two lines in one send. The command is the first word upper-cased ("+ok" becomes "+OK"), and
    // the rest is split at commas into "ready" and "steady"; "bye" has no parameters.
    peer.Send("+ok ready,steady\r\nbye\r\n");
    // Closing the peer ends the dialogue after both lines, which gives ClientDisconnect(true).
    peer.Close();
    ASSERT_TRUE(journal.WaitFor("destroyed"));
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{
        "connect", "dialogue [+OK] params [ready|steady]", "dialogue [BYE] params []", "disconnect true",
        "destroyed"}));
}

// A dialogue that fails is shown to the user on the main thread, not swallowed; the thread
// still ends and frees itself.
TEST(CustomClientThreadTest, AFailingDialogueIsShown)
{
    Journal journal;
    // Installed before the thread is made, so the dialogue's exception text lands in the same
    // journal, between the dialogue entry and "destroyed".
    SetExceptionDisplay([&journal](const std::string& message) { journal.Add("shown " + message); });
    RawListener listener;
    Behaviour behaviour;
    behaviour.failure = "the reply made no sense";
    CreateThread<TRecordingClient>(listener.Port(), journal, behaviour);
    Peer peer(listener.Accept());
    peer.Send("huh\r\n");
    ASSERT_TRUE(journal.WaitFor("destroyed"));
    SetExceptionDisplay(nullptr);
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{
        "connect", "dialogue [HUH] params []", "shown the reply made no sense", "destroyed"}));
}

TEST(CustomClientThreadTest, OwnHelperRunsTheDialogue)
{
    Journal journal;
    RawListener listener;
    Behaviour behaviour;
    behaviour.blocks = true;
    CreateThread<TRecordingClient>(listener.Port(), journal, behaviour);
    Peer peer(listener.Accept());
    // The expectation shows one dialogue, whose command is not upper-cased: "..two" arrives as
    // ".two", and the lone "." line is not part of the block.
    peer.Send("one\r\n..two\r\n.\r\n");
    peer.Close();
    ASSERT_TRUE(journal.WaitFor("destroyed"));
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{
        "connect", "dialogue [marked:one\r\n.two] params [marked:one|.two]", "disconnect true", "destroyed"}));
}

// The handle reaches a live thread's TerminatedSet (which shuts the connection down) and
// stays harmless after the thread has freed itself, however the two meet.
TEST(CustomClientThreadTest, TerminateThroughTheHandleIsSafeWhileTheThreadFreesItself)
{
    {
        Journal journal;
        RawListener listener;
        TThreadRef client = CreateThread<TRecordingClient>(listener.Port(), journal, Behaviour{});
        Peer peer(listener.Accept());
        ASSERT_TRUE(journal.WaitFor("connect"));
        client.Terminate(); // the peer says nothing: only the termination ends the dialogue
        client.WaitFor();
        EXPECT_TRUE(client.Finished());
        EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"connect", "disconnect true", "destroyed"}))
            << "WaitFor returns once the object is gone";
        // SeesClose treats both an orderly close and a reset as closed, so either way of shutting
        // the connection down passes.
        EXPECT_TRUE(peer.SeesClose());
        client.Terminate(); // long gone: nothing happens
    }
    // Threads that end at once, terminated while they end and free themselves.
    std::vector<std::unique_ptr<Journal>> journals;
    std::vector<TThreadRef> clients;
    // Nobody listens on this port, so every thread fails to connect and ends at once, racing the
    // Terminate calls below.
    const int port = test::FreePort();
    for (int i = 0; i < 100; ++i) {
        // Each journal sits behind a unique_ptr because its thread keeps a reference to it;
        // Journal values held in the vector itself could move when the vector grows.
        journals.push_back(std::make_unique<Journal>());
        clients.push_back(CreateThread<TRecordingClient>(port, *journals.back(), Behaviour{}));
    }
    // Every round calls Terminate on every handle until all report Finished, so the calls land
    // before, during and after each thread frees itself.
    for (bool anyRunning = true; anyRunning;) {
        anyRunning = false;
        for (TThreadRef& client : clients) {
            client.Terminate();
            anyRunning = anyRunning || !client.Finished();
        }
    }
    for (TThreadRef& client : clients)
        client.WaitFor();
    // Read after WaitFor on every handle, so each thread has gone, whatever point its Terminate
    // calls reached.
    for (const auto& journal : journals)
        EXPECT_EQ(journal->Entries().back(), "destroyed");
}

// A thread made suspended runs only when started through its handle; never started, it is
// freed with its last handle.
TEST(CustomClientThreadTest, SuspendedClientStartsThroughItsHandleOrIsFreedWithIt)
{
    const int port = test::FreePort();
    Journal never;
    {
        TThreadRef client = CreateThread<TRecordingClient>(port, never, Behaviour{}, true);
        // WaitFor on a thread that was never started returns 0 at once instead of blocking.
        EXPECT_EQ(client.WaitFor(), 0) << "not started: nothing to wait for";
        EXPECT_FALSE(client.Finished());
    }
    // Freed with its last handle at the closing brace, without ever running, so its destructor
    // writes the only entry.
    EXPECT_EQ(never.Entries(), std::vector<std::string>{"destroyed"});

    Journal started;
    TThreadRef client = CreateThread<TRecordingClient>(port, started, Behaviour{}, true);
    // A copied handle names the same thread: Start through either handle starts it, and the second
    // Start changes nothing.
    TThreadRef copy = client;
    EXPECT_TRUE(started.Entries().empty());
    copy.Start();
    client.Start(); // once only
    client.WaitFor();
    // The port has no listener, so the started thread fails to connect, just as an unsuspended one
    // does.
    EXPECT_EQ(started.Entries(), (std::vector<std::string>{"disconnect false", "destroyed"}));
}

} // namespace
} // namespace lantern
