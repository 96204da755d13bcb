/*
 * Tests the POP3 account record: its seven-field comma-separated line is parsed and written back
 * through GetCSV, lines with too few fields fail with the line in the message, a blank account
 * gets defaults, copies take the Exclude and Remove lists, the mailbox index is placed in a folder
 * named after the account, and Assign reopens or drops the mailbox according to the source
 * account.
 */
#include <gtest/gtest.h>

#include "mail/Pop3Account.h"
#include "mail/TempFolder.h"
#include "platform/Exception.h"

namespace lantern {
namespace {

using test::TempFolder;

// One table row: the input line, the values it must yield, and the line GetCSV must write.
struct LineCase {
    const char* line;
    const char* name;
    const char* password;
    int port;
    bool apop;
    const char* written; // GetCSV of the account read from line
};

TEST(Pop3Account, LineReadsAndWritesSevenFields)
{
    // The rows cover quoted fields with a comma and doubled quotes, an empty password, a port that
    // is not a number (read as 0) with "yes" reading as false, and an extra field that is ignored,
    // with 2 reading as true and written back as 1.
    const LineCase cases[] = {
        {"home,taro,secret,pop.example.jp,110,1,0", "home", "secret", 110, true, "home,taro,secret,pop.example.jp,110,1,0"},
        {"\"my home\",taro,\"p,w \"\"x\"\"\",h,995,0,1", "my home", "p,w \"x\"", 995, false,
         "\"my home\",taro,\"p,w \"\"x\"\"\",h,995,0,1"},
        {"n,u,,h,110,0,0", "n", "", 110, false, "n,u,,h,110,0,0"},
        {"n,u,p,h,abc,yes,1", "n", "p", 0, false, "n,u,p,h,0,0,1"},
        {"n,u,p,h,110,2,0,extra", "n", "p", 110, true, "n,u,p,h,110,1,0"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        TPop3Account account(std::string(c.line));
        EXPECT_EQ(account.Name, c.name);
        EXPECT_EQ(account.Password, c.password);
        EXPECT_EQ(account.Port, c.port);
        EXPECT_EQ(account.APOP, c.apop);
        EXPECT_EQ(account.GetCSV(), c.written);
        // Writing, reading and writing again gives the same line.
        EXPECT_EQ(TPop3Account(account.GetCSV()).GetCSV(), account.GetCSV());
        // An account made from a line alone opens no mailbox.
        EXPECT_EQ(account.Mailbox, nullptr);
    }
}

TEST(Pop3Account, ShortLineFailsNamingTheLine)
{
    // Six fields fail, and so do seven when the last one is empty.
    for (const char* line : {"n,u,p,h,110,1", "", "n,u,p,h,110,1,"}) {
        SCOPED_TRACE(line);
        try {
            TPop3Account account{std::string(line)};
            FAIL() << "accepted";
        } catch (const EListError& error) {
            EXPECT_NE(std::string(error.what()).find(std::string("needed: ") + line), std::string::npos) << error.what();
        }
    }
}

TEST(Pop3Account, BlankAccountAndCopies)
{
    TPop3Account blank;
    EXPECT_EQ(blank.Port, 110);
    EXPECT_EQ(blank.GetCSV(), ",,,,110,0,0");

    TPop3Account source(std::string("n,u,p,h,2110,1,1"));
    source.Exclude.SetText("A\r\nB\r\n");
    source.Remove.SetText("C\r\n");
    TPop3Account copy(&source);
    EXPECT_EQ(copy.GetCSV(), source.GetCSV());
    EXPECT_EQ(copy.Exclude.GetText(), "A\r\nB\r\n");
    EXPECT_EQ(copy.Remove.GetText(), "C\r\n");
    // Exclude finds "a" at the index of "A".
    EXPECT_EQ(copy.Exclude.IndexOf("a"), 0) << "UIDs match without regard to case";
}

TEST(Pop3Account, MailboxLivesInTheAccountsFolder)
{
    TempFolder folder;
    // The base folder with and without its trailing delimiter must give the same mailbox path.
    for (const std::string& base : {folder.Path(), folder.Path().substr(0, folder.Path().size() - 1)}) {
        TPop3Account account(std::string("work,u,p,h,110,0,0"), base, "index.idx");
        ASSERT_NE(account.Mailbox, nullptr);
        // The mailbox folder is "mbx." and the account name below the base folder, with the index
        // file name as given.
        EXPECT_EQ(account.Mailbox->Path, folder / "mbx.work/index.idx");
        EXPECT_EQ(account.Mailbox->Caption, "work");
        EXPECT_EQ(account.Mailbox->GetCount(), 0) << "a missing index is an empty mailbox";
        EXPECT_EQ(account.MakeMBXPath(base, "mbx."), folder / "mbx.work");
    }
}

TEST(Pop3Account, AssignReopensOrDropsTheMailbox)
{
    TempFolder folder;
    std::filesystem::create_directories(folder / "mbx.a");
    TempFolder::Write(folder / "mbx.a/index", "id1,one.eml,10\r\nid2,two.eml,20\r\n");
    TPop3Account withBox(std::string("a,u,p,h,110,0,0"), folder.Path(), "index");
    ASSERT_EQ(withBox.Mailbox->GetCount(), 2);
    // The removal stays in memory only, so two entries are back after Assign reads the index
    // again.
    withBox.Mailbox->Remove(0); // only in memory: Assign reads the file again
    TPop3Account withoutBox(std::string("b,u,p,h,110,0,0"));

    TPop3Account target(std::string("t,u,p,h,110,0,0"), folder.Path(), "index");
    // Assigning from an account without a mailbox drops the target's mailbox.
    target.Assign(withoutBox);
    EXPECT_EQ(target.Mailbox, nullptr);
    EXPECT_EQ(target.Name, "b");
    target.Assign(withBox);
    ASSERT_NE(target.Mailbox, nullptr);
    EXPECT_EQ(target.Mailbox->Caption, "a");
    EXPECT_EQ(target.Mailbox->GetCount(), 2);
}

} // namespace
} // namespace lantern
