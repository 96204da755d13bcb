#pragma once
// A client connection in blocking mode: set Host and Port, open, then read and write through
// a TWinSocketStream over Socket().
#include "platform/WinSocket.h"

#include <string>

namespace lantern {

enum TClientType { ctNonBlocking, ctBlocking };

class TClientSocket {
public:
    TClientSocket() = default;
    ~TClientSocket() = default; // the socket closes with it
    TClientSocket(const TClientSocket&) = delete;
    TClientSocket& operator=(const TClientSocket&) = delete;

    // A host name or an address (IPv4 or IPv6).
    const std::string& Host() const { return host_; }
    void SetHost(const std::string& host) { host_ = host; }
    int Port() const { return port_; }
    void SetPort(int port) { port_ = port; }
    TClientType ClientType() const { return clientType_; }
    void SetClientType(TClientType type) { clientType_ = type; }
    // How long one connection attempt may take, in milliseconds.
    int ConnectTimeout() const { return connectTimeout_; }
    void SetConnectTimeout(int milliseconds) { connectTimeout_ = milliseconds; }

    // Connects; throws ESocketError when it cannot (no such host, refused, time-out, bad port).
    void Open();
    void Close() { socket_.Close(); }
    bool Active() const { return socket_.SocketHandle() >= 0; }
    void SetActive(bool active) { active ? Open() : Close(); }

    TClientWinSocket* Socket() { return &socket_; }

private:
    std::string host_;
    int port_ = 0;
    TClientType clientType_ = ctBlocking;
    int connectTimeout_ = 30000;
    TClientWinSocket socket_;
};

} // namespace lantern
