// The POP3 client against a real server: a private Dovecot with USER/PASS and APOP users.
#include <gtest/gtest.h>

#include <filesystem>

#include "mail/DovecotServer.h"
#include "mail/MailChecks.h"
#include "mail/Pop3Client.h"
#include "mail/TempFolder.h"
#include "platform/FileUtils.h"

namespace lantern {
namespace {

using test::DovecotServer;
using test::DeletingClient;
using test::Logged;
using test::Stored;
using test::TempFolder;

// Each test gets its own DovecotServer, started in SetUp; where dovecot is missing the test is
// skipped rather than failed.
class Pop3Dovecot : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP in SetUp stops the test before its body runs, so no test reaches server_
        // while it is still null.
        if (!DovecotServer::Installed())
            GTEST_SKIP() << "dovecot is not installed (scripts/install-deps.sh installs it)";
        server_ = std::make_unique<DovecotServer>();
        ASSERT_TRUE(server_->Ready());
    }

    // Builds an account for the local server on the port it chose; Name and User are the same, and
    // apop switches the login from USER/PASS to APOP.
    std::unique_ptr<TPop3Account> Account(const std::string& user, const std::string& password, bool apop = false)
    {
        auto account = std::make_unique<TPop3Account>();
        account->Name = user;
        account->User = user;
        account->Password = password;
        account->Host = "127.0.0.1";
        account->Port = server_->Port();
        account->APOP = apop;
        return account;
    }

    std::unique_ptr<DovecotServer> server_;
};

// Builds a small message with CRLF line ends; the body is added as given, so callers end it with
// CRLF themselves.
std::string Mail(const std::string& subject, const std::string& body)
{
    return "From: sender@example.jp\r\nTo: taro@example.jp\r\nSubject: " + subject +
           "\r\nDate: Tue, 11 Jun 2024 10:00:00 +0900\r\n\r\n" + body;
}


TEST_F(Pop3Dovecot, FetchesSkipsRemovesAndForgetsVanishedMail)
{
    server_->AddUser("taro", "secret");
    // The second body has lines that start with dots, which the RETR reply must dot-stuff and the
    // client must unstuff to store the original bytes.
    const std::vector<std::string> mails = {Mail("one", "first\r\n"), Mail("two", "..\r\n.hidden\r\nend\r\n"),
                                            Mail("three", "third\r\n")};
    std::vector<std::string> names;
    for (const std::string& mail : mails)
        names.push_back(server_->Deliver("taro", mail));
    TempFolder folder;
    auto account = Account("taro", "secret");
    TPop3Client client;
    client.Folder = folder.Path();

    // The first run fetches all three messages; the log has to show the PASS command with the
    // password masked, never in clear.
    client.Execute(account.get(), nullptr);
    EXPECT_FALSE(Logged(client, "Error>"));
    EXPECT_TRUE(Logged(client, "PASS ******"));
    EXPECT_FALSE(Logged(client, "PASS secret"));
    std::vector<std::string> expected = mails;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Stored(folder), expected) << "dot-stuffed lines come back as they were sent";
    // Each fetched message leaves its UID in Exclude, three in all; they are kept in list order as
    // uid1 to uid3 to match the later log lines.
    ASSERT_EQ(account->Exclude.GetCount(), 3);
    const std::string uid1 = account->Exclude[0], uid2 = account->Exclude[1], uid3 = account->Exclude[2];

    // The log is cleared so that the next checks see only the second run.
    client.LogLines.Clear();
    client.Execute(account.get(), nullptr);
    // On the second run every UID is already in Exclude, so each message is skipped by UID, no TOP
    // is sent, and the folder still holds three files.
    EXPECT_TRUE(Logged(client, "Skip>1 " + uid1));
    EXPECT_TRUE(Logged(client, "Skip>3 " + uid3));
    EXPECT_FALSE(Logged(client, "TOP"));
    EXPECT_EQ(folder.Names().size(), 3u);

    // A list passed as the second argument deletes those UIDs on the server and drops them from
    // Exclude, leaving uid2 and uid3 as CRLF-ended text.
    TStringList remove;
    remove.Add(uid1);
    client.Execute(account.get(), &remove);
    EXPECT_EQ(server_->MessageCount("taro"), 2);
    EXPECT_EQ(account->Exclude.GetText(), uid2 + "\r\n" + uid3 + "\r\n");

    // Message two is removed on the server directly, names[1] being what Deliver returned for it;
    // the next run prunes its UID from Exclude but leaves the local files alone.
    server_->Expunge("taro", names[1]);
    client.Execute(account.get(), nullptr);
    EXPECT_EQ(account->Exclude.GetText(), uid3 + "\r\n") << "a UID gone from the server drops out";
    EXPECT_EQ(folder.Names().size(), 3u);
}

TEST_F(Pop3Dovecot, DeletedMailMovesToTheDustbox)
{
    server_->AddUser("hanako", "pw");
    server_->Deliver("hanako", Mail("keep me", "x\r\n"));
    TempFolder folder;
    // folder.Names iterates the directory, which throws if it does not exist, so both subfolders
    // are made up front.
    std::filesystem::create_directories(folder / "in");
    std::filesystem::create_directories(folder / "dust");
    auto account = Account("hanako", "pw");
    // With DeletingClient the message is expected to leave the server and the in folder and to be
    // stored under Dustbox, with Exclude left empty.
    DeletingClient client;
    client.Folder = folder / "in";
    client.Dustbox = folder / "dust";
    client.Execute(account.get(), nullptr);
    EXPECT_EQ(server_->MessageCount("hanako"), 0);
    EXPECT_TRUE(folder.Names("in").empty());
    EXPECT_EQ(Stored(folder, "dust/"), std::vector<std::string>{Mail("keep me", "x\r\n")});
    EXPECT_EQ(account->Exclude.GetCount(), 0);
}

TEST_F(Pop3Dovecot, ApopAndUserLogInsWithRightAndWrongPasswords)
{
    server_->AddUser("apop", "s3cret");
    server_->Deliver("apop", Mail("for apop", "body\r\n"));
    // The cases are APOP with a wrong password, USER with a wrong password and APOP with the right
    // one; fetched says whether the login should succeed.
    struct Case {
        bool apop;
        const char* password;
        bool fetched;
    };
    for (const Case& c : {Case{true, "wrong", false}, Case{false, "wrong", false}, Case{true, "s3cret", true}}) {
        SCOPED_TRACE(std::string(c.apop ? "APOP " : "USER ") + c.password);
        TempFolder folder;
        auto account = Account("apop", c.password, c.apop);
        // A UID that is not on the server: it must survive a failed login, so a rejected session
        // is not taken for an empty mailbox, and it drops out after a successful one.
        account->Exclude.Add("OLD");
        TPop3Client client;
        client.Folder = folder.Path();
        client.Execute(account.get(), nullptr);
        EXPECT_EQ(Logged(client, "APOP apop "), c.apop);
        EXPECT_EQ(folder.Names().size(), c.fetched ? 1u : 0u);
        // A failed login shows an -ERR reply and no QUIT, and a successful one ends with QUIT.
        EXPECT_EQ(Logged(client, "-ERR"), !c.fetched);
        EXPECT_EQ(Logged(client, "QUIT"), c.fetched);
        EXPECT_EQ(account->Exclude.IndexOf("OLD") >= 0, !c.fetched);
    }
}

TEST_F(Pop3Dovecot, TwentyMegabyteMessageArrivesWhole)
{
    server_->AddUser("big", "pw");
    std::string body;
    // Reserving 21 MiB (22,020,096 bytes) lets the 20 MiB body grow without reallocating.
    body.reserve(21 << 20);
    const std::string line(74, 'b');
    // Lines of 74 b's plus CRLF are 76 bytes, and every thousandth starts with a dot so stuffing
    // runs through the transfer; the loop stops once the body reaches 20,971,520 bytes, about
    // 276,000 lines.
    for (int i = 0; body.size() < (20u << 20); ++i)
        body += (i % 1000 == 0 ? "." : "") + line + "\r\n";
    const std::string mail = Mail("big", body);
    server_->Deliver("big", mail);
    TempFolder folder;
    auto account = Account("big", "pw");
    TPop3Client client;
    client.Folder = folder.Path();
    client.Execute(account.get(), nullptr);
    EXPECT_FALSE(Logged(client, "Error>"));
    ASSERT_EQ(folder.Names().size(), 1u);
    // The stored file takes its name from the Subject, here big.eml.
    const std::string stored = TempFolder::Read(folder / "big.eml");
    // The sizes are compared first so that a mismatch reports two numbers, and == inside
    // EXPECT_TRUE keeps 20 MiB strings out of the failure output.
    EXPECT_EQ(stored.size(), mail.size());
    EXPECT_TRUE(stored == mail);
}

} // namespace
} // namespace lantern
