/*
 * Tests TWinSocketStream over a TClientSocket connected on loopback to a plain accepted
 * descriptor, which acts as the peer. When a read times out, Read returns 0 and the socket stays
 * open. After a peer close or a local Shutdown, reads end at once with 0. Write either sends every
 * byte or raises ESocketError, whether on a time-out, a closed socket or a reset peer.
 */
#include "platform/WinSocketStream.h"

#include "platform/ClientSocket.h"
#include "platform/LoopbackSupport.h"
#include "platform/EventWaits.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <string>
#include <thread>

namespace lantern {
namespace {

using namespace std::chrono_literals;
using test::Fd;
using Clock = std::chrono::steady_clock;

// A client socket connected to a plain descriptor, the peer.
class WinSocketStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Listen is given port 0 and writes back the port it bound, which the client then dials.
        // Open completes against the listen backlog before accept runs, so the setup needs no
        // second thread.
        int port = 0;
        listener_ = test::Listen("127.0.0.1", port);
        client_.SetHost("127.0.0.1");
        client_.SetPort(port);
        client_.Open();
        peer_ = Fd(accept(listener_.Get(), nullptr, nullptr));
        ASSERT_GE(peer_.Get(), 0);
    }

    // recv may return fewer bytes than asked for, so it loops. It stops at the end of the stream
    // or on an error, and returns only what arrived, so a short result shows up in the caller's
    // comparison.
    std::string ReadFromPeer(std::size_t count)
    {
        std::string bytes(count, '\0');
        std::size_t got = 0;
        while (got < count) {
            const ssize_t n = recv(peer_.Get(), bytes.data() + got, count - got, 0);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
        return bytes;
    }

    Fd listener_;
    TClientSocket client_;
    Fd peer_;
};

TEST_F(WinSocketStreamTest, ReadTimesOutWithZeroAndTheSocketStaysUsable)
{
    // The stream's time-out is 50 ms and nothing has been sent, so WaitForData(30) is false. Read
    // then blocks for about the time-out before returning 0; the 40 ms bound allows for timer
    // slack.
    TWinSocketStream stream(*client_.Socket(), 50);
    char buffer[16];
    EXPECT_FALSE(stream.WaitForData(30));
    const auto start = Clock::now();
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 0);
    EXPECT_GE(Clock::now() - start, 40ms) << "it waited for the time-out";
    EXPECT_TRUE(client_.Socket()->Connected());

    // The zero byte in the middle shows that Read counts bytes rather than stopping at a
    // terminator.
    ASSERT_EQ(send(peer_.Get(), "a\0b", 3, 0), 3);
    EXPECT_TRUE(stream.WaitForData(5000));
    ASSERT_EQ(stream.Read(buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer, 3), std::string("a\0b", 3));
}

TEST_F(WinSocketStreamTest, PeerCloseMakesWaitTrueAndReadZeroAtOnce)
{
    // The 10 s time-out together with the 5 s bound shows that the end of the stream is reported
    // as readable at once, not after waiting.
    TWinSocketStream stream(*client_.Socket(), 10000);
    ASSERT_EQ(send(peer_.Get(), "xy", 2, 0), 2);
    peer_.Reset();
    char buffer[8];
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 2) << "what came before the close is still read";
    const auto start = Clock::now();
    EXPECT_TRUE(stream.WaitForData(10000));
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 0);
    EXPECT_LT(Clock::now() - start, 5s) << "no wait for the time-out";
    EXPECT_TRUE(client_.Socket()->Connected()) << "the socket is left open";
}

TEST_F(WinSocketStreamTest, ShutdownFromAnotherThreadEndsABlockedRead)
{
    TWinSocketStream stream(*client_.Socket(), 30000);
    // gettid() in the init-capture runs on the test thread, so reader names the thread that calls
    // Read. Waiting until that thread polls makes Shutdown hit a read that is already blocked.
    std::thread closer([&, reader = gettid()] {
        test::WaitUntilPolling(reader); // the read is waiting for data
        client_.Socket()->Shutdown();
    });
    char buffer[8];
    const auto start = Clock::now();
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 0);
    closer.join();
    EXPECT_LT(Clock::now() - start, 10s);
    EXPECT_FALSE(client_.Socket()->Connected());
}

TEST_F(WinSocketStreamTest, ClosedSocketReadsAsEndedAndWriteRaises)
{
    TWinSocketStream stream(*client_.Socket(), 1000);
    // After Close, the stream behaves like an ended stream for reading, but Write raises.
    client_.Close();
    char buffer[4];
    EXPECT_TRUE(stream.WaitForData(1000));
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 0);
    EXPECT_THROW(stream.Write("x", 1), ESocketError);
}

TEST_F(WinSocketStreamTest, WriteSendsEverythingAndCopyFromSendsAWholeStream)
{
    TWinSocketStream stream(*client_.Socket(), 10000);
    // 3 << 20 is 3,145,728 bytes of a varying pattern, far more than socket buffers hold. That is
    // why the peer drains them on its own thread while Write blocks. The thread reads 5 bytes
    // extra to collect the tail as well.
    std::string big(3 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + i / 251);
    std::string received;
    std::thread reader([&] { received = ReadFromPeer(big.size() + 5); });
    EXPECT_EQ(stream.Write(big.data(), static_cast<int64_t>(big.size())), static_cast<int64_t>(big.size()));
    TMemoryStream source;
    source.WriteBuffer(std::string("tail\0", 5));
    source.SetPosition(3); // CopyFrom with count 0 copies from the start
    // Count 0 copies all 5 bytes, including the trailing zero, even though the position was set to
    // 3.
    EXPECT_EQ(stream.CopyFrom(source, 0), 5);
    reader.join();
    EXPECT_TRUE(received == big + std::string("tail\0", 5)) << received.size() << " bytes arrived";
}

TEST_F(WinSocketStreamTest, WriteToAPeerThatDoesNotReadTimesOut)
{
    // The peer never reads, so the buffers fill and a blocked Write must give up after 200 ms with
    // ESocketError. The 30 s bound shows the loop did not run through all 512 blocks.
    TWinSocketStream stream(*client_.Socket(), 200);
    const std::string block(1 << 20, 'x');
    const auto start = Clock::now();
    bool raised = false;
    for (int i = 0; i < 512 && !raised; ++i) { // far more than any socket buffer holds
        try {
            stream.Write(block.data(), static_cast<int64_t>(block.size()));
        } catch (const ESocketError&) {
            raised = true;
        }
    }
    EXPECT_TRUE(raised);
    EXPECT_LT(Clock::now() - start, 30s);
}

TEST_F(WinSocketStreamTest, WriteToAResetPeerRaisesInsteadOfKillingTheProcess)
{
    // Unread data at close makes the peer answer with a reset; later writes fail with EPIPE,
    // which must not raise SIGPIPE.
    const int client = client_.Socket()->SocketHandle();
    // This direct send uses MSG_NOSIGNAL itself. Polling the peer first makes sure the bytes are
    // really unread when it closes.
    ASSERT_EQ(send(client, "unread", 6, MSG_NOSIGNAL), 6);
    pollfd arrived{peer_.Get(), POLLIN, 0};
    ASSERT_EQ(poll(&arrived, 1, 10000), 1) << "the bytes wait unread at the peer";
    peer_.Reset();
    pollfd reset{client, POLLIN, 0};
    // The incoming reset makes the client descriptor readable. Up to three writes are allowed, and
    // any one of them raising passes the test.
    ASSERT_EQ(poll(&reset, 1, 10000), 1) << "the reset has come back";
    TWinSocketStream stream(*client_.Socket(), 1000);
    bool raised = false;
    for (int i = 0; i < 3 && !raised; ++i) {
        try {
            stream.Write("data", 4);
        } catch (const ESocketError&) {
            raised = true;
        }
    }
    EXPECT_TRUE(raised);
}

} // namespace
} // namespace lantern
