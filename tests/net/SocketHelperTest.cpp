/*
 * Tests TSocketHelper over a loopback connection. A scripted peer runs on its own thread and
 * sends, closes, half-closes or resets, while Execute runs the helper's dialogue on the test
 * thread. The bound events record each delivered unit, its LastBlock, each idle and the
 * disconnect. Cases cover splitting lines, dot-terminated blocks, byte streams into files, the
 * bound on the read buffer, encoding commands and blocks, the transcript written between Login and
 * Logout, and sends that fail or stall. Execute joins the peer thread before a test looks at what
 * was recorded, so the peer's writes to captured variables are seen.
 */
#include "net/SocketHelper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "net/Loopback.h"
#include "platform/Exception.h"
#include "platform/EventWaits.h"
#include "platform/Stream.h"
#include "platform/SysUtils.h"
#include "platform/WinSocket.h"

namespace lantern {
namespace {

using namespace std::chrono_literals;
using test::LoopbackPair;
using test::Peer;

// A missing file gives an empty string, because the stream fails at once and the iterator range is
// empty.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The process id in the name keeps test processes that run at the same time from sharing a file.
std::string TempPath(const std::string& name)
{
    return (std::filesystem::temp_directory_path() /
            ("lantern-net-" + std::to_string(::getpid()) + "-" + name)).string();
}

// Deletes a file when the test ends.
struct TempFile {
    // Removes anything left by an earlier run, so each test starts without the file.
    explicit TempFile(const std::string& name) : path(TempPath(name)) { std::filesystem::remove(path); }
    ~TempFile() { std::filesystem::remove(path); }
    std::string path;
};

// Runs a helper's dialogue against a scripted peer and records what the events saw.
class HelperFixture : public ::testing::Test {
protected:
    // pair is declared before helper, so it is built first and pair.Socket() is ready when the
    // helper takes it.
    HelperFixture() : helper(pair.Socket()) {}

    // Joins a peer thread that was started but never joined by Execute, since destroying a
    // joinable std::thread calls std::terminate.
    ~HelperFixture() override
    {
        if (script.joinable())
            script.join();
    }

    // Binds the events; received units and disconnects are recorded, idles counted.
    void Bind(bool accept = true)
    {
        // accept is captured by value, so Bind(false) makes the connect refused.
        helper.OnConnect = [accept](TSocketHelper*, bool& Accept) { Accept = accept; };
        // Keeps the Accepted flag the disconnect reports, so a test can tell a refused connection
        // from one whose dialogue ran.
        helper.OnDisconnect = [this](TSocketHelper*, bool& Accepted) {
            ++disconnects;
            disconnectAccepted = Accepted;
        };
        // Counts the idle before calling the test's hook, so a hook that sees idles == 2 is
        // running on the second idle.
        helper.OnIdle = [this](TSocketHelper* sender) {
            ++idles;
            if (onIdle)
                onIdle(sender);
            // A dialogue that the test forgot to end is ended here, well within the test's time.
            if (std::chrono::steady_clock::now() - started > 20s)
                sender->Socket->Close();
        };
        // Units and their LastBlock are appended side by side, so index i of both vectors belongs
        // to the same delivery.
        helper.OnReceived = [this](TSocketHelper* sender, std::string& Text) {
            units.push_back(Text);
            lastBlocks.push_back(sender->LastBlock);
            if (onReceived)
                onReceived(sender, Text);
        };
    }

    // The body runs on its own thread against the remote end, so it can block on sends, waits and
    // signals while Execute blocks on the helper's side.
    void RunPeer(std::function<void(Peer&)> body)
    {
        script = std::thread([this, body = std::move(body)] { body(pair.Remote()); });
    }

    // started is reset here, so the 20 s guard in OnIdle and the tests' time limits count from the
    // start of the dialogue rather than from fixture construction.
    void Execute()
    {
        started = std::chrono::steady_clock::now();
        helper.Execute();
        if (script.joinable())
            script.join();
    }

    // Must stay declared before helper, which the constructor builds from pair.Socket().
    LoopbackPair pair;
    TSocketHelper helper;
    std::thread script;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::vector<std::string> units;
    std::vector<std::string> lastBlocks;
    std::atomic<int> idles{0};
    int disconnects = 0;
    bool disconnectAccepted = false;
    std::function<void(TSocketHelper*)> onIdle;
    std::function<void(TSocketHelper*, std::string&)> onReceived;
};

// ---- lines ----------------------------------------------------------------------------

struct LineCase {
    const char* name;
    std::vector<std::string> pieces; // sent one after another, then the peer closes
    std::vector<std::string> lines;
    // When set, helper.LfEndsLine lets a bare LF end a line, and a CR just before that LF is
    // dropped.
    bool lfEndsLine = false;
};

class LineTest : public HelperFixture, public ::testing::WithParamInterface<LineCase> {};

// Each piece goes out 30 ms after the last, so the helper meets the bytes in separate reads. After
// the peer closes, the dialogue must end with one accepted disconnect, nothing left in the buffer
// and the socket closed.
TEST_P(LineTest, DeliversLinesAsTheyComplete)
{
    const LineCase& c = GetParam();
    helper.LfEndsLine = c.lfEndsLine;
    Bind();
    RunPeer([&](Peer& peer) {
        for (const std::string& piece : c.pieces) {
            peer.Send(piece);
            std::this_thread::sleep_for(30ms); // separate reads are the point of the case
        }
        peer.Close();
    });
    Execute();
    EXPECT_EQ(units, c.lines);
    EXPECT_EQ(disconnects, 1);
    EXPECT_TRUE(disconnectAccepted);
    EXPECT_FALSE(helper.BufferRemaining());
    EXPECT_FALSE(helper.Socket->Connected());
}

// A CRLF split over reads still ends the line, as in "d\r" then "\nnext\r\n", which gives "abcd"
// and "next". Without LfEndsLine a lone CR or LF stays inside the line. Bytes after the last break
// come out as a last line when the peer closes. With LfEndsLine, "a\nb\r\nc\rd\n" then "e" gives
// "a", "b", "c\rd" and "e": the CR before an LF is dropped, but a CR alone is kept.
INSTANTIATE_TEST_SUITE_P(Cases, LineTest, ::testing::Values(
    LineCase{"TwoLinesInOneRead", {"one\r\ntwo\r\n"}, {"one", "two"}},
    LineCase{"LineSplitOverReads", {"ab", "c", "d\r", "\nnext\r\n"}, {"abcd", "next"}},
    LineCase{"LoneCrAndLfStayInside", {"a\rb\nc\r\n"}, {"a\rb\nc"}},
    LineCase{"RestWithoutBreakIsLastLine", {"abc"}, {"abc"}},
    LineCase{"CompleteLinesThenRest", {"x\r\ny\r\nrest"}, {"x", "y", "rest"}},
    LineCase{"EmptyLines", {"\r\n\r\n"}, {"", ""}},
    LineCase{"ZeroByteInsideLine", {std::string("a\0b\r\nc\r\n", 8)}, {std::string("a\0b", 3), "c"}},
    LineCase{"NothingSent", {}, {}},
    LineCase{"BareLfEndsALineWhenAskedAndItsCrGoes", {"a\nb\r\nc\rd\n", "e"}, {"a", "b", "c\rd", "e"}, true},
    LineCase{"LfSplitFromItsCrOverReads", {"ab\r", "\ncd\n"}, {"ab", "cd"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ReceiveCommand is called directly, without Execute. The loop retries until the first line
// arrives or 5 s pass. The second line is then already buffered, so the next call must return it
// in under 40 ms, with RawText holding it as it came, CRLF included.
TEST_F(HelperFixture, SecondBufferedLineComesWithoutWaiting)
{
    pair.Remote().Send("one\r\ntwo\r\n");
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!helper.ReceiveCommand(line) && std::chrono::steady_clock::now() < deadline) {}
    EXPECT_EQ(line, "one");
    auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(helper.ReceiveCommand(line));
    EXPECT_EQ(line, "two");
    EXPECT_LT(std::chrono::steady_clock::now() - before, 40ms);
    EXPECT_EQ(helper.RawText, "two\r\n");
}

// With nothing sent, ReceiveCommand waits at least 40 ms but under 3 s, returns false, leaves the
// line unchanged and keeps the connection.
TEST_F(HelperFixture, SilenceReportsNothingAfterTheWait)
{
    std::string line = "untouched";
    auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(helper.ReceiveCommand(line));
    auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_GE(waited, 40ms);
    EXPECT_LT(waited, 3s);
    EXPECT_EQ(line, "untouched");
    EXPECT_TRUE(helper.Socket->Connected());
}

// The peer acts only from the idle hook: it sends a line on the second idle and closes on the
// fourth. The one line must arrive between idles, and the close must end the dialogue after at
// least four idles.
TEST_F(HelperFixture, IdleWhileSilentThenLines)
{
    Bind();
    onIdle = [this](TSocketHelper*) {
        if (idles == 2)
            pair.Remote().Send("late\r\n");
        if (idles == 4)
            pair.Remote().Close();
    };
    Execute();
    EXPECT_EQ(units, std::vector<std::string>{"late"});
    EXPECT_GE(idles, 4);
}

struct RefusalCase {
    const char* name;
    bool bindConnect;
};

class RefusalTest : public HelperFixture, public ::testing::WithParamInterface<RefusalCase> {};

// Whether OnConnect is unset or sets Accept to false, the line sent before Execute is never
// delivered. There are no idles, one disconnect that reports Accepted false, an empty buffer, and
// a socket closed so that the peer sees the close.
TEST_P(RefusalTest, NoDialogueAndSocketClosed)
{
    Bind(false);
    if (!GetParam().bindConnect)
        helper.OnConnect = nullptr;
    pair.Remote().Send("hello\r\n");
    Execute();
    EXPECT_TRUE(units.empty());
    EXPECT_EQ(idles, 0);
    EXPECT_EQ(disconnects, 1);
    EXPECT_FALSE(disconnectAccepted);
    EXPECT_FALSE(helper.BufferRemaining());
    EXPECT_TRUE(pair.Remote().SeesClose());
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusalTest, ::testing::Values(
    RefusalCase{"OnConnectUnset", false}, RefusalCase{"OnConnectRefuses", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A peer that never ends a unit gets what piled up delivered in bounded pieces; nothing is lost.
struct BoundCase {
    const char* name;
    // The ReceiveMode under test: 1 takes lines and 2 takes blocks, as the instantiation names
    // them.
    std::uint8_t mode;
    std::string terminator;
};

class BoundTest : public HelperFixture, public ::testing::WithParamInterface<BoundCase> {};

// A flood of 3 * limit + 1000 bytes with no terminator must come out as three units of exactly
// limit bytes, then the last 1000 bytes as a fourth unit ended by the terminator, then "end". The
// buffer never holds more than one ReadChunk past the bound.
TEST_P(BoundTest, LongUnitIsCutAtTheBound)
{
    const std::size_t limit = TSocketHelper::ReadBufferLimit;
    const std::string& end = GetParam().terminator;
    std::string flood(3 * limit + 1000, 'x');
    // Marks every 997th byte with a letter, so a piece that is lost, doubled or out of order
    // changes the joined units. For example, i = 0 gives 'a' and i = 997 gives 'a' + 9, which is
    // 'j'.
    for (std::size_t i = 0; i < flood.size(); i += 997)
        flood[i] = static_cast<char>('a' + i % 26);
    std::size_t mostBuffered = 0;
    Bind();
    helper.ReceiveMode = GetParam().mode;
    onReceived = [&](TSocketHelper* sender, std::string&) {
        mostBuffered = std::max(mostBuffered, sender->ReadBuffer.Size());
    };
    RunPeer([&](Peer& peer) {
        peer.Send(flood + end + "end" + end);
        peer.Close();
    });
    Execute();
    ASSERT_EQ(units.size(), 5u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(units[static_cast<std::size_t>(i)].size(), limit);
    EXPECT_EQ(units[0] + units[1] + units[2] + units[3], flood);
    EXPECT_EQ(units[4], "end");
    EXPECT_LE(mostBuffered, limit + TSocketHelper::ReadChunk);
}

INSTANTIATE_TEST_SUITE_P(Cases, BoundTest, ::testing::Values(
    BoundCase{"Lines", 1, "\r\n"}, BoundCase{"Blocks", 2, "\r\n.\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// In ReceiveMode 0 nothing is delivered, and the bytes stay in ReadBuffer while the dialogue
// idles. The idle hook signals once all 19 bytes of kept are buffered. Only then does the peer
// close, which must still end the dialogue within 10 s, with fewer than 100 idles and the bytes
// left untouched.
TEST_F(HelperFixture, OtherReceiveModeEndsWhenPeerCloses)
{
    const std::string kept = "kept\r\nin the buffer";
    test::Signal buffered;
    Bind();
    helper.ReceiveMode = 0;
    onIdle = [&](TSocketHelper* sender) {
        if (sender->ReadBuffer.Size() == kept.size())
            buffered.Set();
    };
    RunPeer([&](Peer& peer) {
        peer.Send(kept);
        buffered.Wait(); // the dialogue holds the bytes and idles: then the peer goes
        peer.Close();
    });
    Execute();
    EXPECT_TRUE(units.empty());
    EXPECT_EQ(disconnects, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_LT(idles, 100); // idles only come after real waits
    EXPECT_EQ(std::string(helper.ReadBuffer.Data(), helper.ReadBuffer.Size()), "kept\r\nin the buffer");
}

// A peer that ends its sending side is kept when the owner says so: every line it sent comes
// first, then the notice; sends still reach it, and its reset ends the dialogue.
TEST_F(HelperFixture, AHalfClosedPeerIsKeptForSendsUntilItResets)
{
    Bind();
    // Together with KeepHalfOpen returning true, the peer's SHUT_WR does not end the dialogue:
    // OnPeerFinished is raised once, after "one" and the unterminated "tail" have both been
    // delivered. The reply sent inside that event reaches the peer as its 13 bytes, "late
    // answer\r\n".
    helper.IdleWait = 50;
    helper.KeepHalfOpen = [] { return true; };
    std::vector<std::string> unitsAtNotice;
    int notices = 0;
    test::Signal answered;
    helper.OnPeerFinished = [&](TSocketHelper* sender) {
        ++notices;
        unitsAtNotice = units;
        EXPECT_TRUE(sender->SendCommand("late answer"));
        answered.Set();
    };
    std::string peerGot;
    RunPeer([&](Peer& peer) {
        peer.Send("one\r\ntail");
        ::shutdown(peer.Fd(), SHUT_WR);
        answered.Wait();
        peerGot = peer.Receive(13);
        // Only the reset ends the kept connection, and the dialogue must notice it by itself,
        // within 10 s.
        peer.Reset(); // gone for good: the kept connection must end by itself
    });
    Execute();
    const std::vector<std::string> expected = {"one", "tail"};
    EXPECT_EQ(unitsAtNotice, expected);
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(helper.PeerFinished);
    EXPECT_EQ(peerGot, "late answer\r\n");
    EXPECT_EQ(disconnects, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

// Nothing reads past the bound while no unit is taken; switching to lines then loses nothing.
TEST_F(HelperFixture, OtherReceiveModeHoldsBackAFlood)
{
    const std::size_t limit = TSocketHelper::ReadBufferLimit;
    const std::string flood(4 * limit, 'f');
    std::size_t mostBuffered = 0;
    std::atomic<bool> peerDone{false};
    std::atomic<std::size_t> received{0};
    test::Signal taken;
    Bind();
    helper.ReceiveMode = 0;
    onIdle = [&](TSocketHelper* sender) {
        mostBuffered = std::max(mostBuffered, sender->ReadBuffer.Size());
        // Switching from inside the idle hook takes effect on the helper's next pass, with the
        // held bytes still in ReadBuffer.
        if (idles == 20)
            sender->ReceiveMode = 1;
    };
    onReceived = [&](TSocketHelper*, std::string& text) {
        received += text.size();
        taken.Set();
    };
    RunPeer([&](Peer& peer) {
        peer.Send(flood);
        peerDone = true;
        // Stay connected until the owner takes lines: a peer gone before that ends the dialogue.
        taken.Wait();
        peer.Close();
    });
    Execute();
    EXPECT_TRUE(peerDone);
    EXPECT_LE(mostBuffered, limit + TSocketHelper::ReadChunk);
    EXPECT_EQ(received, flood.size());
}

// MemStr searches raw bytes up to length and does not stop at a zero byte. In the 10 bytes
// "ab\0c\r\nxy\r\n", CRLF is first found at offset 4 and "\0c" at offset 2. "xy\r\n" covers
// offsets 6 to 9, so it is found with length 10 but not with length 9. Null data gives nullptr.
TEST_F(HelperFixture, MemStrFindsBytesWithinTheLength)
{
    const char data[] = "ab\0c\r\nxy\r\n";
    const int length = sizeof data - 1;
    EXPECT_EQ(TSocketHelper::MemStr(data, "\r\n", length), data + 4);
    EXPECT_EQ(TSocketHelper::MemStr(data, std::string_view("\0c", 2), length), data + 2);
    EXPECT_EQ(TSocketHelper::MemStr(data, "xy\r\n", length), data + 6);
    EXPECT_EQ(TSocketHelper::MemStr(data, "xy\r\n", length - 1), nullptr);
    EXPECT_EQ(TSocketHelper::MemStr(data, "zz", length), nullptr);
    EXPECT_EQ(TSocketHelper::MemStr(nullptr, "a", 5), nullptr);
}

// ---- writing and the transcript --------------------------------------------------------

struct CommandCase {
    std::string command;
    std::string wire;
};

class CommandTest : public HelperFixture, public ::testing::WithParamInterface<CommandCase> {};

// SendCommand appends CRLF and leaves breaks inside the command as they are. The command is kept
// in LastCommand. Asking for one byte more than the expected wire bytes, after the close, shows
// that nothing else was written.
TEST_P(CommandTest, WritesCommandAndLineBreak)
{
    helper.SendCommand(GetParam().command);
    EXPECT_EQ(helper.LastCommand, GetParam().command);
    helper.Socket->Close(); // nothing more follows
    EXPECT_EQ(pair.Remote().Receive(GetParam().wire.size() + 1), GetParam().wire);
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandTest, ::testing::Values(
    CommandCase{"", "\r\n"},
    CommandCase{"USER alice", "USER alice\r\n"},
    CommandCase{"two\r\nlines", "two\r\nlines\r\n"}));

// The transcript prefixes sent lines with '>' and received lines with '<'. A block is written as a
// "(BLOCK)" line, followed by each of its lines, undotted, after a tab and '|'. The peer first
// reads exactly the encoded HELLO and the dot-stuffed block. It sends the block only after the
// switch signal, so the bytes arrive when ReceiveMode is already 2 and are taken as a block, not
// as lines.
TEST_F(HelperFixture, TranscriptRecordsTheDialogue)
{
    TempFile log("transcript.log");
    helper.Login(log.path);
    Bind();
    helper.OnConnect = [](TSocketHelper* sender, bool& Accept) {
        sender->SendCommand("HELLO");
        sender->SendBlock("b1\r\n.b2");
        Accept = true;
    };
    test::Signal switched;
    onReceived = [&](TSocketHelper* sender, std::string& text) {
        if (text == "switch") {
            sender->ReceiveMode = 2;
            switched.Set();
        }
    };
    RunPeer([&](Peer& peer) {
        peer.Receive(strlen("HELLO\r\nb1\r\n..b2\r\n.\r\n"));
        peer.Send("switch\r\n");
        switched.Wait();
        peer.Send("x\r\n..y\r\n.\r\n");
        peer.Close();
    });
    Execute();
    helper.Logout();
    EXPECT_EQ(ReadFile(log.path),
              ">HELLO\r\n"
              ">(BLOCK)\r\n\t|b1\r\n\t|.b2\r\n"
              "<switch\r\n"
              "<(BLOCK)\r\n\t|x\r\n\t|.y\r\n");
}

// In both cases SendCommand returns false with SentCount 0, and SendError is one of the listed
// reasons. The transcript holds the command, then "*Error! " and the reason.
TEST(SocketHelperSend, AFailedWriteIsReportedToTheCallerAndRecordedInTheTranscript)
{
    struct Case {
        const char* name;
        std::function<void(LoopbackPair&)> arrange;
        std::vector<std::string> reasons; // any of them
    };
    const Case cases[] = {
        {"own socket closed", [](LoopbackPair& pair) { pair.Socket()->Close(); }, {"the connection is closed"}},
        {"peer reset",
         [](LoopbackPair& pair) {
             // Either ECONNRESET or EPIPE is accepted, since which one the failed write reports
             // depends on where the reset is when the write happens.
             pair.Remote().Reset();
             // The reply comes once the reset has arrived, as it does when the operator answers.
             pollfd reset{pair.Socket()->SocketHandle(), POLLIN, 0};
             ::poll(&reset, 1, 5000);
         },
         {SysErrorMessage(ECONNRESET), SysErrorMessage(EPIPE)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackPair pair;
        TSocketHelper helper(pair.Socket());
        TempFile log("failed-write.log");
        c.arrange(pair);
        helper.Login(log.path);
        EXPECT_FALSE(helper.SendCommand("lost"));
        helper.Logout();
        EXPECT_THAT(c.reasons, ::testing::Contains(helper.SendError));
        EXPECT_EQ(helper.SentCount, 0);
        EXPECT_EQ(ReadFile(log.path), ">lost\r\n*Error! " + helper.SendError + "\r\n");
    }
}

// A transcript path that cannot be created throws EFCreateError and leaves LogStream null. The
// last call checks that Loging without a transcript goes through without failing.
TEST_F(HelperFixture, TranscriptThatCannotBeCreatedRaises)
{
    EXPECT_THROW(helper.Login("/nonexistent-dir/x/transcript.log"), EFCreateError);
    EXPECT_EQ(helper.LogStream, nullptr);
    helper.Loging("nothing happens");
}

// ---- blocks ---------------------------------------------------------------------------

struct BlockReceiveCase {
    const char* name;
    std::string wire;                   // sent, then the peer closes
    std::vector<std::string> blocks;    // delivered through OnReceived
    std::vector<std::string> rawBlocks; // LastBlock at each delivery
};

class BlockReceiveTest : public HelperFixture, public ::testing::WithParamInterface<BlockReceiveCase> {};

TEST_P(BlockReceiveTest, DecodesBlocks)
{
    const BlockReceiveCase& c = GetParam();
    Bind();
    helper.ReceiveMode = 2;
    RunPeer([&](Peer& peer) {
        peer.Send(c.wire);
        peer.Close();
    });
    Execute();
    EXPECT_EQ(units, c.blocks);
    EXPECT_EQ(lastBlocks, c.rawBlocks);
    EXPECT_FALSE(helper.BufferRemaining());
}

// Each case traced: "a\r\n..b\r\n.\r\n" loses the stuffed dot and the break before the terminator,
// giving "a\r\n.b". A bare terminator makes an empty block that is never delivered. Trimming drops
// leading blank lines, leading spaces and trailing whitespace. A peer closing mid-block still
// delivers what came, and LastBlock keeps the bytes as received.
INSTANTIATE_TEST_SUITE_P(Cases, BlockReceiveTest, ::testing::Values(
    BlockReceiveCase{"SingleDot", "..\r\n.\r\n", {"."}, {"..\r\n.\r\n"}},
    BlockReceiveCase{"BareTerminatorIsEmpty", "\r\n.\r\n", {}, {}},
    BlockReceiveCase{"DotStuffing", "a\r\n..b\r\n.\r\n", {"a\r\n.b"}, {"a\r\n..b\r\n.\r\n"}},
    BlockReceiveCase{"TwoBlocksInOneRead", "a\r\n.\r\nb\r\nc\r\n.\r\n", {"a", "b\r\nc"},
                     {"a\r\n.\r\n", "b\r\nc\r\n.\r\n"}},
    BlockReceiveCase{"Trimming", "\r\n\r\n  first\r\nlast \t\r\n.\r\n", {"first\r\nlast"},
                     {"\r\n\r\n  first\r\nlast \t\r\n.\r\n"}},
    BlockReceiveCase{"PeerClosesMidBlock", "a\r\n..b", {"a\r\n.b"}, {"a\r\n..b"}},
    BlockReceiveCase{"ZeroByteKept", std::string("a\0b\r\n.\r\n", 8), {std::string("a\0b", 3)},
                     {std::string("a\0b\r\n.\r\n", 8)}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BlockSendCase {
    const char* name;
    std::string text;
    std::string wire;
};

class BlockSendTest : public HelperFixture, public ::testing::WithParamInterface<BlockSendCase> {};

TEST_P(BlockSendTest, EncodesBlocks)
{
    helper.SendBlock(GetParam().text);
    helper.Socket->Close();
    EXPECT_EQ(pair.Remote().Receive(GetParam().wire.size() + 1), GetParam().wire);
}

// Encoding traced: "." becomes "..", then the terminator. A lone CR or LF becomes CRLF. Blank
// lines and spaces at both ends are trimmed. An empty text still sends its terminator.
INSTANTIATE_TEST_SUITE_P(Cases, BlockSendTest, ::testing::Values(
    BlockSendCase{"SingleDot", ".", "..\r\n.\r\n"},
    BlockSendCase{"Empty", "", "\r\n.\r\n"},
    BlockSendCase{"DotStuffing", "line1\r\n.hidden", "line1\r\n..hidden\r\n.\r\n"},
    BlockSendCase{"MixedBreaks", "a\rb\nc\r\n", "a\r\nb\r\nc\r\n.\r\n"},
    BlockSendCase{"Trimming", "\r\n\r\n  x\r\ny  \r\n\r\n", "x\r\ny\r\n.\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// BlockTermination gives 4 for this text and 0 when there is no terminator. PrepareNextBlock,
// given that position, drops the first block and its terminator, leaving the second block at the
// front.
TEST_F(HelperFixture, BlockTerminationAndNextBlock)
{
    std::string text = "one\r\n.\r\ntwo\r\n.\r\n";
    int position = helper.BlockTermination(text);
    EXPECT_EQ(position, 4);
    helper.PrepareNextBlock(position, text);
    EXPECT_EQ(text, "two\r\n.\r\n");
    EXPECT_EQ(helper.BlockTermination("no end"), 0);
}

// ---- streams --------------------------------------------------------------------------

// Receives a stream, then lines; records each completed stream's file and what it held.
class StreamFixture : public HelperFixture {
protected:
    // In ReceiveMode 3, Text names the file that received the stream, or is empty when the stream
    // was discarded. Each stream's content is recorded, and CloseReceiveStream is called so that
    // the following bytes are read as lines again.
    void BindStream()
    {
        Bind();
        onReceived = [this](TSocketHelper* sender, std::string& text) {
            if (sender->ReceiveMode == 3) {
                streams.push_back(text.empty() ? std::string("(discarded)") : ReadFile(text));
                sender->CloseReceiveStream();
            }
        };
    }
    std::vector<std::string> streams;
};

// Of the 15 bytes that arrive in one read, only the first 10 go to the file. "abc" is delivered as
// a line afterward. The stream's delivery carries the file path, and the helper ends in
// ReceiveMode 1 with no target.
TEST_F(StreamFixture, TakesCountBytesAndLeavesTheRest)
{
    TempFile file("ten.bin");
    BindStream();
    helper.OpenReceiveStream(10, file.path);
    RunPeer([](Peer& peer) {
        peer.Send("0123456789abc\r\n"); // 15 bytes in one read
        peer.Close();
    });
    Execute();
    EXPECT_EQ(streams, std::vector<std::string>{"0123456789"});
    EXPECT_EQ(units, (std::vector<std::string>{file.path, "abc"}));
    EXPECT_EQ(helper.ReceiveMode, 1);
    EXPECT_EQ(helper.ReceiveTarget, nullptr);
}

// A size of 0 takes every byte until the peer closes, with the CRLF inside kept as data.
TEST_F(StreamFixture, SizeZeroRunsUntilThePeerCloses)
{
    TempFile file("zero.bin");
    BindStream();
    helper.OpenReceiveStream(0, file.path);
    RunPeer([](Peer& peer) { peer.SendPieces({"hello\r\n", "world"}); peer.Close(); });
    Execute();
    EXPECT_EQ(streams, std::vector<std::string>{"hello\r\nworld"});
}

// With an empty file name, the 5 counted bytes are consumed but not stored, and the stream's
// delivery carries an empty Text before the following line.
TEST_F(StreamFixture, EmptyFileNameDiscards)
{
    BindStream();
    helper.OpenReceiveStream(5, "");
    RunPeer([](Peer& peer) { peer.Send("12345line\r\n"); peer.Close(); });
    Execute();
    EXPECT_EQ(units, (std::vector<std::string>{"", "line"}));
    EXPECT_EQ(streams, std::vector<std::string>{"(discarded)"});
}

// When the peer closes short of the size, the stream is still delivered, holding the 12 bytes that
// came.
TEST_F(StreamFixture, PeerClosingMidReceiveCompletesWithWhatCame)
{
    TempFile file("short.bin");
    BindStream();
    helper.OpenReceiveStream(100, file.path);
    RunPeer([](Peer& peer) { peer.SendPieces({"first ", "second"}); peer.Close(); });
    Execute();
    EXPECT_EQ(streams, std::vector<std::string>{"first second"});
}

// A close before any byte delivers nothing and causes no idle, only the disconnect.
TEST_F(StreamFixture, PeerClosingBeforeAnyByteDoesNotComplete)
{
    TempFile file("none.bin");
    BindStream();
    helper.OpenReceiveStream(100, file.path);
    RunPeer([](Peer& peer) { peer.Close(); });
    Execute();
    EXPECT_TRUE(units.empty());
    EXPECT_EQ(idles, 0);
    EXPECT_EQ(disconnects, 1);
}

// After the throw, ReceiveMode is 1, ReceiveSize and ReceiveFileName hold the failed call's
// values, and no target is open.
TEST_F(StreamFixture, ReceiveFileThatCannotBeCreatedRaises)
{
    TempFile file("first.bin");
    helper.OpenReceiveStream(10, file.path);
    EXPECT_THROW(helper.OpenReceiveStream(20, "/nonexistent-dir/x.bin"), EFCreateError);
    EXPECT_EQ(helper.ReceiveMode, 1);
    EXPECT_EQ(helper.ReceiveSize, 20);
    EXPECT_EQ(helper.ReceiveFileName, "/nonexistent-dir/x.bin");
    EXPECT_EQ(helper.ReceiveTarget, nullptr);
}

// The bytes reach the file while the stream is still coming in, not all at the end.
TEST_F(StreamFixture, BytesReachTheFileAsTheyArrive)
{
    // Two halves of 4 MiB. The peer sends the second half only once the file holds the first, so
    // the helper must write bytes as it reads them rather than at the end.
    TempFile file("growing.bin");
    const std::size_t half = 4u << 20;
    std::string first(half, 'a'), second(half, 'b');
    std::atomic<std::uintmax_t> sizeSeen{0};
    BindStream();
    helper.OpenReceiveStream(static_cast<int>(2 * half), file.path);
    test::FileWatch watch(file.path);
    RunPeer([&](Peer& peer) {
        peer.Send(first);
        sizeSeen = watch.WaitForSize(half);
        peer.Send(second + "after\r\n");
        peer.Close();
    });
    Execute();
    EXPECT_EQ(sizeSeen, half);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_TRUE(streams[0] == first + second);
    EXPECT_EQ(units.back(), "after");
}

struct SendStreamCase {
    const char* name;
    bool fromFile;
    std::size_t size;
};

// Content to send, from a file (written to File first) or from memory.
std::unique_ptr<TStream> SourceOf(const std::string& content, bool fromFile, const TempFile& file)
{
    if (fromFile) {
        { std::ofstream(file.path, std::ios::binary) << content; }
        return std::make_unique<TFileStream>(file.path, fmOpenRead);
    }
    auto memory = std::make_unique<TMemoryStream>();
    memory->WriteBuffer(content);
    return memory;
}

class SendStreamTest : public HelperFixture, public ::testing::WithParamInterface<SendStreamCase> {};

// The source is left at its end, yet SendStream must send every byte from the first. A reader
// thread drains the socket meanwhile, so a multi-megabyte send does not block on full buffers.
// Asking for one extra byte after the close shows that nothing more was sent.
TEST_P(SendStreamTest, SendsTheWholeSourceFromItsStart)
{
    const SendStreamCase& c = GetParam();
    std::string content(c.size, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7 + i / 251);
    TempFile file("send.bin");
    std::unique_ptr<TStream> source = SourceOf(content, c.fromFile, file);
    source->Seek(0, soEnd); // SendStream starts at the first byte whatever the position
    std::string got;
    std::thread reader([&] { got = pair.Remote().Receive(content.size() + 1, 5000); });
    helper.SendStream(source.get());
    helper.Socket->Close();
    reader.join();
    EXPECT_EQ(got.size(), content.size());
    EXPECT_TRUE(got == content);
}

INSTANTIATE_TEST_SUITE_P(Cases, SendStreamTest, ::testing::Values(
    SendStreamCase{"File", true, 3u << 20}, SendStreamCase{"EmptyFile", true, 0},
    SendStreamCase{"Memory", false, 300000}),
    [](const auto& info) { return std::string(info.param.name); });

// The peer's close is awaited with poll before an 8 MiB send. SendStream must return false without
// throwing, count less than the file, and write only the error line to the transcript.
TEST_F(HelperFixture, SendStreamToAClosedPeerIsReportedNotRaised)
{
    TempFile file("big.bin");
    TempFile log("sendstream.log");
    { std::ofstream(file.path, std::ios::binary) << std::string(8u << 20, 'z'); }
    TFileStream source(file.path, fmOpenRead);
    helper.Login(log.path);
    pair.Remote().Close();
    pollfd closed{helper.Socket->SocketHandle(), POLLIN, 0};
    ASSERT_EQ(poll(&closed, 1, 10000), 1) << "the peer's close has arrived";
    bool sent = true;
    EXPECT_NO_THROW(sent = helper.SendStream(&source));
    helper.Logout();
    EXPECT_FALSE(sent);
    EXPECT_LT(helper.SentCount, 8 << 20);
    EXPECT_EQ(ReadFile(log.path), "*Error! " + helper.SendError + "\r\n");
}

// Content that shows a byte out of place.
std::string Pattern(std::size_t size)
{
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        content[i] = static_cast<char>(i * 7 + i / 251);
    return content;
}

// The reader takes 1 MiB, then stops for longer than SocketTimeout, so the sender stays blocked
// past a read time-out. SendStream must go on waiting and deliver all 16 MiB in order.
TEST_F(HelperFixture, APeerThatPausesLongerThanAReadTimeOutStillGetsTheWholeFile)
{
    TempFile file("paused.bin");
    const std::string content = Pattern(16u << 20);
    { std::ofstream(file.path, std::ios::binary) << content; }
    TFileStream source(file.path, fmOpenRead);
    std::string got;
    std::thread reader([&] {
        got = pair.Remote().Receive(1u << 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(TSocketHelper::SocketTimeout + 500));
        got += pair.Remote().Receive(content.size() - got.size(), 20000);
    });
    const bool sent = helper.SendStream(&source);
    reader.join();
    EXPECT_TRUE(sent) << helper.SendError;
    EXPECT_EQ(helper.SentCount, static_cast<std::int64_t>(content.size()));
    EXPECT_EQ(got.size(), content.size());
    EXPECT_TRUE(got == content);
}

// A peer that never reads 32 MiB ends the send. With SendStall 300, and OnSendWait not aborting,
// it ends with the stall reason. With the stall at SendStallLimit and OnSendWait setting Abort, it
// ends as stopped. Either way SentCount lies strictly between 0 and the size, and equals the
// prefix the peer can read after the close.
TEST_F(HelperFixture, ASendToAPeerThatStopsReadingEndsAtTheStallLimitOrWhenItsOwnerSaysAndCountsWhatWentOut)
{
    struct Case {
        const char* name;
        bool fromFile;
        int stallMs;
        bool ownerAborts;
        std::string reason;
    };
    const Case cases[] = {
        {"file, stalled", true, 300, false, "no byte went out for 300 ms"},
        {"memory, stalled", false, 300, false, "no byte went out for 300 ms"},
        {"file, owner stops it", true, TSocketHelper::SendStallLimit, true, "the send was stopped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackPair connection; // a fresh one each time: the last one's buffers are full
        TSocketHelper sender(connection.Socket());
        const std::string content = Pattern(32u << 20); // far more than the socket buffers hold
        TempFile file("stalled.bin");
        std::unique_ptr<TStream> source = SourceOf(content, c.fromFile, file);
        sender.SendStall = c.stallMs;
        sender.OnSendWait = [&](TSocketHelper*, bool& Abort) { Abort = c.ownerAborts; };
        EXPECT_FALSE(sender.SendStream(source.get()));
        EXPECT_EQ(sender.SendError, c.reason);
        EXPECT_GT(sender.SentCount, 0);
        EXPECT_LT(sender.SentCount, static_cast<std::int64_t>(content.size()));
        // What it counts is exactly what the peer can read.
        sender.Socket->Close();
        const std::string got = connection.Remote().Receive(content.size(), 10000);
        EXPECT_EQ(static_cast<std::int64_t>(got.size()), sender.SentCount);
        EXPECT_TRUE(got == content.substr(0, got.size()));
    }
}

TEST_F(HelperFixture, PeerAddressAndName)
{
    EXPECT_EQ(helper.GetAddress(), "127.0.0.1");
    EXPECT_FALSE(helper.GetHost().empty());
}

} // namespace
} // namespace lantern
