// Makes docs/client-window.png (LANTERN_LANG=en) and docs/client-window-ja.png: a client window in a real conversation over loopback, the
// operator answering a mail client by hand. Run it on a display (docs/client-window-shot.sh
// starts a virtual one).
//
//   app_screenshot OUTPUT.png
#include "app_common.h"

#include "platform/SysUtils.h"
#include "toolkit/Language.h"

#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>

#include <atomic>
#include <thread>

using namespace lantern;
using namespace lantern::bench;

namespace {

// The client's side: what a mail client says, each line after the server's answer.
void MailClient(int port, std::atomic<bool>& done)
{
    const int fd = ConnectLoopback(port);
    const auto awaitLine = [fd] {
        char c;
        while (::recv(fd, &c, 1, 0) == 1 && c != '\n') {
        }
    };
    awaitLine(); // the greeting
    for (const char* line : {"EHLO client.example.org\r\n", "MAIL FROM:<alice@example.org>\r\n",
                             "RCPT TO:<bob@example.net>\r\n"}) {
        SendAll(fd, line);
        awaitLine();
    }
    SendAll(fd, Utf8ToSjis("X-Note: 日本語の行もそのまま表示されます\r\n"));
    done = true;
    awaitLine();
    ::close(fd);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: app_screenshot OUTPUT.png\n");
        return 2;
    }
    QApplication app(argc, argv);
    const TCatalogue catalogue(LanguageFromEnvironment()); // LANTERN_LANG chooses, as for the program
    Server server;
    std::atomic<bool> done{false};
    std::thread client(MailClient, server.Port(), std::ref(done));

    if (!Server::RunUntil([&] { return server.Attached() == 1; }, 20000))
        return 1;
    TClientForm* form = server.Form().GetClientForm(0);
    form->move(40, 40);
    Server::RunUntil([] { return false; }, 700); // the handshake pause
    const auto reply = [&](const char* utf8, int expectLines) {
        form->EditResponse->setPlainText(QString::fromUtf8(utf8));
        form->ButtonSend->click();
        Server::RunUntil([&] { return static_cast<int>(form->LogLines().size()) >= expectLines; }, 10000);
    };
    reply("220 mail.example.com ESMTP ready", 3);
    reply("250 mail.example.com", 5);
    reply("250 OK", 7);
    reply("250 OK", 9);
    Server::RunUntil([&] { return done.load() && form->LogLines().size() >= 9; }, 10000);
    form->EditResponse->setPlainText(QStringLiteral("354 End data with <CR><LF>.<CR><LF>"));
    Server::RunUntil([] { return false; }, 500);
    const bool saved = form->grab().save(QString::fromLocal8Bit(argv[1]));
    form->Disconnect1Click();
    client.join();
    Server::RunUntil([&] { return server.Attached() == 0; }, 10000);
    return saved ? 0 : 1;
}
