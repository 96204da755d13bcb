// The socket helper's side of bench/net_bench.sh: connects to a peer on loopback and either
// receives a given number of bytes into a file or sends a file.
//   net_bench recv HOST PORT FILE BYTES
//   net_bench send HOST PORT FILE
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "net/SocketHelper.h"
#include "platform/ClientSocket.h"
#include "platform/Exception.h"
#include "platform/Stream.h"
#include "platform/WinSocket.h"

using namespace lantern;

namespace {

// Connects with retries, as the peer may still be starting.
std::unique_ptr<TClientSocket> Connect(const std::string& host, int port)
{
    for (int attempt = 0;; ++attempt) {
        auto client = std::make_unique<TClientSocket>();
        client->SetHost(host);
        client->SetPort(port);
        try {
            client->Open();
            return client;
        } catch (const Exception&) {
            if (attempt == 100)
                throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

int Receive(const std::string& host, int port, const std::string& file, long long bytes)
{
    auto client = Connect(host, port);
    TSocketHelper helper(client->Socket());
    bool complete = false;
    helper.OnConnect = [](TSocketHelper*, bool& accept) { accept = true; };
    helper.OnReceived = [&](TSocketHelper* sender, std::string&) {
        complete = true;
        sender->CloseReceiveStream();
        sender->Socket->Close();
    };
    helper.OpenReceiveStream(static_cast<int>(bytes), file);
    helper.Execute();
    return complete ? 0 : 1;
}

int Send(const std::string& host, int port, const std::string& file)
{
    auto client = Connect(host, port);
    TSocketHelper helper(client->Socket());
    TFileStream source(file, fmOpenRead);
    helper.SendStream(&source);
    helper.Socket->Close();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "recv" && argc == 6)
            return Receive(argv[2], std::atoi(argv[3]), argv[4], std::atoll(argv[5]));
        if (mode == "send" && argc == 5)
            return Send(argv[2], std::atoi(argv[3]), argv[4]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "net_bench: %s\n", error.what());
        return 1;
    }
    std::fprintf(stderr, "usage: net_bench recv HOST PORT FILE BYTES | send HOST PORT FILE\n");
    return 2;
}
