#pragma once
// OpenSSL's own client over a connected descriptor, as the TLS tests' peer: a handshake with
// the name, protocols and certificate a test asks for, then bytes both ways with bounded waits.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>

namespace lantern::test {

struct TlsClientOptions {
    std::string ServerName = {};  // SNI; empty: none
    std::string Protocol = {};    // ALPN, names in the client's order joined by commas; empty: none
    std::string TrustedCert = {}; // verify the server against this file; empty: no verification
    std::string VerifyHost = {};  // the name or address the certificate must hold
    std::string CertFile = {}, KeyFile = {}; // the client's own certificate
};

class TlsClient {
public:
    // Takes the descriptor over; waits are bounded by SO_RCVTIMEO/SO_SNDTIMEO.
    explicit TlsClient(int Fd, int WaitMs = 5000) : fd_(Fd)
    {
        timeval wait{WaitMs / 1000, (WaitMs % 1000) * 1000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        context_ = SSL_CTX_new(TLS_client_method());
    }
    ~TlsClient()
    {
        if (ssl_ != nullptr)
            SSL_free(ssl_);
        SSL_CTX_free(context_);
        if (fd_ >= 0)
            ::close(fd_);
    }
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

    bool Handshake(const TlsClientOptions& Options = {})
    {
        if (!Options.TrustedCert.empty()) {
            SSL_CTX_load_verify_locations(context_, Options.TrustedCert.c_str(), nullptr);
            SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
        }
        if (!Options.CertFile.empty()) {
            SSL_CTX_use_certificate_file(context_, Options.CertFile.c_str(), SSL_FILETYPE_PEM);
            SSL_CTX_use_PrivateKey_file(context_, Options.KeyFile.c_str(), SSL_FILETYPE_PEM);
        }
        ssl_ = SSL_new(context_);
        SSL_set_fd(ssl_, fd_);
        if (!Options.ServerName.empty())
            SSL_set_tlsext_host_name(ssl_, Options.ServerName.c_str());
        if (!Options.Protocol.empty()) {
            std::string wire;
            for (std::size_t at = 0; at <= Options.Protocol.size();) {
                const std::size_t end = std::min(Options.Protocol.find(',', at), Options.Protocol.size());
                wire += static_cast<char>(end - at);
                wire += Options.Protocol.substr(at, end - at);
                at = end + 1;
            }
            SSL_set_alpn_protos(ssl_, reinterpret_cast<const unsigned char*>(wire.data()), static_cast<unsigned>(wire.size()));
        }
        if (!Options.VerifyHost.empty()) {
            X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
            if (X509_VERIFY_PARAM_set1_ip_asc(param, Options.VerifyHost.c_str()) != 1)
                X509_VERIFY_PARAM_set1_host(param, Options.VerifyHost.c_str(), 0);
        }
        const bool done = SSL_connect(ssl_) == 1;
        if (!done) {
            const unsigned long code = ERR_get_error();
            error_ = code != 0 ? ERR_reason_error_string(code) : "handshake failed";
            ERR_clear_error();
        }
        return done;
    }

    bool Send(std::string_view Bytes)
    {
        return SSL_write(ssl_, Bytes.data(), static_cast<int>(Bytes.size())) == static_cast<int>(Bytes.size());
    }

    // Reads until Expected bytes came (or the end, or the wait is over).
    std::string Receive(std::size_t Expected)
    {
        std::string got;
        char buffer[16384];
        while (got.size() < Expected) {
            const int n = SSL_read(ssl_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

    // True when the server closed the session or the connection within the wait.
    bool SeesClose()
    {
        char buffer[4096];
        for (;;) {
            const int n = SSL_read(ssl_, buffer, sizeof buffer);
            if (n > 0)
                continue;
            const int error = SSL_get_error(ssl_, n);
            ERR_clear_error();
            return error == SSL_ERROR_ZERO_RETURN || (error == SSL_ERROR_SYSCALL && errno != EAGAIN && errno != EWOULDBLOCK);
        }
    }

    // The records that Bytes make, for the test to send by hand (in pieces, say).
    std::string Records(std::string_view Bytes)
    {
        BIO* socket = SSL_get_wbio(ssl_);
        BIO_up_ref(socket);
        BIO* memory = BIO_new(BIO_s_mem());
        SSL_set0_wbio(ssl_, memory);
        SSL_write(ssl_, Bytes.data(), static_cast<int>(Bytes.size()));
        char* data = nullptr;
        const long length = BIO_get_mem_data(memory, &data);
        std::string records(data, static_cast<std::size_t>(length));
        SSL_set0_wbio(ssl_, socket); // and the memory goes
        return records;
    }

    // Sends the closing alert: the server reads the end of the client's data.
    void Close() { SSL_shutdown(ssl_); }

    const std::string& Error() const { return error_; }

private:
    int fd_;
    SSL_CTX* context_;
    SSL* ssl_ = nullptr;
    std::string error_;
};

} // namespace lantern::test
