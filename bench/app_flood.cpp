// Flood: clients that send lines as fast as the server program takes them, for a given time.
// Prints the program's peak memory, the lines shown per second, whether every window shows the
// newest lines of its client whole and in order, the longest time the window thread went
// without serving its timers, and how long selecting and copying a whole log takes.
//
//   app_flood [clients] [seconds]
#include "app_common.h"

#include "app/LogTail.h"

#include <QClipboard>
#include <QGuiApplication>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

using namespace lantern;
using namespace lantern::bench;

namespace {

constexpr std::size_t LineWidth = 60;

std::string Line(int client, long line)
{
    char text[LineWidth + 3];
    const int head = std::snprintf(text, sizeof text, "client %03d line %09ld ", client, line);
    std::memset(text + head, '.', LineWidth - static_cast<std::size_t>(head));
    std::memcpy(text + LineWidth, "\r\n", 3);
    return std::string(text, LineWidth + 2);
}

// Child: every client sends for the given time, then reports how many lines it sent and keeps
// its connection open until the parent has seen them.
int RunClients(int port, int clients, int seconds)
{
    std::vector<long> sent(static_cast<std::size_t>(clients), 0);
    std::vector<std::thread> threads;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::vector<int> sockets(static_cast<std::size_t>(clients), -1);
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            const int fd = ConnectLoopback(port);
            sockets[static_cast<std::size_t>(c)] = fd;
            if (fd < 0)
                return;
            long n = 0;
            std::string batch;
            while (std::chrono::steady_clock::now() < end) {
                batch.clear();
                for (int i = 0; i < 512; ++i)
                    batch += Line(c, n + i);
                SendAll(fd, batch);
                n += 512;
            }
            sent[static_cast<std::size_t>(c)] = n;
        });
    for (auto& thread : threads)
        thread.join();
    std::string counts = "sent";
    for (long n : sent)
        counts += " " + std::to_string(n);
    TellParent(counts);
    WaitForParent();
    for (int fd : sockets)
        if (fd >= 0)
            ::close(fd);
    return 0;
}

// The window's rows after the note are consecutive lines of one client ending with its last.
bool NewestInOrder(TClientForm& form, const std::vector<long>& sent)
{
    const std::vector<std::string> rows = form.LogLines();
    if (rows.size() < 2)
        return false;
    const std::size_t first = rows[0].rfind("== ", 0) == 0 && rows[0].find("dropped") != std::string::npos ? 1 : 2;
    if (rows.size() <= first)
        return false;
    const int client = std::atoi(rows[first].substr(9, 3).c_str());
    if (client < 0 || client >= static_cast<int>(sent.size()))
        return false;
    const long last = sent[static_cast<std::size_t>(client)] - 1;
    const long start = last - static_cast<long>(rows.size() - first) + 1;
    for (std::size_t row = first; row < rows.size(); ++row) {
        std::string expected = "C>" + Line(client, start + static_cast<long>(row - first));
        expected.resize(expected.size() - 2);
        if (rows[row] != expected)
            return false;
    }
    return true;
}

bool ShowsLastLine(TClientForm& form, const std::vector<long>& sent)
{
    const qsizetype rows = form.MemoLog->LineCount();
    if (rows < 2)
        return false;
    const std::string last = form.MemoLog->LineBytes(rows - 1);
    const int client = std::atoi(last.substr(9, 3).c_str());
    if (client < 0 || client >= static_cast<int>(sent.size()))
        return false;
    std::string expected = "C>" + Line(client, sent[static_cast<std::size_t>(client)] - 1);
    expected.resize(expected.size() - 2);
    return last == expected;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 5 && std::strcmp(argv[1], "--clients") == 0)
        return RunClients(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    const int clients = argc >= 2 ? std::atoi(argv[1]) : 1;
    const int seconds = argc >= 3 ? std::atoi(argv[2]) : 60;

    RaiseOpenFileLimit();
    QApplication app(argc, argv);
    Server server;
    const long startKb = StatusKb("VmRSS");
    QElapsedTimer clock;
    clock.start();
    Child senders({"app_flood", "--clients", std::to_string(server.Port()), std::to_string(clients),
                   std::to_string(seconds)});
    StallMeter stalls; // from here: starting the child holds this thread until it has started

    // Flooding: the child reports its counts once it has stopped sending. A second meter starts
    // once every client has its window, so that the flood itself is measured apart from the
    // making of the windows.
    std::string report;
    std::optional<StallMeter> floodStalls;
    Server::RunUntil([&] {
        if (!floodStalls && server.Attached() == clients)
            floodStalls.emplace();
        if (report.empty())
            report = senders.ReadLine(0);
        return !report.empty();
    }, (seconds + 120) * 1000);
    const double floodSeconds = clock.elapsed() / 1000.0;
    std::vector<long> sent;
    long total = 0;
    for (const char* p = std::strchr(report.c_str(), ' '); p != nullptr; p = std::strchr(p + 1, ' ')) {
        sent.push_back(std::atol(p + 1));
        total += sent.back();
    }
    // Draining what the connections still hold.
    const bool drained = static_cast<int>(sent.size()) == clients && Server::RunUntil([&] {
        if (static_cast<int>(server.Form().ClientForms.size()) < clients)
            return false;
        for (const auto& form : server.Form().ClientForms)
            if (!ShowsLastLine(*form, sent))
                return false;
        return true;
    }, 300000);
    const double allSeconds = clock.elapsed() / 1000.0;
    const qint64 stall = stalls.LongestStall();
    const double busy = stalls.LongestBusy();
    const qint64 stallAt = stalls.LongestStallAt();
    const qint64 floodStall = floodStalls ? floodStalls->LongestStall() : -1;
    const double floodBusy = floodStalls ? floodStalls->LongestBusy() : -1;
    const long peakKb = StatusKb("VmHWM");

    bool ordered = drained;
    for (const auto& form : server.Form().ClientForms)
        ordered = ordered && NewestInOrder(*form, sent);

    // Selecting and copying the whole log of the first window, as the operator would.
    TLogView& log = *server.Form().GetClientForm(0)->MemoLog;
    QElapsedTimer copying;
    copying.start();
    log.SelectAll();
    log.Copy();
    const qint64 copyMs = copying.elapsed();
    const qsizetype copiedChars = QGuiApplication::clipboard()->text().size();

    senders.Tell(std::string(1, 'x'));
    Server::RunUntil([&] { return server.Attached() == 0; }, 60000);

    std::printf("platform               %s, load average %s\n", qPrintable(QGuiApplication::platformName()),
                LoadAverage().c_str());
    std::printf("flood                  %d client(s) for %d s, %ld lines of %zu bytes (%.0f MB)\n", clients, seconds,
                total, LineWidth + 2, total * static_cast<double>(LineWidth + 2) / 1e6);
    std::printf("lines shown per second %.0f (all %s in %.1f s, sending stopped at %.1f s)\n", total / allSeconds,
                drained ? "shown" : "NOT shown", allSeconds, floodSeconds);
    std::printf("newest lines in order  %s (each window keeps at most %zu lines)\n", ordered ? "yes" : "NO",
                TLogTail::DefaultMaxLines);
    std::printf("peak memory (VmHWM)    %.0f MB (%.0f MB before the flood)\n", peakKb / 1024.0, startKb / 1024.0);
    std::printf("longest window stall   %lld ms (at %.1f s), window thread busy at most %.0f ms of it\n",
                static_cast<long long>(stall), stallAt / 1000.0, busy);
    std::printf("  once all attached    %lld ms, window thread busy at most %.0f ms of it\n",
                static_cast<long long>(floodStall), floodBusy);
    std::printf("copy of a whole log    %lld ms (%lld rows, %lld characters)\n", static_cast<long long>(copyMs),
                static_cast<long long>(log.LineCount()), static_cast<long long>(copiedChars));
    return drained && ordered ? 0 : 1;
}
