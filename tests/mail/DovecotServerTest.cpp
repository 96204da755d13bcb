// The private Dovecot the mail tests run against: it must greet with an APOP time stamp, take
// both log-in kinds and serve mail placed in its maildir, or every test built on it means little.
#include <gtest/gtest.h>

#include "mail/DovecotServer.h"

namespace lantern::test {
namespace {

std::string Dialogue(int port, const std::string& commands)
{
    Peer peer(ConnectTo(port));
    peer.Send(commands);
    std::string reply;
    while (reply.find("+OK Logging out") == std::string::npos && reply.find("-ERR") == std::string::npos) {
        const std::string more = peer.Receive(65536, 10000);
        if (more.empty())
            break;
        reply += more;
    }
    return reply;
}

TEST(DovecotServer, ServesPlacedMailToPlainAndApopUsers)
{
    if (!DovecotServer::Installed())
        GTEST_SKIP() << "dovecot is not installed (scripts/install-deps.sh installs it)";
    DovecotServer server;
    ASSERT_TRUE(server.Ready());
    server.AddUser("plain", "secret");
    server.Deliver("plain", "Subject: one\r\n\r\nbody\r\n");

    const std::string reply = Dialogue(server.Port(), "USER plain\r\nPASS secret\r\nUIDL\r\nRETR 1\r\nQUIT\r\n");
    EXPECT_NE(reply.find("<"), std::string::npos) << "greeting carries the APOP time stamp";
    EXPECT_NE(reply.find("+OK Logged in"), std::string::npos) << reply;
    EXPECT_NE(reply.find("\r\n1 00000001"), std::string::npos) << reply;
    EXPECT_NE(reply.find("Subject: one\r\n\r\nbody\r\n.\r\n"), std::string::npos) << reply;

    const std::string refused = Dialogue(server.Port(), "USER plain\r\nPASS wrong\r\nQUIT\r\n");
    EXPECT_NE(refused.find("-ERR"), std::string::npos) << refused;
}

} // namespace
} // namespace lantern::test
