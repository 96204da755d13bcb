#pragma once
// Small helpers for tests over real loopback sockets: plain descriptors for the far end,
// free ports, bounded waits.
#include "platform/Exception.h"
#include "platform/ServerSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace lantern::test {

// A descriptor closed with the object.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept { std::swap(fd_, other.fd_); return *this; }
    int Get() const { return fd_; }
    void Reset() { if (fd_ >= 0) close(fd_); fd_ = -1; }
private:
    int fd_;
};

// Fills address for an IPv4 or IPv6 literal.
inline socklen_t MakeAddress(const std::string& host, int port, sockaddr_storage& address)
{
    address = {};
    if (host.find(':') != std::string::npos) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr);
        return sizeof v6;
    }
    auto& v4 = reinterpret_cast<sockaddr_in&>(address);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &v4.sin_addr);
    return sizeof v4;
}

// A blocking connection from host (an address literal), optionally from a given local address.
inline Fd Connect(const std::string& host, int port, const std::string& from = "")
{
    sockaddr_storage address;
    const socklen_t length = MakeAddress(host, port, address);
    Fd fd(socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!from.empty()) {
        sockaddr_storage local;
        const socklen_t localLength = MakeAddress(from, 0, local);
        if (bind(fd.Get(), reinterpret_cast<sockaddr*>(&local), localLength) != 0)
            return Fd();
    }
    if (connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0)
        return Fd();
    return fd;
}

// A listening socket on host and an ephemeral port.
inline Fd Listen(const std::string& host, int& port)
{
    sockaddr_storage address;
    const socklen_t length = MakeAddress(host, 0, address);
    Fd fd(socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd.Get(), 16) != 0)
        return Fd();
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&bound), &boundLength);
    port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                             : reinterpret_cast<sockaddr_in&>(bound).sin_port);
    return fd;
}

// A port that was free a moment ago (nothing listens on it).
inline int FreePort()
{
    int port = 0;
    Listen("::", port);
    return port;
}

// Opens server on a free port, retrying should another process take the port first.
inline void OpenOnFreePort(TServerSocket& server)
{
    for (int attempt = 0;; ++attempt) {
        server.SetPort(FreePort());
        try {
            server.Open();
            return;
        } catch (const ESocketError&) {
            if (attempt == 10)
                throw;
        }
    }
}

// Waits up to ten seconds for condition; returns whether it came true. For states that have no
// event of their own to wait on (the listening socket's counts, the kernel's thread count):
// the pause only paces the polls.
inline bool WaitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Threads of this process, as the kernel counts them.
inline int ProcessThreadCount()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    return -1;
}

} // namespace lantern::test
