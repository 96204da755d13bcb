// The program's command line, run as a separate process.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

// The program is built beside the tests' folder.
QString ProgramPath()
{
    // Resolved against the directory of the running test binary.
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../lantern");
}

// Finished is false when the 30-second wait ran out and the process was killed. Status and Code
// then describe the killed process.
struct Outcome {
    bool Finished;
    QProcess::ExitStatus Status;
    int Code;
    QString Out;
    QString Err;
};

// Runs the program to completion, waiting at most 30000 ms. Output and errors are read only after
// it ends and are decoded as UTF-8.
Outcome RunProgram(const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(ProgramPath(), arguments);
    const bool finished = process.waitForFinished(30000);
    if (!finished)
        process.kill();
    return {finished, process.exitStatus(), process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Removing DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM leaves Qt with no X11 or Wayland display
// and no platform plugin chosen.
QProcessEnvironment WithoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    return environment;
}

class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skips rather than fails when the program has not been built beside the tests.
        if (!QFileInfo::exists(ProgramPath()))
            GTEST_SKIP() << "program not built at " << ProgramPath().toStdString();
    }
};

} // namespace

TEST_F(Program, HelpAndVersionNeedNoDisplay)
{
    // Both options must succeed with code 0 in an environment with no display.
    const Outcome help = RunProgram({"--help"}, WithoutDisplay());
    ASSERT_TRUE(help.Finished);
    EXPECT_EQ(help.Code, 0);
    EXPECT_TRUE(help.Out.startsWith("Usage: lantern"));

    const Outcome version = RunProgram({"--version"}, WithoutDisplay());
    EXPECT_EQ(version.Code, 0);
    EXPECT_TRUE(version.Out.startsWith("lantern ")) << version.Out.toStdString();
}

#if LANTERN_WITH_TLS
TEST_F(Program, HelpShowsTheFingerprintOfTheSelfSignedCertificateOnceThereIsOne)
{
    // A fresh, empty XDG_CONFIG_HOME means no certificate exists yet, so the first --help must not
    // mention a fingerprint.
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    QProcessEnvironment environment = WithoutDisplay();
    environment.insert("XDG_CONFIG_HOME", config.path());
    EXPECT_FALSE(RunProgram({"--help"}, environment).Out.contains("fingerprint"));

    // The start makes the certificate and names its fingerprint, whether it then listens or not.
    const Outcome start = RunProgram({"--terminal", "--port", "1", "--bind", "203.0.113.1", "--tls"}, environment);
    // Matches 32 colon-separated pairs of uppercase hex digits, a 32-byte fingerprint.
    const QRegularExpression fingerprint("(?:[0-9A-F]{2}:){31}[0-9A-F]{2}");
    const QString made = fingerprint.match(start.Err).captured();
    ASSERT_FALSE(made.isEmpty()) << start.Err.toStdString();
    const Outcome help = RunProgram({"--help"}, environment);
    EXPECT_EQ(help.Code, 0);
    // Once made, --help names the certificate under the config directory and shows the same
    // fingerprint the start printed.
    EXPECT_TRUE(help.Out.contains(config.path() + "/lantern/lantern-cert.pem")) << help.Out.toStdString();
    EXPECT_EQ(fingerprint.match(help.Out).captured(), made);
}
#endif

TEST_F(Program, WithoutADisplayItExplainsTheRemediesInsteadOfAborting)
{
    QProcessEnvironment unreachable = WithoutDisplay();
    unreachable.insert("DISPLAY", ":9999"); // nobody answers there
    const struct Case {
        const char* name;
        QProcessEnvironment environment;
    } cases[] = {{"no display", WithoutDisplay()}, {"unreachable display", unreachable}};
    for (const Case& c : cases) {
        // No arguments means a normal start, which needs a display.
        const Outcome outcome = RunProgram({}, c.environment);
        ASSERT_TRUE(outcome.Finished) << c.name;
        EXPECT_EQ(outcome.Status, QProcess::NormalExit) << c.name; // no abort, no core
        // The program must exit 1 and name DISPLAY together with both -platform remedies.
        EXPECT_EQ(outcome.Code, 1) << c.name;
        EXPECT_TRUE(outcome.Err.contains("DISPLAY")) << c.name;
        EXPECT_TRUE(outcome.Err.contains("-platform vnc")) << c.name;
        EXPECT_TRUE(outcome.Err.contains("-platform offscreen")) << c.name;
    }
}

TEST_F(Program, StartUpInputThatCannotBeUsedEndsWithStatusTwoAndSaysWhy)
{
    const struct Case {
        QStringList arguments;
        const char* says;
    } cases[] = {
        {{"--terminal", "--port", "1", "--line-end", "cr"}, "crlf or lf is expected"},
        {{"--terminal", "--port", "1", "--bind", "no-such-host.invalid"}, "no-such-host.invalid"},
        {{"--terminal", "--port", "1", "--transcripts", "/proc/no/transcripts"}, "cannot write transcripts to /proc/no/transcripts"},
#if LANTERN_WITH_TLS
        {{"--terminal", "--port", "1", "--tls", "--cert", "/proc/no/cert.pem", "--key", "/proc/no/key.pem"}, "lantern: TLS: cannot read /proc/no/cert.pem"},
#endif
        {{"--terminal", "--port", "1", "--tls", "--key", "/proc/no/key.pem"}, "--cert and --key go together"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = RunProgram(c.arguments, WithoutDisplay());
        ASSERT_TRUE(outcome.Finished) << c.says;
        EXPECT_EQ(outcome.Code, 2) << outcome.Err.toStdString();
        EXPECT_TRUE(outcome.Err.contains(c.says)) << outcome.Err.toStdString();
    }
}

namespace {

// Binding to port 0 on loopback lets the kernel pick a free port. getsockname reads that number,
// and the socket is closed before the program is told to use the port.
int FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// A blocking client on 127.0.0.1 with a small send buffer: what it manages to send beyond
// the two socket buffers the server has read, so its dialogue runs.
class Client {
public:
    static constexpr int SendBuffer = 64 * 1024;

    // Retries every 20 ms with a fresh socket until a connect succeeds or limitMs passes. The
    // small send buffer is set before each connect.
    bool Connect(int port, int limitMs)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < limitMs) {
            fd_ = socket(AF_INET, SOCK_STREAM, 0);
            const int size = SendBuffer;
            setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                return true;
            close(fd_);
            fd_ = -1;
            poll(nullptr, 0, 20); // the program is still starting
        }
        return false;
    }
    ~Client()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    // Sends count bytes of lines; false when they did not all go out within limitMs.
    bool SendLines(std::size_t count, int limitMs)
    {
        // Each line is 4094 'x' characters plus CR LF, 4096 bytes in all. The offset resumes a
        // partly sent line, so the stream stays whole lines. For example, after 10000 bytes the
        // offset is 1808.
        const std::string line = std::string(4094, 'x') + "\r\n";
        QElapsedTimer waited;
        waited.start();
        std::size_t sent = 0;
        while (sent < count && waited.elapsed() < limitMs) {
            pollfd writable{fd_, POLLOUT, 0};
            // A poll timeout only sends the loop back to check the time limit.
            if (poll(&writable, 1, 100) <= 0)
                continue;
            const std::size_t offset = sent % line.size();
            // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE. MSG_DONTWAIT
            // makes a full buffer return EAGAIN rather than block.
            const ssize_t n = send(fd_, line.data() + offset, line.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            if (n > 0)
                sent += static_cast<std::size_t>(n);
        }
        // A send may finish its line past count, so reaching or passing count both succeed.
        return sent >= count;
    }
    // True once the server has closed the connection (end of stream or reset).
    bool WaitClosed(int limitMs)
    {
        QElapsedTimer waited;
        waited.start();
        char buffer[65536];
        while (waited.elapsed() < limitMs) {
            pollfd readable{fd_, POLLIN, 0};
            if (poll(&readable, 1, 100) <= 0)
                continue;
            // Incoming data is drained and ignored. Only a zero read (end of stream) or a real
            // error counts as closed.
            const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return true;
        }
        return false;
    }

private:
    int fd_ = -1;
};

TEST_F(Program, ASignalClosesTheMainWindowWithAClientAttachedAndTheProgramEnds)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the GUI run with no display.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess program;
    program.setProcessEnvironment(environment);
    const int port = FreePort();
    program.start(ProgramPath(), {"--listen", QString::number(port)});
    ASSERT_TRUE(program.waitForStarted(10000));

    Client client;
    const bool connected = client.Connect(port, 20000);
    // Far more than the two socket buffers hold before the server reads: by the time it has
    // gone out, the client's window is attached and its dialogue is reading.
    const bool attached = connected && client.SendLines(8 << 20, 30000);
    // The program is killed when the client never got through, so it does not outlive the test.
    if (!attached)
        program.kill();
    ASSERT_TRUE(connected) << "the program does not listen on port " << port;
    ASSERT_TRUE(attached) << "the connection was never served";

    QElapsedTimer closing;
    closing.start();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    const bool ended = program.waitForFinished(20000);
    if (!ended)
        program.kill();
    ASSERT_TRUE(ended) << "the program kept running after its main window closed";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(client.WaitClosed(5000));
    // Records how long the close took, from the signal until the client saw its connection closed.
    RecordProperty("CloseMs", static_cast<int>(closing.elapsed()));
}

} // namespace
