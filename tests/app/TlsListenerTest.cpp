// The listener speaking TLS from the first byte, with real clients on loopback: a TLS client is
// served as any other, its window first says what the handshake agreed; a client that speaks
// no TLS to it gets a window that says why, and its connection ends.
#include "ServerFixture.h"

#include "app/LanternThread.h"
#include "app/ReplyRules.h"
#include "app/WorkbenchSettings.h"
#include "app/TlsChoice.h"
#include "net/TlsContext.h"
#include "support/TlsClient.h"

#include <gmock/gmock.h>

#include <QKeyEvent>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

using namespace lantern;
using namespace lantern::test;

namespace {

// A self-signed certificate in a folder of the suite's own, handed to the connection threads
// once the listener runs (Run hands them the main window's own choice).
class TlsFixture : public ServerFixture {
protected:
    static void SetUpTlsSuite(const char* Name, const std::function<void()>& Install)
    {
        folder_ = std::filesystem::temp_directory_path() / (Name + std::to_string(::getpid()));
        std::string error;
        context_ = TTlsContext::SelfSigned(folder_.string(), error);
        ASSERT_TRUE(context_) << error;
        ServerFixture::SetUpTestSuite();
        Install();
    }
    static void TearDownTestSuite()
    {
        ServerFixture::TearDownTestSuite();
        TLanternThread::UseTls(nullptr);
        TLanternThread::OfferStartTls(nullptr);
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

class TlsListenerTest : public TlsFixture {
protected:
    static void SetUpTestSuite()
    {
        SetUpTlsSuite("lantern-tls-app-", [] { TLanternThread::UseTls(context_); });
    }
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
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0], BeginLine(form));
    EXPECT_THAT(log[1], ::testing::MatchesRegex("== TLS TLSv1\\.3 TLS_[A-Z0-9_]+ sni=example\\.test"));
    EXPECT_EQ(log[2], "== TLS certificate SHA-256 " + context_->Fingerprint()) << "for a client that pins it";
    // The overview says the same of the connection.
    const TConnectionTable& table = Server().Workbench.Connections();
    ASSERT_GE(table.Count(), 1u);
    EXPECT_THAT(table.Row(table.Count() - 1).Tls, ::testing::StartsWith("TLSv1.3 TLS_"));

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
    const TConnectionTable& table = Server().Workbench.Connections();
    ASSERT_GE(table.Count(), 1u);
    EXPECT_TRUE(table.Row(table.Count() - 1).TlsFailed);
    EXPECT_EQ(table.Row(table.Count() - 1).Tls, "wrong version number");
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
class StartTlsTest : public TlsFixture {
protected:
    static void SetUpTestSuite()
    {
        TReplyRules::SetCurrent(TReplyRules::Parse("match ^STLS$\nreply +OK Begin TLS\nthen starttls\n", "test"));
        SetUpTlsSuite("lantern-starttls-", [] {
            TLanternThread::OfferStartTls([](std::string&) { return std::shared_ptr<const TTlsContext>(context_); });
        });
    }
    static void TearDownTestSuite()
    {
        TlsFixture::TearDownTestSuite();
        TReplyRules::SetCurrent(TReplyRules());
    }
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
    ASSERT_EQ(log.size(), 7u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[1], "C>STLS");
    EXPECT_EQ(log[2], "S>+OK Begin TLS");
    EXPECT_EQ(log[3], "== ERR STARTTLS: 10 byte the client sent before the handshake dropped");
    EXPECT_THAT(log[4], ::testing::StartsWith("== TLS TLSv1.3 "));
    EXPECT_EQ(log[5], "== TLS certificate SHA-256 " + context_->Fingerprint());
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
    ASSERT_EQ(log.size(), 6u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[2], "S>220 Go ahead");
    EXPECT_THAT(log[3], ::testing::StartsWith("== TLS TLSv1.3 "));
    client.Close();
    EXPECT_TRUE(WaitDetached(form));
}

// TLS chosen in the main window: Run makes the certificate and shows its fingerprint; one
// that cannot serve keeps the listener off, with a box that says why.
class TlsChoiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousHook_ = Application->SetMessageBoxHook([this](const std::string& text, const std::string&, int) {
            boxes.push_back(text);
            return IDOK;
        });
        form.show();
    }
    void TearDown() override
    {
        form.Workbench.SetTlsChoice({});
        Run(); // hands the threads no TLS again
        form.ServerSocket1.Close();
        Application->SetMessageBoxHook(previousHook_);
    }
    void Run()
    {
        form.ServerSocket1.Close();
        form.EditPort->setText(QString::number(FreeLoopbackPort()));
        form.ButtonRunClick();
    }

    TLanternForm form;
    std::vector<std::string> boxes;

private:
    TMessageBoxHook previousHook_;
};

TEST_F(TlsChoiceTest, RunMakesTheCertificateShowsItsFingerprintAndOneThatCannotServeKeepsTheListenerOff)
{
    form.Workbench.SetTlsChoice({.Implicit = true, .CertFile = "/nonexistent/cert.pem", .KeyFile = "/nonexistent/key.pem", .CaFile = {}});
    Run();
    EXPECT_FALSE(form.ServerSocket1.Active());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_THAT(boxes[0], ::testing::StartsWith("TLS: "));
    EXPECT_THAT(boxes[0], ::testing::HasSubstr("/nonexistent/cert.pem"));
    EXPECT_EQ(form.size(), QSize(252, 45));

    // The box in the menu, kept for the next start; the self-signed certificate by default.
    form.Workbench.SetTlsChoice({});
    form.Workbench.Tls1->trigger();
    EXPECT_TRUE(TWorkbenchSettings::Load().TlsImplicit);
    Run();
    ASSERT_TRUE(form.ServerSocket1.Active());
    std::string error;
    const auto made = TTlsContext::FromFiles(ConfigFolder() + "/lantern-cert.pem", ConfigFolder() + "/lantern-key.pem", error);
    ASSERT_TRUE(made) << error;
    EXPECT_TRUE(form.EditTlsFingerprint->isVisible());
    EXPECT_EQ(form.EditTlsFingerprint->text().toStdString(), "SHA-256 " + made->Fingerprint());
    EXPECT_EQ(form.size(), QSize(252, 63));

    form.Workbench.Tls1->trigger();
    EXPECT_FALSE(TWorkbenchSettings::Load().TlsImplicit);
    Run();
    ASSERT_TRUE(form.ServerSocket1.Active());
    EXPECT_FALSE(form.EditTlsFingerprint->isVisible());
    EXPECT_EQ(form.size(), QSize(252, 45)) << "a plain listener's window is as it always was";
    EXPECT_EQ(boxes.size(), 1u);
}

} // namespace
