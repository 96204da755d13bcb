// The lantern program: start-up only; the forms live in the app library.
#include "app/LanternForm.h"
#include "app/ReceiveDialog.h"
#include "platform/Exception.h"
#include "platform/Thread.h"
#include "toolkit/Application.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#ifndef LANTERN_VERSION
#define LANTERN_VERSION "unknown"
#endif

namespace {

const char* const Usage =
    "Usage: lantern [-platform NAME[:OPTIONS]] [Qt options]\n"
    "\n"
    "Plays the server side of TCP conversations by hand. Type a port and press Run; every\n"
    "client that connects gets a window that shows what it sends and takes your replies.\n"
    "\n"
    "  --help       show this text and exit\n"
    "  --version    show the version and exit\n"
    "  --listen PORT  type PORT into the port field and press Run at start\n"
    "  --transcripts DIR  write a transcript of every connection to its own file in DIR\n"
    "  -platform vnc:port=5900   serve the windows to a VNC viewer instead of a display\n"
    "  -platform offscreen       run without showing any window\n"
    "\n"
    "SIGINT and SIGTERM close the main window as its Close button does: every connection is\n"
    "closed and the program ends. A second one ends it at once.\n";

const char* const NoDisplay =
    "lantern: no display to show its windows on.\n"
    "Start it on a desktop session (DISPLAY or WAYLAND_DISPLAY set), or choose a Qt platform:\n"
    "  lantern -platform vnc:port=5900   and connect a VNC viewer to port 5900\n"
    "  lantern -platform offscreen       to run without showing anything\n";

bool HasArgument(int argc, char** argv, std::string_view wanted)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i] == wanted)
            return true;
    return false;
}

// The value of OPTION VALUE or OPTION=VALUE; empty without one.
std::optional<std::string> OptionValue(int argc, char** argv, std::string_view option)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == option && i + 1 < argc)
            return std::string(argv[i + 1]);
        if (argument.size() > option.size() && argument.substr(0, option.size()) == option
            && argument[option.size()] == '=')
            return std::string(argument.substr(option.size() + 1));
    }
    return std::nullopt;
}

bool IsSet(const char* variable)
{
    const char* value = std::getenv(variable);
    return value && *value;
}

bool HasDisplayOrPlatform(int argc, char** argv)
{
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM")
        || HasArgument(argc, argv, "-platform") || HasArgument(argc, argv, "--platform");
}

// The program's icon, drawn rather than shipped: a small lantern with a lit glass.
QIcon LanternIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor frame(60, 45, 30);
    painter.setPen(QPen(frame, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(11, 1, 10, 8, 0, 180 * 16); // handle
    painter.setBrush(frame);
    painter.drawRect(8, 5, 16, 3);   // cap
    painter.drawRect(9, 27, 14, 3);  // foot
    painter.setBrush(QColor(255, 196, 64));
    painter.drawRoundedRect(9, 8, 14, 19, 4, 4); // glass
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 240, 180));
    painter.drawEllipse(13, 13, 6, 9); // flame
    return QIcon(pixmap);
}

// Qt ends the process with abort() when its platform plug-in cannot start (a DISPLAY that
// answers nobody): say what to do instead and leave with an ordinary failure.
void PlatformFailureHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    std::fprintf(stderr, "%s\n", qPrintable(message));
    if (type == QtFatalMsg) {
        std::fputs(NoDisplay, stderr);
        std::_Exit(1);
    }
}

// SIGINT and SIGTERM close the main window on the window thread, as its Close button does, so
// that every client sees its connection closed. The handler only writes to a pipe; a second
// signal takes the default action and ends the process at once.
class CloseOnSignal {
public:
    CloseOnSignal()
    {
        if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        writeEnd_ = pipe_[1];
        notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
            char drained[16];
            while (read(pipe_[0], drained, sizeof drained) > 0) {
            }
            if (lantern::LanternForm)
                lantern::LanternForm->close();
        });
        struct sigaction action {};
        action.sa_handler = &CloseOnSignal::Handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_RESTART;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    }
    ~CloseOnSignal()
    {
        if (pipe_[0] < 0)
            return;
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        writeEnd_ = -1;
        notifier_.reset();
        close(pipe_[0]);
        close(pipe_[1]);
    }
    CloseOnSignal(const CloseOnSignal&) = delete;
    CloseOnSignal& operator=(const CloseOnSignal&) = delete;

private:
    static void Handler(int)
    {
        const int saved = errno;
        const char wake = 1;
        if (writeEnd_ >= 0)
            (void)!write(writeEnd_, &wake, 1);
        errno = saved;
    }

    static inline volatile sig_atomic_t writeEnd_ = -1;
    int pipe_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace

int main(int argc, char** argv)
{
    if (HasArgument(argc, argv, "--help") || HasArgument(argc, argv, "-h")) {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (HasArgument(argc, argv, "--version")) {
        std::printf("lantern %s\n", LANTERN_VERSION);
        return 0;
    }
    if (!HasDisplayOrPlatform(argc, argv)) {
        std::fputs(NoDisplay, stderr);
        return 1;
    }
    lantern::RaiseOpenFileLimit(); // every connection holds a descriptor

    const QtMessageHandler previousHandler = qInstallMessageHandler(PlatformFailureHandler);
    QApplication qtApplication(argc, argv);
    qInstallMessageHandler(previousHandler);
    QApplication::setWindowIcon(LanternIcon());

    const std::optional<std::string> listenPort = OptionValue(argc, argv, "--listen");
    const std::optional<std::string> transcripts = OptionValue(argc, argv, "--transcripts");

    lantern::TApplication application;
    CloseOnSignal closeOnSignal;
    try {
        application.Initialize();
        application.SetTitle("Lantern");
        application.CreateForm(lantern::LanternForm);
        application.CreateForm(lantern::ReceiveDialog);
        if (transcripts)
            lantern::LanternForm->Workbench.SetTranscriptFolder(QString::fromStdString(*transcripts), false);
        if (listenPort) {
            // Once the window is shown (showing puts the last port into the field).
            QTimer::singleShot(0, lantern::LanternForm, [&listenPort] {
                lantern::LanternForm->EditPort->setText(QString::fromStdString(*listenPort));
                lantern::RunGuarded([] { lantern::LanternForm->ButtonRunClick(); });
            });
        }
        application.Run();
    } catch (const std::exception& error) {
        application.ShowException(error);
    }
    return 0;
}
