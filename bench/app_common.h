#pragma once
// What the window benchmarks share: the server program in this process, its clients in a
// child process (so that the server's memory is its own), and the figures they print.
#include "bench_common.h"

#include "app/ClientForm.h"
#include "app/LanternForm.h"
#include "app/LanternThread.h"
#include "app/ReceiveDialog.h"
#include "app/RelayTarget.h"
#include "net/TlsContext.h"
#include "tls_common.h"
#include "toolkit/Application.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace lantern::bench {

// A child process running this program with the given arguments; its stdin is a pipe that
// the parent writes to, its stdout a pipe that the parent reads.
class Child {
public:
    explicit Child(std::vector<std::string> args)
    {
        int toChild[2], fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0)
            std::abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, argv.data(), environ) != 0)
            std::abort();
        posix_spawn_file_actions_destroy(&actions);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        in_ = toChild[1];
        out_ = fromChild[0];
    }
    ~Child()
    {
        ::close(in_);
        ::close(out_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    void Tell(const std::string& word) { (void)!::write(in_, word.data(), word.size()); }
    // One line from the child, waiting at most timeoutMs; empty on time-out.
    std::string ReadLine(int timeoutMs)
    {
        std::string line = std::exchange(partial_, std::string());
        char c;
        while (true) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0 || ::read(out_, &c, 1) != 1 || c == '\n')
                return line;
            line.push_back(c);
        }
    }
    // A whole line if the child has written one, without waiting (for a caller that runs the
    // event loop meanwhile); the start of a line is kept for the next call.
    bool TryReadLine(std::string& line)
    {
        char c;
        for (;;) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0 || ::read(out_, &c, 1) != 1)
                return false;
            if (c == '\n') {
                line = std::exchange(partial_, std::string());
                return true;
            }
            partial_.push_back(c);
        }
    }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = 0;
    int in_ = -1;
    int out_ = -1;
    std::string partial_; // what TryReadLine has read of a line not yet whole
};

// Blocks until the parent writes a byte (or closes the pipe).
inline void WaitForParent()
{
    char c;
    (void)!::read(0, &c, 1);
}

inline void TellParent(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The server program: main window, dialog, listener on a free port.
class Server {
public:
    Server()
    {
        TLanternThread::BatchLines = true; // as the program runs
        TClientForm::ReturnFreedMemory(); // as the program does
        application_.Initialize();
        ReceiveDialog = &dialog_;
        for (int attempt = 0; attempt < 5 && !form_.ServerSocket1.Active(); ++attempt) {
            port_ = FreePort();
            form_.EditPort->setText(QString::number(port_));
            form_.ButtonRunClick();
        }
        if (!form_.ServerSocket1.Active()) {
            std::fprintf(stderr, "cannot listen\n");
            std::exit(1);
        }
        form_.show();
    }
    ~Server() { ReceiveDialog = nullptr; }

    TLanternForm& Form() { return form_; }
    int Port() const { return port_; }

    int Attached() const
    {
        int count = 0;
        for (const auto& form : form_.ClientForms)
            count += form->ConnectionThread != nullptr;
        return count;
    }

    int Shown() const
    {
        int count = 0;
        for (const auto& form : form_.ClientForms)
            count += form->isVisible();
        return count;
    }

    // Runs the event loop until done() holds or the limit passes; true when it holds.
    static bool RunUntil(const std::function<bool()>& done, int timeoutMs)
    {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done())
                loop.quit();
        });
        poll.start(20);
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        if (!done())
            loop.exec();
        return done();
    }

private:
    TApplication application_;
    TReceiveDialog dialog_;
    TLanternForm form_;
    int port_ = 0;
};

// "--overview" opens the connection overview before the run; "--transcripts DIR" writes a
// transcript of every connection into DIR; "--tls" makes the listener speak TLS, with the
// certificate of "--cert FILE --key FILE" or one self-signed for this run; "--relay HOST:PORT"
// relays every connection to that server. All are taken out of the arguments.
struct WorkbenchOptions {
    bool Overview = false;
    std::string Transcripts;
    bool LineByLine = false; // one message a line, as before lines went in batches
    bool Tabs = false;       // client windows as tabs of one window
    bool Tls = false;        // the listener speaks TLS; clients connect with BenchClient
    std::string CertFile;    // with Tls: the server's certificate and key (PEM)
    std::string KeyFile;
    std::optional<TRelayTarget> Relay; // every connection relayed to this server

    static WorkbenchOptions Take(int& argc, char** argv)
    {
        WorkbenchOptions options;
        int kept = 1;
        for (int i = 1; i < argc; ++i) {
            const std::string argument = argv[i];
            if (argument == "--overview")
                options.Overview = true;
            else if (argument == "--line-by-line")
                options.LineByLine = true;
            else if (argument == "--tabs")
                options.Tabs = true;
            else if (argument == "--transcripts" && i + 1 < argc)
                options.Transcripts = argv[++i];
            else if (argument == "--tls")
                options.Tls = true;
            else if (argument == "--cert" && i + 1 < argc)
                options.CertFile = argv[++i];
            else if (argument == "--key" && i + 1 < argc)
                options.KeyFile = argv[++i];
            else if (argument == "--relay" && i + 1 < argc) {
                std::string error;
                options.Relay = TRelayTarget::Parse(argv[++i], error);
                if (!options.Relay) {
                    std::fprintf(stderr, "--relay: %s\n", error.c_str());
                    std::exit(2);
                }
            } else
                argv[kept++] = argv[i];
        }
        argc = kept;
        argv[argc] = nullptr;
        if (options.Tls)
            options.PrepareCertificate();
        return options;
    }
    void Apply(TLanternForm& Form) const
    {
        if (Tls) {
            std::string error;
            std::shared_ptr<TTlsContext> context = TTlsContext::FromFiles(CertFile, KeyFile, error);
            if (!context) {
                std::fprintf(stderr, "TLS: %s\n", error.c_str());
                std::exit(2);
            }
            TLanternThread::UseTls(std::move(context));
        }
        if (Relay)
            TLanternThread::RelayTo(std::make_shared<const TRelayTarget>(*Relay));
        if (LineByLine)
            TLanternThread::BatchLines = false;
        if (Tabs)
            Form.UseTabs();
        if (!Transcripts.empty())
            Form.Workbench.SetTranscriptFolder(QString::fromStdString(Transcripts), false);
        if (Overview)
            Form.Workbench.ShowOverview();
    }
    std::string Describe() const
    {
        std::string text = Overview ? "overview open" : "overview closed";
        text += Transcripts.empty() ? ", no transcripts" : ", transcripts on";
        text += LineByLine ? ", line by line" : ", lines in batches";
        text += Tabs ? ", tabs" : ", a window each";
        if (Relay)
            text += ", relayed to " + Relay->Text();
        return text + (Tls ? ", TLS (clients offer " + BenchCipher() + " alone)" : ", plain TCP");
    }

private:
    // Without --cert and --key, the program's own self-signed certificate, made in a folder
    // of this run that goes when the process ends.
    void PrepareCertificate()
    {
        if (!TlsBuilt) {
            std::fprintf(stderr, "--tls: this build has no TLS\n");
            std::exit(2);
        }
        if (!CertFile.empty() && !KeyFile.empty())
            return;
        static std::string folder;
        char made[] = "/tmp/lantern-bench-tls.XXXXXX";
        if (::mkdtemp(made) == nullptr) {
            std::perror("mkdtemp");
            std::exit(2);
        }
        folder = made;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
        std::string error;
        if (!TTlsContext::SelfSigned(folder, error)) {
            std::fprintf(stderr, "TLS: %s\n", error.c_str());
            std::exit(2);
        }
        CertFile = folder + "/" + TTlsContext::CertFileName;
        KeyFile = folder + "/" + TTlsContext::KeyFileName;
    }
};

// The longest time the window thread went without serving its timers, while it lives: by the
// clock (what the operator sees, preemption by other processes included) and by the window
// thread's own processor time (what the program itself spends in one go).
class StallMeter : public QObject {
public:
    StallMeter()
    {
        clock_.start();
        cpuLast_ = ThreadCpuMs();
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            const qint64 now = clock_.elapsed();
            const double cpu = ThreadCpuMs();
            if (now - last_ > longest_) {
                longest_ = now - last_;
                longestAt_ = last_;
            }
            longestCpu_ = std::max(longestCpu_, cpu - cpuLast_);
            if (std::getenv("STALLS") && (cpu - cpuLast_ > 30 || now - last_ > 150)) std::fprintf(stderr, "busy %.0f ms wall %lld at %lld\n", cpu - cpuLast_, now - last_, last_);
            last_ = now;
            cpuLast_ = cpu;
        });
        timer_.start(Period);
    }
    // Milliseconds beyond the timer's own period.
    qint64 LongestStall() const { return longest_ > Period ? longest_ - Period : 0; }
    // When the longest stall began, in milliseconds since the meter started.
    qint64 LongestStallAt() const { return longestAt_; }
    // The most processor time the window thread spent between two ticks, in milliseconds.
    double LongestBusy() const { return longestCpu_; }

private:
    static constexpr int Period = 10;
    static double ThreadCpuMs()
    {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
    qint64 longestAt_ = 0;
    double cpuLast_ = 0;
    double longestCpu_ = 0;
};

} // namespace lantern::bench
