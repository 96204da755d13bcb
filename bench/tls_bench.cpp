// The client side of bench/tls_bench.sh. It starts the server under test (the lantern program
// in its terminal mode, or socat's OPENSSL-LISTEN), talks TLS to it with the same client
// whichever server it is (tls_common.h), and prints what it measured as "name value" lines.
//
//   tls_bench receive SERVER CERT KEY FILE BYTES   the client sends BYTES, the server writes them
//                                                  into FILE (lantern: ":receive 1 BYTES FILE")
//   tls_bench send SERVER CERT KEY FILE BYTES      the server sends FILE, BYTES long
//                                                  (lantern: ":send 1 FILE")
//   tls_bench handshakes SERVER CERT KEY COUNT     COUNT connections one after another: connect,
//                                                  handshake, close
//   tls_bench idle LANTERN CERT KEY COUNT tls|plain  COUNT connections held open after one line
//                                                  each (lantern --headless): its memory
//
// SERVER is the path of the lantern program, or "socat". A transfer is timed from the moment
// the server is ready for it (lantern has set up the receive; the first byte of a send has
// come) until the client has seen the server close (receive) or every byte (send).
#include "bench_common.h"
#include "tls_common.h"

#include <fcntl.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

using namespace lantern::bench;

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void Pause(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The server under test, its output in a file, its input a pipe (lantern's commands).
class ServerProcess {
public:
    ServerProcess(std::vector<std::string> args, const std::string& output) : output_(output)
    {
        int input[2];
        if (::pipe(input) != 0)
            std::abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_addclose(&actions, input[1]);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            std::fprintf(stderr, "cannot start %s\n", argv[0]);
            std::exit(1);
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        input_ = input[1];
    }
    ~ServerProcess() { Stop(); }

    void Command(const std::string& line) { (void)!::write(input_, (line + "\n").data(), line.size() + 1); }

    std::string Output() const
    {
        std::ifstream file(output_);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    int Count(const std::string& text) const
    {
        const std::string output = Output();
        int count = 0;
        for (std::size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + text.size()))
            ++count;
        return count;
    }
    bool Running() const { return ::waitpid(pid_, nullptr, WNOHANG) == 0; }

    // Polls until done() holds, the server has ended or timeoutMs has passed.
    bool WaitFor(const std::function<bool()>& done, int timeoutMs) const
    {
        const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (Clock::now() > until || ::kill(pid_, 0) != 0)
                return done();
            Pause(5);
        }
        return true;
    }

    // Processor time of the server and of the children it has waited for (socat's forks).
    double CpuSeconds() const { return ProcessCpuSeconds(pid_); }
    long Kib(const char* field) const { return StatusKb(field, std::to_string(pid_)); }

    void Stop()
    {
        if (pid_ <= 0)
            return;
        ::close(input_);
        ::kill(pid_, SIGTERM);
        for (int waited = 0; waited < 1000; ++waited) {
            if (::waitpid(pid_, nullptr, WNOHANG) != 0) {
                pid_ = 0;
                return;
            }
            Pause(10);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

private:
    pid_t pid_ = 0;
    int input_ = -1;
    std::string output_;
};

struct Settings {
    std::string server; // the lantern program's path, or "socat"
    std::string cert;
    std::string key;
    bool IsSocat() const { return server == "socat"; }
};

std::string SocatListen(const Settings& settings, int port, bool fork)
{
    return "OPENSSL-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr" + (fork ? ",fork,backlog=512" : "") +
           ",cert=" + settings.cert + ",key=" + settings.key + ",verify=0,openssl-min-proto-version=TLS1.3";
}

std::vector<std::string> LanternArgs(const Settings& settings, int port, bool commands, bool tls)
{
    std::vector<std::string> args{settings.server, commands ? "--terminal" : "--headless", "--language", "en",
                                  "--port", std::to_string(port), "--bind", "127.0.0.1"};
    if (tls)
        args.insert(args.end(), {"--tls", "--cert", settings.cert, "--key", settings.key});
    return args;
}

// Starts the server and waits until it listens.
std::unique_ptr<ServerProcess> Start(std::vector<std::string> args, int port, const std::string& output)
{
    auto server = std::make_unique<ServerProcess>(std::move(args), output);
    if (!server->WaitFor([&] { return Listening(port); }, 20000)) {
        std::fprintf(stderr, "the server does not listen on %d:\n%s\n", port, server->Output().c_str());
        std::exit(1);
    }
    return server;
}

std::string OutputFile()
{
    char name[] = "/tmp/lantern-tls-bench-out.XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0)
        std::abort();
    ::close(fd);
    return name;
}

void Print(const char* name, double value) { std::printf("%-22s %.3f\n", name, value); }
void Print(const char* name, long value) { std::printf("%-22s %ld\n", name, value); }
void Print(const char* name, const std::string& value) { std::printf("%-22s %s\n", name, value.c_str()); }

// Waits for the lantern terminal's line that connection 1 has finished its handshake and then
// for what Command starts to be under way.
bool LanternReady(ServerProcess& server, const std::string& command, const std::string& started)
{
    if (!server.WaitFor([&] { return server.Count("[1] == TLS ") > 0; }, 20000))
        return false;
    server.Command(command);
    return started.empty() || server.WaitFor([&] { return server.Count(started) > 0; }, 20000);
}

int Receive(const Settings& settings, const std::string& file, long long bytes)
{
    const int port = FreePort();
    const std::string output = OutputFile();
    auto server = settings.IsSocat()
                      ? Start({"socat", "-u", SocatListen(settings, port, false), "CREATE:" + file}, port, output)
                      : Start(LanternArgs(settings, port, true, true), port, output);
    BenchClient client(ConnectLoopback(port), true);
    if (!client.Ok())
        return 1;
    if (!settings.IsSocat() &&
        !LanternReady(*server, ":receive 1 " + std::to_string(bytes) + " " + file, "Receive File: " + file)) {
        std::fprintf(stderr, "lantern did not start the receive:\n%s\n", server->Output().c_str());
        return 1;
    }
    std::vector<char> chunk(1 << 20);
    std::mt19937_64 random(23);
    for (std::size_t i = 0; i + 8 <= chunk.size(); i += 8) {
        const std::uint64_t word = random();
        std::memcpy(chunk.data() + i, &word, 8);
    }

    const double cpuBefore = server->CpuSeconds();
    const Clock::time_point start = Clock::now();
    long peak = 0; // taken as it goes: socat is gone once it has closed
    for (long long left = bytes; left > 0;) {
        if (left % (64 << 20) == 0)
            peak = std::max(peak, server->Kib("VmHWM"));
        const std::size_t block = static_cast<std::size_t>(std::min<long long>(left, 256 << 10));
        if (!client.Send(chunk.data() + (static_cast<std::size_t>(left) % (chunk.size() - block + 1)), block)) {
            std::fprintf(stderr, "the server stopped taking bytes with %lld left\n", left);
            return 1;
        }
        left -= static_cast<long long>(block);
    }
    client.FinishSending();
    client.WaitForClose(); // the server has taken every byte and seen the end
    const double seconds = SecondsSince(start);
    const double cpu = server->CpuSeconds() - cpuBefore;
    peak = std::max(peak, server->Kib("VmHWM"));

    bool complete = true;
    if (!settings.IsSocat())
        complete = server->WaitFor([&] { return server->Count("== OK Receive File: " + file) > 0; }, 20000);
    struct stat written {};
    const long long size = ::stat(file.c_str(), &written) == 0 ? written.st_size : -1;
    Print("seconds", seconds);
    Print("server_cpu", cpu);
    Print("server_peak_kib", peak);
    Print("cipher", client.Cipher());
    Print("file_bytes", static_cast<long>(size));
    server->Stop();
    if (!complete || size != bytes) {
        std::fprintf(stderr, "the server wrote %lld of %lld bytes:\n%s\n", size, bytes, server->Output().c_str());
        return 1;
    }
    std::remove(output.c_str());
    return 0;
}

int Send(const Settings& settings, const std::string& file, long long bytes)
{
    const int port = FreePort();
    const std::string output = OutputFile();
    auto server = settings.IsSocat()
                      ? Start({"socat", "-u", "OPEN:" + file, SocatListen(settings, port, false)}, port, output)
                      : Start(LanternArgs(settings, port, true, true), port, output);
    BenchClient client(ConnectLoopback(port), true);
    if (!client.Ok())
        return 1;
    if (!settings.IsSocat() && !LanternReady(*server, ":send 1 " + file, "")) {
        std::fprintf(stderr, "lantern did not show the handshake:\n%s\n", server->Output().c_str());
        return 1;
    }
    std::vector<char> buffer(1 << 20);
    long got = client.Receive(buffer.data(), buffer.size());
    const double cpuBefore = server->CpuSeconds();
    const Clock::time_point start = Clock::now();
    long long received = got > 0 ? got : 0;
    long peak = 0; // taken as it goes: socat is gone once it has sent everything
    for (long long mark = 0; got > 0 && received < bytes;) {
        got = client.Receive(buffer.data(), buffer.size());
        if (got > 0)
            received += got;
        if (received >= mark) {
            peak = std::max(peak, server->Kib("VmHWM"));
            mark += 64 << 20;
        }
    }
    const double seconds = SecondsSince(start);
    const double cpu = server->CpuSeconds() - cpuBefore;
    peak = std::max(peak, server->Kib("VmHWM"));
    bool complete = received == bytes;
    if (complete && !settings.IsSocat())
        complete = server->WaitFor([&] { return server->Count("== OK Send File: " + file) > 0; }, 20000);
    Print("seconds", seconds);
    Print("server_cpu", cpu);
    Print("server_peak_kib", peak);
    Print("cipher", client.Cipher());
    Print("received_bytes", static_cast<long>(received));
    server->Stop();
    if (!complete) {
        std::fprintf(stderr, "received %lld of %lld bytes:\n%s\n", received, bytes, server->Output().c_str());
        return 1;
    }
    std::remove(output.c_str());
    return 0;
}

// One connection: connect, handshake, and close once the server's first session ticket has
// come (the server sends it when its side of the handshake is over, so both sides are done).
bool OneHandshake(int port, std::string& cipher)
{
    // The client's last flight is more than one write: without this its second write would
    // wait for the server's delayed acknowledgement, whichever the server.
    const int fd = ConnectLoopback(port);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    BenchClient client(fd, true);
    if (!client.Ok())
        return false;
    cipher = client.Cipher();
    SSL* ssl = client.Tls();
    ::fcntl(client.Fd(), F_SETFL, ::fcntl(client.Fd(), F_GETFL) | O_NONBLOCK);
    const Clock::time_point until = Clock::now() + std::chrono::seconds(10);
    for (;;) {
        char byte[256];
        std::size_t got = 0;
        const int result = SSL_read_ex(ssl, byte, sizeof byte, &got);
        if (SSL_SESSION_has_ticket(SSL_get0_session(ssl)))
            break;
        if (result == 1)
            continue;
        if (SSL_get_error(ssl, result) != SSL_ERROR_WANT_READ)
            return false;
        pollfd watch{client.Fd(), POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0 || ::poll(&watch, 1, static_cast<int>(left)) <= 0)
            return false;
    }
    SSL_shutdown(ssl);
    return true;
}

int Handshakes(const Settings& settings, int count)
{
    const int port = FreePort();
    const std::string output = OutputFile();
    auto server = settings.IsSocat()
                      ? Start({"socat", "-u", SocatListen(settings, port, true), "OPEN:/dev/null"}, port, output)
                      : Start(LanternArgs(settings, port, false, true), port, output);
    std::string cipher;
    int done = 0;
    const double cpuBefore = server->CpuSeconds();
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i)
        done += OneHandshake(port, cipher);
    const double seconds = SecondsSince(start);
    const double cpu = server->CpuSeconds() - cpuBefore;
    Print("seconds", seconds);
    Print("per_handshake_ms", seconds * 1000 / count);
    Print("server_cpu", cpu);
    Print("cipher", cipher);
    Print("client_handshakes", static_cast<long>(done));
    if (!settings.IsSocat()) {
        // Every connection's log has its handshake line once the window thread has taken it.
        server->WaitFor([&] { return server->Count("== TLS ") >= count; }, 30000);
        Print("server_handshakes", static_cast<long>(server->Count("== TLS ")));
        Print("server_errors", static_cast<long>(server->Count("== ERR")));
        Print("server_threads_end", server->Kib("Threads"));
    }
    server->Stop();
    std::remove(output.c_str());
    return done == count ? 0 : 1;
}

int Idle(const Settings& settings, int count, bool tls)
{
    const int port = FreePort();
    const std::string output = OutputFile();
    auto server = Start(LanternArgs(settings, port, false, tls), port, output);
    Pause(500); // settled after its start
    const long before = server->Kib("VmRSS");
    std::vector<std::unique_ptr<BenchClient>> connections;
    std::string cipher;
    for (int i = 0; i < count; ++i) {
        auto client = std::make_unique<BenchClient>(ConnectLoopback(port), tls);
        if (!client->Ok() || !client->Send("hello " + std::to_string(i) + "\r\n")) {
            std::fprintf(stderr, "connection %d failed\n", i);
            return 1;
        }
        cipher = client->Cipher();
        connections.push_back(std::move(client));
    }
    const bool shown = server->WaitFor([&] { return server->Count("C>hello ") >= count; }, 120000);
    Pause(1500); // every connection past its pause after the handshake, waiting for data
    const long held = server->Kib("VmRSS");
    Print("connections", static_cast<long>(count));
    Print("cipher", tls ? cipher : std::string("none (plain TCP)"));
    Print("lines_shown", static_cast<long>(server->Count("C>hello ")));
    Print("server_threads", server->Kib("Threads"));
    Print("rss_before_kib", before);
    Print("rss_held_kib", held);
    Print("per_connection_kib", static_cast<double>(held - before) / count);
    Print("peak_kib", server->Kib("VmHWM"));
    connections.clear();
    const bool ended = server->WaitFor([&] { return server->Count("== END") >= count; }, 60000);
    Pause(1500);
    Print("rss_after_close_kib", server->Kib("VmRSS"));
    server->Stop();
    std::remove(output.c_str());
    return shown && ended ? 0 : 1;
}

void RaiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

int main(int argc, char** argv)
{
    ::signal(SIGPIPE, SIG_IGN);
    RaiseDescriptorLimit();
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc >= 6) {
        const Settings settings{argv[2], argv[3], argv[4]};
        if (mode == "receive" && argc == 7)
            return Receive(settings, argv[5], std::atoll(argv[6]));
        if (mode == "send" && argc == 7)
            return Send(settings, argv[5], std::atoll(argv[6]));
        if (mode == "handshakes" && argc == 6)
            return Handshakes(settings, std::atoi(argv[5]));
        if (mode == "idle" && argc == 7 && !settings.IsSocat())
            return Idle(settings, std::atoi(argv[5]), std::strcmp(argv[6], "tls") == 0);
    }
    std::fprintf(stderr, "usage: tls_bench receive|send SERVER CERT KEY FILE BYTES\n"
                         "       tls_bench handshakes SERVER CERT KEY COUNT\n"
                         "       tls_bench idle LANTERN CERT KEY COUNT tls|plain\n"
                         "SERVER: the lantern program's path, or socat\n");
    return 2;
}
