// Replies typed around the moment a client leaves: each one reaches the client or gets an
// "== ERR" line, never an "S>" line and silence; a detached window sends nothing.
#include "ServerFixture.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

using namespace lantern;
using namespace lantern::test;

namespace {

class ReplyRaceTest : public ServerFixture {};

bool HasLine(const std::vector<std::string>& log, const std::string& line)
{
    return std::find(log.begin(), log.end(), line) != log.end();
}

// Each client half-closes between 30 ms before and 30 ms after its reply is posted, in steps
// of 5 ms, thirteen clients at a time and five rounds: the reply races the thread's end of the
// connection, its last collection of requests and the end notice on its way to the window.
TEST_F(ReplyRaceTest, AReplyAroundTheClientsLeavingIsDeliveredOrNamed)
{
    using Clock = std::chrono::steady_clock;
    constexpr int Clients = 13;
    for (int round = 0; round < 5; ++round) {
        std::vector<std::unique_ptr<LoopbackClient>> clients;
        std::vector<TClientForm*> forms(Clients, nullptr);
        for (int i = 0; i < Clients; ++i) {
            clients.push_back(std::make_unique<LoopbackClient>(Port()));
            ASSERT_TRUE(clients.back()->Connected());
            clients.back()->Send("HELLO " + std::to_string(i) + "\r\n");
        }
        // Windows are handed out in the order connections arrive: find each client's by its line.
        ASSERT_TRUE(WaitUntil([&] {
            for (int w = 0; w < Clients; ++w) {
                TClientForm* form = WaitForWindow(w, 0);
                if (form == nullptr)
                    return false;
                const std::vector<std::string> log = form->LogLines();
                if (log.size() < 2 || log[1].rfind("C>HELLO ", 0) != 0)
                    return false;
                forms[static_cast<std::size_t>(std::stoi(log[1].substr(8)))] = form;
            }
            return true;
        }, WaitLimit));

        const Clock::time_point start = Clock::now() + std::chrono::milliseconds(40);
        std::vector<std::thread> leavers;
        for (int i = 0; i < Clients; ++i)
            leavers.emplace_back([&, i] {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(5 * i - 30)); // the race itself
                ::shutdown(clients[static_cast<std::size_t>(i)]->Descriptor(), SHUT_WR);
            });
        WaitUntil([&] { return Clock::now() >= start; }, WaitLimit); // the windows stay live meanwhile
        for (int i = 0; i < Clients; ++i)
            forms[static_cast<std::size_t>(i)]->SendResponse("reply " + std::to_string(i));
        for (std::thread& leaver : leavers)
            leaver.join();

        for (int i = 0; i < Clients; ++i) {
            TClientForm* form = forms[static_cast<std::size_t>(i)];
            LoopbackClient& client = *clients[static_cast<std::size_t>(i)];
            ASSERT_TRUE(WaitDetached(form));
            ASSERT_TRUE(client.WaitPeerClosed());
            const std::vector<std::string> log = form->LogLines();
            const bool delivered = client.Received().find("reply " + std::to_string(i) + "\r\n") != std::string::npos;
            const bool named = HasLine(log, "== ERR Reply not sent: the connection is closed")
                || HasLine(log, "== ERR Reply not sent: the connection had ended")
                || HasLine(log, "== ERR Reply not sent: not connected");
            EXPECT_NE(delivered, named) << "offset " << 5 * i - 30 << " ms: " << ::testing::PrintToString(log);
            client.Close();
        }
    }
}

// Detached, the window's actions are off at once and a reply is refused, not logged as sent.
TEST_F(ReplyRaceTest, ADetachedWindowSendsNothing)
{
    LoopbackClient client(Port());
    ASSERT_TRUE(client.Connected());
    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->ButtonSend->isEnabled());
    client.Close();
    ASSERT_TRUE(WaitDetached(form));
    // No idle moment has passed: the end notice itself turned them off.
    EXPECT_FALSE(form->ButtonSend->isEnabled());
    EXPECT_FALSE(form->Disconnect1->isEnabled());

    const std::size_t rows = form->LogLines().size();
    form->SendResponse("too late");
    std::vector<std::string> log = form->LogLines();
    ASSERT_EQ(log.size(), rows + 1);
    EXPECT_EQ(log.back(), "== ERR Reply not sent: not connected");

    form->EditResponse->setPlainText("typed after the end");
    form->ButtonSendClick();
    EXPECT_EQ(form->LogLines().size(), rows + 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(form->EditResponse->toPlainText(), "typed after the end");
}

} // namespace
