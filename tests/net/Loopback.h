#pragma once
// A connected loopback pair for the connection-framework tests: the library's own client
// socket on one end, a plain descriptor that the test drives as the peer on the other.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/ClientSocket.h"

namespace lantern::test {

// A listener on 127.0.0.1 at a free port; accepts with a bounded wait.
class RawListener {
public:
    RawListener()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 16);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~RawListener() { ::close(fd_); }
    RawListener(const RawListener&) = delete;
    RawListener& operator=(const RawListener&) = delete;

    int Port() const { return port_; }
    // -1 when nobody connected within the wait.
    int Accept(int waitMs = 5000)
    {
        pollfd watch{fd_, POLLIN, 0};
        if (::poll(&watch, 1, waitMs) <= 0)
            return -1;
        return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A port that was free a moment ago, for components that cannot listen on port 0.
inline int FreePort()
{
    RawListener probe;
    return probe.Port();
}

// A plain client connection to 127.0.0.1:port; the descriptor is -1 when refused.
inline int ConnectTo(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The peer end: raw writes, reads with bounded waits, close.
class Peer {
public:
    explicit Peer(int fd = -1) : fd_(fd) {}
    ~Peer() { Close(); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    int Fd() const { return fd_; }
    void Send(const std::string& bytes)
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += static_cast<std::size_t>(n);
        }
    }
    // Sends each piece separately, pausing so that they arrive as separate reads.
    void SendPieces(std::initializer_list<std::string> pieces, int pauseMs = 30)
    {
        for (const std::string& piece : pieces) {
            Send(piece);
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs)); // the split is the point
        }
    }
    // Reads until count bytes came, the peer closed or waitMs passed.
    std::string Receive(std::size_t count, int waitMs = 5000)
    {
        std::string got;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        char buffer[65536];
        while (got.size() < count) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()).count());
            pollfd watch{fd_, POLLIN, 0};
            if (left <= 0 || ::poll(&watch, 1, left) <= 0)
                break;
            ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, count - got.size()), 0);
            if (n <= 0)
                break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }
    // True when the other end closed within the wait (after any bytes still unread).
    bool SeesClose(int waitMs = 5000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        char buffer[4096];
        for (;;) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()).count());
            pollfd watch{fd_, POLLIN, 0};
            if (left <= 0 || ::poll(&watch, 1, left) <= 0)
                return false;
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0)
                return true;
        }
    }
    void Close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    // Closes with a reset instead of an orderly end, as a peer that crashed or gave up does.
    void Reset()
    {
        const linger abort{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        Close();
    }

private:
    int fd_;
};

// The library's client socket connected to a raw peer.
class LoopbackPair {
public:
    LoopbackPair()
    {
        client_.SetHost("127.0.0.1");
        client_.SetPort(listener_.Port());
        client_.Open();
        peer_ = std::make_unique<Peer>(listener_.Accept());
    }
    TCustomWinSocket* Socket() { return client_.Socket(); }
    Peer& Remote() { return *peer_; }
    bool Connected() { return peer_->Fd() >= 0 && client_.Socket() != nullptr && client_.Socket()->Connected(); }

private:
    RawListener listener_;
    TClientSocket client_;
    std::unique_ptr<Peer> peer_;
};

} // namespace lantern::test
