// Connect/close cycles against the server program, as a client that reconnects for every
// request does: each cycle connects, sends one line and closes at once, so that connections
// overlap through their handshake and windows pile up; the operator closes each window once
// its connection has ended, so they pile up closed and hidden. Prints the resident
// memory after the first and the second half of the cycles, once every window is detached,
// and the growth a cycle over the second half.
//
//   app_cycles [cycles]   (defaults to 2000; run offscreen or on a display)
#include "app_common.h"

#include <cstring>

using namespace lantern;
using namespace lantern::bench;

namespace {

// Child: half the cycles, a word from the parent, the other half.
int RunClients(int port, int cycles)
{
    for (int i = 0; i < cycles; ++i) {
        if (i == cycles / 2) {
            TellParent("half");
            WaitForParent();
        }
        const int fd = ConnectLoopback(port);
        if (fd < 0) {
            TellParent("connect-failed " + std::to_string(i));
            return 1;
        }
        SendAll(fd, "cycle " + std::to_string(i) + "\r\n");
        ::close(fd);
    }
    TellParent("done");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "--clients") == 0)
        return RunClients(std::atoi(argv[2]), std::atoi(argv[3]));
    const int cycles = argc >= 2 ? std::max(2, std::atoi(argv[1])) : 2000;

    RaiseOpenFileLimit();
    QApplication app(argc, argv);
    Server server;
    const long rssBefore = StatusKb("VmRSS");
    QElapsedTimer clock;
    clock.start();
    Child clients({"app_cycles", "--clients", std::to_string(server.Port()), std::to_string(cycles)});
    // Connections that have come and gone, by the overview's rows (one per connection).
    const auto ended = [&] {
        const TConnectionTable& table = server.Form().Workbench.Connections();
        int count = 0;
        for (std::size_t row = 0; row < table.Count(); ++row)
            count += table.Row(row).State == TConnectionTable::TState::Ended;
        return count;
    };
    // The child's word comes while the window thread serves: read it between turns.
    std::string word;
    const auto heard = [&](const char* expected, int cyclesDone) {
        const bool over = Server::RunUntil([&] {
            for (const auto& form : server.Form().ClientForms)
                if (form->ConnectionThread == nullptr && form->isVisible())
                    form->close();
            if (word.empty())
                word = clients.ReadLine(0);
            return !word.empty() && (word != expected || (ended() == cyclesDone && server.Shown() == 0));
        }, 600000);
        // Then a moment for what the program does once windows are hidden.
        Server::RunUntil([] { return false; }, 3 * TClientForm::TrimDelayMs);
        return over && word == expected;
    };
    if (!heard("half", cycles / 2)) {
        std::printf("first half did not end (%s)\n", word.c_str());
        return 1;
    }
    const long rssHalf = StatusKb("VmRSS");
    const std::size_t windowsHalf = server.Form().ClientForms.size();
    word.clear();
    clients.Tell("g");
    if (!heard("done", cycles)) {
        std::printf("second half did not end (%s)\n", word.c_str());
        return 1;
    }
    const long rssEnd = StatusKb("VmRSS");
    const double seconds = clock.elapsed() / 1000.0;
    const int half = cycles - cycles / 2;
    std::printf("cycles                 %d in %.1f s, %zu windows made\n", cycles, seconds, server.Form().ClientForms.size());
    std::printf("resident before        %.1f MB\n", rssBefore / 1024.0);
    std::printf("resident at half       %.1f MB, %zu windows made\n", rssHalf / 1024.0, windowsHalf);
    std::printf("resident at end        %.1f MB\n", rssEnd / 1024.0);
    std::printf("growth a cycle         %.2f KiB over the last %d cycles\n", static_cast<double>(rssEnd - rssHalf) / half, half);
    return 0;
}
