/*
 * TestCa writes a self-signed P-256 CA as ca.pem. Issue then writes a fresh key and certificate
 * per name, signed by the CA key, and loads them through TTlsContext::FromFiles. TlsEchoServer
 * binds an ephemeral port in its constructor and runs Run on its own thread, serving a single
 * connection. Run waits for the connection, accepts the TLS session, records Describe, echoes
 * through Serve and shuts the session down. Results are written only by that thread and are meant
 * to be read after Join.
 */
#pragma once
// TLS servers for the tests of TLS clients: a CA of the test's own that issues server
// certificates for chosen names, and a loopback server on Lantern's own server session that
// greets, then sends back what it reads until its client ends.
#include "net/TlsContext.h"
#include "net/TlsSession.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace lantern::test {

// A certificate authority whose certificate and issued certificates are PEM files in Folder.
class TestCa {
public:
    // key_ must exist before NewCertificate, which uses it when no key is given. cert_ is still
    // null at that point, so the certificate names itself as issuer. The "hash" key identifier is
    // what the "keyid" authority identifier of issued certificates refers to.
    TestCa(std::filesystem::path Folder, const std::string& Name) : folder_(std::move(Folder))
    {
        key_.reset(EVP_EC_gen("P-256"));
        std::filesystem::create_directories(folder_);
        cert_.reset(NewCertificate(Name, nullptr));
        Extend(cert_.get(), cert_.get(), NID_basic_constraints, "critical,CA:TRUE");
        Extend(cert_.get(), cert_.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
        Extend(cert_.get(), cert_.get(), NID_subject_key_identifier, "hash");
        X509_sign(cert_.get(), key_.get(), EVP_sha256());
        Write(CertFile(), [&](std::FILE* f) { PEM_write_X509(f, cert_.get()); });
    }
    std::string CertFile() const { return (folder_ / "ca.pem").string(); }

    // A server's context with a certificate from this CA for AltNames ("DNS:localhost,IP:127.0.0.1").
    std::shared_ptr<TTlsContext> Issue(const std::string& Name, const std::string& AltNames) const
    {
        // The leaf gets a key of its own but is signed with the CA's key_. Its issuer name is the
        // CA subject, since cert_ is set by now.
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
        std::unique_ptr<X509, decltype(&X509_free)> cert(NewCertificate(Name, key.get()), &X509_free);
        Extend(cert.get(), cert_.get(), NID_subject_alt_name, AltNames.c_str());
        // CA:FALSE and serverAuth mark a leaf meant for a server. The alt names are the ones a
        // client checks the host against.
        Extend(cert.get(), cert_.get(), NID_basic_constraints, "critical,CA:FALSE");
        Extend(cert.get(), cert_.get(), NID_ext_key_usage, "serverAuth");
        Extend(cert.get(), cert_.get(), NID_authority_key_identifier, "keyid");
        X509_sign(cert.get(), key_.get(), EVP_sha256());
        // Files are named after Name, so issuing the same Name twice overwrites them. The key is
        // written without a cipher, so FromFiles reads it with no passphrase.
        const std::string certFile = (folder_ / (Name + ".pem")).string(), keyFile = (folder_ / (Name + "-key.pem")).string();
        Write(certFile, [&](std::FILE* f) { PEM_write_X509(f, cert.get()); });
        Write(keyFile, [&](std::FILE* f) { PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
        std::string error;
        return TTlsContext::FromFiles(certFile, keyFile, error);
    }

private:
    // Subject CN=Name, issued by this CA (or itself, when it is the CA's own), valid today.
    X509* NewCertificate(const std::string& Name, EVP_PKEY* Key) const
    {
        X509* cert = X509_new();
        X509_set_version(cert, 2);
        // serial_ is mutable so that const Issue can still count. The CA gets serial 1, the first
        // issued certificate 2, and so on.
        ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(++serial_));
        // Validity runs from one hour before now to one day after, so a certificate already holds
        // when it is checked at once.
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
        X509_set_pubkey(cert, Key != nullptr ? Key : key_.get());
        X509_NAME* subject = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(Name.c_str()), -1, -1, 0);
        X509_set_issuer_name(cert, cert_ ? X509_get_subject_name(cert_.get()) : subject);
        return cert;
    }
    // The context carries both issuer and subject so that key-identifier extensions can read them;
    // there is no config database. An extension that fails to build is skipped.
    static void Extend(X509* Cert, X509* Issuer, int Nid, const char* Value)
    {
        X509V3_CTX v3;
        X509V3_set_ctx_nodb(&v3);
        X509V3_set_ctx(&v3, Issuer, Cert, nullptr, nullptr, 0);
        if (X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &v3, Nid, Value)) {
            X509_add_ext(Cert, extension, -1);
            X509_EXTENSION_free(extension);
        }
    }
    template <typename Writer>
    static void Write(const std::string& Path, Writer Put)
    {
        // A path that cannot be opened writes nothing.
        if (std::FILE* file = std::fopen(Path.c_str(), "wb")) {
            Put(file);
            std::fclose(file);
        }
    }

    std::filesystem::path folder_;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, &EVP_PKEY_free};
    std::unique_ptr<X509, decltype(&X509_free)> cert_{nullptr, &X509_free};
    mutable int serial_ = 0;
};

// One TLS connection on 127.0.0.1: the handshake, Greeting, then every byte read is sent
// back until the client ends; or, with EndAfterGreeting, its own end after the greeting.
// What it saw is read once Join has returned. Every wait is bounded by WaitMs.
class TlsEchoServer {
public:
    struct TOptions {
        std::string Greeting = {};
        bool EndAfterGreeting = false;
        int WaitMs = 20000;
    };
    TlsEchoServer(std::shared_ptr<TTlsContext> Context, TOptions Options) : context_(std::move(Context)), options_(std::move(Options))
    {
        // Binding port 0 lets the kernel pick a free port, which getsockname reads back. The
        // thread starts last because Run reads listener_ and options_.
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~TlsEchoServer() { Join(); }
    TlsEchoServer(const TlsEchoServer&) = delete;
    TlsEchoServer& operator=(const TlsEchoServer&) = delete;

    int Port() const { return port_; }
    // Join can be called more than once. The thread is joined once, and exchange sets listener_ to
    // -1 so the descriptor closes once. The join also makes the thread's writes visible to the
    // caller.
    void Join()
    {
        if (thread_.joinable())
            thread_.join();
        if (listener_ >= 0)
            ::close(std::exchange(listener_, -1));
    }
    // After Join: what the client sent, whether it ended with TLS's closing alert, how the
    // handshake went (Describe) or why it failed.
    const std::string& Received() const { return received_; }
    bool ClientClosed() const { return clientClosed_; }
    const std::string& Described() const { return described_; }
    const std::string& Error() const { return error_; }

private:
    void Run()
    {
        pollfd waiting{listener_, POLLIN, 0};
        // With no connection within WaitMs, Run returns and leaves every result empty.
        if (::poll(&waiting, 1, options_.WaitMs) <= 0)
            return;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // A failed handshake returns null and leaves its reason in error_. The descriptor is
        // closed on every path after accept.
        if (std::unique_ptr<TTlsSession> session = TTlsSession::Accept(*context_, fd, options_.WaitMs, error_)) {
            described_ = session->Describe();
            Serve(*session, fd);
            session->Shutdown();
        }
        ::close(fd);
    }
    void Serve(TTlsSession& Session, int Fd)
    {
        // Greeting is queued first, and echoed bytes are appended behind it in the order they were
        // read.
        std::string out = options_.Greeting;
        std::size_t outAt = 0;
        // With EndAfterGreeting the reading loop never runs, and Serve returns once the greeting
        // is flushed.
        bool ended = options_.EndAfterGreeting;
        short readWaits = POLLIN, writeWaits = POLLOUT;
        char buffer[1 << 16];
        for (;;) {
            while (!ended) {
                const long read = Session.Read(buffer, sizeof buffer);
                // Again means no data for now; WaitEvents gives the descriptor events the session
                // needs before reading can continue.
                if (read == TTlsSession::Again) {
                    readWaits = Session.WaitEvents();
                    break;
                }
                if (read <= 0) {
                    ended = true;
                    // Any other result of 0 or less ends input. Only Closed means the client sent
                    // TLS's closing alert.
                    clientClosed_ = read == TTlsSession::Closed;
                    error_ = Session.Error();
                    break;
                }
                received_.append(buffer, static_cast<std::size_t>(read));
                out.append(buffer, static_cast<std::size_t>(read));
            }
            while (outAt < out.size()) {
                const long sent = Session.Write(out.data() + outAt, out.size() - outAt);
                // A negative result other than Again abandons the rest of the output.
                if (sent == TTlsSession::Again) {
                    writeWaits = Session.WaitEvents();
                    break;
                }
                if (sent < 0)
                    return;
                outAt += static_cast<std::size_t>(sent);
            }
            if (ended && outAt == out.size())
                return;
            // Decrypted bytes buffered inside the session do not show on the descriptor. Polling
            // now could wait out WaitMs even though data is ready, so reading resumes at once.
            if (!ended && Session.Pending())
                continue;
            // Read events are watched only while input continues, and write events only while
            // output remains. For example, once ended with bytes still unsent, only writeWaits is
            // polled. A time-out or error ends Serve.
            pollfd watch{Fd, static_cast<short>((ended ? 0 : readWaits) | (outAt < out.size() ? writeWaits : 0)), 0};
            if (::poll(&watch, 1, options_.WaitMs) <= 0)
                return;
        }
    }

    std::shared_ptr<TTlsContext> context_;
    TOptions options_;
    int listener_ = -1;
    int port_ = 0;
    std::string received_, described_, error_;
    bool clientClosed_ = false;
    std::thread thread_;
};

} // namespace lantern::test
