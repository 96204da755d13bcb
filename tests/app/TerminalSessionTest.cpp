// The terminal mode's session in this process, with pipes for its input and output: what it
// prints for each kind of connection message, its commands, and serving on after the input
// ends. Real clients connect on loopback; the messages a connection thread will post for bytes
// not yet ended and for transfer progress are posted here as the thread posts them.
#include "ServerFixture.h"

#include "app/ConnectionMessages.h"
#include "app/ConnectionPayloads.h"
#include "app/LanternThread.h"
#include "app/TerminalSession.h"
#include "app/TransferProgress.h"
#include "net/InterThreadMessenger.h"
#include "platform/SysUtils.h"
#include "platform/Thread.h"
#include "platform/Translate.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

using namespace lantern;
using namespace lantern::test;

namespace {

class TerminalSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // BatchLines is a static of TLanternThread, so it is set before the session exists and
        // reset in TearDown; otherwise the other tests in the process would run with the setting
        // left on.
        TLanternThread::BatchLines = true; // as the program runs: lines read at one go in one message
        ASSERT_EQ(::pipe2(input_, O_CLOEXEC), 0);
        // Only the output pipe is non-blocking: ServeUntil drains its read end until read returns
        // no more bytes, and on a blocking pipe that last read would wait forever once the pipe is
        // empty.
        ASSERT_EQ(::pipe2(output_, O_CLOEXEC | O_NONBLOCK), 0);
        ASSERT_TRUE(home_.isValid());
        // The previous HOME is kept so TearDown can restore it; when none was set, savedHome_
        // stays empty and TearDown unsets HOME instead.
        if (const char* home = ::getenv("HOME"))
            savedHome_ = home;
        ::setenv("HOME", home_.path().toUtf8().constData(), 1);
        // HOME already points at home_ when the session is made, so "~/" in commands such as :send
        // and :receive resolves inside the temporary folder.
        session_ = std::make_unique<TTerminalSession>(input_[0], output_[1]);
        port_ = FreeLoopbackPort();
        session_->Open(port_, "127.0.0.1");
        // The announcement of the port is consumed here, so every wait in a test searches only the
        // output that follows it.
        ASSERT_TRUE(ServeUntil("port " + std::to_string(port_)));
    }
    void TearDown() override
    {
        // A test may already have closed and reset the session itself, so Close runs only when one
        // is left.
        if (session_) {
            session_->Close();
            session_.reset();
        }
        // Ends that a test closed itself are set to -1 and skipped here.
        for (int fd : {input_[0], input_[1], output_[0], output_[1]})
            if (fd >= 0)
                ::close(fd);
        TLanternThread::BatchLines = false;
        if (savedHome_.empty())
            ::unsetenv("HOME");
        else
            ::setenv("HOME", savedHome_.c_str(), 1);
    }

    // Serves the session until its output holds Text after what earlier waits consumed.
    bool ServeUntil(const std::string& Text, int TimeoutMs = WaitLimit)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < TimeoutMs) {
            session_->Serve(20);
            char buffer[4096];
            for (ssize_t got; (got = ::read(output_[0], buffer, sizeof buffer)) > 0;)
                output_text_.append(buffer, static_cast<std::size_t>(got));
            // The search starts at consumed_, so a text that an earlier wait found is never
            // matched twice. For output "a\nb\na\n", ServeUntil("a") sets consumed_ to 1 and a
            // second ServeUntil("a") finds the match at 4 and sets it to 5.
            if (const std::size_t at = output_text_.find(Text, consumed_); at != std::string::npos) {
                consumed_ = at + Text.size();
                return true;
            }
        }
        // On a timeout consumed_ does not move, so the next wait searches from the same point.
        return false;
    }
    void Type(const std::string& Line)
    {
        // The session sees only the bytes on the pipe: a command counts as a line once its "\n"
        // arrives, and every call in these tests ends with one.
        ASSERT_EQ(::write(input_[1], Line.data(), Line.size()), static_cast<ssize_t>(Line.size()));
    }
    std::unique_ptr<LoopbackClient> Connect()
    {
        auto client = std::make_unique<LoopbackClient>(port_);
        // A failed connection is recorded as a non-fatal failure, and the client is still returned
        // so the test goes on and reports what follows.
        EXPECT_TRUE(client->Connected());
        return client;
    }
    // Posts to the session as connection 1's thread (window index 0) does.
    void PostAsThread(unsigned Kind, bool Flag, std::string Bytes)
    {
        // There is no thread object, and the target is the session's own handle, so the message
        // goes through the same queue a connection thread's message would; Kind and Flag travel as
        // the message's first two fields.
        TInterThreadMessenger messenger(WM_CONNECTION, TM_CONNECTION, static_cast<TThread*>(nullptr),
                                        session_->Handle(), false);
        // A NUL is added and counted in the size sent; Bytes may already hold NULs of its own, as
        // in the pending test, and the length passed covers them all.
        Bytes += '\0';
        ASSERT_TRUE(messenger.Send(static_cast<int>(Kind), Flag, Bytes.data(), static_cast<int>(Bytes.size())));
    }
    // Used with a mark taken from consumed_ to check that some text did not appear after that
    // point.
    std::string Since(std::size_t From) const { return output_text_.substr(From); }
    // Serves the session until Done holds (a client's or a file's state).
    bool ServeWhileWaiting(const std::function<bool()>& Done)
    {
        QElapsedTimer waited;
        waited.start();
        // Unlike ServeUntil, this loop never reads the output pipe; whatever the session writes
        // meanwhile waits there for the next ServeUntil.
        while (!Done() && waited.elapsed() < WaitLimit)
            session_->Serve(20);
        // Done is checked once more, so a condition met during the last round still counts.
        return Done();
    }

    // input_[0] is the session's end and input_[1] is the end Type writes; output_[1] is the
    // session's end and output_[0] is the end the test reads.
    int input_[2] = {-1, -1};
    int output_[2] = {-1, -1};
    QTemporaryDir home_;
    std::string savedHome_;
    std::unique_ptr<TTerminalSession> session_;
    int port_ = 0;
    std::string output_text_;
    // The offset in output_text_ just past the last text a wait found.
    std::size_t consumed_ = 0;
};

TEST_F(TerminalSessionTest, BytesNotYetEndedShowAsOneEscapedRowAtMostOnceASecondOnAPipe)
{
    auto client = Connect();
    ASSERT_TRUE(ServeUntil("[1] == BEG "));
    // The escape byte of the client's bytes is shown as \x1B, so the client's bytes cannot move
    // the operator's cursor or clear the screen.
    PostAsThread(KIND_PENDING, true, "USER a\x1b[2J");
    ASSERT_TRUE(ServeUntil("[1] C\u2026USER a\\x1B[2J\n")) << output_text_;
    const std::size_t mark = consumed_;
    // A trickle within the second: only the newest row is written, once the second is over.
    PostAsThread(KIND_PENDING, true, "USER ab");
    PostAsThread(KIND_PENDING, true, "USER abc");
    PostAsThread(KIND_PENDING, false, std::string("USER abcd\0", 10));
    ASSERT_TRUE(ServeUntil("[1] C\u2026USER abcd\\x00 (more not shown)\n")) << output_text_;
    EXPECT_EQ(Since(mark).find("USER ab\n"), std::string::npos) << Since(mark);
    EXPECT_EQ(Since(mark).find("USER abc\n"), std::string::npos) << Since(mark);

    // The line that ends them is shown as ever.
    client->Send("USER abcd\r\n");
    // The completed line is shown with C>, in place of the marker for bytes not yet ended.
    EXPECT_TRUE(ServeUntil("[1] C>USER abcd\n")) << output_text_;
}

TEST_F(TerminalSessionTest, ProgressAtMostOnceASecondThenTheEndLineAndReportsInUtf8)
{
    auto client = Connect();
    ASSERT_TRUE(ServeUntil("[1] == BEG "));
    const std::string name = Utf8ToSjis("/tmp/\u8ee2\u9001.bin"); // 転送: code page 932 inside the program
    // Done is 1572864 of a Total of 3145728, which is exactly half, so the first line reads 1.5
    // MiB of 3.0 MiB (50%).
    TTransferProgress progress{REQUEST_SEND_FILE, 1536 * 1024, 3 * 1024 * 1024, 12800, name};
    PostAsThread(KIND_PROGRESS, false, progress.Encode());
    ASSERT_TRUE(ServeUntil("[1] Send File: /tmp/\u8ee2\u9001.bin 1.5 MiB of 3.0 MiB (50%)")) << output_text_;
    const std::size_t mark = consumed_;
    // Both later posts fall within the same second: the 2 MiB one is never shown, and the final
    // post, with Flag true, writes the end line with the full byte count.
    progress.Done = 2 * 1024 * 1024;
    PostAsThread(KIND_PROGRESS, false, progress.Encode());
    progress.Done = progress.Total;
    PostAsThread(KIND_PROGRESS, true, progress.Encode());
    ASSERT_TRUE(ServeUntil("[1] == OK Send File: /tmp/\u8ee2\u9001.bin (3145728 byte)\n")) << output_text_;
    EXPECT_EQ(Since(mark).find("2.0 MiB of"), std::string::npos) << "a progress line after the end: " << Since(mark);

    // The report is one payload of fields joined by CR LF: the request kind, 0, -1, a message in
    // code page 932, and the file name. All of it must reach the terminal in UTF-8, with " (not
    // sent)" after the name.
    const std::string report = IntToStr(REQUEST_SEND_FILE) + "\r\n0\r\n-1\r\n" + Utf8ToSjis("\u30d5\u30a1\u30a4\u30eb\u304c\u3042\u308a\u307e\u305b\u3093") + "\r\n" + name;
    PostAsThread(KIND_REPORT, false, report);
    EXPECT_TRUE(ServeUntil("[1] == ERR Send File: /tmp/\u8ee2\u9001.bin (not sent): \u30d5\u30a1\u30a4\u30eb\u304c\u3042\u308a\u307e\u305b\u3093\n"))
        << output_text_;
}

TEST_F(TerminalSessionTest, HexInputGoesOutExactlyAndBadHexSendsNothing)
{
    auto client = Connect();
    ASSERT_TRUE(ServeUntil("[1] == BEG "));
    // Groups are counted from 1 after the connection number, so "4G" is group 1. The same counting
    // makes "4あ" group 2 in the translated test below.
    Type(":hex 1 4G 00\n");
    ASSERT_TRUE(ServeUntil("lantern: bad hex: \"4G\" (group 1) holds 'G'")) << output_text_;
    // A "0x" group holds more than one byte: "0x0D0A" gives CR LF, so the client receives the five
    // bytes H, I, NUL, CR and LF.
    Type(":hex 1 48 49 00 0x0D0A\n");
    ASSERT_TRUE(ServeWhileWaiting([&] { return client->Received().size() >= 5; }));
    // The exact comparison also shows that the rejected command sent nothing earlier.
    EXPECT_EQ(client->Received(), std::string("HI\0\r\n", 5)); // the bad hex sent nothing
    EXPECT_TRUE(ServeUntil("[1] S>HI\\x00\\r\\n\n")) << output_text_;
}

// Connections relay to a server of the test's own while it lasts.
struct RelayedToLoopback {
    // The listener gets a port of its own, and the constructor points the relay target of every
    // new connection at that port.
    std::unique_ptr<LoopbackListener> Upstream = std::make_unique<LoopbackListener>();
    RelayedToLoopback()
    {
        TLanternThread::RelayTo(std::make_shared<const TRelayTarget>(TRelayTarget{"127.0.0.1", Upstream->Port()}));
    }
    // The relay target is a static of TLanternThread, so it is cleared here; otherwise connections
    // in later tests would still be relayed.
    ~RelayedToLoopback() { TLanternThread::RelayTo(nullptr); }
    // Copying is deleted, so only one object ever clears the target.
    RelayedToLoopback(const RelayedToLoopback&) = delete;
    RelayedToLoopback& operator=(const RelayedToLoopback&) = delete;
};

TEST_F(TerminalSessionTest, RelayingTheServersLinesShowAndALineTypedForItGoesThereAlone)
{
    const RelayedToLoopback relay;
    LoopbackListener& upstream = *relay.Upstream;
    auto client = Connect();
    std::unique_ptr<LoopbackClient> server;
    // Once TryAccept has returned a client, server holds it, and the condition stays true on every
    // later check.
    ASSERT_TRUE(ServeWhileWaiting([&] { return server || (server = upstream.TryAccept()); }));
    ASSERT_TRUE(ServeUntil("[1] == RELAY 127.0.0.1:" + std::to_string(upstream.Port())));
    server->Send("+OK ready\r\n");
    ASSERT_TRUE(ServeUntil("[1] U>+OK ready\n")) << output_text_;
    // A line typed with :upstream is shown as O> and goes to the server alone.
    Type(":upstream 1 NOOP\n");
    ASSERT_TRUE(ServeUntil("[1] O>NOOP\n")) << output_text_;
    ASSERT_TRUE(ServeWhileWaiting([&] { return server->Received().size() >= 6; }));
    EXPECT_EQ(server->Received(), "NOOP\r\n");
    EXPECT_EQ(client->Received(), "+OK ready\r\n") << "the line typed for the server never reaches the client";
}

TEST_F(TerminalSessionTest, AHeldServerLineIsEditedOrDroppedByItsNumber)
{
    const RelayedToLoopback relay;
    LoopbackListener& upstream = *relay.Upstream;
    auto client = Connect();
    std::unique_ptr<LoopbackClient> server;
    ASSERT_TRUE(ServeWhileWaiting([&] { return server || (server = upstream.TryAccept()); }));
    ASSERT_TRUE(ServeUntil("[1] == RELAY "));
    Type(":hold 1 upstairs\n");
    // Only "client" and "server" name a side, so "upstairs" gets the usage line and holds nothing.
    ASSERT_TRUE(ServeUntil("lantern: usage: :hold n client|server [off]\n")) << output_text_;
    Type(":hold 1 server\n");
    ASSERT_TRUE(ServeUntil("[1] == HOLD the server's lines wait for the operator\n")) << output_text_;
    server->Send("-ERR one\r\n+OK two\r\n");
    // The server's two lines are held as U1 and U2, in the order they arrive; seeing U2 shows that
    // both are held.
    ASSERT_TRUE(ServeUntil("[1] HELD U2>+OK two\n")) << output_text_;
    Type(":edit 1 U1 +OK fixed\n");
    Type(":drop 1 U2\n");
    Type(":release 1 U9\n");
    // U2 was "+OK two\r\n", which is 9 bytes with its CR LF. U9 was never held, so releasing it
    // gets the line checked next.
    ASSERT_TRUE(ServeUntil("[1] == DROP U> 2 (9 byte)\n")) << output_text_;
    ASSERT_TRUE(ServeUntil("no line 9 of the server's lines is held")) << output_text_;
    // Turning the hold off lets the edited U1 through, followed by the new line. The client then
    // receives 11 + 11 = 22 bytes, and the dropped U2 is not among them.
    Type(":hold 1 server off\n");
    server->Send("+OK three\r\n");
    ASSERT_TRUE(ServeWhileWaiting([&] { return client->Received().size() >= 22; }));
    EXPECT_EQ(client->Received(), "+OK fixed\r\n+OK three\r\n");
    EXPECT_EQ(server->Received(), "") << "the server never sees the edit";
}

TEST_F(TerminalSessionTest, ModeShowsClientsBytesInHexOrEscapedFromThenOn)
{
    auto client = Connect();
    ASSERT_TRUE(ServeUntil("[1] == BEG "));
    Type(":mode octal\n");
    // octal is not one of the five modes, so the mode stays as it was.
    ASSERT_TRUE(ServeUntil("lantern: usage: :mode text|utf8|latin1|escaped|hex\n")) << output_text_;
    Type(":mode hex\n");
    ASSERT_TRUE(ServeUntil("lantern: showing clients' bytes as hex\n"));
    client->Send("0123456789abcdefXY\r\n");
    // The 20 bytes sent fill one row of 16, at offset 0000, and then a second row at 0010 that
    // starts with X and Y. The second row is indented under the connection number in place of C>.
    ASSERT_TRUE(ServeUntil("[1] C>0000  30 31 32 33")) << output_text_;
    ASSERT_TRUE(ServeUntil("\n[1]   0010  58 59")) << output_text_;
    Type(":mode escaped\n");
    ASSERT_TRUE(ServeUntil("as escaped\n"));
    client->Send(std::string("a\\b\t\x82\xa0\r\n", 8)); // あ in code page 932
    // The backslash is doubled and the tab shows as \t, while the CR LF that ends the line is not
    // shown.
    EXPECT_TRUE(ServeUntil("[1] C>a\\\\b\\t\u3042\n")) << output_text_;
}

TEST_F(TerminalSessionTest, FilesNamedFromTheHomeFolderAreSentAndReceived)
{
    auto client = Connect();
    ASSERT_TRUE(ServeUntil("[1] == BEG "));
    // The file holds five bytes, including a NUL and 0xFF, so the check below compares the bytes
    // exactly.
    std::ofstream(home_.filePath("reply.bin").toStdString(), std::ios::binary) << std::string("raw\0\xFF", 5);
    Type(":send 1 ~/reply.bin\n");
    ASSERT_TRUE(ServeWhileWaiting([&] { return client->Received().size() >= 5; }));
    EXPECT_EQ(client->Received(), std::string("raw\0\xFF", 5));
    EXPECT_TRUE(ServeUntil("[1] S>Send File: " + home_.filePath("reply.bin").toStdString() + "\n")) << output_text_;

    // The count is not a number, the count is zero, and the file is missing: each of these forms
    // gets the usage line.
    for (const char* bad : {":receive 1 x ~/in.bin\n", ":receive 1 0 ~/in.bin\n", ":receive 1 5\n"}) {
        Type(bad);
        EXPECT_TRUE(ServeUntil("lantern: usage: :receive n COUNT FILE")) << bad << output_text_;
    }
    Type(":receive 1 6 ~/in.bin\n");
    ASSERT_TRUE(ServeUntil("[1] receiving 6 byte into " + home_.filePath("in.bin").toStdString() + "\n"));
    // No line end: bytes that arrive before the request is carried out wait in the read buffer.
    const std::string bytes("12\0!\xFF\x01", 6);
    client->Send(bytes);
    const std::string path = home_.filePath("in.bin").toStdString();
    const auto contents = [&] {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    ServeWhileWaiting([&] { return contents().size() >= 6; });
    EXPECT_EQ(contents(), bytes);
}

TEST_F(TerminalSessionTest, AnUnknownCommandGetsOneLine)
{
    // With BatchLines on, all three lines are read in one message, and each is still answered on
    // its own.
    Type(":frobnicate 1\nhello\n:list\n");
    ASSERT_TRUE(ServeUntil("lantern: no connections\n")) << output_text_;
    // The part before the first "\n" is the port announcement from SetUp. After it, each line that
    // is not a command gets exactly one line of output.
    EXPECT_EQ(output_text_.substr(output_text_.find('\n') + 1),
              "lantern: \":frobnicate\" is not a command; :help lists the commands\n"
              "lantern: \"hello\" is not a command; :help lists the commands\n"
              "lantern: no connections\n");
}

TEST_F(TerminalSessionTest, WhenAPipedInputEndsTheSessionServesOnUntilAskedToStop)
{
    Type("\n");
    ::close(input_[1]);
    // Set to -1 so that TearDown does not close it a second time.
    input_[1] = -1;
    ASSERT_TRUE(ServeUntil("lantern: the input has ended; serving until SIGINT or SIGTERM\n")) << output_text_;
    auto client = Connect();
    ASSERT_TRUE(ServeUntil("[1] == BEG ")) << output_text_;
    client->Send("still here\r\n");
    ASSERT_TRUE(ServeUntil("[1] C>still here\n")) << output_text_;
    session_->RequestStop();
    // After RequestStop, Serve reports that the session should not go on.
    EXPECT_FALSE(session_->Serve(0));
    session_->Close();
    EXPECT_TRUE(ServeUntil("lantern: stopped\n"));
    EXPECT_TRUE(client->WaitPeerClosed());
    // Reset here, so TearDown does not call Close a second time.
    session_.reset();
}

std::size_t ResidentBytes()
{
    // The second number in /proc/self/statm is the count of resident pages, and multiplying it by
    // the page size gives bytes. If the file cannot be read, both numbers stay 0.
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// A run without windows serves thousands of connections for days: what each connection's
// thread freed must leave the process, not stay in its heaps.
TEST_F(TerminalSessionTest, WhatEndedConnectionsFreedLeavesTheProcess)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers keep freed memory by design";
#endif
    // Each of the 300 connections holds a descriptor at both ends, and both ends are in this
    // process.
    RaiseOpenFileLimit();
    constexpr std::size_t MiB = 1u << 20;
    constexpr int Count = 300;
    const std::size_t before = ResidentBytes();
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    for (int i = 0; i < Count; ++i) {
        clients.push_back(Connect());
        clients.back()->Send("a line from a client\r\n");
    }
    for (int i = 0; i < Count; ++i)
        ASSERT_TRUE(ServeUntil("C>a line from a client\n")) << i;
    // Taken only for the failure message.
    const std::size_t busy = ResidentBytes();
    // Destroying the clients closes their connections, and the session then logs an END line for
    // each.
    clients.clear();
    for (int i = 0; i < Count; ++i)
        ASSERT_TRUE(ServeUntil("== END ")) << i;
    // The process counts as having given the memory back once its resident size is within 8 MiB of
    // what it was before the connections.
    const auto Returned = [&] { return ResidentBytes() < before + 8 * MiB; };
    EXPECT_TRUE(ServeWhileWaiting(Returned)) << "resident " << before / MiB << " MiB before, " << busy / MiB
                                             << " MiB with " << Count << " connections, " << ResidentBytes() / MiB
                                             << " MiB after they ended";
}

// Japanese answers for the texts the test below shows, as the program's catalogue gives them.
std::string Japanese(const char* Context, const char* SourceText)
{
    static const struct {
        const char* context;
        const char* source;
        const char* japanese;
    } catalogue[] = {
        {"lantern::TTerminalSession", "no connections", "接続はありません"},
        {"lantern::TTerminalSession", "bad hex: %1 (usage: :hex n 48 49 0D 0A)", "16 進の誤り: %1 (使い方: :hex n 48 49 0D 0A)"},
        {"lantern::HexInput", "\"%1\" (group %2) holds '%3', which is not a hex digit",
         "\"%1\" (%2 番目のグループ) の '%3' は 16 進の数字ではありません"},
        {"lantern::TTransferProgress", "Send File: %1 %2", "ファイル送信: %1 %2"},
        {"lantern::TTransferProgress", "%1 of %2 (%3%)", "%1 / %2 (%3%)"},
        {"lantern::TTransferProgress", "%1, %2/s", "%1、%2/s"},
    };
    // A text needs both its context and its source to match an entry; any other text gets an empty
    // string back.
    for (const auto& entry : catalogue)
        if (std::strcmp(Context, entry.context) == 0 && std::strcmp(SourceText, entry.source) == 0)
            return entry.japanese;
    return std::string();
}

// Messages reach the terminal in UTF-8 whether the catalogue's text is filled with code page
// 932 names or typed UTF-8; the log lines stay as they are in every language.
TEST_F(TerminalSessionTest, MessagesComeFromTheCatalogueLogLinesDoNot)
{
    // The translator is removed in the destructor, so it is gone even when an assertion ends the
    // test early.
    struct Installed {
        Installed() { SetTranslator(&Japanese); }
        ~Installed() { SetTranslator(nullptr); }
    } installed;
    Type(":list\n");
    ASSERT_TRUE(ServeUntil("lantern: 接続はありません\n")) << output_text_;
    auto client = Connect();
    ASSERT_TRUE(ServeUntil("[1] == BEG ")) << output_text_;
    // The hex error is built from two catalogue entries: the message about the group sits inside
    // the message about bad hex.
    Type(":hex 1 48 4あ\n");
    ASSERT_TRUE(ServeUntil("lantern: 16 進の誤り: \"4あ\" (2 番目のグループ) の 'あ' は 16 進の数字ではありません (使い方:"))
        << output_text_;

    TTransferProgress progress{REQUEST_SEND_FILE, 1536 * 1024, 3 * 1024 * 1024, 12800, Utf8ToSjis("/tmp/転送.bin")};
    PostAsThread(KIND_PROGRESS, false, progress.Encode());
    // The rate is added with the third catalogue entry, and the name given in code page 932 is
    // shown in UTF-8.
    ASSERT_TRUE(ServeUntil("[1] ファイル送信: /tmp/転送.bin 1.5 MiB / 3.0 MiB (50%)、120.0 KiB/s\n")) << output_text_;
    progress.Done = progress.Total;
    PostAsThread(KIND_PROGRESS, true, progress.Encode());
    // The end line is a log line, so it stays in English while the translator is installed.
    EXPECT_TRUE(ServeUntil("[1] == OK Send File: /tmp/転送.bin (3145728 byte)\n")) << output_text_;
}

// A relaying thread posts the server's lines of one read together; each is a row of its own.
TEST_F(TerminalSessionTest, TheRelayedServersLinesOfOneReadShowAsARowEach)
{
    auto client = Connect();
    ASSERT_TRUE(ServeUntil("[1] == BEG "));
    TLineBatch lines;
    lines.Append("+OK 2 messages", 2);
    lines.Append("", 2);
    lines.Append("bell\x07", 1);
    PostAsThread(KIND_UPSTREAM, true, lines.Take());
    // Each line appended to the batch becomes a U> row of its own, including the empty line, and
    // the BEL byte is escaped.
    EXPECT_TRUE(ServeUntil("[1] U>+OK 2 messages\n[1] U>\n[1] U>bell\\x07\n")) << output_text_;
}

} // namespace
