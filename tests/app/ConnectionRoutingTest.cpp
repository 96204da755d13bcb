// The main window as switchboard: which window a connection gets, reuse, the limit of 4096
// windows, and stopping the listener with connections open or still in their handshake.
#include "ServerFixture.h"

#include "app/ConnectionMessages.h"
#include "net/InterThreadMessenger.h"

#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace lantern;
using namespace lantern::test;

namespace {

class ConnectionRoutingTest : public ServerFixture {};

TEST_F(ConnectionRoutingTest, SimultaneousConnectionsGetWindowsZeroAndOneAndAFreedWindowIsReusedFirst)
{
    LoopbackClient a(Port());
    TClientForm* formA = WaitForWindow(0);
    ASSERT_NE(formA, nullptr);
    LoopbackClient b(Port());
    TClientForm* formB = WaitForWindow(1);
    ASSERT_NE(formB, nullptr);
    a.Send("from a\r\n");
    b.Send("from b\r\n");
    ASSERT_TRUE(WaitForLog(formA, {BeginLine(formA), "C>from a"}));
    ASSERT_TRUE(WaitForLog(formB, {BeginLine(formB), "C>from b"}));

    a.Close();
    ASSERT_TRUE(WaitDetached(formA));
    EXPECT_EQ(formA->LogLines(), (std::vector<std::string>{BeginLine(formA), "C>from a", EndLine(formA)}));
    EXPECT_TRUE(formA->isVisible()); // stays on screen with its old log

    LoopbackClient c(Port());
    ASSERT_EQ(WaitForWindow(0), formA);
    EXPECT_EQ(formA->LogLines(), std::vector<std::string>{BeginLine(formA)});
    c.Send("from c\r\n");
    ASSERT_TRUE(WaitForLog(formA, {BeginLine(formA), "C>from c"}));
    EXPECT_EQ(formB->LogLines(), (std::vector<std::string>{BeginLine(formB), "C>from b"}));
    b.Close();
    c.Close();
}

TEST_F(ConnectionRoutingTest, StopWithLiveConnectionsReturnsAndEveryWindowGetsItsEndLine)
{
    LoopbackClient a(Port());
    LoopbackClient b(Port());
    TClientForm* formA = WaitForWindow(0);
    TClientForm* formB = WaitForWindow(1);
    ASSERT_NE(formA, nullptr);
    ASSERT_NE(formB, nullptr);

    QElapsedTimer stopping;
    stopping.start();
    Server().ButtonRunClick();
    EXPECT_LT(stopping.elapsed(), 10000);
    EXPECT_FALSE(Server().ServerSocket1.Active());
    for (TClientForm* form : {formA, formB}) {
        ASSERT_TRUE(WaitDetached(form));
        EXPECT_EQ(form->LogLines().back(), EndLine(form));
    }
    EXPECT_TRUE(a.WaitPeerClosed());
    EXPECT_TRUE(b.WaitPeerClosed());
}

TEST_F(ConnectionRoutingTest, StopDuringAHandshakeEndsItPromptlyAndAttachesNoWindow)
{
    const std::size_t blocks = GlobalBlocksInUse();
    LoopbackClient client(Port());
    // The window thread is busy: the connection thread posts its request (its block is then in
    // flight) and polls for the reply that will not come before the stop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitLimit);
    while (GlobalBlocksInUse() == blocks && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    QElapsedTimer stopping;
    stopping.start();
    Server().ServerSocket1.Close();
    EXPECT_LT(stopping.elapsed(), 5000);

    std::vector<std::vector<std::string>> logs;
    for (std::size_t i = 0; i < Server().ClientForms.size(); ++i)
        logs.push_back(Server().GetClientForm(static_cast<int>(i))->LogLines());
    // The request and the end notice are handled now; their blocks go with them.
    EXPECT_TRUE(WaitUntil([&] { return GlobalBlocksInUse() <= blocks; }, WaitLimit));
    EXPECT_EQ(AttachedCount(), 0);
    for (std::size_t i = 0; i < logs.size(); ++i)
        EXPECT_EQ(Server().GetClientForm(static_cast<int>(i))->LogLines(), logs[i]);
    EXPECT_TRUE(client.WaitPeerClosed());
    EXPECT_EQ(client.Received(), "");
}

// A client window that only notes that it was shown: 4096 of them are cheap when none has a
// window on screen to paint.
class UnshownClientForm : public TClientForm {
public:
    void setVisible(bool visible) override { Shown = visible; }
    bool Shown = false;
};

class UnshownWindowsForm : public TLanternForm {
protected:
    std::unique_ptr<TClientForm> CreateClientForm() override { return std::make_unique<UnshownClientForm>(); }
};

// Stands in for 4096 connection threads: posts their requests, collects the replies and ends
// the connections again, all through its own messenger.
class FakeConnections : public TThread {
public:
    FakeConnections(HWND window, int count) : TThread(true), window_(window), count_(count) {}
    ~FakeConnections() override
    {
        Terminate();
        WaitFor();
    }
    std::atomic<int> Accepted{0};
    std::atomic<int> Refused{0};
    std::atomic<bool> Ended{false};

    // Lets the thread end every connection it has.
    void EndConnections()
    {
        std::lock_guard lock(mutex_);
        endNow_ = true;
        changed_.notify_all();
    }

protected:
    void TerminatedSet() override
    {
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    }

    void Execute() override
    {
        MSG message;
        PeekMessage(message, 0, 0, 0, PM_NOREMOVE);
        TInterThreadMessenger messenger(WM_CONNECTION, TM_CONNECTION, this, window_, false);
        for (int i = 0; i < count_; ++i)
            messenger.SendText(KIND_CONNECT, true, "127.0.0.1\r\nfake");
        std::vector<int> indexes;
        while (!Terminated() && Accepted + Refused < count_) {
            if (!messenger.Query(message)) {
                MsgWaitForDescriptor(-1, 0, 1000); // the next reply, or a look at Terminated
                continue;
            }
            messenger.Receive(message);
            if (messenger.Flag) {
                indexes.push_back(static_cast<int>(message.wParam));
                ++Accepted;
            } else {
                ++Refused;
            }
        }
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return Terminated() || endNow_; });
        }
        for (int index : indexes)
            messenger.SendText(static_cast<int>(static_cast<unsigned>(index) | KIND_DISCONNECT), true, "");
        Ended = true;
    }

private:
    HWND window_;
    int count_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool endNow_ = false;
};

TEST(ConnectionRoutingLimit, With4096WindowsAttachedAFurtherClientIsClosedWithoutDataAndNoWindowChanges)
{
    UnshownWindowsForm server;
    FakeConnections fakes(server.GetHandle(), MAX_CLIENT_FORMS);
    fakes.Start();
    ASSERT_TRUE(WaitUntil([&] { return fakes.Accepted == MAX_CLIENT_FORMS; }, 120000));
    ASSERT_EQ(server.ClientForms.size(), static_cast<std::size_t>(MAX_CLIENT_FORMS));
    EXPECT_EQ(server.GetClientForm(4095)->GetCaption(), "fake [127.0.0.1]");
    EXPECT_TRUE(static_cast<UnshownClientForm*>(server.GetClientForm(4095))->Shown);
    EXPECT_EQ(server.FindFreeClientForm(), -1);

    int port = 0;
    for (int attempt = 0; attempt < 5 && !server.ServerSocket1.Active(); ++attempt) {
        port = FreeLoopbackPort();
        server.EditPort->setText(QString::number(port));
        server.ButtonRunClick();
    }
    ASSERT_TRUE(server.ServerSocket1.Active());
    const std::vector<std::string> firstLog = server.GetClientForm(0)->LogLines();
    const std::vector<std::string> lastLog = server.GetClientForm(4095)->LogLines();

    LoopbackClient refused(port);
    QElapsedTimer waited;
    waited.start();
    ASSERT_TRUE(refused.WaitPeerClosed(WaitLimit));
    EXPECT_GE(waited.elapsed(), 400); // the handshake's pause comes first
    EXPECT_EQ(refused.Received(), "");
    RunLoopFor(200);
    EXPECT_EQ(server.ClientForms.size(), static_cast<std::size_t>(MAX_CLIENT_FORMS));
    EXPECT_EQ(server.GetClientForm(0)->LogLines(), firstLog);
    EXPECT_EQ(server.GetClientForm(4095)->LogLines(), lastLog);

    fakes.EndConnections();
    ASSERT_TRUE(WaitUntil([&] { return fakes.Ended.load(); }, WaitLimit));
    ASSERT_TRUE(WaitUntil([&] { return server.GetClientForm(4095)->ConnectionThread == nullptr; }, 60000));
    EXPECT_EQ(server.FindFreeClientForm(), 0);
    EXPECT_EQ(server.GetClientForm(0)->LogLines().back(), "== END fake [127.0.0.1] " + Twenty());
}

} // namespace
