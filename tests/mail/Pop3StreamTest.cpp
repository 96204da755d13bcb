// Messages far larger than memory should hold, fetched from the scripted server: they reach
// their files byte for byte, and a reply cut off halfway leaves nothing behind.
#include <gtest/gtest.h>

#include "mail/FakePop3Server.h"
#include "mail/MailChecks.h"
#include "mail/Pop3Client.h"
#include "mail/TempFolder.h"

namespace lantern {
namespace {

using test::DeletingClient;
using test::FakeMailbox;
using test::FakeMessage;
using test::FakePop3Server;
using test::FakeSession;
using test::Logged;
using test::TempFolder;

// Only the port differs between tests; the credentials are fixed for the scripted server.
std::unique_ptr<TPop3Account> Account(int port)
{
    auto account = std::make_unique<TPop3Account>();
    account->Name = "acct";
    account->User = "user";
    account->Password = "pw";
    account->Host = "127.0.0.1";
    account->Port = port;
    return account;
}

// About size bytes of body whose lines often start with dots, so that stuffing runs all through.
std::string BigMessage(const std::string& subject, std::size_t size)
{
    // The cycle has a lone "." line and lines starting with dots, each of which needs stuffing on
    // the wire, so any slip in undoing it corrupts the stored bytes or ends the reply early; the
    // text overshoots size by at most one line.
    std::string text = "Subject: " + subject + "\r\nFrom: a@example.jp\r\n\r\n";
    const std::string lines[] = {"..two dots and more\r\n", ".\r\n", "plain line of text\r\n", ".x\r\n", "\r\n"};
    for (std::size_t i = 0; text.size() < size; ++i)
        text += lines[i % 5];
    return text;
}

struct MailboxServer {
    // Every connection the server accepts is served from this one mailbox, so CutAfter and
    // deletions carry over from one Execute to the next; runs is 2 where a test connects twice.
    explicit MailboxServer(std::vector<FakeMessage> messages, int runs = 1)
        : mailbox(std::move(messages)), server([this](FakeSession& session, int) { mailbox.Serve(session); }, runs) {}
    // mailbox is declared before server, so it is built first and already exists when the server's
    // callback can use it.
    FakeMailbox mailbox;
    FakePop3Server server;
};

TEST(Pop3Stream, LargeMessagesReachTheirFilesByteForByte)
{
    struct Case {
        std::size_t size;
        bool parsedWhole; // else from its header only
    };
    // At 3 MiB the message is parsed whole; just past ReadBackLimit only its header is parsed, so
    // Body stays empty.
    const Case cases[] = {{3u << 20, true}, {TPop3Spool::ReadBackLimit + 4096, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        TempFolder folder;
        const std::string text = BigMessage("big", c.size);
        MailboxServer fake({{"U1", text}});
        auto account = Account(fake.server.Port());
        TPop3Client client;
        client.Folder = folder.Path();
        client.Execute(account.get(), nullptr);
        EXPECT_FALSE(Logged(client, "Error>"));
        ASSERT_EQ(folder.Names(), std::vector<std::string>{"big.eml"}) << "no temporary file stays";
        EXPECT_TRUE(TempFolder::Read(folder / "big.eml") == text) << "the stored file differs from the message";
        ASSERT_EQ(client.GetCount(), 1);
        const TMimeMessage* message = client.GetMessages(0);
        EXPECT_EQ(message->Subject, "big");
        // A whole parse keeps everything after the first blank line: the text size minus the
        // offset of the first CRLFCRLF minus its 4 bytes.
        EXPECT_EQ(message->Body.size(), c.parsedWhole ? text.size() - text.find("\r\n\r\n") - 4 : 0u);
        EXPECT_EQ(account->Exclude.GetText(), "U1\r\n");
    }
}

TEST(Pop3Stream, ConnectionDroppedMidBodyLeavesNoFileAndIsRetried)
{
    const std::string text = BigMessage("cut", 2u << 20);
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "closed");
        TempFolder folder;
        MailboxServer fake({{"U1", text}}, 2);
        // The cut comes 1 MiB into a 2 MiB message, and ResetAtCut chooses between a reset and a
        // plain close.
        fake.mailbox.CutAfter = 1 << 20; // well inside the RETR reply
        fake.mailbox.ResetAtCut = reset;
        auto account = Account(fake.server.Port());
        DeletingClient client;
        client.Folder = folder.Path();
        client.Execute(account.get(), nullptr);
        EXPECT_TRUE(fake.server.Received("RETR 1"));
        // A cut-off reply stores nothing, records no UID and sends no DELE, so the message stays
        // on the server for the retry.
        EXPECT_TRUE(folder.Names().empty()) << "neither the header, nor the part that came, nor a temporary file";
        EXPECT_EQ(account->Exclude.GetCount(), 0);
        EXPECT_FALSE(fake.server.Received("DELE 1"));

        // With -1 the second run is not cut: it stores the whole file and then deletes the message
        // on the server.
        fake.mailbox.CutAfter = -1;
        client.Execute(account.get(), nullptr);
        ASSERT_EQ(folder.Names(), std::vector<std::string>{"cut.eml"});
        EXPECT_TRUE(TempFolder::Read(folder / "cut.eml") == text);
        EXPECT_TRUE(fake.mailbox.Messages().empty()) << "deleted once stored";
    }
}

} // namespace
} // namespace lantern
