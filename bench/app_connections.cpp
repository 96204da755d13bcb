// 4096 real client connections on loopback against the server program: the time until every
// one is attached to a shown window, until every client's first line is in its window, the
// peak memory per connection, that one connection more is refused, and the time that closing
// the main window takes with every connection open, each client seeing its connection closed.
//
//   app_connections [--overview] [--transcripts DIR] [--tls [--cert FILE --key FILE]]
//                   [--relay HOST:PORT] [count]
//                   (count defaults to 4096; run offscreen or on a display; with --tls every
//                    client finishes its handshake before it sends its line)
#include "app_common.h"

#include "app/ConnectionMessages.h"
#include "platform/Thread.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

using namespace lantern;
using namespace lantern::bench;

namespace {

// Reads until the peer closes (end of stream or reset), waiting at most timeoutMs for each read.
bool ClosedAfterData(int fd, int timeoutMs)
{
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        if (::recv(fd, buffer, sizeof buffer, 0) <= 0)
            return true;
    }
}

// Child: opens count connections, sends one line on each, waits for the parent, then (at the
// window limit) tries one connection more and reports whether it was closed without data.
int RunClients(int port, int count, bool tls)
{
    std::vector<std::unique_ptr<BenchClient>> connections;
    connections.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto client = std::make_unique<BenchClient>(ConnectLoopback(port), tls);
        if (!client->Ok()) {
            TellParent("connect-failed " + std::to_string(i));
            return 1;
        }
        client->Send("hello " + std::to_string(i) + "\r\n");
        connections.push_back(std::move(client));
    }
    TellParent("connected");
    WaitForParent();
    // Only at the real limit is one connection more refused; below it the parent asks nothing.
    int extra = -1;
    if (count == MAX_CLIENT_FORMS) {
        extra = ConnectLoopback(port);
        const bool refused = extra >= 0 && ClosedWithoutData(extra, 20000);
        TellParent(refused ? "refused" : "not-refused");
    }
    WaitForParent(); // the main window has closed
    if (extra >= 0)
        ::close(extra);
    int closed = 0;
    for (auto& client : connections) // the closing alert of a TLS connection is data too
        closed += ClosedAfterData(client->Fd(), 30000);
    connections.clear();
    TellParent("closed " + std::to_string(closed) + " of " + std::to_string(count));
    return 0;
}

// first: the log's rows before the client's line (the connection's, and over TLS the
// handshake's).
bool EveryLineShown(TLanternForm& form, int count, int first)
{
    if (static_cast<int>(form.ClientForms.size()) < count)
        return false;
    for (const auto& client : form.ClientForms)
        if (client->MemoLog->LineCount() < first + 1)
            return false;
    return true;
}

// Every window shows exactly one "hello n" and every n appears once.
bool NoLineLost(TLanternForm& form, int count, int first)
{
    std::vector<bool> seen(static_cast<std::size_t>(count), false);
    for (const auto& client : form.ClientForms) {
        const QString line = client->MemoLog->LineText(first);
        bool ok = false;
        const int n = line.mid(static_cast<int>(std::strlen("C>hello "))).toInt(&ok);
        if (!ok || n < 0 || n >= count || seen[static_cast<std::size_t>(n)])
            return false;
        seen[static_cast<std::size_t>(n)] = true;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "--clients") == 0)
        return RunClients(std::atoi(argv[2]), std::atoi(argv[3]), argc >= 5 && std::strcmp(argv[4], "tls") == 0);
    const WorkbenchOptions workbench = WorkbenchOptions::Take(argc, argv);
    const int count = argc >= 2 ? std::atoi(argv[1]) : MAX_CLIENT_FORMS;
    const int first = 1 + (workbench.Tls ? 1 : 0) + (workbench.Relay ? 1 : 0); // the log's rows before the line

    RaiseOpenFileLimit();
    QApplication app(argc, argv);
    Server server;
    workbench.Apply(server.Form());
    const long rssBefore = StatusKb("VmRSS");

    QElapsedTimer clock;
    clock.start();
    Child clients({"app_connections", "--clients", std::to_string(server.Port()), std::to_string(count),
                   workbench.Tls ? "tls" : "plain"});
    // Progress in blocks of windows: a block must not take longer as windows pile up.
    const int block = std::max(1, count / 8);
    int reported = 0;
    qint64 blockStart = 0;
    std::printf("%8s %10s %14s\n", "attached", "at s", "ms per window");
    const bool attached = Server::RunUntil(
        [&] {
            const int now = server.Attached();
            if (now >= reported + block) {
                reported = now - now % block;
                const qint64 at = clock.elapsed();
                std::printf("%8d %10.2f %14.2f\n", now, at / 1000.0, static_cast<double>(at - blockStart) / block);
                std::fflush(stdout);
                blockStart = at;
            }
            return now == count;
        },
        300000);
    const qint64 attachMs = clock.elapsed();
    const bool shown = Server::RunUntil([&] { return EveryLineShown(server.Form(), count, first); }, 120000);
    const qint64 linesMs = clock.elapsed();
    const std::string connected = clients.ReadLine(60000);
    const long peakKb = StatusKb("VmHWM");
    const bool lost = !NoLineLost(server.Form(), count, first);

    // One connection more than there are windows is refused (only at the real limit).
    clients.Tell("x");
    std::string refusal = "not tried (fewer connections than windows)";
    if (count == MAX_CLIENT_FORMS) {
        std::atomic<bool> answered{false};
        std::thread reader([&] {
            refusal = clients.ReadLine(60000);
            answered = true;
        });
        Server::RunUntil([&] { return answered.load(); }, 60000); // the loop keeps serving
        reader.join();
    }
    // What Close does: the listener ends every connection and waits for its thread.
    QElapsedTimer closing;
    closing.start();
    server.Form().close();
    const qint64 closeMs = closing.elapsed();
    clients.Tell("x");
    const std::string closedByServer = clients.ReadLine(120000);
    const bool detached = Server::RunUntil([&] { return server.Attached() == 0; }, 120000);

    std::printf("platform            %s\n", qPrintable(QGuiApplication::platformName()));
    std::printf("connections         %d (%s)\n", count, connected.c_str());
    std::printf("workbench           %s\n", workbench.Describe().c_str());
    if (workbench.Tls && !server.Form().ClientForms.empty())
        std::printf("handshake           %s\n", server.Form().ClientForms.front()->LogLines()[1].c_str());
    std::printf("all attached        %s in %.2f s\n", attached ? "yes" : "NO", attachMs / 1000.0);
    std::printf("every line shown    %s in %.2f s, lost lines: %s\n", shown ? "yes" : "NO", linesMs / 1000.0,
                lost ? "YES" : "none");
    std::printf("peak memory         %.1f MB, %.2f MB per connection\n", (peakKb - rssBefore) / 1024.0,
                (peakKb - rssBefore) / 1024.0 / count);
    std::printf("connection %d       %s\n", count + 1, refusal.c_str());
    std::printf("main window closed  in %.2f s, connections %s\n", closeMs / 1000.0, closedByServer.c_str());
    std::printf("all detached        %s\n", detached ? "yes" : "NO");
    const bool allClosed = closedByServer == "closed " + std::to_string(count) + " of " + std::to_string(count);
    return attached && shown && !lost && allClosed && detached ? 0 : 1;
}
