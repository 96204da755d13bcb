// The listener speaking TLS from the first byte, with real clients on loopback: a TLS client is
// served as any other, its window first says what the handshake agreed; a client that speaks
// no TLS to it gets a window that says why, and its connection ends.
#include "ServerFixture.h"

#include "app/LanternThread.h"
#include "app/ReplyRules.h"
#include "net/TlsContext.h"
#include "support/TlsClient.h"

#include <gmock/gmock.h>

#include <QKeyEvent>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

using namespace lantern;
using namespace lantern::test;

namespace {

class TlsListenerTest : public ServerFixture {
protected:
    static void SetUpTestSuite()
    {
        folder_ = std::filesystem::temp_directory_path() / ("lantern-tls-app-" + std::to_string(::getpid()));
        std::string error;
        context_ = TTlsContext::SelfSigned(folder_.string(), error);
        ASSERT_TRUE(context_) << error;
        TLanternThread::UseTls(context_);
        ServerFixture::SetUpTestSuite();
    }
    static void TearDownTestSuite()
    {
        ServerFixture::TearDownTestSuite();
        TLanternThread::UseTls(nullptr);
        context_.reset();
        std::filesystem::remove_all(folder_);
    }
    static bool LogHas(TClientForm* Form, const std::string& Start)
    {
        for (const std::string& line : Form->LogLines())
            if (line.rfind(Start, 0) == 0)
                return true;
        return false;
    }

    static inline std::filesystem::path folder_;
    static inline std::shared_ptr<TTlsContext> context_;
};

TEST_F(TlsListenerTest, ATlsClientIsServedAsAnyOtherAndItsWindowFirstSaysWhatTheHandshakeAgreed)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_TRUE(ConnectToLoopback(fd, Port()));
    TlsClient client(fd, WaitLimit);
    // The handshake follows the window's answer: the window thread must go on meanwhile.
    std::atomic<int> shaken{0};
    std::thread handshake([&] {
        shaken = client.Handshake({.ServerName = "example.test", .TrustedCert = context_->CertFile(), .VerifyHost = "127.0.0.1"}) ? 1 : -1;
    });
    TClientForm* form = WaitForWindow(0);
    WaitUntil([&] { return shaken != 0; }, WaitLimit);
    handshake.join();
    ASSERT_EQ(shaken, 1) << client.Error();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(client.Send("hello\r\n"));
    ASSERT_TRUE(WaitUntil([&] { return form->LogLines().back() == "C>hello"; }, WaitLimit));
    const std::vector<std::string> log = form->LogLines();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], BeginLine(form));
    EXPECT_THAT(log[1], ::testing::MatchesRegex("== TLS TLSv1\\.3 TLS_[A-Z0-9_]+ sni=example\\.test"));

    Idle();
    form->EditResponse->setPlainText(QStringLiteral("+OK"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(form->EditResponse, &enter);
    EXPECT_EQ(client.Receive(5), "+OK\r\n");
    client.Close();
    EXPECT_TRUE(WaitDetached(form));
}

TEST_F(TlsListenerTest, AClientThatSpeaksNoTlsGetsAWindowThatSaysWhyAndItsConnectionEnds)
{
    LoopbackClient plain(Port());
    plain.Send("USER alice\r\n");
    // The window may come and go within one turn: its log is what stays.
    TClientForm* form = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        form = Server().ClientForms.empty() ? nullptr : Server().GetClientForm(0);
        return form != nullptr && LogHas(form, "== END");
    }, WaitLimit));
    EXPECT_TRUE(WaitDetached(form));
    EXPECT_TRUE(plain.WaitPeerClosed());
    EXPECT_TRUE(LogHas(form, "== ERR TLS handshake: wrong version number")) << ::testing::PrintToString(form->LogLines());
    EXPECT_FALSE(LogHas(form, "C>")) << "nothing the client sent is shown as a line";
}

// A plain port, where a TLS client is a client like any other: its hello shows as bytes, with
// a note that says what they look like.
class PlainPortTest : public ServerFixture {};

TEST_F(PlainPortTest, AClientThatBeginsWithATlsHelloIsShownAsBytesWithANote)
{
    LoopbackClient client(Port());
    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);
    client.Send("\x16\x03\x01\x02\x05\x01\x02\x03\x01\x03"); // the text view stops at a zero byte
    ASSERT_TRUE(WaitUntil([&] {
        const std::vector<std::string> log = form->LogLines();
        return std::find(log.begin(), log.end(), TLanternThread::TlsLookalikeNote) != log.end();
    }, WaitLimit));
    client.Send("USER alice\r\n");
    ASSERT_TRUE(WaitUntil([&] { return form->LogLines().back().find("USER alice") != std::string::npos; }, WaitLimit))
        << ::testing::PrintToString(form->LogLines());
    client.Close();
    EXPECT_TRUE(WaitDetached(form));
}

// STARTTLS on a rule's word, as a POP3 server does after STLS: the go-ahead, then the
// handshake on the same connection, and what the client pipelined after its command is
// dropped and named, never read as protected.
class StartTlsTest : public ServerFixture {
protected:
    static void SetUpTestSuite()
    {
        folder_ = std::filesystem::temp_directory_path() / ("lantern-starttls-" + std::to_string(::getpid()));
        std::string error;
        context_ = TTlsContext::SelfSigned(folder_.string(), error);
        ASSERT_TRUE(context_) << error;
        TLanternThread::OfferStartTls([](std::string&) { return std::shared_ptr<const TTlsContext>(context_); });
        TReplyRules::SetCurrent(TReplyRules::Parse("match ^STLS$\nreply +OK Begin TLS\nthen starttls\n", "test"));
        ServerFixture::SetUpTestSuite();
    }
    static void TearDownTestSuite()
    {
        ServerFixture::TearDownTestSuite();
        TReplyRules::SetCurrent(TReplyRules());
        TLanternThread::OfferStartTls(nullptr);
        context_.reset();
        std::filesystem::remove_all(folder_);
    }

    static inline std::filesystem::path folder_;
    static inline std::shared_ptr<TTlsContext> context_;
};

TEST_F(StartTlsTest, ARuleStartsTlsAfterItsReplyAndWhatTheClientPipelinedIsDroppedAndNamed)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_TRUE(ConnectToLoopback(fd, Port()));
    TlsClient client(fd, WaitLimit);
    std::atomic<int> done{0};
    std::string goAhead;
    std::thread conversation([&] {
        const std::string command = "STLS\r\nINJECTED\r\n"; // one packet: the injection
        ::send(fd, command.data(), command.size(), MSG_NOSIGNAL);
        char c = 0;
        while (goAhead.size() < 64 && ::recv(fd, &c, 1, 0) == 1 && (goAhead += c).back() != '\n') {
        }
        done = client.Handshake({.TrustedCert = context_->CertFile(), .VerifyHost = "localhost"}) && client.Send("hello\r\n") ? 1 : -1;
    });
    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);
    WaitUntil([&] { return done != 0; }, WaitLimit);
    conversation.join();
    EXPECT_EQ(goAhead, "+OK Begin TLS\r\n");
    ASSERT_EQ(done, 1) << client.Error();
    ASSERT_TRUE(WaitUntil([&] { return form->LogLines().back() == "C>hello"; }, WaitLimit)) << ::testing::PrintToString(form->LogLines());
    const std::vector<std::string> log = form->LogLines();
    ASSERT_EQ(log.size(), 6u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[1], "C>STLS");
    EXPECT_EQ(log[2], "S>+OK Begin TLS");
    EXPECT_EQ(log[3], "== ERR STARTTLS: 10 byte the client sent before the handshake dropped");
    EXPECT_THAT(log[4], ::testing::StartsWith("== TLS TLSv1.3 "));
    client.Close();
    EXPECT_TRUE(WaitDetached(form));
}

TEST_F(StartTlsTest, TheOperatorStartsTlsFromTheWindowWithTheGoAheadInTheReplyBox)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_TRUE(ConnectToLoopback(fd, Port()));
    TlsClient client(fd, WaitLimit);
    const std::string command = "STARTTLS\r\n"; // no rule answers it: the operator does
    ::send(fd, command.data(), command.size(), MSG_NOSIGNAL);
    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return form->LogLines().back() == "C>STARTTLS"; }, WaitLimit));
    Idle();
    form->EditResponse->setPlainText(QStringLiteral("220 Go ahead"));
    form->StartTls1->trigger();
    EXPECT_TRUE(form->EditResponse->toPlainText().isEmpty());

    std::atomic<int> done{0};
    std::string goAhead;
    std::thread conversation([&] {
        char c = 0;
        while (goAhead.size() < 64 && ::recv(fd, &c, 1, 0) == 1 && (goAhead += c).back() != '\n') {
        }
        done = client.Handshake() && client.Send("hello\r\n") ? 1 : -1;
    });
    WaitUntil([&] { return done != 0; }, WaitLimit);
    conversation.join();
    EXPECT_EQ(goAhead, "220 Go ahead\r\n");
    ASSERT_EQ(done, 1) << client.Error();
    ASSERT_TRUE(WaitUntil([&] { return form->LogLines().back() == "C>hello"; }, WaitLimit)) << ::testing::PrintToString(form->LogLines());
    const std::vector<std::string> log = form->LogLines();
    ASSERT_EQ(log.size(), 5u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[2], "S>220 Go ahead");
    EXPECT_THAT(log[3], ::testing::StartsWith("== TLS TLSv1.3 "));
    client.Close();
    EXPECT_TRUE(WaitDetached(form));
}

} // namespace
