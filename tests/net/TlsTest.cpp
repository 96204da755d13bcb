// TLS beneath the socket helper, against OpenSSL's own client on loopback: the certificate a
// listener is given or makes for itself, a dialogue of lines through the session, and the
// handshakes that cannot happen, each ended in time with its reason.
#include "net/SocketHelper.h"
#include "net/TlsContext.h"
#include "net/TlsSession.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "net/Loopback.h"
#include "platform/Stream.h"
#include "support/TlsClient.h"

#include <openssl/pem.h>

using namespace lantern;
using namespace lantern::test;
using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

// A folder of its own for each test, gone when the test ends.
struct TempFolder {
    // The test's name is in the folder, so tests in one process get separate folders. remove_all
    // clears anything left by an earlier run.
    explicit TempFolder(const std::string& Name = "tls")
        : path(fs::temp_directory_path() / ("lantern-" + Name + "-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
        fs::remove_all(path);
    }
    ~TempFolder() { fs::remove_all(path); }
    std::string File(const char* Name) const { return (path / Name).string(); }
    fs::path path;
};

// A failure is reported with its reason, and the null context is returned so the caller can decide
// whether to stop.
std::shared_ptr<TTlsContext> SelfSignedIn(const TempFolder& Folder)
{
    std::string error;
    auto context = TTlsContext::SelfSigned(Folder.path.string(), error);
    EXPECT_TRUE(context) << error;
    return context;
}

// A second SelfSigned call on the same folder must reuse the certificate: same fingerprint, 32
// colon-separated hex pairs. The key file must have mode 0600. The client then checks the
// certificate against both the name "localhost" and the address 127.0.0.1.
TEST(TlsContextTest, TheSelfSignedCertificateIsMadeOnceKeptPrivateAndServesLocalhostByNameAndAddress)
{
    TempFolder folder;
    auto first = SelfSignedIn(folder);
    auto again = SelfSignedIn(folder);
    ASSERT_TRUE(first && again);
    EXPECT_EQ(first->Fingerprint(), again->Fingerprint()) << "kept, not made anew";
    EXPECT_THAT(first->Fingerprint(), ::testing::MatchesRegex("([0-9A-F][0-9A-F]:){31}[0-9A-F][0-9A-F]"));
    struct stat key {};
    ASSERT_EQ(::stat(folder.File(TTlsContext::KeyFileName).c_str(), &key), 0);
    EXPECT_EQ(key.st_mode & 0777, 0600u);

    for (const char* host : {"localhost", "127.0.0.1"}) {
        RawListener listener;
        std::string error;
        std::thread server([&] {
            // The server side accepts one connection and handshakes with a 5000 ms limit. Its
            // error is read only after the join.
            const int fd = listener.Accept();
            auto session = TTlsSession::Accept(*first, fd, 5000, error);
            ::close(fd);
        });
        TlsClient client(ConnectTo(listener.Port()));
        EXPECT_TRUE(client.Handshake({.TrustedCert = first->CertFile(), .VerifyHost = host})) << host << ": " << client.Error();
        server.join();
        EXPECT_EQ(error, "") << host;
    }
}

// Four refusals: a missing certificate, another pair's key, a key under a passphrase, and a key
// file given as the certificate. Each must be refused by FromFiles, with an error that holds the
// expected reason.
TEST(TlsContextTest, FilesThatCannotServeAreRefusedWithTheReason)
{
    TempFolder one("one"), other("other");
    auto a = SelfSignedIn(one);
    auto b = SelfSignedIn(other);
    // The first key again, under a passphrase.
    const std::string locked = one.File("locked.pem");
    {
        std::FILE* in = std::fopen(one.File(TTlsContext::KeyFileName).c_str(), "rb");
        EVP_PKEY* key = PEM_read_PrivateKey(in, nullptr, nullptr, nullptr);
        std::fclose(in);
        std::FILE* out = std::fopen(locked.c_str(), "wb");
        char secret[] = "secret";
        // Writes the same key encrypted with AES-128-CBC under the passphrase, so only the
        // encryption differs from the usable key.
        PEM_write_PrivateKey(out, key, EVP_aes_128_cbc(), nullptr, 0, nullptr, secret);
        std::fclose(out);
        EVP_PKEY_free(key);
    }
    const std::string certA = one.File(TTlsContext::CertFileName);
    const struct {
        std::string cert, key, reason;
    } cases[] = {
        {one.File("none.pem"), one.File(TTlsContext::KeyFileName), "cannot read " + one.File("none.pem")},
        {certA, other.File(TTlsContext::KeyFileName), "does not match the certificate"},
        {certA, locked, "protected by a passphrase"},
        {one.File(TTlsContext::KeyFileName), one.File(TTlsContext::KeyFileName), "cannot read the certificate"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(TTlsContext::FromFiles(c.cert, c.key, error)) << c.reason;
        EXPECT_THAT(error, HasSubstr(c.reason));
    }
}

// A missing CA file is refused with "cannot read". The client's self-signed certificate then
// serves as the CA. A client showing it gets through, and Describe names its subject. A client
// showing none is refused with a reason that mentions the certificate, and no session is
// described.
TEST(TlsContextTest, WithACaAClientMustShowACertificateFromItAndItsSubjectIsTold)
{
    TempFolder server("server"), client("client");
    auto context = SelfSignedIn(server);
    SelfSignedIn(client); // the client's certificate, its own CA
    ASSERT_TRUE(context);
    std::string error;
    EXPECT_FALSE(context->RequireClientCertificates(server.File("none.pem"), error));
    EXPECT_THAT(error, HasSubstr("cannot read"));
    ASSERT_TRUE(context->RequireClientCertificates(client.File(TTlsContext::CertFileName), error)) << error;

    for (const bool showsOne : {true, false}) {
        RawListener listener;
        std::string described, why;
        std::thread serving([&] {
            const int fd = listener.Accept();
            if (auto session = TTlsSession::Accept(*context, fd, 5000, why))
                described = session->Describe();
            ::close(fd);
        });
        TlsClient tls(ConnectTo(listener.Port()));
        TlsClientOptions options;
        if (showsOne) {
            options.CertFile = client.File(TTlsContext::CertFileName);
            options.KeyFile = client.File(TTlsContext::KeyFileName);
        }
        tls.Handshake(options); // TLS 1.3: the client may finish before the server has judged it
        serving.join();
        if (showsOne) {
            EXPECT_EQ(why, "");
            EXPECT_THAT(described, HasSubstr(" subject=CN=localhost,O=Lantern"));
        } else {
            EXPECT_EQ(described, "");
            EXPECT_THAT(why, HasSubstr("certificate"));
        }
    }
}

// The server takes the first protocol the client offers, except h2, which it takes only when
// offered alone. So "imap,pop3" gets imap, but "h2,http/1.1" gets http/1.1.
TEST(TlsContextTest, AClientGetsTheFirstProtocolItOffersAndHttp2OnlyWhenItOffersNothingElse)
{
    TempFolder folder;
    auto context = SelfSignedIn(folder);
    ASSERT_TRUE(context);
    const struct {
        const char* offered;
        const char* chosen;
    } cases[] = {
        {"pop3", " alpn=pop3"},
        {"imap,pop3", " alpn=imap"},
        {"h2,http/1.1", " alpn=http/1.1"}, // what curl and browsers offer
        {"h2", " alpn=h2"},
    };
    for (const auto& c : cases) {
        RawListener listener;
        std::string described, why;
        std::thread serving([&] {
            const int fd = listener.Accept();
            if (auto session = TTlsSession::Accept(*context, fd, 5000, why))
                described = session->Describe();
            ::close(fd);
        });
        TlsClient tls(ConnectTo(listener.Port()));
        EXPECT_TRUE(tls.Handshake({.Protocol = c.offered})) << c.offered << ": " << tls.Error();
        serving.join();
        EXPECT_THAT(described, ::testing::EndsWith(c.chosen)) << c.offered << ": " << why;
    }
}

// The helper's dialogue over TLS, the helper's side doing the server's handshake.
class TlsHelperTest : public ::testing::Test {
protected:
    // folder is declared before context and pair before helper, so each initializer finds its
    // source already built.
    TlsHelperTest() : helper(pair.Socket()), context(SelfSignedIn(folder)) {}

    TempFolder folder;
    LoopbackPair pair;
    TSocketHelper helper;
    std::shared_ptr<TTlsContext> context;
};

// StartTls does the server's handshake before Execute, with the client on a duplicate of the
// remote descriptor. After the second line the helper sends the 300000-byte file through the
// session. The client asks for 16 bytes more than the replies and payload, so it reads until the
// close. Describe must report TLS 1.3, the SNI name and the chosen ALPN.
TEST_F(TlsHelperTest, LinesAndAFileGoThroughTheSessionAndTheHandshakeIsDescribed)
{
    ASSERT_TRUE(context);
    const std::string file = folder.File("payload.bin");
    std::string payload(300000, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>(i * 7);
    std::ofstream(file, std::ios::binary) << payload;
    std::string received;
    std::thread client([&] {
        TlsClient tls(::dup(pair.Remote().Fd()));
        if (!tls.Handshake({.ServerName = "example.test", .Protocol = "pop3"}))
            return;
        tls.Send("one\r\n");
        tls.Send("two\r\n");
        received = tls.Receive(payload.size() + 16);
        tls.Close();
    });
    std::string error;
    ASSERT_TRUE(helper.StartTls(*context, 5000, error)) << error;
    const std::string described = helper.Tls->Describe();
    std::vector<std::string> lines;
    helper.OnConnect = [](TSocketHelper*, bool& Accept) { Accept = true; };
    helper.OnReceived = [&](TSocketHelper* Sender, std::string& Text) {
        lines.push_back(Text);
        Sender->SendCommand("+OK " + Text);
        if (lines.size() == 2) {
            TFileStream in(file, fmOpenRead);
            Sender->SendStream(&in);
        }
    };
    helper.Execute();
    client.join();
    EXPECT_THAT(described, ::testing::StartsWith("TLSv1.3 TLS_"));
    EXPECT_THAT(described, HasSubstr(" sni=example.test"));
    EXPECT_THAT(described, HasSubstr(" alpn=pop3"));
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(received, "+OK one\r\n+OK two\r\n" + payload);
}

// Records that came together are read from the socket at once: each line among them is
// taken without waiting for the socket to show more.
TEST_F(TlsHelperTest, RecordsThatCameTogetherAreAllTakenWithoutWaitingForMore)
{
    ASSERT_TRUE(context);
    const std::vector<std::string> sent{"one", "two", "three"};
    std::atomic<bool> written{false};
    std::string replies;
    std::thread client([&] {
        TlsClient tls(::dup(pair.Remote().Fd()));
        if (!tls.Handshake()) {
            written = true; // the test fails on what was not received, without waiting
            written.notify_all();
            return;
        }
        for (const std::string& line : sent)
            tls.Send(line + "\r\n"); // a record each
        written = true;
        written.notify_all();
        replies = tls.Receive(std::string("+OK one\r\n+OK two\r\n+OK three\r\n").size());
        tls.Close();
    });
    std::string error;
    ASSERT_TRUE(helper.StartTls(*context, 5000, error)) << error;
    written.wait(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // all three in the socket
    std::vector<std::string> lines;
    helper.OnConnect = [](TSocketHelper*, bool& Accept) { Accept = true; };
    helper.OnReceived = [&](TSocketHelper* Sender, std::string& Text) {
        lines.push_back(Text);
        Sender->SendCommand("+OK " + Text);
    };
    helper.Execute();
    client.join();
    EXPECT_EQ(lines, sent);
    EXPECT_EQ(replies, "+OK one\r\n+OK two\r\n+OK three\r\n");
}

// A whole record and part of the next: the first line is taken, and the rest is waited for
// on the socket, not asked of the session again and again.
TEST_F(TlsHelperTest, PartOfARecordIsWaitedForWithoutSpinning)
{
    ASSERT_TRUE(context);
    std::string records;
    std::size_t first = 0;
    std::atomic<bool> sentPart{false}, sendRest{false};
    std::thread client([&] {
        TlsClient tls(::dup(pair.Remote().Fd()));
        if (!tls.Handshake()) {
            sentPart = true; // the test fails on what was not received, without waiting
            sentPart.notify_all();
            return;
        }
        // Records returns the encrypted bytes for the text without sending them, so the test can
        // cut the wire stream where it chooses.
        records = tls.Records("one\r\n");
        first = records.size();
        records += tls.Records("two\r\n");
        pair.Remote().Send(records.substr(0, first + 7));
        sentPart = true;
        sentPart.notify_all();
        sendRest.wait(false);
        pair.Remote().Send(records.substr(first + 7));
        tls.Close();
    });
    std::string error;
    ASSERT_TRUE(helper.StartTls(*context, 5000, error)) << error;
    std::vector<std::string> lines;
    helper.OnConnect = [](TSocketHelper*, bool& Accept) { Accept = true; };
    helper.OnReceived = [&](TSocketHelper*, std::string& Text) { lines.push_back(Text); };
    std::thread serving([&] { helper.Execute(); });
    clockid_t servingClock;
    ASSERT_EQ(pthread_getcpuclockid(serving.native_handle(), &servingClock), 0);
    sentPart.wait(false);
    const auto cpuMs = [&] {
        timespec used{};
        ::clock_gettime(servingClock, &used);
        return used.tv_sec * 1000.0 + used.tv_nsec / 1e6;
    };
    const double before = cpuMs();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double busy = cpuMs() - before;
    sendRest = true;
    sendRest.notify_all();
    client.join();
    serving.join();
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
    EXPECT_LT(busy, 250) << "processor milliseconds used while part of a record waited for one second";
}

// A connection shut down under a send (the listener does so when it stops): the send fails
// with its reason, and the broken pipe does not kill the process with SIGPIPE.
TEST_F(TlsHelperTest, ASendOnAConnectionShutDownFailsWithItsReason)
{
    ASSERT_TRUE(context);
    std::thread client([&] {
        TlsClient tls(::dup(pair.Remote().Fd()));
        tls.Handshake();
    });
    std::string error;
    ASSERT_TRUE(helper.StartTls(*context, 5000, error)) << error;
    client.join();
    ::shutdown(helper.Socket->SocketHandle(), SHUT_RDWR);
    const std::string block(64 * 1024, 'x');
    EXPECT_FALSE(helper.SendBuffer(block.data(), static_cast<int>(block.size())));
    EXPECT_THAT(helper.SendError, HasSubstr("pipe"));
}

// Each case ends within 2 s under a 300 ms limit, with a reason naming the failure and the socket
// closed: a plain-text client, a silent client, and a client that hangs up.
TEST_F(TlsHelperTest, AHandshakeThatCannotHappenEndsInTimeWithItsReason)
{
    ASSERT_TRUE(context);
    struct Case {
        const char* name;
        std::function<void(Peer&)> peer;
        const char* reason;
    };
    // Each case on a connection of its own.
    const Case cases[] = {
        {"a plain client", [](Peer& p) { p.Send("USER alice\r\n"); }, "wrong version number"},
        {"a client that says nothing", [](Peer&) {}, "no handshake within 300 ms"},
        {"a client that hangs up", [](Peer& p) { p.Close(); }, "the client closed the connection"},
    };
    for (const Case& c : cases) {
        LoopbackPair fresh;
        TSocketHelper server(fresh.Socket());
        c.peer(fresh.Remote());
        std::string error;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(server.StartTls(*context, 300, error)) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << c.name;
        EXPECT_THAT(error, HasSubstr(c.reason)) << c.name;
        EXPECT_FALSE(server.Socket->Connected()) << c.name << ": the connection is closed";
    }
}

} // namespace
