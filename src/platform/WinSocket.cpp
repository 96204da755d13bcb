/*
 * Wraps a connected POSIX descriptor behind a mutex. The peer address is recorded when a
 * descriptor is attached, and address queries are answered from that record or from getsockname. A
 * client connection resolves a name to every address and tries each with a non-blocking connect
 * bounded by the time-out. It then attaches the first descriptor that succeeds, in blocking mode.
 * An accepted connection registers with its server socket on construction and unregisters before
 * its descriptor closes. IPv4-mapped IPv6 peers are rewritten as plain IPv4 before they are
 * printed or looked up.
 */
#include "platform/WinSocket.h"

#include "platform/Exception.h"
#include "platform/ServerSocket.h"
#include "platform/SysCalls.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lantern {

namespace {

// An IPv4 peer on a dual-stack socket arrives as ::ffff:a.b.c.d; show and look it up as a.b.c.d.
socklen_t Unmapped(const sockaddr_storage& address, socklen_t length, sockaddr_storage& out)
{
    // Starting from a copy lets every case that is not mapped return the address and length
    // unchanged.
    out = address;
    if (address.ss_family != AF_INET6)
        return length;
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    if (!IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr))
        return length;
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = v6.sin6_port;
    std::memcpy(&v4.sin_addr, v6.sin6_addr.s6_addr + 12, 4);
    // Cleared first so that no IPv6 bytes are left behind past the sockaddr_in.
    out = {};
    std::memcpy(&out, &v4, sizeof v4);
    return sizeof v4;
}

std::string NumericHost(const sockaddr_storage& address, socklen_t length)
{
    // A length of 0 is what Attach records when there is no peer.
    if (length == 0)
        return {};
    sockaddr_storage plain;
    const socklen_t plainLength = Unmapped(address, length, plain);
    char text[NI_MAXHOST] = {};
    // NI_NUMERICHOST avoids any name lookup. A failure gives empty text rather than an exception.
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&plain), plainLength, text, sizeof text, nullptr, 0,
                    NI_NUMERICHOST) != 0)
        return {};
    return text;
}

int PortOf(const sockaddr_storage& address, socklen_t length)
{
    if (length == 0)
        return 0;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return 0;
}

[[noreturn]] void ThrowSocketError(const std::string& what, int error)
{
    throw ESocketError(what + ": " + std::strerror(error));
}

// One connection attempt, bounded by timeoutMs; returns the connected descriptor or -1 with
// errno set.
int ConnectOnce(const addrinfo& address, int timeoutMs)
{
    const int fd = socket(address.ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    int error = 0;
    // A non-blocking connect normally fails with EINPROGRESS. The poll bounds the wait, and once
    // the socket is writable SO_ERROR holds the outcome: 0 on success.
    if (connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            pollfd waiting{fd, POLLOUT, 0};
            const int ready = PollWithin(&waiting, 1, timeoutMs);
            // A poll that times out is turned into ETIMEDOUT, so the caller gets a real errno.
            if (ready == 0)
                error = ETIMEDOUT;
            else if (ready < 0)
                error = errno;
            else {
                socklen_t length = sizeof error;
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
            }
        }
    }
    if (error != 0) {
        close(fd);
        // errno is set again after close, because close may change it. Connect then reads this
        // attempt's failure.
        errno = error;
        return -1;
    }
    // Non-blocking mode was needed only to bound the connect. Later reads and writes go through
    // TWinSocketStream, which polls before each one.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK); // blocking from here on
    return fd;
}

} // namespace

// ---- TCustomWinSocket -----------------------------------------------------------------

TCustomWinSocket::~TCustomWinSocket()
{
    Close();
}

bool TCustomWinSocket::Connected() const
{
    std::lock_guard lock(mutex_);
    return fd_ >= 0 && !shutDown_;
}

void TCustomWinSocket::Close()
{
    std::lock_guard lock(mutex_);
    // A second Close finds -1 and returns, so the destructor after an explicit Close does not
    // close twice.
    if (fd_ < 0)
        return;
    close(fd_);
    fd_ = -1;
}

void TCustomWinSocket::Shutdown()
{
    std::lock_guard lock(mutex_); // Close cannot release the descriptor meanwhile
    if (fd_ < 0 || shutDown_)
        return;
    shutdown(fd_, SHUT_RDWR);
    shutDown_ = true;
}

std::string TCustomWinSocket::RemoteAddress() const
{
    std::lock_guard lock(mutex_);
    return NumericHost(peer_, peerLength_);
}

std::string TCustomWinSocket::RemoteHost() const
{
    sockaddr_storage peer;
    socklen_t length;
    {
        std::lock_guard lock(mutex_);
        // Only the copy is made under the lock. The reverse lookup, which can block on DNS, runs
        // without it, so Close and Shutdown on other threads are not held up.
        length = Unmapped(peer_, peerLength_, peer);
    }
    if (length == 0)
        return {};
    char name[NI_MAXHOST] = {};
    // NI_NAMEREQD makes getnameinfo fail instead of falling back to numeric text, so an address
    // with no name yields empty.
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&peer), length, name, sizeof name, nullptr, 0, NI_NAMEREQD) == 0)
        return name;
    // Many hosts files name only 127.0.0.1: the IPv6 loopback is the same host, so it gets
    // that name rather than none.
    if (peer.ss_family == AF_INET6 && IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr)) {
        sockaddr_in loopback{};
        loopback.sin_family = AF_INET;
        loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (getnameinfo(reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback, name, sizeof name, nullptr, 0,
                        NI_NAMEREQD) == 0)
            return name;
    }
    return {};
}

int TCustomWinSocket::RemotePort() const
{
    std::lock_guard lock(mutex_);
    return PortOf(peer_, peerLength_);
}

std::string TCustomWinSocket::LocalAddress() const
{
    std::lock_guard lock(mutex_);
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    // fd_ is checked and used under the lock, so Close cannot release it between the check and
    // getsockname.
    if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return {};
    return NumericHost(local, length);
}

int TCustomWinSocket::LocalPort() const
{
    std::lock_guard lock(mutex_);
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return 0;
    return PortOf(local, length);
}

std::string TCustomWinSocket::LookupName(const std::string& name)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (name.empty() || getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found)
        return "0.0.0.0";
    char text[INET_ADDRSTRLEN] = "0.0.0.0";
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
    freeaddrinfo(found);
    return text;
}

int TCustomWinSocket::SocketHandle() const
{
    std::lock_guard lock(mutex_);
    return fd_;
}

void TCustomWinSocket::Attach(int fd)
{
    std::lock_guard lock(mutex_);
    // Any earlier descriptor is closed here, so replacing one never leaks it.
    if (fd_ >= 0)
        close(fd_);
    fd_ = fd;
    shutDown_ = false;
    peer_ = {};
    // getpeername reads this length as the buffer size and writes back the real one. A negative
    // descriptor or a failed call leaves 0, which the address getters treat as no peer.
    peerLength_ = sizeof peer_;
    if (fd < 0 || getpeername(fd, reinterpret_cast<sockaddr*>(&peer_), &peerLength_) != 0)
        peerLength_ = 0;
}

// ---- TServerClientWinSocket -----------------------------------------------------------

TServerClientWinSocket::TServerClientWinSocket(int fd, TServerSocket* server) : server_(server)
{
    // The descriptor is attached before the server hears of the socket, so the server never sees
    // it without one.
    Attach(fd);
    if (server_)
        server_->ClientSocketCreated(this);
}

TServerClientWinSocket::~TServerClientWinSocket()
{
    if (server_)
        server_->ClientSocketDestroyed(this); // before the descriptor goes
    Close();
}

// ---- TClientWinSocket -----------------------------------------------------------------

void TClientWinSocket::Connect(const std::string& host, int port, int timeoutMs)
{
    // The range check runs before any name lookup, so a port such as 0 or 70000 fails without DNS
    // traffic.
    if (port < 1 || port > 65535)
        throw ESocketError("port " + std::to_string(port) + " is outside 1 to 65535");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int lookup = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (lookup != 0)
        throw ESocketError("cannot find host " + host + ": " + gai_strerror(lookup));
    // EHOSTUNREACH is reported only when no attempt runs. Otherwise error holds the errno of the
    // last failed attempt.
    int error = EHOSTUNREACH;
    int fd = -1;
    // The loop stops at the first descriptor that connects. The addrinfo list is freed before any
    // throw.
    for (addrinfo* address = found; address && fd < 0; address = address->ai_next) {
        fd = ConnectOnce(*address, timeoutMs);
        if (fd < 0)
            error = errno;
    }
    freeaddrinfo(found);
    if (fd < 0)
        ThrowSocketError("cannot connect to " + host + " port " + service, error);
    Attach(fd);
}

} // namespace lantern
