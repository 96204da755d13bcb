#pragma once
// A loopback HTTP server that plays a script: it accepts connections one after another, reads
// each request up to its blank line, records it, and hands the connection to the script, which
// sends what a good server never would. Every wait is bounded, so a test that goes wrong fails
// instead of hanging.
#include "net/Loopback.h"

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lantern::test {

class ScriptedServer {
public:
    using Script = std::function<void(Peer& client, const std::string& request)>;

    explicit ScriptedServer(Script script, int connections = 1)
        : script_(std::move(script)), thread_([this, connections] { Serve(connections); })
    {
    }
    ~ScriptedServer() { thread_.join(); }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int Port() const { return listener_.Port(); }
    std::string Url(const std::string& path = "/") const
    {
        return "http://127.0.0.1:" + std::to_string(Port()) + path;
    }
    // The requests received so far, in order.
    std::vector<std::string> Requests()
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    // Scripts' helpers.
    static Script Reply(std::string response)
    {
        return [response = std::move(response)](Peer& client, const std::string&) { client.Send(response); };
    }

private:
    void Serve(int connections)
    {
        for (int i = 0; i < connections; ++i) {
            Peer client(listener_.Accept(15000));
            if (client.Fd() < 0)
                return;
            const std::string request = ReadRequest(client);
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            script_(client, request);
        }
    }

    static std::string ReadRequest(Peer& client)
    {
        std::string request;
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            const std::string more = client.Receive(1, 10000);
            if (more.empty())
                break;
            request += more;
        }
        return request;
    }

    RawListener listener_;
    Script script_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

} // namespace lantern::test
