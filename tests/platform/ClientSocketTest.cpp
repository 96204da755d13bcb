/*
 * Tests the client socket against real loopback listeners. Each connect case opens a listener on
 * an ephemeral port, connects by literal or by name, checks the addresses and ports the socket
 * reports, then closes several times. Each failure case expects Open() to throw ESocketError and
 * leave the client inactive, with an empty remote address. LookupName is tested on its own.
 */
#include "platform/ClientSocket.h"

#include "platform/LoopbackSupport.h"

#include <gtest/gtest.h>

namespace lantern {
namespace {

using test::Fd;

// The remote column is what the socket reports once connected, so connecting to "localhost" must
// still report the resolved literal 127.0.0.1.
TEST(ClientSocket, ConnectsByNameOrAddressAndClosesIdempotently)
{
    struct Case { const char* listenOn; const char* host; const char* remote; };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1", "127.0.0.1"},
        {"127.0.0.1", "localhost", "127.0.0.1"},
        {"::1", "::1", "::1"},
    };
    for (const Case& c : cases) {
        int port = 0;
        Fd listener = test::Listen(c.listenOn, port);
        ASSERT_GE(listener.Get(), 0) << c.listenOn;
        TClientSocket client;
        client.SetHost(c.host);
        client.SetPort(port);
        EXPECT_FALSE(client.Active());
        client.SetActive(true);
        EXPECT_TRUE(client.Active()) << c.host;
        // The reference is still used after client.Close() below, so the test expects the socket
        // object to outlive the close and show the closed state.
        TClientWinSocket& socket = *client.Socket();
        EXPECT_TRUE(socket.Connected());
        EXPECT_EQ(socket.RemoteAddress(), c.remote);
        EXPECT_EQ(socket.RemotePort(), port);
        EXPECT_NE(socket.LocalPort(), 0);
        EXPECT_GE(socket.SocketHandle(), 0);
        // The connection already sits in the listener's queue, so accept returns it at once;
        // holding it lets the test watch the close from the far end.
        Fd accepted(accept(listener.Get(), nullptr, nullptr));
        ASSERT_GE(accepted.Get(), 0);

        // Two client closes and then a socket close must not throw, and together they end with
        // handle -1.
        client.Close();
        client.Close();
        socket.Close();
        EXPECT_FALSE(client.Active());
        EXPECT_FALSE(socket.Connected());
        EXPECT_EQ(socket.SocketHandle(), -1);
        char byte;
        // A recv result of 0 means the peer received an orderly end of stream, not an error or
        // data.
        EXPECT_EQ(recv(accepted.Get(), &byte, 1, 0), 0) << "the peer sees the close";
    }
}

// Port 0 and port 70000 lie outside the range a connection can use. The loop checks that neither
// is accepted, and that 70000 is not wrapped to a valid port.
TEST(ClientSocket, FailuresToConnectRaiseAndLeaveItInactive)
{
    struct Case { const char* host; int port; };
    const Case cases[] = {
        {"127.0.0.1", test::FreePort()},   // nobody listens: refused
        {"::1", test::FreePort()},
        {"127.0.0.1", 0},
        {"127.0.0.1", 70000},              // never truncated to 4464
        {"no-such-host.invalid", 80},
    };
    for (const Case& c : cases) {
        TClientSocket client;
        client.SetHost(c.host);
        client.SetPort(c.port);
        EXPECT_THROW(client.Open(), ESocketError) << c.host << " " << c.port;
        EXPECT_FALSE(client.Active());
        EXPECT_FALSE(client.Socket()->Connected());
        EXPECT_EQ(client.Socket()->RemoteAddress(), "");
    }
}

TEST(WinSocket, LookupNameGivesTheFirstIPv4AddressOrZeros)
{
    EXPECT_EQ(TCustomWinSocket::LookupName("localhost"), "127.0.0.1");
    EXPECT_EQ(TCustomWinSocket::LookupName("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(TCustomWinSocket::LookupName("no-such-host.invalid"), "0.0.0.0");
    EXPECT_EQ(TCustomWinSocket::LookupName(""), "0.0.0.0");
}

} // namespace
} // namespace lantern
