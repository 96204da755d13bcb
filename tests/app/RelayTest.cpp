// Relaying to a real server on loopback: every byte goes on as it came, both ways; the window
// shows the client's lines and the server's (U>); a server that cannot be reached or that
// closes first ends the client's connection with the reason; a relay to its own listener ends;
// what a client sent before it went still reaches the server; a flood waits for the reader.
#include "ServerFixture.h"

#include "app/LanternThread.h"
#include "app/RelayHold.h"
#include "app/ReplyRules.h"
#include "app/UpstreamLink.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

using namespace lantern;
using namespace lantern::test;

namespace {

class RelayTest : public ServerFixture {
protected:
    static void SetUpTestSuite()
    {
        upstream_ = std::make_unique<LoopbackListener>();
        ServerFixture::SetUpTestSuite();
        RelayToUpstream();
    }
    static void TearDownTestSuite()
    {
        ServerFixture::TearDownTestSuite();
        TLanternThread::RelayTo(nullptr);
        upstream_.reset();
    }
    static void RelayToUpstream()
    {
        TLanternThread::RelayTo(std::make_shared<const TRelayTarget>(TRelayTarget{"127.0.0.1", upstream_->Port()}));
    }
    static bool LogHasInOrder(TClientForm* Form, const std::vector<std::string>& Wanted)
    {
        std::size_t next = 0;
        for (const std::string& line : Form->LogLines())
            if (next < Wanted.size() && line == Wanted[next])
                ++next;
        return next == Wanted.size();
    }

    // Waits until Count has stopped changing for 50 turns of the window thread: a flood held back.
    static bool WaitUntilStill(const std::function<std::size_t()>& Count)
    {
        std::size_t last = 0;
        int still = 0;
        return WaitUntil([&] {
            const std::size_t now = Count();
            still = now == last ? still + 1 : 0;
            last = now;
            return still >= 50;
        }, WaitLimit);
    }
    // What a FloodingClient of Count lines of Width sends.
    static std::string FloodLines(int Count, std::size_t Width)
    {
        std::string flood;
        for (int line = 0; line < Count; ++line)
            flood += FloodLine(line, Width) + "\r\n";
        return flood;
    }

    static inline std::unique_ptr<LoopbackListener> upstream_;
};

TEST_F(RelayTest, EveryByteGoesOnAsItCameBothWaysAndTheWindowShowsBothSides)
{
    LoopbackClient client(Port());
    std::unique_ptr<LoopbackClient> server = upstream_->Accept();
    ASSERT_NE(server, nullptr);
    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);

    server->Send("+OK ready\r\n");
    ASSERT_TRUE(client.WaitReceived(11));
    client.Send("USER alice\r\nPART");
    // Bytes without a line end go on at once: the server may be waiting for them.
    ASSERT_TRUE(server->WaitReceived(16));
    client.Send("IAL\r\n");
    ASSERT_TRUE(server->WaitReceived(21));
    EXPECT_EQ(server->Received(), "USER alice\r\nPARTIAL\r\n") << "nothing twice, nothing lost";

    const std::string binary("\x01\x00\xff\r\nno line end", 17);
    server->Send(binary);
    ASSERT_TRUE(client.WaitReceived(11 + binary.size()));
    EXPECT_EQ(client.Received(), "+OK ready\r\n" + binary);

    const std::string port = std::to_string(upstream_->Port());
    ASSERT_TRUE(WaitUntil([&] { return LogHasInOrder(form, {"== RELAY 127.0.0.1:" + port, "U>+OK ready", "C>USER alice", "C>PARTIAL"}); },
                          WaitLimit))
        << ::testing::PrintToString(form->LogLines());

    // The server closes first: the client's connection ends, and the window says why.
    server->Close();
    EXPECT_TRUE(client.WaitPeerClosed());
    EXPECT_TRUE(WaitDetached(form));
    EXPECT_TRUE(LogHasInOrder(form, {"U>no line end", "== ERR upstream closed the connection"}))
        << ::testing::PrintToString(form->LogLines());
}

TEST_F(RelayTest, AServerThatCannotBeReachedEndsTheClientsConnectionWithTheReason)
{
    // A port bound and not listening: refused, and never a connection's own port (a connect to
    // a port just freed can pick it as its source and reach itself).
    const int bound = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(bound, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(bound, reinterpret_cast<sockaddr*>(&address), &length);
    const int closed = ntohs(address.sin_port);
    TLanternThread::RelayTo(std::make_shared<const TRelayTarget>(TRelayTarget{"127.0.0.1", closed}));
    LoopbackClient client(Port());
    // The window may come and go within one turn (and an ended one keeps its log): the line
    // that names the cause is what is waited for.
    const std::string refused = "== ERR upstream 127.0.0.1:" + std::to_string(closed) + ": Connection refused";
    TClientForm* form = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        form = Server().ClientForms.empty() ? nullptr : Server().GetClientForm(0);
        return form != nullptr && LogHasInOrder(form, {refused}) && form->LogLines().back().rfind("== END", 0) == 0;
    }, WaitLimit)) << (form ? ::testing::PrintToString(form->LogLines()) : "no window");
    RelayToUpstream();
    ::close(bound);
    EXPECT_TRUE(client.WaitPeerClosed());
}

TEST_F(RelayTest, ARelayThatLeadsBackToItsOwnListenerStopsAtItsFirstConnectionToItself)
{
    // Every relayed connection would open the next one, until no descriptor or thread is left.
    const std::size_t before = Server().Workbench.Connections().Count();
    TLanternThread::RelayTo(std::make_shared<const TRelayTarget>(TRelayTarget{"127.0.0.1", Port()}));
    LoopbackClient client(Port());
    const bool closed = client.WaitPeerClosed();
    const bool allEnded = WaitUntil([] { return AttachedCount() == 0; }, WaitLimit);
    RelayToUpstream();
    ASSERT_TRUE(closed);
    ASSERT_TRUE(allEnded);
    EXPECT_EQ(Server().Workbench.Connections().Count() - before, 2u) << "the client's, and the one its relay made";
    // The relay's own connection names the cause; the client's ends as its server closed.
    const std::string loop = "== ERR upstream 127.0.0.1:" + std::to_string(Port()) + ": the relay leads back to this listener";
    int named = 0, closedFirst = 0;
    for (std::size_t row = before; row < Server().Workbench.Connections().Count(); ++row) {
        TClientForm* form = Server().GetClientForm(Server().Workbench.Connections().Row(row).Window);
        named += LogHasInOrder(form, {loop});
        closedFirst += LogHasInOrder(form, {"== ERR upstream closed the connection"});
    }
    EXPECT_EQ(named, 1);
    EXPECT_EQ(closedFirst, 1);
}

TEST_F(RelayTest, WhatAClientSentBeforeItWentReachesTheServerAndThenItsEnd)
{
    // A server that takes little at a time: most of what the client sends waits in the relay
    // (no more than it queues before it stops reading the client).
    LoopbackListener slow(4096);
    TLanternThread::RelayTo(std::make_shared<const TRelayTarget>(TRelayTarget{"127.0.0.1", slow.Port()}));
    LoopbackClient client(Port());
    std::unique_ptr<LoopbackClient> server = slow.Accept();
    ASSERT_NE(server, nullptr);
    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);
    std::string sent;
    for (int line = 0; sent.size() + 100 < TUpstreamLink::MaxQueued; ++line)
        sent += std::to_string(line) + std::string(90, 'x') + "\r\n";
    sent += "tail";
    client.Send(sent);
    client.Close();
    // The last bytes end no line: they are shown once the client's end has been read.
    const bool endRead = WaitUntil([&] { return LogHasInOrder(form, {"C>tail"}); }, WaitLimit);
    RelayToUpstream();
    ASSERT_TRUE(endRead) << ::testing::PrintToString(form->LogLines().size());
    // Only now does the server read: every byte is there, then the client's end.
    EXPECT_TRUE(server->WaitReceived(sent.size()));
    EXPECT_TRUE(server->Received() == sent) << server->Received().size() << " of " << sent.size();
    EXPECT_TRUE(server->WaitPeerClosed());
    EXPECT_TRUE(WaitDetached(form));
}

TEST_F(RelayTest, ADisconnectEndsTheConnectionWhileTheServerReadsNothing)
{
    LoopbackClient client(Port());
    std::unique_ptr<LoopbackClient> server = upstream_->Accept();
    ASSERT_NE(server, nullptr);
    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);
    // The client sends more than the sockets on the way hold; the server reads none of it, so
    // the relay stops reading the client and waits for the server.
    std::string flood;
    for (int line = 0; flood.size() < (32u << 20); ++line)
        flood += std::to_string(line) + std::string(1000, 'z') + "\r\n";
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (std::size_t sent = 0; sent < flood.size() && !stop;) {
            pollfd p{client.Descriptor(), POLLOUT, 0};
            ::poll(&p, 1, 100);
            const ssize_t n = ::send(client.Descriptor(), flood.data() + sent, flood.size() - sent, MSG_NOSIGNAL);
            if (n > 0)
                sent += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EAGAIN)
                return; // the connection is closed
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return server->Pending() > 0; }, WaitLimit));
    // The operator's disconnect ends it now, not when the server reads again.
    form->Disconnect1Click();
    const bool ended = WaitDetached(form) && client.WaitPeerClosed() && server->WaitPeerClosed();
    stop = true;
    writer.join();
    EXPECT_TRUE(ended);
}

TEST_F(RelayTest, AServerThatFloodsASlowClientIsReadNoFurtherAndNothingIsLost)
{
    LoopbackClient client(Port());
    std::unique_ptr<LoopbackClient> server = upstream_->Accept();
    ASSERT_NE(server, nullptr);
    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);

    // More than the sockets on the way can hold (the test's own two kept small), in long lines.
    const int small = 64 << 10;
    ::setsockopt(client.Descriptor(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ::setsockopt(server->Descriptor(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    std::string flood;
    for (int line = 0; flood.size() < (16u << 20); ++line)
        flood += std::to_string(line) + std::string(8190, 'x') + "\r\n";
    std::atomic<std::size_t> sent{0};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (sent < flood.size() && !stop) {
            pollfd p{server->Descriptor(), POLLOUT, 0};
            ::poll(&p, 1, 100);
            const ssize_t n = ::send(server->Descriptor(), flood.data() + sent, flood.size() - sent, MSG_NOSIGNAL);
            if (n > 0)
                sent += static_cast<std::size_t>(n);
        }
    });
    // The client reads nothing: the server's writes stop before the end.
    ASSERT_TRUE(WaitUntilStill([&] { return sent.load(); }));
    EXPECT_LT(sent.load(), flood.size());

    // Once it reads, every byte arrives in order.
    const bool all = client.WaitReceived(flood.size(), 3 * WaitLimit);
    stop = true;
    writer.join();
    ASSERT_TRUE(all) << client.Received().size() << " of " << flood.size();
    EXPECT_TRUE(client.Received() == flood);
    server->Close();
    EXPECT_TRUE(WaitDetached(form));
}

TEST_F(RelayTest, AClientThatFloodsAServerThatReadsNothingIsReadNoFurtherAndNothingIsLost)
{
    // More than the sockets on the way can hold.
    constexpr int Count = 32 * 1024;
    constexpr std::size_t Width = 1022;
    FloodingClient client(Port(), Count, Width);
    ASSERT_TRUE(client.Connected());
    std::unique_ptr<LoopbackClient> server = upstream_->Accept();
    ASSERT_NE(server, nullptr);
    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);

    // The server reads nothing: the client's sending stops before the end, and what waits
    // for the server stays bounded.
    ASSERT_TRUE(WaitUntilStill([&] { return client.Sent(); }));
    EXPECT_FALSE(client.Done());

    // Once it reads, every line arrives in order, and the window shows the last.
    const std::string flood = FloodLines(Count, Width);
    ASSERT_TRUE(server->WaitReceived(flood.size(), 60000)) << server->Received().size() << " of " << flood.size();
    EXPECT_TRUE(server->Received() == flood);
    EXPECT_TRUE(client.Done());
    const std::string lastLine = "C>" + FloodLine(Count - 1, Width);
    EXPECT_TRUE(WaitUntil([&] {
        const qsizetype rows = form->MemoLog->LineCount();
        return rows > 0 && form->MemoLog->LineBytes(rows - 1) == lastLine;
    }, WaitLimit));
    client.Close();
    EXPECT_TRUE(WaitDetached(form));
}

TEST_F(RelayTest, AFloodGoesOnWhileTheWindowTakesNothingAndTheWindowThenSaysWhatItMissed)
{
    LoopbackClient client(Port());
    std::unique_ptr<LoopbackClient> server = upstream_->Accept();
    ASSERT_NE(server, nullptr);
    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);
    server->Send("+OK ready\r\n");
    ASSERT_TRUE(WaitUntil([&] { return LogHasInOrder(form, {"U>+OK ready"}); }, WaitLimit));

    // Short lines, far more of them than a window may have in flight.
    constexpr std::size_t Width = 98;
    std::string flood;
    int lines = 0;
    for (; flood.size() < (8u << 20); ++lines)
        flood += FloodLine(lines, Width) + "\r\n";
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (std::size_t sent = 0; sent < flood.size() && !stop;) {
            pollfd p{server->Descriptor(), POLLOUT, 0};
            ::poll(&p, 1, 100);
            const ssize_t n = ::send(server->Descriptor(), flood.data() + sent, flood.size() - sent, MSG_NOSIGNAL);
            if (n > 0)
                sent += static_cast<std::size_t>(n);
        }
    });
    // This thread is the window's and takes no lines meanwhile: the relay does not wait for it.
    const bool all = client.WaitReceived(11 + flood.size(), 60000);
    stop = true;
    writer.join();
    ASSERT_TRUE(all) << client.Received().size() << " of " << 11 + flood.size();
    EXPECT_TRUE(client.Received() == "+OK ready\r\n" + flood);

    // Once it takes them, the window says how many lines it did not show, then the last.
    const std::string lastLine = "U>" + FloodLine(lines - 1, Width);
    EXPECT_TRUE(WaitUntil([&] {
        const qsizetype rows = form->MemoLog->LineCount();
        return rows > 0 && form->MemoLog->LineBytes(rows - 1) == lastLine;
    }, WaitLimit));
    const std::vector<std::string> log = form->LogLines();
    const auto note = std::find_if(log.begin(), log.end(), [](const std::string& Line) { return Line.starts_with("== UNSHOWN "); });
    ASSERT_NE(note, log.end()) << ::testing::PrintToString(std::vector<std::string>(log.end() - 20, log.end()));
    EXPECT_THAT(*note, ::testing::MatchesRegex("== UNSHOWN [0-9]+ U> line\\(s\\) went on while the window was behind "
                                               "\\([0-9]+ byte in all\\); the last 16 follow"));
    server->Close();
    EXPECT_TRUE(WaitDetached(form));
}

TEST_F(RelayTest, TheOperatorTypesALineForTheServerAndKeepsTheClientOnceTheServerHasGone)
{
    TLanternThread::KeepClientWithoutUpstream = true;
    const struct Restore {
        ~Restore() { TLanternThread::KeepClientWithoutUpstream = false; }
    } restore;
    LoopbackClient client(Port());
    std::unique_ptr<LoopbackClient> server = upstream_->Accept();
    ASSERT_NE(server, nullptr);
    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);
    Idle();

    // The reply box's line goes to the server, and only there.
    form->EditResponse->setPlainText(QStringLiteral("NOOP"));
    form->SendUpstream1->trigger();
    ASSERT_TRUE(server->WaitReceived(6));
    EXPECT_EQ(server->Received(), "NOOP\r\n");
    EXPECT_TRUE(form->EditResponse->toPlainText().isEmpty());

    // The server goes: the client stays, for answers by hand.
    server->Close();
    ASSERT_TRUE(WaitUntil([&] {
        return LogHasInOrder(form, {"O>NOOP", "== ERR upstream closed the connection; you are the server now"});
    }, WaitLimit)) << ::testing::PrintToString(form->LogLines());
    EXPECT_FALSE(form->HoldClient1->isEnabled()) << "nothing to hold once the server has gone";
    form->EditResponse->setPlainText(QStringLiteral("+OK by hand"));
    form->ButtonSend->click();
    ASSERT_TRUE(client.WaitReceived(13));
    EXPECT_EQ(client.Received(), "+OK by hand\r\n");
    form->EditResponse->setPlainText(QStringLiteral("NOOP"));
    form->SendUpstream1->trigger();
    EXPECT_TRUE(WaitUntil([&] {
        return LogHasInOrder(form, {"== ERR Line to the server not sent: the connection is not relayed to a server"});
    }, WaitLimit)) << ::testing::PrintToString(form->LogLines());
    client.Close();
    EXPECT_TRUE(WaitDetached(form));
}

TEST_F(RelayTest, AClientThatFinishesSendingIsKeptAndTheServerHearsItsEndAfterItsLastBytes)
{
    TLanternThread::KeepHalfClosed = true;
    const struct Restore {
        ~Restore() { TLanternThread::KeepHalfClosed = false; }
    } restore;
    LoopbackClient client(Port());
    std::unique_ptr<LoopbackClient> server = upstream_->Accept();
    ASSERT_NE(server, nullptr);
    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);
    // An HTTP/1.0 tool: the request, its end, then it waits for the answer.
    client.Send("GET / HTTP/1.0\r\n\r\nlast bytes");
    ::shutdown(client.Descriptor(), SHUT_WR);
    ASSERT_TRUE(server->WaitReceived(28));
    EXPECT_TRUE(server->WaitPeerClosed()) << "the server never heard the client's end";
    EXPECT_EQ(server->Received(), "GET / HTTP/1.0\r\n\r\nlast bytes");
    server->Send("HTTP/1.0 200 OK\r\n\r\nbody");
    server->Close();
    ASSERT_TRUE(client.WaitReceived(23));
    EXPECT_EQ(client.Received(), "HTTP/1.0 200 OK\r\n\r\nbody");
    EXPECT_TRUE(client.WaitPeerClosed());
    EXPECT_TRUE(WaitDetached(form));
}

TEST_F(RelayTest, ATargetChosenInTheMainWindowThatDoesNotResolveKeepsTheListenerOffWithTheReason)
{
    TLanternForm form;
    form.Workbench.SetRelayChoice(QStringLiteral("no-such-host.invalid:110"));
    form.EditPort->setText(QString::number(FreeLoopbackPort()));
    form.ButtonRunClick();
    EXPECT_FALSE(form.ServerSocket1.Active());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_THAT(boxes[0], ::testing::StartsWith("Relay to no-such-host.invalid:110: no-such-host.invalid does not resolve"));

    form.Workbench.SetRelayChoice(QString());
    form.ButtonRunClick();
    EXPECT_TRUE(form.ServerSocket1.Active());
    form.ServerSocket1.Close();
    RelayToUpstream(); // a Run hands the threads its own choice
}

// A line held on its way, edited by hand, reaches the other side edited; the side it came from
// never sees the edit; a dropped line never arrives; the rest goes on in order. Both ways.
TEST_F(RelayTest, AHeldLineEditedArrivesEditedAndADroppedOneNeverArrives)
{
    for (const THoldSide side : {THoldSide::Server, THoldSide::Client}) {
        SCOPED_TRACE(side == THoldSide::Server ? "the server's lines" : "the client's lines");
        LoopbackClient client(Port());
        std::unique_ptr<LoopbackClient> server = upstream_->Accept();
        ASSERT_NE(server, nullptr);
        TClientForm* form = WaitForWindow(0);
        ASSERT_NE(form, nullptr);
        const bool fromServer = side == THoldSide::Server;
        LoopbackClient& sender = fromServer ? *server : client;
        LoopbackClient& receiver = fromServer ? client : *server;
        const std::string mark = fromServer ? "U>" : "C>";

        ASSERT_TRUE(WaitUntil([&] { return form->HoldServer1->isEnabled() && form->HoldClient1->isEnabled(); }, WaitLimit))
            << "a relayed connection holds";
        form->SetHold(side, true);
        ASSERT_TRUE(WaitUntil([&] { return LogHasInOrder(form, {"== HOLD " + std::string(fromServer ? "the server's" : "the client's") + " lines wait for the operator"}); },
                              WaitLimit)) << ::testing::PrintToString(form->LogLines());
        EXPECT_TRUE(form->Holding(side));
        EXPECT_TRUE(form->PanelHeld->isVisibleTo(form));
        sender.Send("one\r\ntwo\r\nthree\r\n");
        ASSERT_TRUE(WaitUntil([&] { return form->HeldCount() == 3; }, WaitLimit));
        EXPECT_EQ(receiver.Received(), "") << "held lines wait for the operator";
        EXPECT_TRUE(LogHasInOrder(form, {mark + "one", mark + "two", mark + "three"})) << "and still show as they came";
        const TConnectionTable::TRow& row = Server().Workbench.Connections().Row(Server().Workbench.Connections().Count() - 1);
        EXPECT_TRUE(row.Holding);
        EXPECT_EQ(row.Held, 3u);

        form->ReleaseHeld(0, TReleaseRequest::TAction::Release);                 // one
        form->ReleaseHeld(0, TReleaseRequest::TAction::Edit, "TWO, edited");    // its line end kept
        form->ReleaseHeld(0, TReleaseRequest::TAction::Drop);                    // three
        ASSERT_TRUE(receiver.WaitReceived(18));
        form->SetHold(side, false);
        ASSERT_TRUE(WaitUntil([&] {
            const std::vector<std::string> log = form->LogLines();
            return std::any_of(log.begin(), log.end(), [](const std::string& Line) { return Line.starts_with("== HOLD off: "); });
        }, WaitLimit));
        sender.Send("four\r\n");
        ASSERT_TRUE(receiver.WaitReceived(24));
        EXPECT_EQ(receiver.Received(), "one\r\nTWO, edited\r\nfour\r\n");
        EXPECT_EQ(sender.Received(), "") << "the side a line came from never sees its edit";
        EXPECT_TRUE(WaitUntil([&] {
            return LogHasInOrder(form, {std::string(fromServer ? "S>" : "O>") + "TWO, edited", "== DROP " + mark + " 3 (7 byte)",
                                        "== HOLD off: " + std::string(fromServer ? "the server's" : "the client's") + " lines go on (0 held)",
                                        mark + "four"});
        }, WaitLimit)) << ::testing::PrintToString(form->LogLines());
        EXPECT_FALSE(form->PanelHeld->isVisibleTo(form));
        EXPECT_FALSE(Server().Workbench.Connections().Row(Server().Workbench.Connections().Count() - 1).Holding);
        client.Close();
        ASSERT_TRUE(WaitDetached(form));
    }
}

TEST_F(RelayTest, AHoldTheOperatorForgetsStaysBoundedAndLetsEverythingGoWhenLifted)
{
    // More than the sockets on the way can hold.
    constexpr int Count = 32 * 1024;
    constexpr std::size_t Width = 1022;
    FloodingClient client(Port(), Count, Width);
    ASSERT_TRUE(client.Connected());
    std::unique_ptr<LoopbackClient> server = upstream_->Accept();
    ASSERT_NE(server, nullptr);
    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);
    // What the client sent before the hold began has gone on; the rest waits.
    form->SetHold(THoldSide::Client, true);

    // The client's sending stops short of the end; what is held stays under the bound.
    ASSERT_TRUE(WaitUntilStill([&] { return client.Sent(); }));
    EXPECT_FALSE(client.Done());
    std::size_t heldBytes = 0;
    for (const THeldPanel::TLine& line : form->PanelHeld->Lines())
        heldBytes += line.Text.size() + line.LineEnd;
    EXPECT_LE(heldBytes, TRelayHold::MaxBytes + Width + 2);

    // Lifted, every line goes on in order, nothing twice.
    form->SetHold(THoldSide::Client, false);
    const std::string flood = FloodLines(Count, Width);
    ASSERT_TRUE(server->WaitReceived(flood.size(), 60000)) << server->Received().size() << " of " << flood.size();
    EXPECT_TRUE(server->Received() == flood);
    client.Close();
    EXPECT_TRUE(WaitDetached(form));
}

TEST_F(RelayTest, RulesScopedToASideReplaceTheServersAnswerAndKeepAClientsLineHere)
{
    TReplyRules::SetCurrent(TReplyRules::Parse("match ^-ERR\nreply +OK replaced\nfrom server\n"
                                               "match ^NOOP$\nreply +OK here\nfrom client\n"
                                               "match ^USER\nreply never while relaying\n",
                                               "relay.rules"));
    const struct Restore {
        ~Restore() { TReplyRules::SetCurrent(TReplyRules()); }
    } restore;
    LoopbackClient client(Port());
    std::unique_ptr<LoopbackClient> server = upstream_->Accept();
    ASSERT_NE(server, nullptr);
    TClientForm* form = WaitForWindow(0);
    ASSERT_NE(form, nullptr);

    client.Send("NOOP\r\nUSER a\r\n");
    ASSERT_TRUE(client.WaitReceived(9));
    ASSERT_TRUE(server->WaitReceived(8));
    EXPECT_EQ(server->Received(), "USER a\r\n") << "the rule kept NOOP here";
    server->Send("-ERR no such user\r\n+OK\r\nprompt> ");
    // A server's bytes without a line end wait for a rule only while the server is quiet.
    ASSERT_TRUE(client.WaitReceived(9 + 14 + 5 + 8));
    EXPECT_EQ(client.Received(), "+OK here\r\n+OK replaced\r\n+OK\r\nprompt> ");
    EXPECT_TRUE(WaitUntil([&] {
        return LogHasInOrder(form, {"C>NOOP", "== RULE answered the client's line; the server does not get it", "S>+OK here",
                                    "C>USER a", "U>-ERR no such user", "== RULE replaced the server's line; the client does not get it",
                                    "S>+OK replaced", "U>+OK"});
    }, WaitLimit)) << ::testing::PrintToString(form->LogLines());
    client.Close();
    EXPECT_TRUE(WaitDetached(form));
}

TEST(UpstreamLinkTest, WhatIsQueuedWhenTheClientGoesReachesTheServerBeforeItsEnd)
{
    LoopbackListener upstream;
    std::string error;
    std::unique_ptr<TUpstreamLink> link = TUpstreamLink::Open(TRelayTarget{"127.0.0.1", upstream.Port()}, WaitLimit,
                                                              [](bool, std::string_view) {}, error);
    ASSERT_NE(link, nullptr) << error;
    std::unique_ptr<LoopbackClient> server = upstream.Accept();
    ASSERT_NE(server, nullptr);
    // Far more than the sockets hold while the server reads nothing: most of it is queued.
    std::string sent;
    for (int line = 0; sent.size() < (16u << 20); ++line)
        sent += std::to_string(line) + std::string(1000, 'q') + "\r\n";
    link->Send(sent);
    // The client has gone; the server reads as the link finishes.
    std::thread finishing([&] {
        link->Finish(WaitLimit);
        link.reset();
    });
    const bool all = server->WaitReceived(sent.size());
    const bool ended = server->WaitPeerClosed();
    finishing.join();
    ASSERT_TRUE(all) << server->Received().size() << " of " << sent.size();
    EXPECT_TRUE(server->Received() == sent);
    EXPECT_TRUE(ended);
}

} // namespace
