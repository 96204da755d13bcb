#include "net/TlsSession.h"

#include "net/TlsClientContext.h"
#include "net/TlsContext.h"
#include "net/detail/TlsErrors.h"

#if LANTERN_WITH_TLS
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#endif

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

namespace lantern {

#if LANTERN_WITH_TLS

namespace {

// A name from the client, fit for one line of the log: no blanks, no control bytes.
std::string Printable(std::string_view Text)
{
    std::string line;
    for (const char c : Text.substr(0, 255))
        line += static_cast<unsigned char>(c) > 32 && c != 127 ? c : '?';
    return line;
}

std::string SubjectOf(X509* Certificate)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> text(BIO_new(BIO_s_mem()), &BIO_free);
    if (!text || X509_NAME_print_ex(text.get(), X509_get_subject_name(Certificate), 0, XN_FLAG_RFC2253) < 0)
        return {};
    char* data = nullptr;
    const long length = BIO_get_mem_data(text.get(), &data);
    return Printable(std::string_view(data, static_cast<std::size_t>(length)));
}

// OpenSSL's socket BIO writes with write(), which raises SIGPIPE once the peer has gone; this
// one sends with MSG_NOSIGNAL instead, so that no call of a session needs SIGPIPE blocked
// around it (four system calls for every record otherwise). Everything else is the socket
// BIO's own.
int SendWithoutSignal(BIO* Bio, const char* Bytes, int Count)
{
    errno = 0;
    const ssize_t sent = ::send(static_cast<int>(BIO_get_fd(Bio, nullptr)), Bytes, static_cast<std::size_t>(Count), MSG_NOSIGNAL);
    BIO_clear_retry_flags(Bio);
    if (sent <= 0 && BIO_sock_should_retry(static_cast<int>(sent)))
        BIO_set_retry_write(Bio);
    return static_cast<int>(sent);
}

BIO_METHOD* SocketWithoutSignal()
{
    static BIO_METHOD* const method = [] {
        const BIO_METHOD* socket = BIO_s_socket();
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "socket without SIGPIPE");
        if (made != nullptr &&
            (BIO_meth_set_write(made, SendWithoutSignal) != 1 || BIO_meth_set_read(made, BIO_meth_get_read(socket)) != 1 ||
             BIO_meth_set_ctrl(made, BIO_meth_get_ctrl(socket)) != 1 || BIO_meth_set_create(made, BIO_meth_get_create(socket)) != 1 ||
             BIO_meth_set_destroy(made, BIO_meth_get_destroy(socket)) != 1)) {
            BIO_meth_free(made);
            made = nullptr;
        }
        return made;
    }();
    return method;
}

// Why a handshake step failed, from what OpenSSL queued; a certificate that was refused with
// the check that refused it.
std::string HandshakeFailure(int Error, const char* Peer, long Verified)
{
    if (Error == SSL_ERROR_ZERO_RETURN || (Error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0 && errno == 0))
        return std::string(Peer) + " closed the connection";
    if (Error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)
        return std::strerror(errno);
    const bool refused = ERR_GET_REASON(ERR_peek_error()) == SSL_R_CERTIFICATE_VERIFY_FAILED && Verified != X509_V_OK;
    std::string text = detail::TlsErrorText("");
    text = text.size() > 2 ? text.substr(2) : "the handshake failed";
    return refused ? text + ": " + X509_verify_cert_error_string(Verified) : text;
}

} // namespace

TTlsSession::TTlsSession(ssl_st* Session) : ssl_(Session) {}

TTlsSession::~TTlsSession()
{
    SSL_free(ssl_);
}

std::unique_ptr<TTlsSession> TTlsSession::Accept(const TTlsContext& Context, int Descriptor, int TimeoutMs, std::string& Error)
{
    std::unique_ptr<TTlsSession> session = Start(Context.Handle(), Descriptor, Error);
    if (session && !session->Handshake(SSL_accept, "the client", Descriptor, TimeoutMs, Error))
        session.reset();
    return session;
}

std::unique_ptr<TTlsSession> TTlsSession::Connect(const TTlsClientContext& Context, int Descriptor, const std::string& ServerName,
                                                  int TimeoutMs, std::string& Error)
{
    std::unique_ptr<TTlsSession> session = Start(Context.Handle(), Descriptor, Error);
    if (!session)
        return nullptr;
    in6_addr address;
    const bool numeric = ::inet_pton(AF_INET, ServerName.c_str(), &address) == 1 || ::inet_pton(AF_INET6, ServerName.c_str(), &address) == 1;
    // Server Name Indication carries host names only, never an address.
    if (!numeric && SSL_set_tlsext_host_name(session->ssl_, ServerName.c_str()) != 1) {
        Error = detail::TlsErrorText("cannot name the server " + ServerName);
        return nullptr;
    }
    if (Context.Verifies()) {
        X509_VERIFY_PARAM* check = SSL_get0_param(session->ssl_);
        X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if ((numeric ? X509_VERIFY_PARAM_set1_ip_asc(check, ServerName.c_str()) : X509_VERIFY_PARAM_set1_host(check, ServerName.c_str(), 0)) != 1) {
            Error = detail::TlsErrorText("cannot check the server's name " + ServerName);
            return nullptr;
        }
    }
    if (!session->Handshake(SSL_connect, "the server", Descriptor, TimeoutMs, Error))
        return nullptr;
    return session;
}

std::unique_ptr<TTlsSession> TTlsSession::Start(ssl_ctx_st* Context, int Descriptor, std::string& Error)
{
    ERR_clear_error();
    SSL* ssl = SSL_new(Context);
    if (ssl == nullptr) {
        Error = detail::TlsErrorText("cannot start TLS");
        return nullptr;
    }
    std::unique_ptr<TTlsSession> session(new TTlsSession(ssl));
    const int flags = ::fcntl(Descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(Descriptor, F_SETFL, flags | O_NONBLOCK) < 0) {
        Error = std::strerror(errno);
        return nullptr;
    }
    BIO* socket = SocketWithoutSignal() != nullptr ? BIO_new(SocketWithoutSignal()) : nullptr;
    if (socket == nullptr) {
        Error = detail::TlsErrorText("cannot start TLS");
        return nullptr;
    }
    BIO_set_fd(socket, Descriptor, BIO_NOCLOSE);
    SSL_set_bio(ssl, socket, socket);
    // Whatever the socket holds is read at once, several records a read; Pending() tells of
    // what is read and not yet taken. A busy connection makes fewer system calls that way,
    // and an idle one gives its record buffers back until it has bytes to move again.
    SSL_set_read_ahead(ssl, 1);
    SSL_set_default_read_buffer_len(ssl, ReadAheadBytes);
    SSL_set_mode(ssl, SSL_MODE_RELEASE_BUFFERS);
    return session;
}

bool TTlsSession::Handshake(int (*Step)(ssl_st*), const char* Peer, int Descriptor, int TimeoutMs, std::string& Error)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    for (;;) {
        ERR_clear_error();
        errno = 0;
        const int result = Step(ssl_);
        if (result == 1)
            return true;
        const int error = SSL_get_error(ssl_, result);
        short events = error == SSL_ERROR_WANT_READ ? POLLIN : error == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
        if (events == 0) {
            Error = HandshakeFailure(error, Peer, SSL_get_verify_result(ssl_));
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd watch{Descriptor, events, 0};
        const int ready = left > 0 ? ::poll(&watch, 1, static_cast<int>(left)) : 0;
        if (ready == 0) {
            Error = "no handshake within " + (TimeoutMs % 1000 == 0 ? std::to_string(TimeoutMs / 1000) + " s"
                                                                    : std::to_string(TimeoutMs) + " ms");
            return false;
        }
        if (ready < 0 && errno != EINTR) {
            Error = std::strerror(errno);
            return false;
        }
    }
}

long TTlsSession::Read(char* Buffer, std::size_t Count)
{
    ERR_clear_error();
    errno = 0;
    const int result = SSL_read(ssl_, Buffer, static_cast<int>(std::min<std::size_t>(Count, INT_MAX)));
    readWaits_ = result <= 0;
    return result > 0 ? result : Failure(result);
}

long TTlsSession::Write(const char* Bytes, std::size_t Count)
{
    ERR_clear_error();
    errno = 0;
    const int result = SSL_write(ssl_, Bytes, static_cast<int>(std::min<std::size_t>(Count, INT_MAX)));
    return result > 0 ? result : Failure(result);
}

long TTlsSession::Failure(int Result)
{
    switch (SSL_get_error(ssl_, Result)) {
    case SSL_ERROR_WANT_READ:
        waitEvents_ = POLLIN;
        return Again;
    case SSL_ERROR_WANT_WRITE:
        waitEvents_ = POLLOUT;
        return Again;
    case SSL_ERROR_ZERO_RETURN:
        return Closed;
    case SSL_ERROR_SYSCALL:
        if (ERR_peek_error() == 0) {
            if (errno == 0)
                return Closed;
            error_ = std::strerror(errno);
            return Failed;
        }
        [[fallthrough]];
    default:
        error_ = detail::TlsErrorText("TLS");
        return Failed;
    }
}

bool TTlsSession::Pending() const
{
    // Read ahead, the session may hold whole records that the socket no longer shows; but
    // after a read that gave nothing, what it holds is at most part of a record, and only the
    // socket can complete it (asking again at once would spin).
    return SSL_pending(ssl_) > 0 || (!readWaits_ && SSL_has_pending(ssl_) == 1);
}

bool TTlsSession::Shutdown()
{
    if (shutDown_)
        return true;
    ERR_clear_error();
    const int result = SSL_shutdown(ssl_); // the peer's alert is not awaited
    const bool full = result < 0 && SSL_get_error(ssl_, result) == SSL_ERROR_WANT_WRITE;
    ERR_clear_error();
    if (full) {
        waitEvents_ = POLLOUT;
        return false;
    }
    shutDown_ = true;
    return true;
}

std::string TTlsSession::Agreed() const
{
    return std::string(SSL_get_version(ssl_)) + ' ' + SSL_get_cipher_name(ssl_);
}

std::string TTlsSession::Describe() const
{
    std::string line = Agreed();
    if (const char* name = SSL_get_servername(ssl_, TLSEXT_NAMETYPE_host_name))
        line += " sni=" + Printable(name);
    const unsigned char* protocol = nullptr;
    unsigned int length = 0;
    SSL_get0_alpn_selected(ssl_, &protocol, &length);
    if (length > 0)
        line += " alpn=" + Printable(std::string_view(reinterpret_cast<const char*>(protocol), length));
    if (X509* peer = SSL_get0_peer_certificate(ssl_))
        line += " subject=" + SubjectOf(peer);
    return line;
}

#else // no TLS in this build: no session is ever made

TTlsSession::TTlsSession(ssl_st* Session) : ssl_(Session) {}
TTlsSession::~TTlsSession() = default;

std::unique_ptr<TTlsSession> TTlsSession::Accept(const TTlsContext&, int, int, std::string& Error)
{
    Error = "this build of Lantern has no TLS";
    return nullptr;
}

std::unique_ptr<TTlsSession> TTlsSession::Connect(const TTlsClientContext&, int, const std::string&, int, std::string& Error)
{
    Error = "this build of Lantern has no TLS";
    return nullptr;
}

long TTlsSession::Read(char*, std::size_t) { return Failed; }
long TTlsSession::Write(const char*, std::size_t) { return Failed; }
long TTlsSession::Failure(int) { return Failed; }
bool TTlsSession::Pending() const { return false; }
bool TTlsSession::Shutdown() { return true; }
std::string TTlsSession::Agreed() const { return {}; }
std::string TTlsSession::Describe() const { return {}; }

#endif

} // namespace lantern
