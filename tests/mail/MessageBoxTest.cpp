/*
 * Tests the message box index: entries built in memory are saved as comma-separated lines and read
 * back, while a scoped switch of the process time zone checks that dates survive in more than one
 * zone. Other tests cover how short or damaged index lines parse, how Load and Save treat a
 * missing path or file, which operations delete message files, how file names are derived from
 * subjects and kept within length limits, how Restruct rebuilds the index from the files in a
 * folder, and how entries compare. Every test that touches disk uses its own TempFolder, so the
 * tests share no files.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>

#include <sys/stat.h>
#include <unistd.h>

#include "mail/MessageBox.h"
#include "mail/TempFolder.h"
#include "mime/MultipartMessage.h"
#include "platform/Exception.h"
#include "platform/FileUtils.h"
#include "platform/StringList.h"
#include "platform/SysUtils.h"

namespace lantern {
namespace {

using test::TempFolder;

// Starts from an empty index line, so every field not set here keeps the default that parsing
// gives; the caller hands the returned entry to Add, which takes ownership.
std::unique_ptr<TMBXItem> Item(TMessageBox* box, const std::string& unique, const std::string& file, int size)
{
    auto item = std::make_unique<TMBXItem>(box, std::string());
    item->UniqueName = unique;
    item->FileName = file;
    item->Size = size;
    return item;
}

// Compares each stored field separately, so a failure names the field the write-and-read cycle
// lost or altered.
void ExpectSameEntry(const TMBXItem& a, const TMBXItem& b)
{
    EXPECT_EQ(a.UniqueName, b.UniqueName);
    EXPECT_EQ(a.FileName, b.FileName);
    EXPECT_EQ(a.Size, b.Size);
    EXPECT_EQ(a.Kind, b.Kind);
    EXPECT_EQ(a.MimeType, b.MimeType);
    EXPECT_EQ(a.Subject, b.Subject);
    EXPECT_EQ(a.From, b.From);
    EXPECT_EQ(a.Date, b.Date);
    EXPECT_EQ(a.RecvDate, b.RecvDate);
    EXPECT_EQ(a.StoreDate, b.StoreDate);
    EXPECT_EQ(a.Extra1, b.Extra1);
    EXPECT_EQ(a.Extra2, b.Extra2);
}

// Sets TZ for the lifetime of the object and restores it on destruction, so date formatting inside
// a test sees the chosen zone and later tests see the old one.
class TimeZone {
public:
    // tzset must follow each change of TZ, or the C library's local-time conversions keep using
    // the previous zone.
    explicit TimeZone(const char* zone)
    {
        // getenv returns null when TZ is unset; only then does old_ stay empty.
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // An empty old_ unsets TZ rather than setting it to an empty value, which would not mean the
    // same zone.
    ~TimeZone()
    {
        old_.empty() ? ::unsetenv("TZ") : ::setenv("TZ", old_.c_str(), 1);
        ::tzset();
    }

private:
    // The TZ value found on entry, or empty when none was set.
    std::string old_;
};

TEST(MessageBox, IndexWrittenAndReadBackKeepsEveryField)
{
    // A Shift JIS subject converted from UTF-8 source text, so non-ASCII bytes go through the
    // index's quoting and back.
    const std::string japanese = Utf8ToSjis("件名：表示のテスト、ソ");
    // The round trip runs once in UTC and once in a zone with a nonzero offset, so a date written
    // in one convention and read in another would show as a difference.
    for (const char* zone : {"UTC", "Asia/Tokyo"}) {
        SCOPED_TRACE(zone);
        TimeZone inZone(zone);
        TempFolder folder;
        TMessageBox box;
        box.Path = folder / "index";
        auto full = Item(&box, "0011aabb22ccdd33.0.box,s=1234", "a b.eml", 1234);
        // A negative Kind checks that the sign survives the text form.
        full->Kind = -128;
        full->MimeType = "multipart/mixed";
        // A quote and a comma inside the subject mean the value must be quoted in the line for it
        // to come back whole.
        full->Subject = japanese + " \"quoted\", comma";
        full->From = "Taro <taro@example.jp>";
        full->Date = EncodeDate(2024, 2, 29) + EncodeTime(23, 59, 58, 0);
        full->RecvDate = EncodeDate(1999, 12, 31); // no time of day
        full->StoreDate = EncodeTime(7, 8, 9, 0);  // a time alone
        // A comma in Extra1 and an empty Extra2 check the same quoting for the trailing fields.
        full->Extra1 = "x,y";
        full->Extra2 = "";
        box.Add(std::move(full));
        // The second entry sets only Kind and Extra2, so all its other defaults must come back
        // unchanged; its file name carries the Shift JIS bytes.
        auto sparse = Item(&box, "id2", japanese + ".eml", 0);
        sparse->Kind = 3;
        sparse->Extra2 = "last";
        box.Add(std::move(sparse));
        box.Save();

        TMessageBox again;
        again.LoadFromFile(box.Path);
        ASSERT_EQ(again.GetCount(), 2);
        for (int i = 0; i < 2; ++i)
            ExpectSameEntry(*box.GetMessages(i), *again.GetMessages(i));
        // The total is the sum of the entries' sizes: 1234 + 0.
        EXPECT_EQ(again.GetTotal(), 1234);
        // The raw file shows the three date forms: a date with a time of day is quoted as
        // "yyyy/mm/dd hh:nn:ss", a date with no time is written as the date alone, and a value
        // with a zero date part is written as the time alone.
        EXPECT_NE(TempFolder::Read(box.Path).find(",\"2024/02/29 23:59:58\",1999/12/31,07:08:09,"), std::string::npos);
    }
}

TEST(MessageBox, ShortAndDamagedIndexLines)
{
    // Three fields are enough for an entry; every later field takes zero or empty.
    TMBXItem three(nullptr, "id,f.eml,77");
    EXPECT_EQ(three.UniqueName, "id");
    EXPECT_EQ(three.FileName, "f.eml");
    EXPECT_EQ(three.Size, 77);
    EXPECT_EQ(three.Kind, 0);
    EXPECT_EQ(three.Subject, "");
    EXPECT_EQ(three.Date, 0);
    EXPECT_EQ(three.StoreDate, 0);

    // A Kind that is not a number, or out of range as 999 is here, reads as 2; a Size that is not
    // a number reads as 0.
    EXPECT_EQ(TMBXItem(nullptr, "id,f,9,x").Kind, 2);
    EXPECT_EQ(TMBXItem(nullptr, "id,f,9,999").Kind, 2);
    EXPECT_EQ(TMBXItem(nullptr, "id,f,big,1").Size, 0);

    TempFolder folder;
    TMessageBox box;
    box.Path = folder / "index";
    // A line of 1 << 20 bytes (1048576) checks that a very long line is read whole as a unique
    // name.
    const std::string hugeLine(1 << 20, 'q');
    // The explicit length of 24 covers the first line (13 bytes) and a binary junk line with its
    // CR LF (11 bytes), keeping the embedded NUL; then come the long line, a line whose date has
    // an impossible month and day, and a line that is never reached.
    TempFolder::Write(box.Path, std::string("ok1,a.eml,1\r\n\x01\x02\xff\xfe\0zz,\x80\r\n", 24) + hugeLine +
                                    "\r\nok2,b.eml,2,2,t,s,f,2024/13/40\r\nnever,c.eml\r\n");
    // Load stops with EConvertError at the line whose date cannot be converted.
    EXPECT_THROW(box.Load(), EConvertError);
    // The three entries are the first line, the junk line and the long line, in that order.
    ASSERT_EQ(box.GetCount(), 3) << "the entries before the bad date stay";
    EXPECT_EQ(box.GetMessages(0)->UniqueName, "ok1");
    EXPECT_EQ(box.GetMessages(2)->UniqueName, hugeLine);
}

TEST(MessageBox, MissingIndexOrPathIsEmptyAndSaveReplacesWholly)
{
    TempFolder folder;
    TMessageBox box;
    // With no Path, Load reads nothing and Save writes nothing, so the folder stays empty.
    box.Load();
    box.Save(); // an empty Path: nothing to write
    EXPECT_TRUE(folder.Names().empty());
    // LoadFromFile of a missing file gives an empty box and sets Path, which the Save below then
    // writes to.
    box.LoadFromFile(folder / "none");
    EXPECT_EQ(box.GetCount(), 0);
    EXPECT_EQ(box.GetTotal(), 0);
    box.Save();
    // Saving an empty box still creates the index file, with no content.
    EXPECT_EQ(TempFolder::Read(folder / "none"), "");

    // The file is rewritten behind the box's back; Save must replace it rather than add to it.
    TempFolder::Write(box.Path, "old,old.eml,1\r\nold2,old2.eml,1\r\n");
    box.Add(Item(&box, "new", "new.eml", 5));
    box.Save();
    // The file now begins with the new entry.
    EXPECT_EQ(TempFolder::Read(box.Path).substr(0, 14), "new,new.eml,5,");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"none"}) << "no temporary file is left";

    // A Path whose folder does not exist makes Save throw EStreamError.
    box.Path = folder / "missing/index";
    EXPECT_THROW(box.Save(), EStreamError);
}

TEST(MessageBox, RemoveExtractIndexOfAndClear)
{
    TempFolder folder;
    TMessageBox box;
    box.Path = folder / "index";
    for (const char* name : {"a", "b", "c"}) {
        // Each entry gets a real file, so the checks below can see which operations delete message
        // files.
        TempFolder::Write(folder / (std::string(name) + ".eml"), name);
        box.Add(Item(&box, name, std::string(name) + ".eml", 1));
    }
    // IndexOf searches by UniqueName and compares case-sensitively.
    EXPECT_EQ(box.IndexOf("b"), 1);
    EXPECT_EQ(box.IndexOf("B"), -1) << "unique names match exactly";

    TMBXItem* b = box.GetMessages(1);
    // Remove returns the entry's former index and deletes its file.
    EXPECT_EQ(box.Remove(b), 1);
    EXPECT_FALSE(FileExists(folder / "b.eml"));
    // Extract hands ownership of the entry back to the caller; a second Extract of the same
    // pointer finds nothing and gives null.
    std::unique_ptr<TMBXItem> a = box.Extract(box.GetMessages(0));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(box.Extract(a.get()), nullptr);
    // Remove of an entry no longer in the list returns -1.
    EXPECT_EQ(box.Remove(a.get()), -1);
    EXPECT_FALSE(FileExists(folder / "a.eml")) << "a file of an entry not in the list goes all the same";
    // Only c is left, at index 0, so index 1 is out of range.
    EXPECT_THROW(box.GetMessages(1), EListError);

    // With no Path, Clear leaves the list as it is and deletes no file.
    TMessageBox noPath;
    noPath.Add(Item(&noPath, "c", "c.eml", 1));
    noPath.Clear();
    EXPECT_EQ(noPath.GetCount(), 1);
    EXPECT_TRUE(FileExists(folder / "c.eml"));
    // With a Path, Clear empties the list and deletes the remaining entry's file.
    box.Clear();
    EXPECT_EQ(box.GetCount(), 0);
    EXPECT_FALSE(FileExists(folder / "c.eml"));
}

TEST(MessageBox, MakeMessagePathNamesFilesAfterTheSubject)
{
    TempFolder folder;
    const std::string dir = folder.Path().substr(0, folder.Path().size() - 1); // no delimiter: one is added
    // "/" in the subject becomes "_" and ".eml" is appended.
    EXPECT_EQ(TMessageBox::MakeMessagePath(dir, "a/b"), folder / "a_b.eml");
    TempFolder::Write(folder / "a_b.eml", "");
    // Each taken name moves on to the next number: "a_b.eml", then " (2)", then " (3)".
    EXPECT_EQ(TMessageBox::MakeMessagePath(dir, "a/b"), folder / "a_b (2).eml");
    TempFolder::Write(folder / "a_b (2).eml", "");
    EXPECT_EQ(TMessageBox::MakeMessagePath(dir, "a/b"), folder / "a_b (3).eml");

    // Sixteen bytes, the length given so the embedded NUL counts; the expected name shows which
    // bytes are replaced by "_" and which are kept.
    EXPECT_EQ(TMessageBox::MakeMessagePath(dir, std::string("x:;*?\\\"<>|\x01\x0f\x10y\0z", 16)),
              folder / std::string("x___________\x10y_z.eml"));
    EXPECT_EQ(TMessageBox::MakeMessagePath(dir, ""), folder / "no subject.eml"); // not the hidden ".eml"
    const std::string fiveC = Utf8ToSjis("表ソ"); // second bytes 0x5C
    // Shift JIS trail bytes equal to a backslash are part of the character and are not replaced.
    EXPECT_EQ(TMessageBox::MakeMessagePath(dir, fiveC), folder / (fiveC + ".eml"));
    // A lead byte before "/" is no character: the "/" must not lead out of the folder.
    EXPECT_EQ(TMessageBox::MakeMessagePath(dir, "\x81/../x"), folder / "\x81_.._x.eml");

    // A 300-byte subject with a blank at offset 199: the name is cut to its first 200 bytes, blank
    // included.
    std::string blankAt200 = std::string(199, 'a') + " " + std::string(100, 'b');
    EXPECT_EQ(TMessageBox::MakeMessagePath(dir, blankAt200), folder / (blankAt200.substr(0, 200) + ".eml"));
    // Here the subject is 311 bytes, and the cut falls after the blank that follows the quoted
    // words, 111 bytes in, dropping the whole run of b's.
    std::string quoted = std::string(100, 'a') + " 'in side' " + std::string(200, 'b');
    EXPECT_EQ(TMessageBox::MakeMessagePath(dir, quoted), folder / (std::string(100, 'a') + " 'in side' .eml"));
}

TEST(MessageBox, LongSubjectsStillMakeFilesThatCanBeCreated)
{
    TempFolder folder;
    std::string kanji;
    // Each character is two bytes in Shift JIS, so the loop stops at 300 bytes, 150 characters.
    while (kanji.size() < 300)
        kanji += Utf8ToSjis("漢");
    const std::string ascii(300, 'z');
    // The leading "x" shifts every character by one byte, so a cut at an even offset would split a
    // character.
    for (const std::string& subject : {kanji, ascii, std::string(1, 'x') + kanji}) {
        // Three files per subject, so the " (2)" and " (3)" forms must also fit the limits.
        for (int copy = 0; copy < 3; ++copy) {
            const std::string path = TMessageBox::MakeMessagePath(folder.Path(), subject);
            const std::string name = ExtractFileName(path);
            // The name in its stored encoding stays within 240 + 9 bytes, and in its system
            // encoding within 255 bytes, a common limit for one file name.
            EXPECT_LE(name.size(), 240u + 9);
            EXPECT_LE(SystemFileName(name).size(), 255u);
            // A lead byte left without its trail byte would convert to "?".
            EXPECT_EQ(SjisToUtf8(name).find('?'), std::string::npos) << "no double-byte character is split";
            // The file is created through its system name and then found through the stored path,
            // so both forms name the same file.
            TempFolder::Write(SystemFileName(path), "m");
            EXPECT_TRUE(FileExists(path)) << path.size();
        }
    }
}

TEST(MessageBox, SetParentMovesTheFileUnderItsSubject)
{
    TempFolder folder;
    std::filesystem::create_directories(folder / "one");
    std::filesystem::create_directories(folder / "two");
    TMessageBox one, two;
    one.Path = folder / "one/index";
    two.Path = folder / "two/index";
    // Add returns a raw pointer; the box keeps ownership.
    TMBXItem* item = one.Add(Item(&one, "u", "old name.eml", 3));
    item->Subject = "Re: plans";
    TempFolder::Write(folder / "one/old name.eml", "msg");
    // Takes the subject's file name in the target folder so that the move has to number its name.
    TempFolder::Write(folder / "two/Re_ plans.eml", "taken");

    // SetParent moves the entry from one box to the other and moves its file under a name made
    // from the subject.
    item->SetParent(&two);
    EXPECT_EQ(one.GetCount(), 0);
    ASSERT_EQ(two.GetCount(), 1);
    EXPECT_EQ(item->Parent, &two);
    // ":" becomes "_", and the taken name is followed by " (2)".
    EXPECT_EQ(item->FileName, "Re_ plans (2).eml");
    EXPECT_EQ(TempFolder::Read(item->GetPath()), "msg");
    EXPECT_FALSE(FileExists(folder / "one/old name.eml"));
}

TEST(MessageBox, UniqueNameCarriesTimeCountNameAndSize)
{
    TMessageBox box;
    box.Caption = "inbox";
    // One entry in the box makes the count after the first "." equal 1.
    box.Add(Item(&box, "x", "x", 1));
    // Sixteen hex digits, ".", the entry count, ".", the Caption when the account name is empty or
    // else the account name, then ",s=" and the size.
    EXPECT_TRUE(std::regex_match(box.MakeUniqueName("", 42), std::regex("[0-9a-f]{16}\\.1\\.inbox,s=42")))
        << box.MakeUniqueName("", 42);
    EXPECT_TRUE(std::regex_match(box.MakeUniqueName("acct", 0), std::regex("[0-9a-f]{16}\\.1\\.acct,s=0")));
}

// Sample messages whose position in this array gives the file number m0 to m6 below.
const char* const CorpusMails[] = {"python311-test_email/msg_01.txt", "derived-ja/ja-02-sjis-base64.eml",
                                    "python311-test_email/msg_04.txt",  "npm-eml-format/sample.eml",
                                    "derived-ja/ja-01-iso2022jp-7bit.eml", "python311-test_email/msg_02.txt",
                                    "derived-ja/ja-04-long-folded-subject.eml"};

// With CR LF line ends, as a message arrives over POP3 and is stored.
std::string CorpusMail(const std::string& name)
{
    // The sample is read as stored, then converted to CR LF line ends.
    const std::string text = TempFolder::Read(std::string(LANTERN_TEST_DATA) + "/eml/" + name);
    std::string crlf;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A "\n" already preceded by "\r" is left alone, so a file that already has CR LF ends is
        // not doubled.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            crlf += '\r';
        crlf += text[i];
    }
    return crlf;
}

TEST(MessageBox, RestructIndexesTheFolderOldestFirst)
{
    TempFolder folder;
    TMessageBox box;
    box.Caption = "box";
    box.Path = folder / "index";
    // This entry's file does not exist; Restruct drops it, so exactly the seven files are counted.
    box.Add(Item(&box, "stale", "gone.eml", 1));
    // Stored in an order unlike both the names' order and the list's.
    const int ages[] = {5, 1, 7, 3, 6, 2, 4};
    for (int i = 0; i < 7; ++i) {
        const std::string path = folder / ("m" + std::to_string(i) + ".eml");
        TempFolder::Write(path, CorpusMail(CorpusMails[i]));
        // TDateTime counts days, so ages[i] / 24.0 is that many hours: m1, aged 1, gets the
        // earliest time.
        ASSERT_TRUE(FileSetDate(path, EncodeDate(2020, 1, 1) + ages[i] / 24.0));
    }
    // A file without ".eml" and a directory named like a message are both left out.
    TempFolder::Write(folder / "not-a-mail.txt", "x");
    std::filesystem::create_directories(folder / "folder.eml");

    // Restruct rebuilds the list from the folder's message files, sorted by their dates.
    box.Restruct();
    ASSERT_EQ(box.GetCount(), 7);
    for (int i = 0; i < 7; ++i) {
        const TMBXItem* item = box.GetMessages(i);
        // Entry i has age i + 1, oldest first; 1e-6 days is under a tenth of a second.
        EXPECT_NEAR(item->StoreDate, EncodeDate(2020, 1, 1) + (i + 1) / 24.0, 1e-6);
        // stoi reads the digits after "m" and stops at the ".".
        const int file = std::stoi(item->FileName.substr(1));
        EXPECT_EQ(item->FileName, "m" + std::to_string(file) + ".eml");
        // Pairs each position with the age of the file found there.
        EXPECT_EQ(ages[file], i + 1);
        // The number after the first "." is the entry count when the file was read, in name order.
        EXPECT_TRUE(std::regex_match(item->UniqueName, std::regex("[0-9a-f]{16}\\." + std::to_string(file) + "\\.box,s=[0-9]+")))
            << item->UniqueName;
        // Size is the byte count of the file as stored, CR LF included.
        EXPECT_EQ(item->Size, static_cast<int32_t>(CorpusMail(CorpusMails[file]).size()));
    }

    TMultipartMessage reference;
    reference.LoadFromFile(folder / "m3.eml");
    // Position 2 has age 3, which is m3; looking it up again by unique name checks IndexOf finds
    // the same entry.
    const TMBXItem* sample = box.GetMessages(box.IndexOf(box.GetMessages(2)->UniqueName));
    EXPECT_EQ(sample->Subject, reference.Subject);
    EXPECT_EQ(sample->From, reference.From);
    EXPECT_EQ(sample->MimeType, reference.Root->MimeType);
    EXPECT_EQ(sample->Kind, 0) << "the sample is multipart";

    box.Save();
    TMessageBox again;
    again.LoadFromFile(box.Path);
    ASSERT_EQ(again.GetCount(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(again.GetMessages(i)->GetCSV(), box.GetMessages(i)->GetCSV());
}

// A message file that cannot be read is left out and named in the log, never indexed as an
// empty message; a pipe named like a message does not stall the rebuild.
TEST(MessageBox, RestructSkipsWhatCannotBeReadAndSaysSo)
{
    TempFolder folder;
    TMessageBox box;
    box.Path = folder / "index";
    TempFolder::Write(folder / "good.eml", "Subject: kept\r\n\r\nbody\r\n");
    // Opening a FIFO for reading blocks until a writer opens it, which no one here does.
    ASSERT_EQ(::mkfifo((folder / "pipe.eml").c_str(), 0600), 0);
    const bool canLockOut = ::geteuid() != 0; // root reads every file whatever its mode
    if (canLockOut) {
        TempFolder::Write(folder / "locked.eml", "Subject: unreadable\r\n\r\n");
        // Mode 0 takes away every permission, so opening the file fails for a user other than
        // root.
        ASSERT_EQ(::chmod((folder / "locked.eml").c_str(), 0), 0);
    }

    box.Restruct();
    ASSERT_EQ(box.GetCount(), 1);
    EXPECT_EQ(box.GetMessages(0)->Subject, "kept");
    // One log line per file left out: the pipe, and the locked file when it could be locked.
    ASSERT_EQ(box.Log.GetCount(), canLockOut ? 2 : 1);
    const std::string log = box.Log.GetText();
    EXPECT_NE(log.find("pipe.eml\": Not an ordinary file"), std::string::npos) << log;
    if (canLockOut) {
        EXPECT_NE(log.find("locked.eml"), std::string::npos) << log;
    }
}

TEST(MessageBox, EntryFromAMessageInAnotherFolderKeepsARelativePath)
{
    TempFolder folder;
    std::filesystem::create_directories(folder / "box");
    std::filesystem::create_directories(folder / "elsewhere");
    // The message lies in a sibling folder, not in the box's own.
    TempFolder::Write(folder / "elsewhere/x.eml", "Subject: hi\r\nFrom: a@b\r\n\r\nbody\r\n");
    TMultipartMessage message;
    message.LoadFromFile(folder / "elsewhere/x.eml");
    TMessageBox box;
    box.Path = folder / "box/index";
    const TDateTime before = Now();
    // Add takes the loaded message, a store date and the account name.
    TMBXItem* item = box.Add(&message, 12.5, "acct");
    // The file stays where it is; FileName holds its path relative to the box's folder.
    EXPECT_EQ(item->FileName, "../elsewhere/x.eml");
    EXPECT_EQ(TempFolder::Read(item->GetPath()), TempFolder::Read(folder / "elsewhere/x.eml"));
    EXPECT_EQ(item->Subject, "hi");
    EXPECT_EQ(item->StoreDate, 12.5);
    EXPECT_GE(item->RecvDate, before) << "no Received field: the time the entry was made";
    // The count after the first "." is 0, since the box was empty, and the account name follows.
    EXPECT_TRUE(std::regex_match(item->UniqueName, std::regex("[0-9a-f]{16}\\.0\\.acct,s=[0-9]+")));
}

TEST(MessageBox, CompareOrders)
{
    TMBXItem early(nullptr, ""), late(nullptr, "");
    early.StoreDate = 1;
    late.StoreDate = 2;
    early.Size = late.Size = 5;
    early.Subject = "a";
    late.Subject = "b";
    // Compare orders by StoreDate.
    EXPECT_EQ(TMessageBox::Compare(&early, &late), -1);
    EXPECT_EQ(TMessageBox::Compare(&late, &early), 1);
    // CompareSize gives 0 for equal sizes; CompareSubject orders "a" before "b".
    EXPECT_EQ(early.CompareSize(&late), 0);
    EXPECT_LT(early.CompareSubject(&late), 0);
}

} // namespace
} // namespace lantern
