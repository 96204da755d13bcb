// Relay throughput: MIB mebibytes through the server program in relay mode, the connection's
// window shown (run offscreen or on a display), against socat TCP-LISTEN:PORT TCP:HOST:PORT in
// the same run. One child process plays both ends for both relays, the client and the server
// behind the relay: it times the transfer from a first line that has come all the way through
// (so that the program's pause after a new connection is over) to the last byte at the far
// end, and checks every byte. The program's time also waits for its window to show the last
// line. The processor time is socat's, and the whole program's (its window thread included).
//
//   app_relay [--shape lines|raw] [--line-length N] [--direct] up|down MIB
//     up        the client sends, the server behind the relay takes every byte
//     down      the server behind the relay sends, the client takes every byte
//     lines     numbered lines of N bytes with their CR LF (78 by default: a mail body's
//               Base64 line), what the window shows a row of each
//     raw       random bytes: a CR LF now and then, a LF every 256 bytes or so
//     --direct  (up only) the program without --relay as well: the same lines shown and going
//               nowhere else, which tells the relay's own cost from the window's
// Prints "name value" lines; the run fails (status 1) when a byte was lost or changed, or the
// window did not show the last line.
#include "app_common.h"

#include <cstring>
#include <random>
#include <string_view>
#include <thread>

using namespace lantern;
using namespace lantern::bench;

namespace {

std::int64_t MonotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now); // the same clock in every process
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct Options {
    bool Up = true;
    bool Lines = true;
    int LineLength = 78;
    bool Direct = false;
    long long Bytes = 1LL << 30;
};

// The bytes of a transfer, made a block at a time so that making them costs next to nothing
// beside the relay: numbered lines ("BBBBBBLLLL " and letters, CR LF, the number made of the
// block's and the line's), or the same block of random bytes again and again.
class Traffic {
public:
    static constexpr int LinesPerBlock = 10000;
    static constexpr int NumberDigits = 10; // 6 of the block, 4 of the line within it

    explicit Traffic(const Options& options)
        : lines_(options.Lines), lineLength_(options.LineLength),
          total_(options.Lines ? options.Bytes / options.LineLength * options.LineLength : options.Bytes)
    {
        static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        if (!lines_) {
            block_.resize(1 << 20);
            std::mt19937_64 random(29);
            for (std::size_t i = 0; i + 8 <= block_.size(); i += 8) {
                const std::uint64_t word = random();
                std::memcpy(block_.data() + i, &word, 8);
            }
            return;
        }
        block_.resize(static_cast<std::size_t>(LinesPerBlock) * static_cast<std::size_t>(lineLength_));
        for (int j = 0; j < LinesPerBlock; ++j) {
            char* line = block_.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(lineLength_);
            char number[8];
            std::snprintf(number, sizeof number, "%04d", j);
            std::memcpy(line + 6, number, 4);
            line[NumberDigits] = ' ';
            for (int k = NumberDigits + 1; k < lineLength_ - 2; ++k)
                line[k] = letters[(j + k) % 64];
            line[lineLength_ - 2] = '\r';
            line[lineLength_ - 1] = '\n';
        }
    }

    long long Total() const { return total_; }

    // The next piece of the stream; empty at its end. It stays valid until the next call.
    std::string_view Next()
    {
        if (made_ >= total_)
            return {};
        if (lines_)
            Number(made_ / static_cast<long long>(block_.size()));
        const std::size_t size = static_cast<std::size_t>(std::min<long long>(static_cast<long long>(block_.size()), total_ - made_));
        made_ += static_cast<long long>(size);
        return {block_.data(), size};
    }

    // Lines: the last one, without its line end.
    std::string LastLine()
    {
        const long long index = total_ / lineLength_ - 1;
        Number(index / LinesPerBlock);
        const std::size_t at = static_cast<std::size_t>(index % LinesPerBlock) * static_cast<std::size_t>(lineLength_);
        return block_.substr(at, static_cast<std::size_t>(lineLength_) - 2);
    }

private:
    void Number(long long Block)
    {
        char number[16];
        std::snprintf(number, sizeof number, "%06lld", Block % 1000000);
        for (std::size_t at = 0; at < block_.size(); at += static_cast<std::size_t>(lineLength_))
            std::memcpy(block_.data() + at, number, 6);
    }

    bool lines_;
    int lineLength_;
    long long total_;
    long long made_ = 0;
    std::string block_;
};

bool SendTraffic(int fd, Traffic& traffic)
{
    for (std::string_view piece = traffic.Next(); !piece.empty(); piece = traffic.Next())
        if (!SendAll(fd, piece))
            return false;
    return true;
}

// Takes every byte of the traffic from fd; true when each came as it was made.
bool TakeTraffic(int fd, Traffic& expected)
{
    std::vector<char> buffer(256 << 10);
    std::string_view want;
    bool same = true;
    for (long long left = expected.Total(); left > 0;) {
        const ssize_t got = ::recv(fd, buffer.data(), static_cast<std::size_t>(std::min<long long>(static_cast<long long>(buffer.size()), left)), 0);
        if (got <= 0)
            return false;
        left -= got;
        for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
            if (want.empty())
                want = expected.Next();
            const std::size_t count = std::min(want.size(), static_cast<std::size_t>(got) - at);
            same = same && std::memcmp(want.data(), buffer.data() + at, count) == 0;
            want.remove_prefix(count);
            at += count;
        }
    }
    return same;
}

bool TakeExactly(int fd, std::string_view wanted, int timeoutMs)
{
    std::string got;
    while (got.size() < wanted.size()) {
        pollfd p{fd, POLLIN, 0};
        char buffer[64];
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        const ssize_t count = ::recv(fd, buffer, std::min(sizeof buffer, wanted.size() - got.size()), 0);
        if (count <= 0)
            return false;
        got.append(buffer, static_cast<std::size_t>(count));
    }
    return got == wanted;
}

int ListenOn(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int AcceptWithin(int listener, int timeoutMs)
{
    pollfd p{listener, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0 ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
}

const char* const Probe = "probe\r\n";

// Child: the client, and (upstreamPort > 0) the server behind the relay. Each step waits for
// the parent's word: the relay listens; the window shows the first line.
int RunPeers(int relayPort, int upstreamPort, const Options& options)
{
    const int listener = upstreamPort > 0 ? ListenOn(upstreamPort) : -1;
    if (upstreamPort > 0 && listener < 0) {
        TellParent("failed: cannot listen on " + std::to_string(upstreamPort));
        return 1;
    }
    TellParent("listening");
    WaitForParent();
    const int client = ConnectLoopback(relayPort);
    const int upstream = listener >= 0 ? AcceptWithin(listener, 20000) : -1;
    if (client < 0 || (listener >= 0 && upstream < 0)) {
        TellParent("failed: no connection through the relay");
        return 1;
    }
    const int sender = options.Up ? client : upstream;
    const int receiver = options.Up ? upstream : client;
    if (!SendAll(sender, Probe) || (receiver >= 0 && !TakeExactly(receiver, Probe, 30000))) {
        TellParent("failed: the first line did not come through");
        return 1;
    }
    TellParent("probed");
    WaitForParent();
    Traffic sent(options), expected(options);
    bool sentWhole = false;
    const std::int64_t start = MonotonicNs();
    std::thread sending([&] { sentWhole = SendTraffic(sender, sent); });
    const bool same = receiver < 0 || TakeTraffic(receiver, expected);
    if (receiver < 0)
        sending.join(); // without a far end: until the program has taken the last byte
    const std::int64_t end = MonotonicNs();
    if (sending.joinable())
        sending.join();
    TellParent("done " + std::to_string(start) + " " + std::to_string(end) + (sentWhole && same ? " ok" : " BAD"));
    WaitForParent();
    ::close(client);
    if (upstream >= 0)
        ::close(upstream);
    if (listener >= 0)
        ::close(listener);
    return 0;
}

struct Outcome {
    bool Ok = false;
    std::string Failure;
    double Seconds = 0;       // until the far end had every byte and the window the last line
    double FarEndSeconds = 0; // until the far end had every byte (sent, without one)
    double WindowSeconds = 0; // until the window showed the last line (lines only)
    double Cpu = 0;
    long PeakKib = 0;
    bool Shown = false; // the connection's window was shown
};

TClientForm* AttachedForm(TLanternForm& form)
{
    for (const auto& window : form.ClientForms)
        if (window->ConnectionThread != nullptr)
            return window.get();
    return nullptr;
}

QString LastRow(TClientForm* form)
{
    const qsizetype count = form->MemoLog->LineCount();
    return count > 0 ? form->MemoLog->LineText(count - 1) : QString();
}

// One transfer through the relay on relayPort: the program (server given) or socat (its pid).
Outcome Transfer(Server* server, int socatPid, int relayPort, int upstreamPort, const Options& options)
{
    Outcome outcome;
    Child peers({"app_relay", "--peers", options.Up ? "up" : "down", std::to_string(relayPort),
                 std::to_string(upstreamPort), std::to_string(options.Bytes), options.Lines ? "lines" : "raw",
                 std::to_string(options.LineLength)});
    // The program serves its connections on this thread: the event loop runs while it waits.
    const auto next = [&](int timeoutMs) {
        std::string line;
        if (server == nullptr)
            return peers.ReadLine(timeoutMs);
        bool got = false;
        Server::RunUntil([&] { return got || (got = peers.TryReadLine(line)); }, timeoutMs);
        return line;
    };
    const auto fail = [&](const std::string& why) {
        outcome.Failure = why;
        ::kill(peers.Pid(), SIGKILL); // wherever it stands: the run is over
        return outcome;
    };
    if (const std::string said = next(20000); said != "listening")
        return fail("the peers: " + said);
    peers.Tell("g");
    if (const std::string said = next(60000); said != "probed")
        return fail("the peers: " + said);
    const QString prefix = options.Up ? "C>" : "U>";
    TClientForm* form = nullptr;
    if (server != nullptr) {
        const bool shows = Server::RunUntil([&] {
            form = AttachedForm(server->Form());
            return form != nullptr && LastRow(form) == prefix + "probe";
        }, 30000);
        if (!shows)
            return fail("the window does not show the first line");
        outcome.Shown = form->isVisible();
    }
    const QString last = prefix + QString::fromStdString(Traffic(options).LastLine());
    const bool checkWindow = server != nullptr && options.Lines;
    const double cpuBefore = server != nullptr ? ProcessCpuSeconds() : ProcessCpuSeconds(socatPid);
    peers.Tell("g");

    std::string done;
    std::int64_t windowAt = 0;
    double cpuAfter = 0;
    if (server == nullptr) {
        done = peers.ReadLine(600000);
        cpuAfter = ProcessCpuSeconds(socatPid); // still there: both connections are open
        outcome.PeakKib = StatusKb("VmHWM", std::to_string(socatPid));
    } else {
        bool told = false;
        Server::RunUntil([&] {
            if (!told)
                told = peers.TryReadLine(done);
            if (checkWindow && windowAt == 0 && LastRow(form) == last)
                windowAt = MonotonicNs();
            return told && (!checkWindow || windowAt != 0);
        }, 600000);
        cpuAfter = ProcessCpuSeconds();
        outcome.PeakKib = StatusKb("VmHWM");
    }
    long long start = 0, end = 0;
    char verdict[8] = {};
    if (std::sscanf(done.c_str(), "done %lld %lld %7s", &start, &end, verdict) != 3)
        return fail("the peers: " + (done.empty() ? std::string("no end in time") : done));
    outcome.Cpu = cpuAfter - cpuBefore;
    outcome.FarEndSeconds = static_cast<double>(end - start) / 1e9;
    outcome.WindowSeconds = windowAt != 0 ? static_cast<double>(windowAt - start) / 1e9 : 0;
    outcome.Seconds = std::max(outcome.FarEndSeconds, outcome.WindowSeconds);
    outcome.Ok = std::strcmp(verdict, "ok") == 0 && (!checkWindow || windowAt != 0);
    if (std::strcmp(verdict, "ok") != 0)
        outcome.Failure = "bytes lost or changed";
    else if (checkWindow && windowAt == 0)
        outcome.Failure = "the window does not show the last line";
    peers.Tell("g");
    if (server != nullptr)
        Server::RunUntil([&] { return server->Attached() == 0; }, 30000);
    return outcome;
}

void Print(const char* name, const std::string& value) { std::printf("%-26s %s\n", name, value.c_str()); }
void Print(const char* name, double value) { std::printf("%-26s %.3f\n", name, value); }
void Print(const char* name, long value) { std::printf("%-26s %ld\n", name, value); }

bool Report(const std::string& who, const Outcome& outcome, bool window)
{
    const auto name = [&](const char* field) { return who + "_" + field; };
    Print(name("ok").c_str(), outcome.Ok ? std::string("yes") : "NO: " + outcome.Failure);
    Print(name("seconds").c_str(), outcome.Seconds);
    Print(name("cpu").c_str(), outcome.Cpu);
    Print(name("peak_kib").c_str(), outcome.PeakKib);
    if (window) {
        Print(name("far_end_seconds").c_str(), outcome.FarEndSeconds);
        Print(name("window_seconds").c_str(), outcome.WindowSeconds);
        Print(name("window_shown").c_str(), std::string(outcome.Shown ? "yes" : "NO"));
    }
    std::fflush(stdout);
    return outcome.Ok;
}

int StartSocat(int relayPort, int upstreamPort)
{
    const std::string command = "socat TCP-LISTEN:" + std::to_string(relayPort) + ",bind=127.0.0.1,reuseaddr TCP:127.0.0.1:" +
                                std::to_string(upstreamPort) + " & echo $!";
    FILE* started = ::popen(command.c_str(), "r");
    char pid[32] = {};
    if (started == nullptr || std::fgets(pid, sizeof pid, started) == nullptr)
        return -1;
    ::pclose(started);
    for (int waited = 0; waited < 1000 && !Listening(relayPort); ++waited)
        ::usleep(10000);
    return std::atoi(pid);
}

int Usage()
{
    std::fprintf(stderr, "usage: app_relay [--shape lines|raw] [--line-length N] [--direct] up|down MIB\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    ::signal(SIGPIPE, SIG_IGN);
    Options options;
    if (argc == 8 && std::strcmp(argv[1], "--peers") == 0) {
        options.Up = std::strcmp(argv[2], "up") == 0;
        options.Bytes = std::atoll(argv[5]);
        options.Lines = std::strcmp(argv[6], "lines") == 0;
        options.LineLength = std::atoi(argv[7]);
        return RunPeers(std::atoi(argv[3]), std::atoi(argv[4]), options);
    }
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--shape" && i + 1 < argc)
            options.Lines = std::string(argv[++i]) != "raw";
        else if (argument == "--line-length" && i + 1 < argc)
            options.LineLength = std::atoi(argv[++i]);
        else if (argument == "--direct")
            options.Direct = true;
        else
            words.push_back(argument);
    }
    if (words.size() != 2 || (words[0] != "up" && words[0] != "down") || options.LineLength < Traffic::NumberDigits + 3)
        return Usage();
    options.Up = words[0] == "up";
    options.Bytes = std::atoll(words[1].c_str()) << 20;
    if (options.Bytes <= 0 || (options.Direct && !options.Up))
        return Usage();

    QApplication app(argc, argv);
    Server server;
    Print("platform", qPrintable(QGuiApplication::platformName()));
    Print("load_average", LoadAverage());
    Print("direction", std::string(options.Up ? "up (client to server)" : "down (server to client)"));
    Print("shape", options.Lines ? "lines of " + std::to_string(options.LineLength) + " bytes with CR LF" : std::string("raw bytes"));
    Print("bytes", static_cast<long>(Traffic(options).Total()));
    Print("rss_before_kib", StatusKb("VmRSS"));

    bool ok = true;
    {
        const int relayPort = FreePort(), upstreamPort = FreePort();
        const int socat = StartSocat(relayPort, upstreamPort);
        if (socat <= 0) {
            std::fprintf(stderr, "cannot start socat\n");
            return 1;
        }
        ok = Report("socat", Transfer(nullptr, socat, relayPort, upstreamPort, options), false) && ok;
        ::kill(socat, SIGTERM);
    }
    {
        const int upstreamPort = FreePort();
        TLanternThread::RelayTo(std::make_shared<const TRelayTarget>(TRelayTarget{"127.0.0.1", upstreamPort}));
        ok = Report("lantern", Transfer(&server, 0, server.Port(), upstreamPort, options), true) && ok;
    }
    if (options.Direct) {
        TLanternThread::RelayTo(nullptr);
        ok = Report("direct", Transfer(&server, 0, server.Port(), 0, options), true) && ok;
    }
    return ok ? 0 : 1;
}
