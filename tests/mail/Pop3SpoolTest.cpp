// The spool a fetched message passes through: it becomes the message's file whole, replacing
// the header file, or leaves nothing at all.
#include <gtest/gtest.h>

#include "mail/Pop3Spool.h"
#include "mail/TempFolder.h"

namespace lantern {
namespace {

using test::TempFolder;

// A Commit onto an existing file replaces it; a Commit into a missing folder fails and gives an
// error text; a spool destroyed without Commit leaves no file.
TEST(Pop3Spool, BecomesTheFileWholeOrLeavesNothing)
{
    TempFolder folder;
    TempFolder::Write(folder / "m.eml", "Subject: the header alone\r\n\r\n");
    {
        // Each Put appends to the spool kept in this folder, and after Commit only m.eml is left
        // there.
        TPop3Spool spool(folder.Path());
        spool.Put("Subject: whole\r\n\r\n");
        spool.Put("body\r\n");
        EXPECT_TRUE(spool.Commit(folder / "m.eml", 0));
    }
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"m.eml"});
    EXPECT_EQ(TempFolder::Read(folder / "m.eml"), "Subject: whole\r\n\r\nbody\r\n");

    {
        TPop3Spool spool(folder.Path());
        spool.Put("Subject: lost\r\n\r\n");
        EXPECT_FALSE(spool.Commit(folder / "missing/m.eml", 0));
        EXPECT_FALSE(spool.Error().empty());
    }
    {
        TPop3Spool dropped(folder.Path()); // a reply that never ended
        dropped.Put("Subject: cut\r\n\r\nhalf a bo");
    }
    // Neither the failed Commit nor the dropped spool left a file behind or touched m.eml.
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"m.eml"});
    EXPECT_EQ(TempFolder::Read(folder / "m.eml"), "Subject: whole\r\n\r\nbody\r\n");
}

TEST(Pop3Spool, KeepsOnlyTheStartInMemory)
{
    TempFolder folder;
    TPop3Spool spool(folder.Path());
    const std::string header = "Subject: s\r\n\r\n";
    spool.Put(header);
    const std::string block(64 * 1024, 'b');
    // 64 KiB blocks are added until Size passes ReadBackLimit; from then on only KeptInMemory
    // bytes are held, and Text gives the header alone.
    while (spool.Size() <= TPop3Spool::ReadBackLimit)
        spool.Put(block);
    EXPECT_EQ(spool.Kept().size(), TPop3Spool::KeptInMemory);
    EXPECT_EQ(spool.Text(), header) << "past the read-back limit only the header is parsed";
}

} // namespace
} // namespace lantern
