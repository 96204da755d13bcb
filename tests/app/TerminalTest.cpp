// The program started from a command line: its options, and the terminal mode driven through
// a pseudo-terminal as a person at a console drives it.
#include "ServerFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <vector>

// The environment of this process, copied into the child's environment in TerminalProgram::SetUp.
extern char** environ;

using namespace lantern::test;

namespace {

QString ProgramPath()
{
    // The program is expected one directory above the test binary's directory.
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../lantern");
}

class ProgramOptions : public ::testing::Test {
protected:
    // A program that is not built skips each test rather than failing it. Each run gets an empty
    // XDG_CONFIG_HOME and the offscreen platform, so it reads no rules of the user's and needs no
    // display.
    void SetUp() override
    {
        if (!QFileInfo::exists(ProgramPath()))
            GTEST_SKIP() << "program not built at " << ProgramPath().toStdString();
        ASSERT_TRUE(config_.isValid());
        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.insert("XDG_CONFIG_HOME", config_.path()); // no saved rules of the user's
        environment_.insert("QT_QPA_PLATFORM", "offscreen");
    }
    std::string WriteFile(const char* name, const std::string& text)
    {
        const std::string path = config_.filePath(name).toStdString();
        // The files go into the same temporary folder that serves as XDG_CONFIG_HOME, and the full
        // path is returned for use as an argument.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    QTemporaryDir config_;
    QProcessEnvironment environment_;
};

TEST_F(ProgramOptions, BadValuesEndTheProgramWithStatusTwoAndSayWhy)
{
    // The rules file's third line is "match ^(USER", whose pattern never closes its group, so the
    // error names the file followed by ":3".
    const std::string badRules = WriteFile("bad.rules", "greeting hi\n\nmatch ^(USER\nreply x\n");
    const struct Case {
        QStringList arguments;
        QString says;
    } cases[] = {
        {{"--port", "99999"}, "bad value for --port: \"99999\""},
        {{"--port"}, "--port needs a value"},
        {{"--bind", "::1::2", "--port", "80"}, "bad value for --bind"},
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"--terminal"}, "--terminal needs --port"},
        {{"--headless", "--rules", "x.rules"}, "--headless needs --port"},
        {{"--rules", QString::fromStdString(badRules)}, QString::fromStdString(badRules) + ":3: the pattern"},
        {{"--rules", config_.filePath("none.rules")}, "none.rules: cannot read the rules file"},
    };
    // Each case runs in a process of its own, and each must end with status 2 and an error line
    // that starts with "lantern: ".
    for (const Case& c : cases) {
        QProcess process;
        process.setProcessEnvironment(environment_);
        process.start(ProgramPath(), c.arguments);
        ASSERT_TRUE(process.waitForFinished(30000)) << c.arguments.join(' ').toStdString();
        const QString err = QString::fromUtf8(process.readAllStandardError());
        EXPECT_EQ(process.exitCode(), 2) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(err.startsWith("lantern: ")) << err.toStdString();
        EXPECT_TRUE(err.contains(c.says)) << err.toStdString();
    }
}

TEST_F(ProgramOptions, PortListensAtOnceOnTheBoundAddressWithTheRulesOfTheFile)
{
    const std::string rules = WriteFile("smtp.rules", "greeting 220 test ESMTP\nmatch ^HELO (.*)\nreply 250 hi \\1\n");
    const int port = FreeLoopbackPort();
    QProcess program;
    program.setProcessEnvironment(environment_);
    program.start(ProgramPath(), {"--port", QString::number(port), "--bind", "127.0.0.1", "--rules",
                                  QString::fromStdString(rules)});
    ASSERT_TRUE(program.waitForStarted(10000));

    std::unique_ptr<LoopbackClient> client;
    QElapsedTimer waited;
    waited.start();
    // The program starts asynchronously, so connecting is retried with a new client until one
    // connects or WaitLimit passes.
    while (waited.elapsed() < WaitLimit && !(client && client->Connected())) {
        client = std::make_unique<LoopbackClient>(port);
        if (!client->Connected())
            ::poll(nullptr, 0, 20); // still starting
    }
    // The greeting comes first, then the reply with \1 replaced by "there", which the HELO pattern
    // captured.
    const std::string expected = "220 test ESMTP\r\n250 hi there\r\n";
    if (client->Connected()) {
        client->Send("HELO there\r\n");
        client->WaitReceived(expected.size());
    }
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(20000));
    ASSERT_TRUE(client->Connected()) << "nothing listened on port " << port;
    EXPECT_EQ(client->Received(), expected);
    EXPECT_EQ(program.exitCode(), 0);
}

std::string ExamplePath(const char* name)
{
    // Relative to the test data folder whose path the build passes in LANTERN_TEST_DATA.
    return std::string(LANTERN_TEST_DATA) + "/../../examples/" + name;
}

// Reads the program's output until Text has appeared in it.
bool WaitForOutput(QProcess& program, QByteArray& output, const QByteArray& text)
{
    QElapsedTimer waited;
    waited.start();
    // The wait also stops once the program has ended. Output keeps growing across calls, so a text
    // found by an earlier call is found again.
    while (!output.contains(text) && waited.elapsed() < WaitLimit && program.state() != QProcess::NotRunning) {
        program.waitForReadyRead(200);
        output += program.readAllStandardOutput();
    }
    // This last read picks up what the program wrote just before it ended.
    output += program.readAllStandardOutput();
    return output.contains(text);
}

// Ends the program with SIGTERM; true when it ended within a few seconds with status 0.
::testing::AssertionResult StopsOnSigterm(QProcess& program)
{
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    // The timer starts after the signal, so the time reported in the success message counts from
    // SIGTERM.
    QElapsedTimer waited;
    waited.start();
    if (!program.waitForFinished(10000))
        return ::testing::AssertionFailure() << "still running 10 s after SIGTERM";
    // A crash, or an exit with any status but 0, counts as a failure.
    if (program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0)
        return ::testing::AssertionFailure() << "ended with status " << program.exitCode();
    return ::testing::AssertionSuccess() << "ended after " << waited.elapsed() << " ms";
}

TEST_F(ProgramOptions, HeadlessPop3RulesServeARealMailClientUntilSigterm)
{
    const QString fetchmail = QStandardPaths::findExecutable("fetchmail");
    if (fetchmail.isEmpty())
        GTEST_SKIP() << "fetchmail is not installed (scripts/install-deps.sh installs it)";
    const int port = FreeLoopbackPort();
    QProcess program;
    program.setProcessEnvironment(environment_);
    // Headless mode gets an empty input, and the "no commands are read" line below shows that it
    // is ready.
    program.setStandardInputFile(QProcess::nullDevice());
    program.start(ProgramPath(), {"--headless", "--port", QString::number(port), "--bind", "127.0.0.1", "--rules",
                                  QString::fromStdString(ExamplePath("pop3.rules"))});
    QByteArray output;
    ASSERT_TRUE(WaitForOutput(program, output, "no commands are read")) << output.toStdString();

    // What LIST announces is what RETR sends: the message's bytes on the wire, without the
    // closing ".", and TOP n 0 sends the header alone.
    {
        LoopbackClient client(port);
        ASSERT_TRUE(client.Connected());
        // All four commands go in one write, so the server must split them into lines itself.
        client.Send("LIST 1\r\nRETR 1\r\nTOP 2 0\r\nQUIT\r\n");
        ASSERT_TRUE(WaitUntil([&] { return client.Received().find("signing off\r\n") != std::string::npos; }, WaitLimit))
            << client.Received();
        const std::string got = client.Received();
        const std::string listed = "+OK 1 ";
        const std::size_t list = got.find(listed);
        ASSERT_NE(list, std::string::npos) << got;
        // std::stoul reads the digits after "+OK 1 " and stops at the space that follows them.
        const std::size_t announced = std::stoul(got.substr(list + listed.size()));
        const std::string follows = "+OK message follows\r\n";
        const std::size_t body = got.find(follows) + follows.size();
        // The +2 keeps the CR LF of the message's last line inside the body and leaves the closing
        // "." out. end - body is then the size that LIST announced.
        const std::size_t end = got.find("\r\n.\r\n", body) + 2;
        EXPECT_EQ(end - body, announced) << got;
        EXPECT_NE(got.find("+OK headers follow\r\nFrom: tester@lantern.invalid\r\nSubject: message 2\r\n\r\n.\r\n"),
                  std::string::npos)
            << got;
    }

    const std::string mailbox = config_.filePath("mail.out").toStdString();
    const std::string rc = WriteFile("fetchmailrc", "poll 127.0.0.1 with proto POP3 service " + std::to_string(port)
                                                        + "\n  user \"tester\" there with password \"secret\" is \"tester\" here\n"
                                                          "  options keep fetchall sslproto ''\n  mda \"cat >> "
                                                        + mailbox + "\"\n");
    ::chmod(rc.c_str(), 0600); // fetchmail reads no run control file that others can read
    QProcess client;
    QProcessEnvironment clientEnvironment = QProcessEnvironment::systemEnvironment();
    // HOME and FETCHMAILHOME point at the temporary folder, so fetchmail reads and writes no files
    // of the user's.
    clientEnvironment.insert("HOME", config_.path());
    clientEnvironment.insert("FETCHMAILHOME", config_.path());
    client.setProcessEnvironment(clientEnvironment);
    client.setStandardInputFile(QProcess::nullDevice());
    client.start(fetchmail, {"-f", QString::fromStdString(rc), "--nosyslog", "--pidfile", config_.filePath("fetchmail.pid"),
                             "--idfile", config_.filePath("fetchmail.ids")});
    ASSERT_TRUE(client.waitForFinished(60000));
    EXPECT_EQ(client.exitCode(), 0) << client.readAll().toStdString();

    std::ifstream file(mailbox, std::ios::binary);
    const std::string mail(std::istreambuf_iterator<char>(file), {});
    // The mailbox holds the messages with bare LF line ends, as the searched texts show.
    EXPECT_NE(mail.find("Subject: message 1\n\nHello from message 1.\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find("Subject: message 2\n\nHello from message 2.\n"), std::string::npos) << mail;
    EXPECT_TRUE(StopsOnSigterm(program));
    output += program.readAllStandardOutput();
    // The first connection was the LoopbackClient above, so fetchmail's connection is [2].
    EXPECT_TRUE(output.contains("[2] C>RETR 2")) << output.toStdString();
    EXPECT_TRUE(output.endsWith("lantern: stopped\n")) << output.toStdString();
}

TEST_F(ProgramOptions, TerminalModeWithAnEndedInputServesOnUntilSigterm)
{
    const int port = FreeLoopbackPort();
    QProcess program;
    program.setProcessEnvironment(environment_);
    // With the input empty from the start, terminal mode finds its input ended at once and goes on
    // serving.
    program.setStandardInputFile(QProcess::nullDevice());
    program.start(ProgramPath(), {"--terminal", "--port", QString::number(port), "--bind", "127.0.0.1"});
    QByteArray output;
    ASSERT_TRUE(WaitForOutput(program, output, "the input has ended; serving until SIGINT or SIGTERM\n"))
        << output.toStdString();
    LoopbackClient client(port);
    ASSERT_TRUE(client.Connected());
    client.Send("still served\r\n");
    EXPECT_TRUE(WaitForOutput(program, output, "[1] C>still served\n")) << output.toStdString();
    EXPECT_TRUE(StopsOnSigterm(program));
    EXPECT_TRUE(client.WaitPeerClosed());
}

// Debian's nc ends its lines with a bare LF: by default they show as bytes still waiting for
// their line end, and with --line-end lf they are lines that rules answer.
TEST_F(ProgramOptions, AnNcClientWithoutCrLfIsShownPendingAndAnsweredWithLfLineEnds)
{
    const QString nc = QStandardPaths::findExecutable("nc");
    if (nc.isEmpty())
        GTEST_SKIP() << "nc is not installed (scripts/install-deps.sh installs it)";
    const std::string rules = WriteFile("user.rules", "match ^USER (\\S+)$\nreply +OK \\1 is known here\n");
    const struct Case {
        QStringList options;
        QByteArray shown;
        QByteArray answer; // empty: none is expected
    } cases[] = {
        {{}, "[1] C\xE2\x80\xA6USER alice\\n", ""},
        {{"--line-end", "lf"}, "[1] C>USER alice\n", "+OK alice is known here\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        // Each case gets a fresh port and a program of its own, which the case then stops with
        // SIGTERM.
        const int port = FreeLoopbackPort();
        QProcess program;
        program.setProcessEnvironment(environment_);
        program.setStandardInputFile(QProcess::nullDevice());
        program.start(ProgramPath(), QStringList{"--headless", "--port", QString::number(port), "--bind", "127.0.0.1",
                                                 "--rules", QString::fromStdString(rules)}
                                         + c.options);
        QByteArray output;
        ASSERT_TRUE(WaitForOutput(program, output, "no commands are read")) << output.toStdString();
        QProcess client;
        client.start(nc, {"127.0.0.1", QString::number(port)});
        ASSERT_TRUE(client.waitForStarted());
        client.write("USER alice\n"); // its input stays open: the connection too
        ASSERT_TRUE(client.waitForBytesWritten());
        EXPECT_TRUE(WaitForOutput(program, output, c.shown)) << output.toStdString();
        if (!c.answer.isEmpty()) {
            QByteArray answered;
            QElapsedTimer waited;
            waited.start();
            while (!answered.contains(c.answer) && waited.elapsed() < WaitLimit) {
                client.waitForReadyRead(200);
                answered += client.readAllStandardOutput();
            }
            EXPECT_EQ(answered, c.answer);
        } else {
            // Read without waiting: only what has already arrived is compared.
            EXPECT_EQ(client.readAllStandardOutput(), QByteArray()) << "rules answer whole lines only";
        }
        // The client is killed before the program is stopped, so SIGTERM does not wait on an open
        // connection.
        client.kill();
        client.waitForFinished();
        EXPECT_TRUE(StopsOnSigterm(program));
    }
}

// The terminal mode in a tmux pane, typed into as a person types.
class TmuxTerminal : public ProgramOptions {
protected:
    void SetUp() override
    {
        ProgramOptions::SetUp();
        // GTEST_SKIP in the base SetUp returns only from that function, so the skip is checked
        // here before anything else runs.
        if (IsSkipped())
            return;
        tmux_ = QStandardPaths::findExecutable("tmux");
        if (tmux_.isEmpty())
            GTEST_SKIP() << "tmux is not installed (scripts/install-deps.sh installs it)";
        // The tmux server runs on a socket named after this process's id, so kill-server in
        // TearDown ends only this server.
        socket_ = "lantern-test-" + QString::number(::getpid());
        port_ = FreeLoopbackPort();
        // The pane's program takes its environment from the tmux server rather than from
        // environment_, so XDG_CONFIG_HOME is set in the command itself.
        const QString command = "env XDG_CONFIG_HOME=" + config_.path() + " " + ProgramPath() + " --terminal --port "
            + QString::number(port_) + " --bind 127.0.0.1";
        ASSERT_TRUE(Tmux({"-f", "/dev/null", "new-session", "-d", "-x", "100", "-y", "30", command}));
        ASSERT_TRUE(WaitForPane([&](const QStringList& lines) {
            return lines.join('\n').contains("listening on 127.0.0.1, port " + QString::number(port_));
        })) << pane_.join('\n').toStdString();
    }
    void TearDown() override
    {
        // SetUp may have skipped before tmux was found or the socket was named, and then there is
        // no server to kill.
        if (!socket_.isEmpty() && !tmux_.isEmpty())
            Tmux({"kill-server"});
        ProgramOptions::TearDown();
    }

    // Output is read only when the caller asks for it. A tmux call still running after 10 s counts
    // as a failure.
    bool Tmux(const QStringList& arguments, QString* output = nullptr)
    {
        QProcess process;
        process.start(tmux_, QStringList{"-L", socket_} + arguments);
        if (!process.waitForFinished(10000))
            return false;
        if (output)
            *output = QString::fromUtf8(process.readAllStandardOutput());
        return process.exitCode() == 0;
    }
    // Polls the pane until Seen holds for its lines (trailing blank lines left out).
    bool WaitForPane(const std::function<bool(const QStringList&)>& Seen)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < WaitLimit) {
            QString text;
            // -p prints the pane, and -J joins rows that the pane's width wrapped back into one
            // line.
            if (Tmux({"capture-pane", "-p", "-J"}, &text)) {
                pane_ = text.split('\n');
                for (QString& line : pane_) // joined rows keep their trailing blanks
                    while (line.endsWith(' '))
                        line.chop(1);
                // Trailing blank rows are dropped, so the last entry is the prompt row.
                while (!pane_.isEmpty() && pane_.last().trimmed().isEmpty())
                    pane_.removeLast();
                if (Seen(pane_))
                    return true;
            }
            ::poll(nullptr, 0, 50); // between two looks at the pane
        }
        return false;
    }
    bool WaitForLastLine(const QString& line)
    {
        return WaitForPane([&](const QStringList& lines) { return !lines.isEmpty() && lines.last() == line; });
    }

    QString tmux_;
    QString socket_;
    int port_ = 0;
    QStringList pane_;
};

TEST_F(TmuxTerminal, AClientLineArrivingWhileACommandIsHalfTypedGoesAboveItAndUpRecallsCommands)
{
    LoopbackClient client(port_);
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(WaitForPane([](const QStringList& lines) { return lines.join('\n').contains("[1] == BEG "); }))
        << pane_.join('\n').toStdString();
    ASSERT_TRUE(Tmux({"send-keys", "-l", "1 half typ"}));
    ASSERT_TRUE(WaitForLastLine("lantern> 1 half typ")) << pane_.join('\n').toStdString();

    // The client's line arrives while "1 half typ" sits unfinished at the prompt.
    client.Send("from the client\r\n");
    ASSERT_TRUE(WaitForPane([](const QStringList& lines) { return lines.contains("[1] C>from the client"); }))
        << pane_.join('\n').toStdString();
    EXPECT_EQ(pane_.last().toStdString(), "lantern> 1 half typ") << pane_.join('\n').toStdString();
    // The client's line is above the prompt row, and the half-typed text stays on the last row.
    EXPECT_LT(pane_.indexOf("[1] C>from the client"), pane_.size() - 1);

    ASSERT_TRUE(Tmux({"send-keys", "-l", "ed"}));
    ASSERT_TRUE(Tmux({"send-keys", "Enter"}));
    // "1 half typed" sends "half typed" and CR LF to connection 1, which makes 12 bytes.
    ASSERT_TRUE(client.WaitReceived(12));
    EXPECT_EQ(client.Received(), "half typed\r\n");
    ASSERT_TRUE(WaitForLastLine("lantern>")) << pane_.join('\n').toStdString();
    EXPECT_TRUE(pane_.contains("[1] S>half typed")) << pane_.join('\n').toStdString();

    // Up brings back the last command entered, with its connection number.
    ASSERT_TRUE(Tmux({"send-keys", "Up"}));
    EXPECT_TRUE(WaitForLastLine("lantern> 1 half typed")) << pane_.join('\n').toStdString();

    // C-u empties the recalled line before the next command is typed.
    ASSERT_TRUE(Tmux({"send-keys", "C-u"}));
    ASSERT_TRUE(Tmux({"send-keys", "-l", ":nonsense"}));
    ASSERT_TRUE(Tmux({"send-keys", "Enter"}));
    ASSERT_TRUE(WaitForLastLine("lantern>")) << pane_.join('\n').toStdString();
    const qsizetype unknown = pane_.size() - 2; // one line about it, right above the prompt
    EXPECT_TRUE(pane_[unknown].startsWith("lantern: \":nonsense\" is not a command")) << pane_.join('\n').toStdString();
    EXPECT_EQ(pane_[unknown - 1].toStdString(), "lantern> :nonsense") << pane_.join('\n').toStdString();

    ASSERT_TRUE(Tmux({"send-keys", "C-d"})); // on an empty line: stop, as :quit
    EXPECT_TRUE(client.WaitPeerClosed());
}

// The program in terminal mode on a pseudo-terminal of its own, with no display.
class TerminalProgram : public ProgramOptions {
protected:
    void SetUp() override
    {
        ProgramOptions::SetUp();
        if (IsSkipped())
            return;
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(::grantpt(master_), 0);
        ASSERT_EQ(::unlockpt(master_), 0);
        const std::string terminal = ::ptsname(master_);
        const std::string program = ProgramPath().toStdString();
        const std::string config = config_.path().toStdString();
        port_ = FreeLoopbackPort();
        const std::string port = std::to_string(port_);
        // Everything the child needs is made before the fork: between fork and exec only
        // async-signal-safe calls, since the test process runs other threads.
        std::vector<std::string> environment = {"XDG_CONFIG_HOME=" + config};
        for (char** variable = environ; *variable != nullptr; ++variable) {
            const std::string entry = *variable;
            const std::string name = entry.substr(0, entry.find('='));
            // Display variables are left out so the program has no display, and XDG_CONFIG_HOME is
            // replaced by the test's own folder.
            if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORM" && name != "XDG_CONFIG_HOME")
                environment.push_back(entry);
        }
        // envp and argv point into the strings of environment and arguments, which live until
        // SetUp returns; the child calls execve before then.
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::vector<std::string> arguments = {program, "--terminal", "--port", port, "--bind", "127.0.0.1"};
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            ::setsid();
            const int slave = ::open(terminal.c_str(), O_RDWR); // becomes the controlling terminal
            termios modes{};
            ::tcgetattr(slave, &modes);
            modes.c_lflag &= ~static_cast<tcflag_t>(ECHO); // the screen shows output only
            ::tcsetattr(slave, TCSANOW, &modes);
            ::dup2(slave, 0);
            ::dup2(slave, 1);
            ::dup2(slave, 2);
            ::execve(program.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        ASSERT_TRUE(WaitForScreen("listening on 127.0.0.1, port " + port)) << screen_;
    }
    void TearDown() override
    {
        // A child that WaitExited has already reaped is neither killed nor waited for again.
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0)
            ::close(master_);
    }

    // Reads the terminal until Text has appeared on it.
    bool WaitForScreen(const std::string& Text, int timeoutMs = WaitLimit) { return WaitForScreenAfter(0, Text, timeoutMs); }
    // Text shown at or after offset From of all the terminal has shown.
    bool WaitForScreenAfter(std::size_t From, const std::string& Text, int timeoutMs = WaitLimit)
    {
        QElapsedTimer waited;
        waited.start();
        while (screen_.find(Text, From) == std::string::npos && waited.elapsed() < timeoutMs) {
            pollfd readable{master_, POLLIN, 0};
            // A poll with nothing to read is tried again until the time runs out.
            if (::poll(&readable, 1, 100) <= 0)
                continue;
            char buffer[4096];
            const ssize_t got = ::read(master_, buffer, sizeof buffer);
            if (got <= 0)
                break; // the program has gone and the terminal with it
            screen_.append(buffer, static_cast<std::size_t>(got));
        }
        return screen_.find(Text) != std::string::npos;
    }
    // The bytes reach the program as if typed at its terminal.
    void Type(const std::string& Text) { ASSERT_EQ(::write(master_, Text.data(), Text.size()), static_cast<ssize_t>(Text.size())); }
    bool WaitExited(int& status, int timeoutMs = WaitLimit)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeoutMs) {
            // WNOHANG lets the loop keep reading the terminal while it waits for the child to end.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                // What it wrote last may still wait in the terminal: read up to its end.
                WaitForScreen("\x01never", 2000);
                return true;
            }
            WaitForScreen("\x01never", 50); // keep the terminal drained meanwhile
        }
        return false;
    }
    std::unique_ptr<LoopbackClient> Connect()
    {
        auto client = std::make_unique<LoopbackClient>(port_);
        EXPECT_TRUE(client->Connected());
        return client;
    }

    int master_ = -1;
    pid_t pid_ = -1;
    int port_ = 0;
    bool exited_ = false;
    std::string screen_;
};

TEST_F(TerminalProgram, RepliesReachTheRightClientAndCtrlDEndsEveryConnection)
{
    auto first = Connect();
    ASSERT_TRUE(WaitForScreen("[1] == BEG ")) << screen_;
    auto second = Connect();
    ASSERT_TRUE(WaitForScreen("[2] == BEG ")) << screen_;
    first->Send("from one\r\n");
    second->Send("from two\x1b[2J\r\n"); // a client cannot drive the operator's terminal
    ASSERT_TRUE(WaitForScreen("[1] C>from one\r\n")) << screen_;
    // The pseudo-terminal's output processing turns each "\n" into "\r\n", so the texts awaited on
    // this screen end with CR LF.
    ASSERT_TRUE(WaitForScreen("[2] C>from two\\x1B[2J\r\n")) << screen_;

    // All three lines go in one write. "2 to two" sends "to two" and CR LF, 8 bytes, to connection
    // 2 alone, and :list names each open connection.
    Type("2 to two\n1 to one\n:list\n");
    ASSERT_TRUE(second->WaitReceived(8));
    ASSERT_TRUE(first->WaitReceived(8));
    EXPECT_EQ(second->Received(), "to two\r\n");
    EXPECT_EQ(first->Received(), "to one\r\n");
    EXPECT_TRUE(WaitForScreen("[2] localhost [127.0.0.1] since ")) << screen_;

    Type("7 nobody\n");
    // 7 names no open connection, so nothing is sent and one line says so.
    EXPECT_TRUE(WaitForScreen("no open connection \"7\"")) << screen_;
    // Ctrl-D once the prompt is back, as an operator types it: while a command runs the
    // terminal is in its ordinary mode, where Ctrl-D is the terminal's own end of input.
    ASSERT_TRUE(WaitForScreenAfter(screen_.find("no open connection \"7\""), "lantern> ")) << screen_;
    Type("\x04"); // Ctrl-D on an empty line: the end of the input
    int status = 0;
    ASSERT_TRUE(WaitExited(status)) << screen_;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(first->WaitPeerClosed());
    EXPECT_TRUE(second->WaitPeerClosed());
    // Ending the input closes every connection, and each gets its END line before the program
    // exits.
    EXPECT_NE(screen_.find("[1] == END "), std::string::npos) << screen_;
    EXPECT_NE(screen_.find("[2] == END "), std::string::npos) << screen_;
}

TEST_F(TerminalProgram, CloseEndsOneConnectionAndQuitEndsTheRest)
{
    auto first = Connect();
    ASSERT_TRUE(WaitForScreen("[1] == BEG ")) << screen_;
    auto second = Connect();
    ASSERT_TRUE(WaitForScreen("[2] == BEG ")) << screen_;

    // Only connection 1 is closed, and connection 2 stays open for the :send that follows.
    Type(":close 1\n");
    EXPECT_TRUE(first->WaitPeerClosed());
    EXPECT_EQ(first->Received(), "\r\n"); // a disconnect sends a bare line end, as the window's does
    ASSERT_TRUE(WaitForScreen("[1] == END ")) << screen_;
    EXPECT_FALSE(second->PeerClosed());

    // Ten bytes, including a NUL and 0xFF, which must arrive unchanged.
    const std::string file = WriteFile("reply.bin", std::string("raw\0bytes\xFF", 10));
    Type(":send 2 " + file + "\n");
    ASSERT_TRUE(second->WaitReceived(10));
    EXPECT_EQ(second->Received(), std::string("raw\0bytes\xFF", 10));

    // :quit ends connection 2, the one still open, and the program exits with status 0.
    Type(":quit\n");
    int status = 0;
    ASSERT_TRUE(WaitExited(status)) << screen_;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(second->WaitPeerClosed());
    EXPECT_NE(screen_.find("[2] == END "), std::string::npos) << screen_;
}

} // namespace
