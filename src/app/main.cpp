// The lantern program: start-up only; the forms live in the app library.
#include "app/CommandLine.h"
#include "app/LanternForm.h"
#include "app/LanternThread.h"
#include "net/TlsContext.h"
#include "app/ReceiveDialog.h"
#include "app/ReplyRules.h"
#include "app/TranscriptFile.h"
#include "app/RulesDialog.h"
#include "app/TerminalSession.h"
#include "app/TlsChoice.h"
#include "app/WorkbenchSettings.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"
#include "platform/Thread.h"
#include "platform/Translate.h"
#include "toolkit/Application.h"
#include "toolkit/Language.h"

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
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#ifndef LANTERN_VERSION
#define LANTERN_VERSION "unknown"
#endif

namespace {

std::string NoDisplay()
{
    return lantern::TranslateText(
        "main", "lantern: no display to show its windows on.\n"
                "Start it on a desktop session (DISPLAY or WAYLAND_DISPLAY set), or choose a Qt platform:\n"
                "  lantern -platform vnc:port=5900   and connect a VNC viewer to port 5900\n"
                "  lantern -platform offscreen       to run without showing anything\n");
}

bool HasArgument(const std::vector<std::string>& arguments, std::string_view wanted)
{
    for (std::size_t i = 1; i < arguments.size(); ++i)
        if (arguments[i] == wanted)
            return true;
    return false;
}

bool IsSet(const char* variable)
{
    const char* value = std::getenv(variable);
    return value && *value;
}

bool HasDisplayOrPlatform(const std::vector<std::string>& arguments)
{
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM")
        || HasArgument(arguments, "-platform") || HasArgument(arguments, "--platform");
}

// The rules and options in force: the saved ones, or those of --rules FILE for this run.
// False, with the reason on stderr, when the file cannot be used.
bool ApplyRules(const lantern::TCommandLine& options)
{
    // The windows and the terminal both take lines read at one go as one message.
    lantern::TLanternThread::BatchLines = true;
    lantern::TLanternThread::KeepHalfClosed = options.KeepHalfClosed || lantern::LoadKeepHalfClosedSetting();
    lantern::TLanternThread::LfEndsLine =
        options.LineEnd == "lf" || (options.LineEnd.empty() && lantern::LoadLfEndsLineSetting());
    try {
        lantern::TReplyRules::SetCurrent(options.RulesFile.empty() ? lantern::LoadRulesSettings()
                                                                   : lantern::TReplyRules::LoadFromFile(options.RulesFile));
    } catch (const lantern::ERulesError& error) {
        std::fprintf(stderr, "lantern: %s\n", error.what());
        return false;
    }
    return true;
}

// Ctrl-C and SIGTERM in the terminal mode stop it as :quit does; they are the only way to stop
// it without commands (--headless) or once an input that is not a terminal has ended.
lantern::TTerminalSession* StoppingSession = nullptr;

void StopSession(int)
{
    if (StoppingSession)
        StoppingSession->RequestStop();
}

lantern::TTlsChoice TlsChoiceOf(const lantern::TCommandLine& options)
{
    return {options.Tls, options.CertFile, options.KeyFile, options.TlsCa};
}

// The command line's TLS choice, for every mode: a certificate that cannot serve stops the
// start. With --tls the listener speaks TLS from the first byte; either way a connection can
// start TLS later (STARTTLS), and then the self-signed certificate is made on first use.
bool ApplyTls(const lantern::TCommandLine& options)
{
    std::string error;
    const lantern::TTlsChoice choice = TlsChoiceOf(options);
    const std::shared_ptr<lantern::TTlsContext> context = lantern::MakeTlsContext(choice, error);
    if (!error.empty()) {
        const std::string text = lantern::TranslateText("main", "lantern: TLS: %1");
        std::fprintf(stderr, "%s\n", lantern::FillArgs(text, {error}).c_str());
        return false;
    }
    lantern::InstallTls(choice, context);
    if (context) {
        const std::string text = lantern::TranslateText("main", "lantern: TLS with the certificate %1, SHA-256 fingerprint %2");
        std::fprintf(stderr, "%s\n", lantern::FillArgs(text, {context->CertFile(), context->Fingerprint()}).c_str());
    }
    return true;
}

int RunTerminal(const lantern::TCommandLine& options)
{
    if (!options.Transcripts.empty()) {
        lantern::TTranscriptFolder::Instance().SetOnFailure([](const std::string& folder, const std::string& reason) {
            const std::string text = lantern::TranslateText("main", "lantern: no transcripts in %1: %2");
            std::fprintf(stderr, "%s\n", lantern::FillArgs(text, {folder, reason}).c_str());
        });
        lantern::TTranscriptFolder::Instance().SetFolder(options.Transcripts);
    }
    // The line editor and the widths of what is typed follow the terminal's character set.
    std::setlocale(LC_CTYPE, "");
    lantern::TTerminalSession session(STDIN_FILENO, STDOUT_FILENO, !options.Headless);
    try {
        session.Open(*options.Port, options.Bind);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "lantern: %s\n", error.what());
        return 1;
    }
    signal(SIGPIPE, SIG_IGN); // a terminal that has gone is noticed by the failing write
    StoppingSession = &session;
    struct sigaction action {};
    action.sa_handler = &StopSession;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    session.Run();
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    StoppingSession = nullptr;
    return 0;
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
        std::fputs(NoDisplay().c_str(), stderr);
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
    // The language first, so that even a bad option is reported in it.
    lantern::TCatalogue catalogue(lantern::LanguageOption(argc, argv).value_or(lantern::LanguageFromEnvironment()));
    lantern::TCommandLine options;
    try {
        options.Parse(argc, argv);
    } catch (const lantern::EUsageError& error) {
        std::fprintf(stderr, "lantern: %s\n", error.what());
        return lantern::TCommandLine::UsageExitCode;
    }
    if (options.Help) {
        std::fputs(lantern::TCommandLine::Usage().c_str(), stdout);
        if (const std::string note = lantern::SelfSignedFingerprintNote(); !note.empty())
            std::fputs(("\n" + note).c_str(), stdout);
        return 0;
    }
    if (options.Version) {
        std::printf("lantern %s\n", LANTERN_VERSION);
        return 0;
    }
    if (!options.Terminal && !HasDisplayOrPlatform(options.Rest)) {
        std::fputs(NoDisplay().c_str(), stderr);
        return 1;
    }
    lantern::RaiseOpenFileLimit(); // every connection holds a descriptor
    lantern::TClientForm::ReturnFreedMemory();
    if (!ApplyRules(options) || !ApplyTls(options))
        return lantern::TCommandLine::UsageExitCode;
    if (options.Relay)
        lantern::TLanternThread::RelayTo(std::make_shared<const lantern::TRelayTarget>(*options.Relay));
    lantern::TLanternThread::KeepClientWithoutUpstream = options.RelayKeepClient;
    if (!options.Transcripts.empty()) {
        if (const std::string why = lantern::TTranscriptFolder::CheckWritable(options.Transcripts); !why.empty()) {
            const std::string text = lantern::TranslateText("main", "lantern: cannot write transcripts to %1: %2");
            std::fprintf(stderr, "%s\n", lantern::FillArgs(text, {options.Transcripts, lantern::SjisToUtf8(why)}).c_str());
            return lantern::TCommandLine::UsageExitCode;
        }
    }
    if (options.Terminal)
        return RunTerminal(options);

    // Qt sees its own options only; it keeps argc and the strings for the program's life.
    std::vector<char*> qtArguments;
    for (std::string& argument : options.Rest)
        qtArguments.push_back(argument.data());
    qtArguments.push_back(nullptr);
    int qtCount = static_cast<int>(qtArguments.size()) - 1;

    const QtMessageHandler previousHandler = qInstallMessageHandler(PlatformFailureHandler);
    QApplication qtApplication(qtCount, qtArguments.data());
    qInstallMessageHandler(previousHandler);
    catalogue.Install(); // now also for tr() and Qt's own dialogs
    QApplication::setWindowIcon(LanternIcon());

    lantern::TApplication application;
    CloseOnSignal closeOnSignal;
    try {
        application.Initialize();
        application.SetTitle("Lantern");
        application.CreateForm(lantern::LanternForm);
        application.CreateForm(lantern::ReceiveDialog);
        lantern::LanternForm->ServerSocket1.SetBindAddress(options.Bind);
        if (options.Tabs || lantern::TWorkbenchSettings::Current().Tabs)
            lantern::LanternForm->UseTabs();
        if (const lantern::TTlsChoice tls = TlsChoiceOf(options); tls.NeedsCertificate())
            lantern::LanternForm->Workbench.SetTlsChoice(tls);
        if (options.Relay) {
            lantern::LanternForm->Workbench.SetRelayChoice(QString::fromStdString(options.Relay->Text()));
            lantern::LanternForm->Workbench.SetRelayTls(options.Relay->Tls);
        }
        if (!options.Transcripts.empty())
            lantern::LanternForm->Workbench.SetTranscriptFolder(QString::fromStdString(options.Transcripts), false);
        if (options.Port) {
            // Once the window is shown (showing puts the last port into the field).
            QTimer::singleShot(0, lantern::LanternForm, [port = *options.Port] {
                lantern::LanternForm->EditPort->setText(QString::number(port));
                lantern::RunGuarded([] { lantern::LanternForm->ButtonRunClick(); });
            });
        }
        application.Run();
    } catch (const std::exception& error) {
        application.ShowException(error);
    }
    return 0;
}
