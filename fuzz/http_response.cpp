// The HTTP client's reading of a response: the bytes a server sends, over a real loopback
// connection, through a whole Get.
//
// Input: a byte that picks the size of each read (1 to 4846), then the response. A server thread
// accepts the connection, reads the request, sends the response and closes its side.
//
// Properties: Get returns true; exactly one of OnEndSession and OnAbortSession fires, after
// OnBeginSession; the stream holds Received bytes, never more than a Content-Length; the header
// buffer stays within its bound; the header event comes once at most, before any body byte, and
// the header it sees is a prefix of the response.
#include "FuzzCheck.h"

#include "platform/Stream.h"
#include "web/HttpSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

using lantern::THttpSocket;
using lantern::TStringStream;

namespace {

class Listener {
public:
    Listener()
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd_, 4);
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { close(fd_); }
    int Port() const { return port_; }

    // Accepts one connection, takes its request, sends the response, closes.
    void Serve(const std::string& response) const
    {
        pollfd watch{fd_, POLLIN, 0};
        if (poll(&watch, 1, 10000) <= 0)
            return;
        const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        std::string request;
        char buffer[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd in{client, POLLIN, 0};
            if (poll(&in, 1, 10000) <= 0)
                break;
            const ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        for (std::size_t sent = 0; sent < response.size();) {
            const ssize_t n = send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        shutdown(client, SHUT_WR);
        pollfd in{client, POLLIN, 0};
        while (poll(&in, 1, 10000) > 0 && recv(client, buffer, sizeof buffer, 0) > 0) {
        }
        close(client);
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Listener listener;
    if (size < 1)
        return 0;
    const std::string response(reinterpret_cast<const char*>(data) + 1, size - 1);

    THttpSocket http;
    http.BufferSize = 1 + data[0] * 19; // 1 to 4846
    http.DataTimeout = 5000;
    std::string events;
    std::string bodyAtHeader;
    TStringStream body;
    http.OnBeginSession = [&](THttpSocket*) { events += 'b'; };
    http.OnReadHeader = [&](THttpSocket* sender) {
        events += 'h';
        bodyAtHeader = body.DataString();
        FUZZ_CHECK(response.compare(0, sender->Header.size(), sender->Header) == 0);
    };
    http.OnEndSession = [&](THttpSocket*) { events += 'e'; };
    http.OnAbortSession = [&](THttpSocket*) { events += 'a'; };

    std::thread server([&] { listener.Serve(response); });
    const bool result = http.Get("http://127.0.0.1:" + std::to_string(listener.Port()) + "/", nullptr, &body);
    server.join();

    FUZZ_CHECK(result);
    FUZZ_CHECK(events == "be" || events == "bhe" || events == "ba" || events == "bha");
    FUZZ_CHECK(bodyAtHeader.empty());
    FUZZ_CHECK(body.GetSize() == http.Received);
    FUZZ_CHECK(http.ContentLength == 0 || http.Received <= http.ContentLength);
    FUZZ_CHECK(http.HeaderBuffer.size() <= THttpSocket::HeaderLimit + THttpSocket::AllocatedBufferSize);
    FUZZ_CHECK(http.Stream == nullptr && http.Requester == nullptr);
    if (events.find('h') != std::string::npos)
        FUZZ_CHECK(body.DataString() == response.substr(http.Header.size(), body.DataString().size()));
    return 0;
}
