#pragma once
// One connection's TLS session over its socket, used by the connection's own thread only. The
// socket is switched to non-blocking use: every wait is the caller's, with its own time-outs,
// so a session never blocks a thread that must also hear its messages.
#include <cstddef>
#include <memory>
#include <string>

struct ssl_st;
struct ssl_ctx_st;

namespace lantern {

class TTlsClientContext;
class TTlsContext;

class TTlsSession {
public:
    // Runs the server's side of the handshake on Descriptor within TimeoutMs. Null, with Error
    // saying why, when it fails: the client is no TLS client, refuses the certificate, shows
    // none where one is required, stops in the middle or takes too long.
    static std::unique_ptr<TTlsSession> Accept(const TTlsContext& Context, int Descriptor, int TimeoutMs, std::string& Error);
    // Runs the client's side of the handshake on Descriptor within TimeoutMs, naming the server
    // ServerName (a host name goes out as SNI; a name or an address is what its certificate
    // must hold when the context checks it). Null, with Error saying why: the server is no
    // TLS server, its certificate is refused ("certificate verify failed: " and the check that
    // failed), it stops in the middle or takes too long.
    static std::unique_ptr<TTlsSession> Connect(const TTlsClientContext& Context, int Descriptor, const std::string& ServerName,
                                                int TimeoutMs, std::string& Error);
    ~TTlsSession();
    TTlsSession(const TTlsSession&) = delete;
    TTlsSession& operator=(const TTlsSession&) = delete;

    // What Read and Write return besides a count of bytes.
    static constexpr long Closed = 0;  // Read: the peer has ended its sending side
    static constexpr long Again = -1;  // nothing now: wait for the socket (WaitEvents), then again
    static constexpr long Failed = -2; // the session is broken; Error says why

    // Decrypted bytes, at most Count.
    long Read(char* Buffer, std::size_t Count);
    // Encrypts and sends up to Count bytes; a partial count is possible.
    long Write(const char* Bytes, std::size_t Count);
    // The poll events the last Again waits for (a read may need to write, and the reverse).
    short WaitEvents() const { return waitEvents_; }
    // Bytes already read from the socket and not yet taken: a wait on the socket would not
    // see them, so Read comes first.
    bool Pending() const;
    // Sends the closing alert once, without waiting for the peer's. False while the socket
    // has no room for it: wait for WaitEvents() and call again.
    bool Shutdown();
    const std::string& Error() const { return error_; }

    // The handshake's outcome in one line: protocol, cipher, then sni=, alpn= and subject= of
    // the client's certificate when there are any ("TLSv1.3 TLS_AES_256_GCM_SHA384 sni=x").
    std::string Describe() const;
    // The protocol and the cipher alone ("TLSv1.3 TLS_AES_256_GCM_SHA384").
    std::string Agreed() const;

private:
    explicit TTlsSession(ssl_st* Session);
    // A session on Descriptor, switched to non-blocking use, before its handshake.
    static std::unique_ptr<TTlsSession> Start(ssl_ctx_st* Context, int Descriptor, std::string& Error);
    // Step (SSL_accept or SSL_connect) until done; Peer names the other side in a reason.
    bool Handshake(int (*Step)(ssl_st*), const char* Peer, int Descriptor, int TimeoutMs, std::string& Error);
    long Failure(int Result);

    // What the session reads from the socket at most at once (several records).
    static constexpr int ReadAheadBytes = 64 * 1024;

    ssl_st* ssl_;
    short waitEvents_ = 0;
    bool readWaits_ = false; // the last Read gave nothing: what comes next is the socket's
    bool shutDown_ = false;
    std::string error_;
};

} // namespace lantern
