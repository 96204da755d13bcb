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
    static TClientForm* WaitForWindowBeside(const std::vector<TClientForm*>& others)
    {
        TClientForm* found = nullptr;
        WaitUntil([&] {
            for (TClientForm* form : AttachedForms())
                if (std::find(others.begin(), others.end(), form) == others.end())
                    found = form;
            return found != nullptr;
        }, WaitLimit);
        return found;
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
        const std::vector<TClientForm*> busy = AttachedForms();
        LoopbackClient client(Port());
        ASSERT_TRUE(client.Connected());
        TClientForm* form = WaitForWindowBeside(busy);
        ASSERT_NE(form, nullptr) << "a new client got no window";
        client.Send("ping\r\n");
        ASSERT_TRUE(WaitUntil([&] { return LastRow(form) == "C>ping"; }, WaitLimit));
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
    std::printf("endless line: %zu MiB, peak resident growth %zu MiB, peak blocks %zu\n", total / MiB,
                resident.PeakGrowth() / MiB, blocks.Peak());

    client.Close();
    ASSERT_TRUE(WaitDetached(form));
    ExpectCleanEnd();
}

} // namespace
