#pragma once
// Connected TCP sockets: the socket of one accepted connection and the socket of a client
// connection. Blocking POSIX sockets; reading and writing with time-outs is TWinSocketStream's
// work. A socket object owns its descriptor and closes it when destroyed.
#include <sys/socket.h>

#include <mutex>
#include <string>

namespace lantern {

class TServerSocket;

class TCustomWinSocket {
public:
    TCustomWinSocket() = default;
    virtual ~TCustomWinSocket();
    TCustomWinSocket(const TCustomWinSocket&) = delete;
    TCustomWinSocket& operator=(const TCustomWinSocket&) = delete;

    // Open and not shut down by Shutdown or Close.
    bool Connected() const;
    // Closes the descriptor; later calls do nothing.
    void Close();
    // Ends both directions without releasing the descriptor, so that a read blocked on another
    // thread returns at once (as at the peer's close) and the descriptor cannot be reused
    // under it. Safe from any thread.
    void Shutdown();

    // The peer's address: a dotted quad for IPv4 peers (also when they came in over IPv6 as
    // mapped addresses), the IPv6 text otherwise; empty when there is no peer.
    std::string RemoteAddress() const;
    // The peer's host name from a reverse lookup, IPv4 and IPv6 alike (the IPv6 loopback takes
    // the IPv4 loopback's name when it has none of its own); empty when it has none.
    std::string RemoteHost() const;
    int RemotePort() const;
    std::string LocalAddress() const;
    int LocalPort() const;
    // The first IPv4 address of a host name, or "0.0.0.0" when it has none.
    static std::string LookupName(const std::string& name);

    // The descriptor, -1 once closed: for sendfile and poll by the code that reads and writes.
    int SocketHandle() const;

protected:
    // Takes over a connected descriptor and remembers its peer (closing any earlier one).
    void Attach(int fd);

private:
    mutable std::mutex mutex_;
    int fd_ = -1;
    bool shutDown_ = false;
    sockaddr_storage peer_{};
    socklen_t peerLength_ = 0;
};

// The socket of one accepted connection. While it lives the listening socket knows it, so that
// deactivating the listener can shut it down.
class TServerClientWinSocket : public TCustomWinSocket {
public:
    TServerClientWinSocket(int fd, TServerSocket* server);
    ~TServerClientWinSocket() override;
    TServerSocket* ServerSocket() const { return server_; }

private:
    TServerSocket* server_; // not owned; outlives every connection it accepted
};

// The socket of a client connection.
class TClientWinSocket : public TCustomWinSocket {
public:
    // Connects to host (a name or an address) and port, trying each address the name has,
    // each attempt bounded by timeoutMs. Throws ESocketError when no attempt succeeds.
    void Connect(const std::string& host, int port, int timeoutMs);
};

} // namespace lantern
