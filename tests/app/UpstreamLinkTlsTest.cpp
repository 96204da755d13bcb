// Relaying to a TLS server, against Lantern's own server session on loopback: bytes both ways
// byte-exact, the client's end and the server's, the server's certificate checked by name,
// address and CA (or not at all, with a warning), and what a relayed connection's window says.
#include "ServerFixture.h"

#include "app/LanternThread.h"
#include "app/UpstreamLink.h"
#include "net/Loopback.h"
#include "net/TlsClientContext.h"
#include "support/TlsServer.h"

#include <gmock/gmock.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <random>

using namespace lantern;
using namespace lantern::test;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// What the link hands its sink, passed on (Consumed) as the test reads it.
class Collected {
public:
    // Returns a callback bound to this object, so the Collected must outlive every link given it.
    // An end stores Bytes as the reason, and an empty reason means a clean end. Any other call
    // appends Bytes. Every call takes the lock and wakes WaitFor.
    TUpstreamLink::TSink Sink()
    {
        return [this](bool Ended, std::string_view Bytes) {
            const std::lock_guard hold(lock_);
            if (Ended) {
                ended_ = true;
                why_ = std::string(Bytes);
            } else {
                bytes_ += Bytes;
            }
            // Wakes a WaitFor blocked on changed_ so it can report the new bytes as consumed and
            // check its condition again.
            changed_.notify_all();
        };
    }
    // Waits until Count bytes or the end have come; what came is consumed meanwhile.
    bool WaitFor(std::size_t Count, TUpstreamLink& Link, bool End = false)
    {
        // Each pass first tells Link how many new bytes arrived, so the link's window keeps
        // opening while the test waits. Without End it stops at Count bytes or at the end; with
        // End it stops only at the end. Either way the result is whether Count bytes came: with
        // Count 100 and an end after 60 bytes, it returns false. A timeout returns false without
        // checking again.
        std::unique_lock hold(lock_);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitLimit);
        for (;;) {
            if (bytes_.size() > consumed_) {
                Link.Consumed(bytes_.size() - consumed_);
                consumed_ = bytes_.size();
            }
            // The conditional binds looser than ||, so this reads End ? ended_ : (enough bytes ||
            // ended_).
            if (End ? ended_ : bytes_.size() >= Count || ended_)
                return bytes_.size() >= Count;
            if (changed_.wait_until(hold, deadline) == std::cv_status::timeout)
                return false;
        }
    }
    // Returns a copy taken under the lock, so the caller may compare it while the sink keeps
    // appending.
    std::string Bytes()
    {
        const std::lock_guard hold(lock_);
        return bytes_;
    }
    // Why is always overwritten, with an empty string while no end has come, so the return value
    // alone says whether the link ended.
    bool Ended(std::string& Why)
    {
        const std::lock_guard hold(lock_);
        Why = why_;
        return ended_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::string bytes_, why_;
    std::size_t consumed_ = 0;
    bool ended_ = false;
};

// Two CAs of the suite's own, servers from each, and the relay's three ways of checking them.
class TlsCertificates {
public:
    // The process id in the folder name keeps concurrent runs apart. The localhost_ certificate
    // holds both the name and the loopback address. elsewhere_ holds only other.test. unknown_
    // holds both but comes from the second CA, which no client context trusts. All three client
    // contexts share one error string. The ASSERT leaves Make early on failure.
    static void Make()
    {
        folder_ = std::filesystem::temp_directory_path() / ("lantern-relay-tls-" + std::to_string(::getpid()));
        ca_ = std::make_unique<TestCa>(folder_ / "ca", "Relay Test CA");
        stranger_ = std::make_unique<TestCa>(folder_ / "stranger", "Stranger CA");
        localhost_ = ca_->Issue("localhost", "DNS:localhost,IP:127.0.0.1");
        elsewhere_ = ca_->Issue("other.test", "DNS:other.test");
        unknown_ = stranger_->Issue("localhost", "DNS:localhost,IP:127.0.0.1");
        std::string error;
        trusting_ = TTlsClientContext::Make(TTlsClientContext::TVerify::CaFile, ca_->CertFile(), error);
        system_ = TTlsClientContext::Make(TTlsClientContext::TVerify::SystemStore, "", error);
        unchecked_ = TTlsClientContext::Make(TTlsClientContext::TVerify::None, "", error);
        ASSERT_TRUE(localhost_ && elsewhere_ && unknown_ && trusting_ && system_ && unchecked_) << error;
    }
    // The contexts are released before their folder is removed.
    static void Remove()
    {
        localhost_.reset();
        elsewhere_.reset();
        unknown_.reset();
        trusting_.reset();
        system_.reset();
        unchecked_.reset();
        ca_.reset();
        stranger_.reset();
        std::filesystem::remove_all(folder_);
    }
    // Builds a fresh target each call. The host defaults to the loopback address, so the
    // certificate check is by IP unless a name is given.
    static std::shared_ptr<const TRelayTarget> Target(int Port, std::shared_ptr<TTlsClientContext> Tls, std::string Host = "127.0.0.1")
    {
        auto target = std::make_shared<TRelayTarget>();
        target->Host = std::move(Host);
        target->Port = Port;
        target->Tls = std::move(Tls);
        return target;
    }

    static inline std::filesystem::path folder_;
    static inline std::unique_ptr<TestCa> ca_, stranger_;
    static inline std::shared_ptr<TTlsContext> localhost_, elsewhere_, unknown_;
    static inline std::shared_ptr<TTlsClientContext> trusting_, system_, unchecked_;
};

// The certificates are made once per suite and shared by every test below.
class UpstreamLinkTlsTest : public ::testing::Test, protected TlsCertificates {
protected:
    static void SetUpTestSuite() { Make(); }
    static void TearDownTestSuite() { Remove(); }
};

// The greeting has at least 100000 bytes of numbered lines, enough for several TLS records to
// arrive together.
TEST_F(UpstreamLinkTlsTest, MebibytesGoBothWaysByteExactAndTheClientsEndReachesTheServerAfterThem)
{
    // Several records at once, then nothing until the client speaks: what the session has read
    // ahead is handed on without waiting for the socket.
    std::string greeting;
    for (int line = 0; greeting.size() < 100000; ++line)
        greeting += "+OK " + std::to_string(line) + "\r\n";
    TlsEchoServer server(localhost_, {.Greeting = greeting});
    Collected collected;
    std::string error;
    std::unique_ptr<TUpstreamLink> link = TUpstreamLink::Open(*Target(server.Port(), trusting_), WaitLimit, collected.Sink(), error);
    ASSERT_NE(link, nullptr) << error;
    EXPECT_THAT(link->TlsAgreed(), ::testing::MatchesRegex("TLSv1\\.3 TLS_[A-Z0-9_]+"));
    ASSERT_TRUE(collected.WaitFor(greeting.size(), *link));

    // Every byte value, in more than the sockets, the link's queue and its window hold.
    std::string payload(4u << 20, '\0');
    std::mt19937 random(7);
    for (char& byte : payload)
        byte = static_cast<char>(random());
    for (std::size_t at = 0; at < payload.size(); at += 100000)
        link->Send(std::string_view(payload).substr(at, 100000));
    const bool echoed = collected.WaitFor(greeting.size() + payload.size(), *link);
    // The link is finished and destroyed, and the server joined, before the server's side is
    // checked, so Received and ClientClosed are final.
    link->Finish(WaitLimit);
    link.reset();
    server.Join();
    ASSERT_TRUE(echoed) << collected.Bytes().size() << " of " << greeting.size() + payload.size();
    EXPECT_TRUE(collected.Bytes() == greeting + payload);
    EXPECT_EQ(server.Received().size(), payload.size());
    EXPECT_TRUE(server.Received() == payload);
    EXPECT_TRUE(server.ClientClosed()) << "the client's end comes as TLS's closing alert: " << server.Error();
}

TEST_F(UpstreamLinkTlsTest, AServerThatEndsEndsTheLinkAfterItsLastBytes)
{
    const std::string farewell(300000, 'f');
    // The server closes right after 300000 bytes. WaitFor with End waits for that close, not just
    // the count.
    TlsEchoServer server(localhost_, {.Greeting = farewell, .EndAfterGreeting = true});
    Collected collected;
    std::string error;
    std::unique_ptr<TUpstreamLink> link = TUpstreamLink::Open(*Target(server.Port(), trusting_), WaitLimit, collected.Sink(), error);
    ASSERT_NE(link, nullptr) << error;
    EXPECT_TRUE(collected.WaitFor(farewell.size(), *link, true));
    std::string why = "not ended";
    EXPECT_TRUE(collected.Ended(why));
    EXPECT_EQ(why, "") << "an end, not a failure";
    EXPECT_TRUE(collected.Bytes() == farewell);
}

TEST_F(UpstreamLinkTlsTest, TheServersCertificateIsCheckedByNameAddressAndCaOrNotAtAll)
{
    // A null fails opens the link, so a clean case can be told apart from a failing one. Otherwise
    // fails is matched as a substring of the handshake error.
    const struct Case {
        const char* what;
        std::shared_ptr<TTlsContext> server;
        const char* host;
        std::shared_ptr<TTlsClientContext> client;
        const char* fails; // nullptr: the link opens
    } cases[] = {
        {"the address it holds", localhost_, "127.0.0.1", trusting_, nullptr},
        {"the name it holds", localhost_, "localhost", trusting_, nullptr},
        {"an address it does not hold", elsewhere_, "127.0.0.1", trusting_, "certificate verify failed: IP address mismatch"},
        {"a name it does not hold", elsewhere_, "localhost", trusting_, "certificate verify failed: hostname mismatch"},
        {"a CA not trusted", unknown_, "127.0.0.1", trusting_, "certificate verify failed: unable to get local issuer certificate"},
        {"the system's CAs", localhost_, "127.0.0.1", system_, "certificate verify failed: unable to get local issuer certificate"},
        {"no check, a CA not trusted", unknown_, "127.0.0.1", unchecked_, nullptr},
        {"no check, a name it does not hold", elsewhere_, "localhost", unchecked_, nullptr},
    };
    for (const Case& c : cases) {
        TlsEchoServer server(c.server, {});
        Collected collected;
        std::string error;
        std::unique_ptr<TUpstreamLink> link = TUpstreamLink::Open(*Target(server.Port(), c.client, c.host), WaitLimit, collected.Sink(), error);
        // Only an opened link is finished. A refused one left its reason in error.
        if (link)
            link->Finish(WaitLimit);
        link.reset();
        server.Join();
        if (c.fails == nullptr) {
            // When the host is localhost, the first " sni=" must be the one naming localhost. For
            // an address, no " sni=" may appear at all.
            EXPECT_EQ(error, "") << c.what;
            // A host name goes out as the server's name, an address never does.
            EXPECT_EQ(server.Described().find(" sni="), c.host == std::string("localhost") ? server.Described().find(" sni=localhost")
                                                                                          : std::string::npos)
                << c.what << ": " << server.Described();
        } else {
            EXPECT_THAT(error, StartsWith("TLS handshake: ")) << c.what;
            EXPECT_THAT(error, HasSubstr(c.fails)) << c.what;
        }
    }
}

TEST_F(UpstreamLinkTlsTest, AServerThatSpeaksNoTlsFailsInTimeWithTheReason)
{
    const struct Case {
        const char* what;
        std::string greeting; // a plain server's first bytes; empty: it says nothing
        const char* fails;
    } cases[] = {
        {"a plain server that greets", "+OK POP3 server ready\r\n", "TLS handshake: wrong version number"},
        {"a server that says nothing", "", "TLS handshake: no handshake within"},
    };
    for (const Case& c : cases) {
        // The connect succeeds from the listen queue even if Accept is never called. With an empty
        // greeting nothing is accepted, and the handshake can only end by its 500 ms limit.
        RawListener plain; // a connection waits in its queue until taken
        int accepted = -1;
        std::string error;
        std::thread greeter([&] {
            // accepted is written on the greeter thread and read only after join, which orders the
            // two.
            if (!c.greeting.empty() && (accepted = plain.Accept(WaitLimit)) >= 0)
                (void)!::send(accepted, c.greeting.data(), c.greeting.size(), MSG_NOSIGNAL);
        });
        const auto started = std::chrono::steady_clock::now();
        // Each case passes 500 ms as the limit. The five-second bound shows the handshake does not
        // wait longer than the connect limit allows.
        std::unique_ptr<TUpstreamLink> link = TUpstreamLink::Open(*Target(plain.Port(), unchecked_), 500, [](bool, std::string_view) {}, error);
        const auto took = std::chrono::steady_clock::now() - started;
        greeter.join();
        if (accepted >= 0)
            ::close(accepted);
        EXPECT_EQ(link, nullptr) << c.what;
        EXPECT_THAT(error, StartsWith(c.fails)) << c.what;
        EXPECT_LT(took, std::chrono::seconds(5)) << c.what << ": the connect's time-out bounds the handshake too";
    }
}

// The relay in the program: the window tells what was agreed, or why the server was refused.
class RelayTlsTest : public ServerFixture, protected TlsCertificates {
protected:
    // Certificates are made before the server fixture starts and removed after it stops. The relay
    // target is cleared before that, so later suites start without a relay.
    static void SetUpTestSuite()
    {
        Make();
        ServerFixture::SetUpTestSuite();
    }
    static void TearDownTestSuite()
    {
        ServerFixture::TearDownTestSuite();
        TLanternThread::RelayTo(nullptr);
        Remove();
    }
    // Whether lines that start as Wanted do, in this order (others between them).
    static bool LogHasInOrder(TClientForm* Form, const std::vector<std::string>& Wanted)
    {
        std::size_t next = 0;
        for (const std::string& line : Form->LogLines())
            if (next < Wanted.size() && line.rfind(Wanted[next], 0) == 0)
                ++next;
        return next == Wanted.size();
    }
    static bool LogHas(TClientForm* Form, const std::string& Start) { return LogHasInOrder(Form, {Start}); }
};

TEST_F(RelayTlsTest, AClientIsRelayedToATlsServerAndTheWindowSaysWhatWasAgreedAndWhetherItWasChecked)
{
    const std::string warning = "== WARN the server's certificate is not checked (--relay-insecure)";
    // The unchecked pass serves a certificate from the untrusted CA and relies on the None context
    // to open anyway.
    for (const bool checked : {true, false}) {
        TlsEchoServer server(checked ? localhost_ : unknown_, {.Greeting = "+OK ready\r\n"});
        TLanternThread::RelayTo(Target(server.Port(), checked ? trusting_ : unchecked_));
        LoopbackClient client(Port());
        // 11 bytes is "+OK ready\r\n". 23 adds the 12 bytes of "USER alice\r\n" that the echo
        // server returns.
        ASSERT_TRUE(client.WaitReceived(11)) << checked;
        client.Send("USER alice\r\n");
        ASSERT_TRUE(client.WaitReceived(23)) << checked;
        EXPECT_EQ(client.Received(), "+OK ready\r\nUSER alice\r\n");
        TClientForm* form = Server().GetClientForm(0);
        const std::string relay = "== RELAY 127.0.0.1:" + std::to_string(server.Port()) + " TLS TLSv1.3 TLS_";
        EXPECT_TRUE(WaitUntil([&] { return LogHasInOrder(form, {relay, "U>+OK ready", "C>USER alice", "U>USER alice"}); }, WaitLimit))
            << ::testing::PrintToString(form->LogLines());
        // The warning line must be present exactly when the certificate was not checked.
        EXPECT_EQ(LogHas(form, warning), !checked) << ::testing::PrintToString(form->LogLines());
        client.Close();
        EXPECT_TRUE(WaitDetached(form));
        server.Join();
        // The client's close must reach the TLS server through the relay.
        EXPECT_TRUE(server.ClientClosed()) << checked;
    }
}

TEST_F(RelayTlsTest, AServerWhoseCertificateIsRefusedEndsTheClientsConnectionWithTheReason)
{
    // The client context trusts only the first CA, so this server's certificate is refused during
    // the handshake.
    TlsEchoServer server(unknown_, {});
    TLanternThread::RelayTo(Target(server.Port(), trusting_));
    LoopbackClient client(Port());
    const std::string refused = "== ERR upstream 127.0.0.1:" + std::to_string(server.Port()) +
                                ": TLS handshake: certificate verify failed: unable to get local issuer certificate";
    TClientForm* form = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        form = Server().ClientForms.empty() ? nullptr : Server().GetClientForm(0);
        // Waiting for the refusal alone is not enough; the last line must also begin with "==
        // END", showing the connection was closed after the reason.
        return form != nullptr && LogHas(form, refused) && form->LogLines().back().rfind("== END", 0) == 0;
    }, WaitLimit)) << (form ? ::testing::PrintToString(form->LogLines()) : "no window");
    EXPECT_TRUE(client.WaitPeerClosed());
    server.Join();
}

TEST_F(RelayTlsTest, ATargetChosenInTheMainWindowKeepsTheCommandLinesTls)
{
    TlsEchoServer server(localhost_, {.Greeting = "+OK\r\n"});
    // A main window of its own, apart from the fixture's server. Its relay target and TLS context
    // are set through the workbench, not through TLanternThread::RelayTo.
    TLanternForm form;
    form.Workbench.SetRelayChoice(QStringLiteral("127.0.0.1:%1").arg(server.Port()));
    form.Workbench.SetRelayTls(trusting_);
    const int port = FreeLoopbackPort();
    form.EditPort->setText(QString::number(port));
    form.ButtonRunClick();
    ASSERT_TRUE(form.ServerSocket1.Active());
    LoopbackClient client(port);
    // 5 bytes is "+OK\r\n", which arrives only if the relay completed the TLS handshake with the
    // server.
    EXPECT_TRUE(client.WaitReceived(5)) << "the server's greeting, through TLS";
    client.Close();
    // The window is waited on until its connection thread is gone, so the listener is closed only
    // after the relayed connection has ended.
    EXPECT_TRUE(WaitUntil([&] { return form.ClientForms.size() == 1 && form.GetClientForm(0)->ConnectionThread == nullptr; }, WaitLimit));
    form.ServerSocket1.Close();
    server.Join();
    // The server's description begins with the version it agreed, which shows the relay spoke TLS
    // to it.
    EXPECT_THAT(server.Described(), StartsWith("TLSv1.3 "));
}

} // namespace
