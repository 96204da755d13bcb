// Fan-in: 100 clients each sending 10,000 lines as fast as they can. The time until every line
// is in its window's log, against socat draining the same traffic into /dev/null in the same
// run, and the longest time the window thread went without serving its timers. With --tls the
// clients speak TLS to both, socat listening with OPENSSL-LISTEN and the same certificate.
// With --relay every connection also goes on to that server (which must take what comes); the
// windows show what they can take, in order, and each client's last line.
//
//   app_fanin [--overview] [--transcripts DIR] [--tls [--cert FILE --key FILE]] [--relay HOST:PORT]
//             [clients] [lines]
#include "app_common.h"


#include <cstring>
#include <thread>

using namespace lantern;
using namespace lantern::bench;

namespace {

std::string Line(int client, int line)
{
    char text[64];
    std::snprintf(text, sizeof text, "client %03d line %06d of the fan-in run\r\n", client, line);
    return text;
}

// Child: every client in a thread of its own sends its lines and then half-closes; the child
// reports once every peer has closed its side too (socat does at the end of its input).
int RunClients(int port, int clients, int lines, bool waitForClose, bool tls)
{
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([=] {
            BenchClient client(ConnectLoopback(port), tls);
            if (!client.Ok())
                return;
            std::string batch;
            for (int l = 0; l < lines; ++l) {
                batch += Line(c, l);
                if (batch.size() > 32768) {
                    client.Send(batch);
                    batch.clear();
                }
            }
            client.Send(batch);
            if (waitForClose) {
                client.FinishSending();
                client.WaitForClose();
            } else {
                WaitForParent(); // the server program reads after its handshake: keep it open
            }
        });
    for (auto& thread : threads)
        thread.join();
    TellParent("done");
    return 0;
}

double SocatSeconds(int clients, int lines, const WorkbenchOptions& options)
{
    const int port = FreePort();
    const std::string listen = options.Tls ? "OPENSSL-LISTEN:" + std::to_string(port) + ",cert=" + options.CertFile +
                                                 ",key=" + options.KeyFile + ",verify=0"
                                           : "TCP-LISTEN:" + std::to_string(port);
    const std::string command = "socat -u " + listen + ",bind=127.0.0.1,reuseaddr,fork,backlog=512 OPEN:/dev/null & echo $!";
    FILE* started = ::popen(command.c_str(), "r");
    char pid[32] = {};
    if (!started || !std::fgets(pid, sizeof pid, started))
        return -1;
    ::pclose(started);
    ::usleep(300000);
    QElapsedTimer clock;
    clock.start();
    {
        Child drained({"app_fanin", "--clients", std::to_string(port), std::to_string(clients),
                       std::to_string(lines), "close", options.Tls ? "tls" : "plain"});
        drained.ReadLine(600000);
    }
    const double seconds = clock.elapsed() / 1000.0;
    ::kill(std::atoi(pid), SIGTERM);
    return seconds;
}

// Every window shows its client's lines, all of them and in order, after the log's first
// rows (the connection's, and over TLS the handshake's).
bool AllInOrder(TLanternForm& form, int clients, int lines, int first)
{
    std::vector<bool> seen(static_cast<std::size_t>(clients), false);
    for (const auto& window : form.ClientForms) {
        const std::vector<std::string> log = window->LogLines();
        if (static_cast<int>(log.size()) < lines + first)
            return false;
        const int client = std::atoi(log[static_cast<std::size_t>(first)].substr(9, 3).c_str());
        if (client < 0 || client >= clients || seen[static_cast<std::size_t>(client)])
            return false;
        seen[static_cast<std::size_t>(client)] = true;
        for (int l = 0; l < lines; ++l) {
            std::string expected = "C>" + Line(client, l);
            expected.resize(expected.size() - 2);
            if (log[static_cast<std::size_t>(l + first)] != expected)
                return false;
        }
    }
    return true;
}

// Relayed, a window shows what it can: its client's lines in order, with notes of those it did
// not show between them ("== UNSHOWN ..."), and the last line last.
bool ShownInOrder(TLanternForm& form, int clients, int lines, int first)
{
    std::vector<bool> seen(static_cast<std::size_t>(clients), false);
    for (const auto& window : form.ClientForms) {
        const std::vector<std::string> log = window->LogLines();
        int client = -1, next = 0;
        for (std::size_t row = static_cast<std::size_t>(first); row < log.size(); ++row) {
            const std::string& text = log[row];
            if (text.rfind("== UNSHOWN ", 0) == 0)
                continue;
            int c = -1, l = -1;
            if (std::sscanf(text.c_str(), "C>client %d line %d", &c, &l) != 2 || l < next || (client >= 0 && c != client))
                return false;
            client = c;
            next = l + 1;
        }
        if (client < 0 || client >= clients || seen[static_cast<std::size_t>(client)] || next != lines)
            return false;
        seen[static_cast<std::size_t>(client)] = true;
    }
    return true;
}

// A window's last row is its client's last line.
bool LastLineShown(const TClientForm& window, int lines)
{
    const qsizetype rows = window.MemoLog->LineCount();
    if (rows == 0)
        return false;
    const std::string last = window.MemoLog->LineBytes(rows - 1);
    int c = -1, l = -1;
    return std::sscanf(last.c_str(), "C>client %d line %d", &c, &l) == 2 && l == lines - 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 6 && std::strcmp(argv[1], "--clients") == 0)
        return RunClients(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::strcmp(argv[5], "close") == 0,
                          argc >= 7 && std::strcmp(argv[6], "tls") == 0);
    const WorkbenchOptions workbench = WorkbenchOptions::Take(argc, argv);
    const int clients = argc >= 2 ? std::atoi(argv[1]) : 100;
    const int lines = argc >= 3 ? std::atoi(argv[2]) : 10000;

    RaiseOpenFileLimit();
    QApplication app(argc, argv);
    const double socat = SocatSeconds(clients, lines, workbench);
    // The log's rows before the client's first line: the connection's, the handshake's, the relay's.
    const int first = 1 + (workbench.Tls ? 1 : 0) + (workbench.Relay ? 1 : 0);

    Server server;
    workbench.Apply(server.Form());
    const double cpuBefore = ProcessCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    Child senders({"app_fanin", "--clients", std::to_string(server.Port()), std::to_string(clients),
                   std::to_string(lines), "open", workbench.Tls ? "tls" : "plain"});
    StallMeter stalls; // from here: starting the child holds this thread until it has started
    const auto everyLine = [&] {
        if (static_cast<int>(server.Form().ClientForms.size()) < clients)
            return false;
        for (const auto& window : server.Form().ClientForms)
            if (workbench.Relay ? !LastLineShown(*window, lines) : window->MemoLog->LineCount() < lines + first)
                return false;
        return true;
    };
    const bool complete = Server::RunUntil(everyLine, 600000);
    const double lantern = clock.elapsed() / 1000.0;
    const double cpu = ProcessCpuSeconds() - cpuBefore;
    const qint64 stall = stalls.LongestStall();
    const double busy = stalls.LongestBusy();
    const bool ordered = complete && (workbench.Relay ? ShownInOrder(server.Form(), clients, lines, first)
                                                      : AllInOrder(server.Form(), clients, lines, first));
    senders.Tell(std::string(static_cast<std::size_t>(clients), 'x'));
    Server::RunUntil([&] { return server.Attached() == 0; }, 60000);

    std::printf("platform               %s, load average %s\n", qPrintable(QGuiApplication::platformName()),
                LoadAverage().c_str());
    std::printf("workbench              %s\n", workbench.Describe().c_str());
    std::printf("traffic                %d clients x %d lines (%.1f MB)\n", clients, lines,
                clients * static_cast<double>(lines) * Line(0, 0).size() / 1e6);
    std::printf("socat to /dev/null     %.2f s\n", socat);
    // A relay shows what its window can take, and the last line of each client.
    std::printf("lantern, every line    %s in %.2f s (handshake 0.55 s included)\n",
                !complete ? "NOT shown" : workbench.Relay ? "relayed, the last shown" : "shown", lantern);
    std::printf("ratio lantern/socat    %.1f\n", lantern / socat);
    std::printf("lantern processor time %.2f s (all threads; %.2f us a line)\n", cpu,
                cpu * 1e6 / (static_cast<double>(clients) * lines));
    std::printf("lines in order         %s\n", ordered ? "yes" : "NO");
    if (workbench.Tls && !server.Form().ClientForms.empty() && server.Form().ClientForms.front()->MemoLog->LineCount() > 1)
        std::printf("handshake              %s\n", server.Form().ClientForms.front()->LogLines()[1].c_str());
    std::printf("longest window stall   %lld ms (at %.2f s), window thread busy at most %.0f ms of it\n",
                static_cast<long long>(stall), stalls.LongestStallAt() / 1000.0, busy);
    return complete && ordered ? 0 : 1;
}
