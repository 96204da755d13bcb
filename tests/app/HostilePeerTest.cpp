// Peers that misbehave, on loopback against the main window: endless lines, raw zero and 0xFF
// bytes, connections that come and go by the thousand, clients that never speak, half-closed
// clients, and Stop and Close with hundreds of connections alive. After each, memory stayed
// bounded, a new client still gets its window and its reply, and nothing is left attached.
#include "ServerFixture.h"

#include "app/LanternThread.h"
#include "app/LogTail.h"
#include "net/SocketHelper.h"
#include "platform/Thread.h"

#include <QElapsedTimer>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace lantern;
using namespace lantern::test;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

// The sanitizers slow every byte down several times: their runs take a tenth of the load.
constexpr std::size_t Scaled(std::size_t normal) { return Sanitized ? normal / 10 : normal; }

std::size_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

std::size_t EntriesOf(const char* folder)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}
std::size_t OpenDescriptors() { return EntriesOf("/proc/self/fd"); }
std::size_t ProcessThreads() { return EntriesOf("/proc/self/task"); }

// The largest resident size seen on the window thread while it runs.
class ResidentSampler {
public:
    ResidentSampler() : start_(ResidentBytes()), peak_(start_)
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { peak_ = std::max(peak_, ResidentBytes()); });
        timer_.start(20);
    }
    std::size_t PeakGrowth()
    {
        peak_ = std::max(peak_, ResidentBytes());
        return peak_ > start_ ? peak_ - start_ : 0;
    }

private:
    QTimer timer_;
    std::size_t start_;
    std::size_t peak_;
};

constexpr std::size_t MiB = 1u << 20;

class HostilePeerTest : public ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        blocksBefore_ = GlobalBlocksInUse();
    }

    static std::vector<TClientForm*> AttachedForms()
    {
        std::vector<TClientForm*> forms;
        for (std::size_t i = 0; i < Server().ClientForms.size(); ++i)
            if (Server().GetClientForm(static_cast<int>(i))->ConnectionThread != nullptr)
                forms.push_back(Server().GetClientForm(static_cast<int>(i)));
        return forms;
    }
    static std::string LastRow(TClientForm* form)
    {
        const qsizetype rows = form->MemoLog->LineCount();
        return rows > 0 ? form->MemoLog->LineBytes(rows - 1) : std::string();
    }

    // A client that comes now gets a window of its own, its line is shown and the operator's
    // reply reaches it.
    static void ExpectANewClientIsServed()
    {
        LoopbackClient client(Port());
        ASSERT_TRUE(client.Connected());
        client.Send("ping\r\n");
        // Its window is the one that shows its line: a connection of the abuse that the listener
        // takes late (a client long gone, still in the kernel's queue) may attach a window too.
        TClientForm* form = nullptr;
        ASSERT_TRUE(WaitUntil([&] {
            for (TClientForm* attached : AttachedForms())
                if (LastRow(attached) == "C>ping")
                    form = attached;
            return form != nullptr;
        }, WaitLimit)) << "a new client got no window that shows its line";
        form->SendResponse("pong");
        ASSERT_TRUE(client.WaitReceived(6));
        EXPECT_EQ(client.Received(), "pong\r\n");
        client.Close();
        ASSERT_TRUE(WaitDetached(form));
    }

    // No window attached, no connection left, every connection thread idle in the cache and
    // the message blocks of the connections freed. A cached thread may keep a report of lines
    // taken that its window posted just before the end notice reached it, until it is reused.
    void ExpectCleanEnd()
    {
        TServerSocket& listener = Server().ServerSocket1;
        EXPECT_TRUE(WaitUntil([] { return AttachedCount() == 0; }, WaitLimit));
        EXPECT_TRUE(WaitUntil([&] {
            return listener.ActiveConnections() == 0 && listener.ActiveThreads() == listener.IdleThreads();
        }, WaitLimit)) << listener.ActiveConnections() << " connections, " << listener.ActiveThreads() << " threads";
        const std::size_t slack = static_cast<std::size_t>(listener.ThreadCacheSize());
        EXPECT_TRUE(WaitUntil([&] { return GlobalBlocksInUse() <= blocksBefore_ + slack; }, WaitLimit))
            << GlobalBlocksInUse() << " blocks, " << blocksBefore_ << " before";
    }

    std::size_t blocksBefore_ = 0;
};

// Room for the few other messages alive beside the lines (reports of lines taken, requests).
constexpr std::size_t OtherBlocks = 16;

TEST_F(HostilePeerTest, AnEndlessLineIsShownInPiecesWhileMemoryAndTheLogStayBounded)
{
    const std::size_t total = Scaled(200 * MiB);
    ResidentSampler resident;
    BlockSampler blocks;
    const std::string end = "\r\nafter\r\n";
    FloodingClient client(Port(), [sent = std::size_t(0), total, end](std::string& batch) mutable {
        if (sent == total + end.size())
            return false;
        if (sent == total)
            batch = end; // the line ends at last, and one more follows
        else
            batch.assign(std::min(MiB, total - sent), 'x');
        sent += batch.size();
        return true;
    });
    ASSERT_TRUE(client.Connected());
    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);

    // Halfway through the line, the window still serves others.
    ASSERT_TRUE(WaitUntil([&] { return client.Sent() >= total / 2; }, 60000)) << client.Sent() << " bytes sent";
    ExpectANewClientIsServed();

    ASSERT_TRUE(WaitUntil([&] { return LastRow(form) == "C>after"; }, 120000)) << client.Sent() << " bytes sent";
    EXPECT_FALSE(client.PeerClosed());
    EXPECT_EQ(client.Received(), "");
    const std::vector<std::string> rows = form->LogLines();
    ASSERT_GE(rows.size(), 3u);
    // The log kept its bounded tail and says how much went; rows of at most a log width each
    // held the whole line, so at least this many were shown.
    EXPECT_LE(rows.size(), TLogTail::DefaultMaxLines + 1);
    unsigned long long dropped = 0;
    ASSERT_EQ(std::sscanf(rows[0].c_str(), "== %llu older lines dropped", &dropped), 1) << rows[0];
    EXPECT_GE(dropped + rows.size(), total / TClientForm::LogLineWidth);
    for (std::size_t row = 1; row + 1 < rows.size(); ++row) {
        ASSERT_LE(rows[row].size(), TClientForm::LogLineWidth) << row;
        const std::size_t piece = rows[row].rfind("C>", 0) == 0 ? 2 : 0; // each piece starts a line
        ASSERT_EQ(rows[row].find_first_not_of('x', piece), std::string::npos) << row;
    }

    // One log's tail, one read buffer and the lines in flight: far below the line itself.
    EXPECT_LE(blocks.Peak(), blocksBefore_ + TLanternThread::MaxLinesInFlight + OtherBlocks);
    if (!Sanitized) { // their allocators keep what is freed for a while
        EXPECT_LT(resident.PeakGrowth(), 64 * MiB);
    }
    RecordProperty("PeakResidentGrowthMiB", static_cast<int>(resident.PeakGrowth() / MiB));

    client.Close();
    ASSERT_TRUE(WaitDetached(form));
    ExpectCleanEnd();
}

TEST_F(HostilePeerTest, ZeroAndFFBytesAreShownInOrderOneRowALine)
{
    // Each line starts with its number; the window shows a line up to its first zero byte.
    const std::string patterns[] = {
        std::string(200, '\0'),
        std::string(200, '\xff'),
        std::string("\xff\0\xff", 3),
        std::string("\x81\0", 2), // a lead byte whose second byte is a zero
        std::string("\0\xff\0\xff", 4),
        std::string(300000, '\0'),
    };
    std::vector<std::string> expected{"== BEG localhost [127.0.0.1] " + Twenty()};
    std::string wire;
    for (int n = 0; n < 600; ++n) {
        char number[16];
        std::snprintf(number, sizeof number, "%04d ", n);
        const std::string line = number + patterns[static_cast<std::size_t>(n) % std::size(patterns)];
        wire += line + "\r\n";
        expected.push_back("C>" + line.substr(0, line.find('\0')));
    }
    // From a thread of its own: the bytes are more than the connection holds before the window
    // has taken lines.
    FloodingClient client(Port(), [&wire, sent = false](std::string& batch) mutable {
        batch = sent ? std::string() : wire;
        sent = true;
        return !batch.empty();
    });
    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return form->MemoLog->LineCount() >= static_cast<qsizetype>(expected.size()); }, WaitLimit));
    EXPECT_TRUE(form->LogLines() == expected);
    EXPECT_FALSE(client.PeerClosed());

    ExpectANewClientIsServed();
    client.Close();
    ASSERT_TRUE(WaitDetached(form));
    EXPECT_EQ(LastRow(form), EndLine(form));
    ExpectCleanEnd();
}

TEST_F(HostilePeerTest, AHalfClosedClientHasItsLinesShownAndRepliesBeforeTheEndArrive)
{
    LoopbackClient client(Port());
    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);
    client.Send("one\r\n");
    ASSERT_TRUE(WaitUntil([&] { return LastRow(form) == "C>one"; }, WaitLimit));
    form->SendResponse("first");
    ASSERT_TRUE(client.WaitReceived(7));

    client.Send("two\r\nthree without end");
    ASSERT_TRUE(WaitUntil([&] { return LastRow(form) == "C>two"; }, WaitLimit));
    form->SendResponse("second");
    ASSERT_TRUE(client.WaitReceived(15));
    ::shutdown(client.Descriptor(), SHUT_WR);
    ASSERT_TRUE(WaitDetached(form));
    ASSERT_TRUE(client.WaitPeerClosed());

    EXPECT_EQ(client.Received(), "first\r\nsecond\r\n");
    // The line left without an end is shown before the end line.
    EXPECT_EQ(form->LogLines(), (std::vector<std::string>{BeginLine(form), "C>one", "S>first", "C>two", "S>second",
                                                         "C>three without end", EndLine(form)}));

    ExpectANewClientIsServed();
    ExpectCleanEnd();
}

TEST_F(HostilePeerTest, ReportsOfLinesTakenDuringAStalledFileSendNeverReachTheClientAsText)
{
    // More than the socket buffers of both ends hold, so that the send stalls on a client that
    // does not read; with a pattern that shows a byte out of place.
    const std::string path = (std::filesystem::temp_directory_path()
                              / ("lantern-hostile-" + std::to_string(::getpid()) + ".bin")).string();
    std::string content(32 * MiB, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7 + i / 251);
    std::ofstream(path, std::ios::binary) << content;

    constexpr int Lines = 20000;
    FloodingClient client(Port(), Lines, 40);
    ASSERT_TRUE(client.Connected());
    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return form->MemoLog->LineCount() > 2 * TClientForm::CreditBatch; }, WaitLimit));
    form->SendFile(path);
    form->SendResponse("after the file");

    // The window thread takes nothing meanwhile: the thread fills its lines in flight, takes
    // the request and stalls on the client, which reads nothing.
    ASSERT_TRUE(client.WaitReadable(WaitLimit));
    const qsizetype rowsAtTheStall = form->MemoLog->LineCount();
    // Now the window takes the lines in flight and reports them while the send is stalled;
    // the thread takes every report (their blocks are freed with them).
    ASSERT_TRUE(WaitUntil([&] {
        return form->MemoLog->LineCount() >= rowsAtTheStall + TClientForm::CreditBatch
            && GlobalBlocksInUse() <= blocksBefore_;
    }, WaitLimit)) << GlobalBlocksInUse() << " blocks";

    // The client reads at last: the file, the reply, and nothing else, while its lines go on.
    const std::string after = "after the file\r\n";
    ASSERT_TRUE(WaitUntil([&] { return client.Received().size() >= content.size() + after.size(); }, 60000))
        << client.Received().size();
    ASSERT_TRUE(WaitUntil([&] { return client.Done() && LastRow(form) == "C>" + FloodLine(Lines - 1, 40); }, 60000));
    EXPECT_EQ(client.Received().size(), content.size() + after.size());
    EXPECT_TRUE(client.Received() == content + after);

    ExpectANewClientIsServed();
    client.Close();
    ASSERT_TRUE(WaitDetached(form));
    ExpectCleanEnd();
    std::remove(path.c_str());
}

TEST_F(HostilePeerTest, HundredsOfSilentClientsAllGetWindowsAndEveryWindowDetachesWhenTheyClose)
{
    RaiseOpenFileLimit(); // as the program does at start: each connection holds two descriptors here
    const std::size_t count = Scaled(500) < 100 ? 100 : Scaled(500);
    ResidentSampler resident;
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    for (std::size_t i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<LoopbackClient>(Port()));
        ASSERT_TRUE(clients.back()->Connected()) << i;
    }
    ASSERT_TRUE(WaitUntil([&] { return AttachedCount() == static_cast<int>(count); }, 60000)) << AttachedCount();
    ExpectANewClientIsServed();

    const std::vector<TClientForm*> forms = AttachedForms();
    clients.clear();
    for (TClientForm* form : forms) {
        ASSERT_TRUE(WaitDetached(form));
        ASSERT_EQ(form->LogLines(), (std::vector<std::string>{BeginLine(form), EndLine(form)}));
    }
    RecordProperty("PeakResidentGrowthMiB", static_cast<int>(resident.PeakGrowth() / MiB));
    // A shown window's painted surface (about 1.3 MiB at its size) dominates; a thread and
    // its stack pages add little. Nothing a silent client does makes its connection cost more.
    if (!Sanitized) {
        EXPECT_LT(resident.PeakGrowth(), count * 2 * MiB);
    }
    ExpectCleanEnd();
}

TEST_F(HostilePeerTest, ThousandsOfConnectAndCloseCyclesLeaveNoWindowThreadOrDescriptorBehind)
{
    RaiseOpenFileLimit();
    TServerSocket& listener = Server().ServerSocket1;
    // The thread cache filled first, so that the counts before and after compare alike.
    {
        std::vector<std::unique_ptr<LoopbackClient>> warmUp;
        for (int i = 0; i < listener.ThreadCacheSize() + 2; ++i)
            warmUp.push_back(std::make_unique<LoopbackClient>(Port()));
        ASSERT_TRUE(WaitUntil([&] { return AttachedCount() == listener.ThreadCacheSize() + 2; }, WaitLimit));
    }
    ExpectCleanEnd();
    ASSERT_TRUE(WaitUntil([&] { return listener.IdleThreads() == listener.ThreadCacheSize(); }, WaitLimit));
    const std::size_t descriptors = OpenDescriptors();
    const std::size_t threads = ProcessThreads();

    // Each connection keeps its thread for the handshake's pause: a few hundred at a time.
    const int cycles = static_cast<int>(Scaled(2000));
    constexpr int InFlight = 250;
    // A loaded machine slows the handshakes down; only a count that stops falling is a fault.
    auto fewerInFlight = [&] {
        for (int last = listener.ActiveConnections(); last >= InFlight; last = listener.ActiveConnections())
            if (!WaitUntil([&] { return listener.ActiveConnections() < last; }, WaitLimit))
                return false;
        return true;
    };
    for (int issued = 0; issued < cycles;) {
        ASSERT_TRUE(fewerInFlight()) << listener.ActiveConnections() << " connections in flight";
        for (int k = 0; k < 50 && issued < cycles; ++k, ++issued) {
            LoopbackClient client(Port());
            ASSERT_TRUE(client.Connected()) << issued;
            if (issued % 4 == 0)
                client.Reset();
            if (issued % 4 == 1)
                client.Send("said something\r\n");
        }
    }
    ExpectCleanEnd();
    EXPECT_TRUE(WaitUntil([&] { return OpenDescriptors() == descriptors && ProcessThreads() == threads; }, WaitLimit))
        << OpenDescriptors() << " descriptors (" << descriptors << " before), " << ProcessThreads() << " threads ("
        << threads << " before)";
    RecordProperty("Windows", static_cast<int>(Server().ClientForms.size()));
    ExpectANewClientIsServed();
}

TEST_F(HostilePeerTest, StopWithHundredsOfLiveConnectionsSomeFloodingReturnsAndEndsEveryOne)
{
    RaiseOpenFileLimit();
    const std::size_t count = Scaled(300) < 100 ? 100 : Scaled(300);
    constexpr std::size_t Flooding = 10;
    std::vector<std::unique_ptr<LoopbackClient>> quiet;
    std::vector<std::unique_ptr<FloodingClient>> flooding;
    for (std::size_t i = 0; i < count; ++i) {
        if (i % (count / Flooding) == 0)
            flooding.push_back(std::make_unique<FloodingClient>(Port(), 10000000, 40));
        else
            quiet.push_back(std::make_unique<LoopbackClient>(Port()));
    }
    ASSERT_TRUE(WaitUntil([&] { return AttachedCount() == static_cast<int>(count); }, 60000)) << AttachedCount();
    const std::vector<TClientForm*> forms = AttachedForms();

    QElapsedTimer stopping;
    stopping.start();
    Server().ButtonRunClick();
    EXPECT_LT(stopping.elapsed(), 10000);
    EXPECT_FALSE(Server().ServerSocket1.Active());
    for (TClientForm* form : forms) {
        ASSERT_TRUE(WaitDetached(form));
        ASSERT_EQ(LastRow(form), EndLine(form));
    }
    for (auto& client : quiet)
        ASSERT_TRUE(client->WaitPeerClosed());
    for (auto& client : flooding)
        ASSERT_TRUE(WaitUntil([&] { return client->PeerClosed(); }, WaitLimit));
    ExpectCleanEnd();
    StartListening();
    ExpectANewClientIsServed();
}

// The program's own main window, as the program runs it: closing it ends the message loop.
TEST(HostilePeerProgramTest, CloseWithHundredsOfLiveConnectionsSomeFloodingEndsTheProgram)
{
    RaiseOpenFileLimit();
    const TMessageBoxHook previousHook = Application->SetMessageBoxHook(
        [](const std::string&, const std::string&, int) { return IDOK; });
    if (!LanternForm)
        Application->CreateForm(LanternForm);
    ASSERT_EQ(Application->GetMainForm(), LanternForm);

    const std::size_t count = Scaled(300) < 100 ? 100 : Scaled(300);
    std::vector<std::unique_ptr<LoopbackClient>> quiet;
    std::vector<std::unique_ptr<FloodingClient>> flooding;
    std::vector<TClientForm*> forms;
    QElapsedTimer closing;
    QTimer attached;
    QTimer::singleShot(0, LanternForm, [&] {
        LanternForm->EditPort->setText(QString::number(FreeLoopbackPort()));
        LanternForm->ButtonRun->click();
        ASSERT_TRUE(LanternForm->ServerSocket1.Active());
        for (std::size_t i = 0; i < count; ++i) {
            if (i % 30 == 0)
                flooding.push_back(std::make_unique<FloodingClient>(LanternForm->Port, 10000000, 40));
            else
                quiet.push_back(std::make_unique<LoopbackClient>(LanternForm->Port));
        }
        QObject::connect(&attached, &QTimer::timeout, LanternForm, [&] {
            forms.clear();
            for (std::size_t i = 0; i < LanternForm->ClientForms.size(); ++i)
                if (LanternForm->GetClientForm(static_cast<int>(i))->ConnectionThread != nullptr)
                    forms.push_back(LanternForm->GetClientForm(static_cast<int>(i)));
            if (forms.size() < count)
                return;
            attached.stop();
            closing.start();
            LanternForm->ButtonClose->click();
        });
        attached.start(10);
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    watchdog.start(90000);
    Application->Run();
    EXPECT_TRUE(watchdog.isActive()) << "the loop did not end by itself";
    watchdog.stop();
    ASSERT_FALSE(attached.isActive()) << forms.size() << " of " << count << " clients attached";
    EXPECT_LT(closing.elapsed(), 10000);
    EXPECT_FALSE(LanternForm->ServerSocket1.Active());
    for (auto& client : quiet)
        EXPECT_TRUE(client->WaitPeerClosed());
    for (auto& client : flooding)
        EXPECT_TRUE(WaitUntil([&] { return client->PeerClosed(); }, WaitLimit));
    for (TClientForm* form : forms) {
        EXPECT_TRUE(WaitUntil([&] { return form->ConnectionThread == nullptr; }, WaitLimit));
        EXPECT_EQ(form->LogLines().back(), "== END " + form->GetCaption() + " " + Twenty());
    }
    Application->SetMessageBoxHook(previousHook);
}

} // namespace
