// A client that sends lines as fast as it can: the connection thread keeps a bounded amount in
// flight to its window and stops reading meanwhile, every line still arrives in order, and a
// thread that waits for its window still serves the window's requests and ends when stopped.
#include "ServerFixture.h"

#include "app/ConnectionMessages.h"
#include "app/LanternThread.h"
#include "net/InterThreadMessenger.h"

#include <QElapsedTimer>
#include <QTimer>

#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

using namespace lantern;
using namespace lantern::test;

namespace {

std::string LastRow(TClientForm* form)
{
    const qsizetype rows = form->MemoLog->LineCount();
    return rows > 0 ? form->MemoLog->LineBytes(rows - 1) : std::string();
}

// The rows after the first hold consecutive lines of the flood, ending with the last of Count.
void ExpectConsecutiveTail(const std::vector<std::string>& rows, std::size_t first, int count, std::size_t width)
{
    ASSERT_GT(rows.size(), first);
    const int start = count - static_cast<int>(rows.size() - first);
    for (std::size_t row = first; row < rows.size(); ++row)
        ASSERT_EQ(rows[row], "C>" + FloodLine(start + static_cast<int>(row - first), width)) << row;
}

// Room for the few other messages alive beside the lines (reports of lines taken, requests).
constexpr std::size_t OtherBlocks = 16;

class FloodTest : public ServerFixture {};

TEST_F(FloodTest, AFloodingClientIsHeldToTheBoundAndItsWindowShowsTheNewestLinesInOrder)
{
    constexpr int Count = static_cast<int>(TLogTail::DefaultMaxLines) + 50000; // about 6 MB
    constexpr std::size_t Width = 40;
    BlockSampler blocks;
    FloodingClient client(Port(), Count, Width);
    ASSERT_TRUE(client.Connected());
    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);
    const std::string last = "C>" + FloodLine(Count - 1, Width);
    ASSERT_TRUE(WaitUntil([&] { return LastRow(form) == last; }, 60000));
    EXPECT_TRUE(client.Done());
    EXPECT_LE(blocks.Peak(), TLanternThread::MaxLinesInFlight + OtherBlocks);

    // The BEG line and the oldest lines made room; the rest is every line, in order.
    const std::vector<std::string> rows = form->LogLines();
    ASSERT_EQ(rows.size(), TLogTail::DefaultMaxLines + 1);
    const int dropped = Count + 1 - static_cast<int>(TLogTail::DefaultMaxLines);
    EXPECT_EQ(rows[0], "== " + std::to_string(dropped) + " older lines dropped");
    ExpectConsecutiveTail(rows, 1, Count, Width);

    form->Disconnect1Click();
    ASSERT_TRUE(WaitDetached(form));
}

// The main window, except that it can hold back what the connections report to their windows,
// as a window thread too busy to take lines would: the threads then wait for their windows.
class HoldingForm : public TLanternForm {
public:
    bool Holding = true;
    std::vector<TMessage> Held;
    std::size_t HeldLineBytes = 0;

    // Hands on what was held, in order, and stops holding.
    void Release()
    {
        Holding = false;
        for (TMessage& message : Held)
            TLanternForm::WMConnection(message);
        Held.clear();
    }
    ~HoldingForm() override
    {
        ServerSocket1.Close();
        for (const TMessage& message : Held)
            GlobalFree(static_cast<HGLOBAL>(message.LParam));
    }

protected:
    void WMConnection(TMessage& Message) override
    {
        if (!Holding || (Message.WParam & KIND_MASK) == KIND_CONNECT) {
            TLanternForm::WMConnection(Message);
            return;
        }
        if ((Message.WParam & KIND_MASK) == KIND_LINE)
            HeldLineBytes += static_cast<std::size_t>(InterThreadBlockBytes(Message));
        Held.push_back(Message);
    }

private:
    static int InterThreadBlockBytes(const TMessage& Message)
    {
        const auto* block = static_cast<const char*>(GlobalLock(static_cast<HGLOBAL>(Message.LParam)));
        int count = 0;
        std::memcpy(&count, block + 8, sizeof count);
        GlobalUnlock(static_cast<HGLOBAL>(Message.LParam));
        return count;
    }
};

class WaitingThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int attempt = 0; attempt < 5 && !server.ServerSocket1.Active(); ++attempt) {
            port = FreeLoopbackPort();
            server.EditPort->setText(QString::number(port));
            server.ButtonRunClick();
        }
        ASSERT_TRUE(server.ServerSocket1.Active());
    }
    std::size_t HeldLines() const
    {
        std::size_t lines = 0;
        for (const TMessage& message : server.Held)
            lines += (message.WParam & KIND_MASK) == KIND_LINE;
        return lines;
    }
    // Waits until the thread has stopped short of the bound and no more lines come.
    bool WaitUntilTheThreadWaits()
    {
        std::size_t before = 0;
        for (int settled = 0; settled < 3;) {
            if (!WaitUntil([&] { return HeldLines() > 0; }, WaitLimit))
                return false;
            RunLoopFor(200);
            settled = HeldLines() == before ? settled + 1 : 0;
            before = HeldLines();
        }
        return true;
    }

    HoldingForm server;
    int port = 0;
};

TEST_F(WaitingThreadTest, TheLinesInFlightStopAtEitherBoundAndNothingIsLostWhenTheWindowCatchesUp)
{
    struct Case {
        const char* What;
        std::size_t Width;
    };
    for (const Case& c : {Case{"short lines: the line bound", 40}, Case{"long lines: the byte bound", 1000}}) {
        SCOPED_TRACE(c.What);
        server.Holding = true;
        server.HeldLineBytes = 0;
        // Four times what either bound lets through: the thread must stop with the rest unread.
        const std::size_t lineBytes = c.Width + 1; // each with its terminating zero byte
        const int count = static_cast<int>(
            4 * std::min(TLanternThread::MaxLinesInFlight, TLanternThread::MaxBytesInFlight / lineBytes + 1));
        FloodingClient client(port, count, c.Width);
        ASSERT_TRUE(client.Connected());
        ASSERT_TRUE(WaitUntilTheThreadWaits());
        const std::size_t lines = HeldLines();
        EXPECT_LE(lines, TLanternThread::MaxLinesInFlight);
        EXPECT_LE(server.HeldLineBytes, TLanternThread::MaxBytesInFlight + lineBytes);
        EXPECT_TRUE(lines == TLanternThread::MaxLinesInFlight || server.HeldLineBytes >= TLanternThread::MaxBytesInFlight);

        // Once the window takes lines the thread reads on, and nothing is lost.
        server.Release();
        TClientForm* form = server.GetClientForm(0);
        const std::string last = "C>" + FloodLine(count - 1, c.Width);
        ASSERT_TRUE(WaitUntil([&] { return client.Done() && LastRow(form) == last; }, 60000));
        const std::vector<std::string> rows = form->LogLines();
        EXPECT_EQ(rows.size(), static_cast<std::size_t>(count) + 1);
        ExpectConsecutiveTail(rows, 1, count, c.Width);
        form->Disconnect1Click();
        ASSERT_TRUE(WaitUntil([&] { return form->ConnectionThread == nullptr; }, WaitLimit));
    }
}

TEST_F(WaitingThreadTest, AThreadWaitingForItsWindowSendsRepliesAndDisconnects)
{
    FloodingClient client(port, 1000000, 40);
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(WaitUntilTheThreadWaits());
    TClientForm* form = server.GetClientForm(0);
    ASSERT_NE(form->ConnectionThread, nullptr);

    form->SendResponse("pong");
    ASSERT_TRUE(WaitUntil([&] { return client.Received() == "pong\r\n"; }, WaitLimit));
    form->Disconnect1Click();
    ASSERT_TRUE(WaitUntil([&] { return client.PeerClosed(); }, WaitLimit));
    EXPECT_EQ(client.Received().substr(0, 6), "pong\r\n");

    // What the thread had read still reaches the window, in order, before the end; the last
    // line may be cut where the client was when the connection closed.
    const std::size_t held = HeldLines();
    server.Release();
    ASSERT_TRUE(WaitUntil([&] { return form->ConnectionThread == nullptr; }, WaitLimit));
    const std::vector<std::string> rows = form->LogLines();
    ASSERT_GE(rows.size(), held + 3);
    EXPECT_EQ(rows[1], "S>pong");
    const std::size_t lines = rows.size() - 3;
    for (std::size_t i = 0; i + 1 < lines; ++i)
        ASSERT_EQ(rows[i + 2], "C>" + FloodLine(static_cast<int>(i), 40)) << i;
    const std::string cut = rows[lines + 1];
    EXPECT_EQ(cut, ("C>" + FloodLine(static_cast<int>(lines - 1), 40)).substr(0, cut.size()));
    EXPECT_EQ(rows.back().rfind("== END", 0), 0u);
}

TEST_F(WaitingThreadTest, StopEndsAThreadThatWaitsForItsWindow)
{
    FloodingClient client(port, 1000000, 40);
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(WaitUntilTheThreadWaits());

    QElapsedTimer stopping;
    stopping.start();
    server.ServerSocket1.Close();
    EXPECT_LT(stopping.elapsed(), 10000);
    EXPECT_FALSE(server.ServerSocket1.Active());
    EXPECT_TRUE(WaitUntil([&] { return client.PeerClosed(); }, WaitLimit));

    // The end notice follows the lines that were in flight; the window ends detached.
    server.Release();
    TClientForm* form = server.GetClientForm(0);
    EXPECT_TRUE(WaitUntil([&] { return form->ConnectionThread == nullptr; }, WaitLimit));
    EXPECT_EQ(form->LogLines().back().rfind("== END", 0), 0u);
}

} // namespace
