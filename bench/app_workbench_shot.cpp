// Makes docs/images/overview.png and docs/images/hex-view.png: the connection overview with
// a few hundred real connections on loopback, and a client window showing a binary line as a
// hex dump. Run it on a display (docs/workbench-shot.sh starts a virtual one).
//
//   app_workbench_shot OVERVIEW.png HEXVIEW.png [connections]
#include "app_common.h"

#include <QHeaderView>
#include <QPlainTextEdit>
#include <QTableView>

#include <atomic>
#include <thread>

using namespace lantern;
using namespace lantern::bench;

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: app_workbench_shot OVERVIEW.png HEXVIEW.png [connections]\n");
        return 2;
    }
    const int count = argc >= 4 ? std::atoi(argv[3]) : 300;
    RaiseOpenFileLimit();
    QApplication app(argc, argv);
    Server server;
    std::atomic<bool> finished{false};
    std::vector<std::thread> clients;
    for (int c = 0; c < count; ++c) {
        clients.emplace_back([&, c] {
            const int fd = ConnectLoopback(server.Port());
            if (fd < 0)
                return;
            std::string lines;
            for (int l = 0; l <= c % 7; ++l)
                lines += "client " + std::to_string(c) + " says line " + std::to_string(l) + "\r\n";
            if (c == 0) {
                static const char binary[] = "GET /\x00\xFF\x82\xA0 binary\tpayload\r\n"
                                             "\x16\x03\x01\x02\x00\x01\x00\x01\xFC\x03\x03 hello\r\n";
                lines.assign(binary, sizeof binary - 1);
            }
            SendAll(fd, lines);
            // A few close early, so that the overview shows ended connections too.
            if (c % 9 != 4)
                while (!finished)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ::close(fd);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    TWorkbench& workbench = server.Form().Workbench;
    TOverviewForm& overview = workbench.Overview();
    overview.resize(1000, 560);
    overview.move(20, 20);
    workbench.ShowOverview();
    Server::RunUntil([&] { return workbench.Connections().Count() >= static_cast<std::size_t>(count); }, 120000);
    Server::RunUntil([] { return false; }, 1500); // lines in, handshakes over, early ones ended
    overview.Publish();
    overview.GridConnections->sortByColumn(TConnectionTable::ColumnLinesIn, Qt::DescendingOrder);
    overview.GridConnections->horizontalHeader()->resizeSections(QHeaderView::ResizeToContents);
    Server::RunUntil([] { return false; }, 300);
    const bool overviewSaved = overview.grab().save(QString::fromLocal8Bit(argv[1]));

    // The window of the client that sent binary bytes.
    int window = 0;
    for (int i = 0; i < static_cast<int>(server.Form().ClientForms.size()); ++i) {
        const TConversation& conversation = server.Form().GetClientForm(i)->GetConversation();
        if (conversation.Count() > 1 && conversation.Entry(1).Bytes.substr(0, 5) == "GET /")
            window = i;
    }
    TClientForm* form = server.Form().GetClientForm(window);
    form->resize(760, 300);
    form->move(40, 40);
    form->SetDisplayMode(TDisplayMode::Hex);
    form->SetHexInput(true);
    form->EditResponse->setPlainText(QStringLiteral("48 54 54 50 2F 31 2E 30 20 32 30 30 20 4F 4B 0D 0A"));
    workbench.RaiseWindow(window);
    Server::RunUntil([] { return false; }, 500);
    form->FlushLog();
    const bool hexSaved = form->grab().save(QString::fromLocal8Bit(argv[2]));

    finished = true;
    for (auto& client : clients)
        client.join();
    Server::RunUntil([&] { return server.Attached() == 0; }, 30000);
    return overviewSaved && hexSaved ? 0 : 1;
}
