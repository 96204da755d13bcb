#pragma once
// What the TLS benchmarks share: a client side made with OpenSSL directly, the same whichever
// server it talks to, and the server's certificate files.
//
// The client offers TLS 1.3 with one cipher suite only (LANTERN_BENCH_CIPHER, by default
// TLS_AES_256_GCM_SHA384), so that every server negotiates that one, and a key share for P-256
// alone: socat 1.7 takes no other group, and would otherwise ask for a second hello. It checks
// no certificate (the server's cost is measured, not the client's trust) and keeps no session,
// so that every handshake is a full one.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#if LANTERN_BENCH_TLS
#include <openssl/err.h>
#include <openssl/ssl.h>
#endif

namespace lantern::bench {

inline std::string BenchCipher()
{
    const char* cipher = std::getenv("LANTERN_BENCH_CIPHER");
    return cipher != nullptr && *cipher != '\0' ? cipher : "TLS_AES_256_GCM_SHA384";
}

#if LANTERN_BENCH_TLS

inline constexpr bool TlsBuilt = true;

inline SSL_CTX* ClientTlsContext()
{
    static SSL_CTX* const context = [] {
        SSL_CTX* made = SSL_CTX_new(TLS_client_method());
        if (made == nullptr || SSL_CTX_set_min_proto_version(made, TLS1_3_VERSION) != 1 ||
            SSL_CTX_set_ciphersuites(made, BenchCipher().c_str()) != 1 || SSL_CTX_set1_groups_list(made, "P-256") != 1) {
            std::fprintf(stderr, "cannot make the client's TLS context for %s\n", BenchCipher().c_str());
            std::exit(2);
        }
        SSL_CTX_set_verify(made, SSL_VERIFY_NONE, nullptr);
        SSL_CTX_set_session_cache_mode(made, SSL_SESS_CACHE_OFF);
        return made;
    }();
    return context;
}

// One client connection over a connected socket: plain, or TLS from the first byte. The
// socket stays blocking; the connection owns it.
class BenchClient {
public:
    BenchClient(int fd, bool tls) : fd_(fd)
    {
        if (!tls || fd_ < 0)
            return;
        ssl_ = SSL_new(ClientTlsContext());
        SSL_set_fd(ssl_, fd_);
        SSL_set_tlsext_host_name(ssl_, "localhost");
        if (SSL_connect(ssl_) != 1) {
            char reason[256];
            ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
            std::fprintf(stderr, "TLS handshake failed: %s\n", reason);
            SSL_free(ssl_);
            ssl_ = nullptr;
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~BenchClient()
    {
        if (ssl_ != nullptr)
            SSL_free(ssl_);
        if (fd_ >= 0)
            ::close(fd_);
    }
    BenchClient(const BenchClient&) = delete;
    BenchClient& operator=(const BenchClient&) = delete;

    bool Ok() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    SSL* Tls() const { return ssl_; }
    // The negotiated cipher suite; empty for a plain connection.
    std::string Cipher() const { return ssl_ != nullptr ? SSL_get_cipher_name(ssl_) : ""; }

    // Every byte, or false when the connection failed.
    bool Send(const char* bytes, std::size_t count)
    {
        std::size_t done = 0;
        while (done < count) {
            long sent;
            if (ssl_ != nullptr) {
                std::size_t written = 0;
                sent = SSL_write_ex(ssl_, bytes + done, count - done, &written) == 1 ? static_cast<long>(written) : -1;
            } else {
                sent = ::send(fd_, bytes + done, count - done, MSG_NOSIGNAL);
            }
            if (sent <= 0)
                return false;
            done += static_cast<std::size_t>(sent);
        }
        return true;
    }
    bool Send(const std::string& bytes) { return Send(bytes.data(), bytes.size()); }

    // Bytes received, 0 at the end of the stream, -1 on failure.
    long Receive(char* buffer, std::size_t count)
    {
        if (ssl_ == nullptr)
            return ::recv(fd_, buffer, count, 0);
        std::size_t got = 0;
        if (SSL_read_ex(ssl_, buffer, count, &got) == 1)
            return static_cast<long>(got);
        return SSL_get_error(ssl_, 0) == SSL_ERROR_ZERO_RETURN ? 0 : -1;
    }

    // Ends the sending side (a closing alert first over TLS); the peer may still answer.
    void FinishSending()
    {
        if (ssl_ != nullptr)
            SSL_shutdown(ssl_);
        ::shutdown(fd_, SHUT_WR);
    }

    // Waits until the peer closes the connection, reading past whatever it still sends.
    void WaitForClose()
    {
        char buffer[16384];
        while (::recv(fd_, buffer, sizeof buffer, 0) > 0) {
        }
    }

private:
    int fd_ = -1;
    SSL* ssl_ = nullptr;
};

#else // a build without TLS: the plain connection alone

inline constexpr bool TlsBuilt = false;

class BenchClient {
public:
    BenchClient(int fd, bool) : fd_(fd) {}
    ~BenchClient()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    BenchClient(const BenchClient&) = delete;
    BenchClient& operator=(const BenchClient&) = delete;
    bool Ok() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    std::string Cipher() const { return ""; }
    bool Send(const char* bytes, std::size_t count)
    {
        for (std::size_t done = 0; done < count;) {
            const long sent = ::send(fd_, bytes + done, count - done, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            done += static_cast<std::size_t>(sent);
        }
        return true;
    }
    bool Send(const std::string& bytes) { return Send(bytes.data(), bytes.size()); }
    long Receive(char* buffer, std::size_t count) { return ::recv(fd_, buffer, count, 0); }
    void FinishSending() { ::shutdown(fd_, SHUT_WR); }
    void WaitForClose()
    {
        char buffer[16384];
        while (::recv(fd_, buffer, sizeof buffer, 0) > 0) {
        }
    }

private:
    int fd_ = -1;
};

#endif

} // namespace lantern::bench
