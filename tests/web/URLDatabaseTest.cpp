/*
 * Tests TURLDatabase on a file in a fresh temporary folder for each test. They check the exact
 * bytes it writes, pop order, where a page fills, refused URLs, reopening, Clear, page operations
 * and search order. Further tests cover damaged files, agreement with TPageByPageModel over random
 * scripts, and index memory per URL. HeaderBytes and PageOf build files by hand: a 32-byte header
 * with the read page and offset, then 2048-byte pages of tag, URL and zero byte.
 */
#include "web/URLDatabaseModel.h"

#include "platform/Exception.h"
#include "platform/SysUtils.h"
#include "web/URLDatabase.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace lantern;
using lantern::testing::ReadWholeFile;
using lantern::testing::RunDifferential;
using lantern::testing::WriteWholeFile;

namespace {

constexpr int Page = 2048;
constexpr int Header = 32;

class URLDatabaseTest : public ::testing::Test {
protected:
    // mkdtemp fills in the Xs and creates the folder; a failed ASSERT in SetUp keeps the test body
    // from running.
    void SetUp() override
    {
        char pattern[] = "/tmp/lantern-urldb-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        path_ = folder_ + "/urls.db";
    }
    // Removes the database and anything else a test wrote in the folder.
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Every Pop marks its URL done, so afterwards nothing is left to pop.
    std::vector<std::string> PopAll(TURLDatabase& db)
    {
        std::vector<std::string> urls;
        for (std::string url; db.Pop(url);)
            urls.push_back(url);
        return urls;
    }

    std::string folder_;
    std::string path_;
};

// Writes the read page and offset little-endian and leaves the reserved bytes zero: HeaderBytes(0,
// -3) has FD FF FF FF at 4.
std::string HeaderBytes(std::int32_t readPage, std::int32_t readOffset)
{
    std::string bytes(Header, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<char>(static_cast<std::uint32_t>(readPage) >> (8 * i));
        bytes[4 + i] = static_cast<char>(static_cast<std::uint32_t>(readOffset) >> (8 * i));
    }
    return bytes;
}

// The zero padding ends the entries, so only those given are seen.
std::string PageOf(std::string entries)
{
    entries.resize(Page, '\0');
    return entries;
}

std::string Url(int n)
{
    return "http://example.com/page/" + std::to_string(n) + ".html";
}

} // namespace

TEST_F(URLDatabaseTest, NewFileIsHeaderAndOneEmptyPage)
{
    TURLDatabase db;
    ASSERT_TRUE(db.Open(path_));
    EXPECT_FALSE(db.Open(path_)); // already open
    EXPECT_EQ(db.GetCount(), 1);
    EXPECT_EQ(db.GetCurrentPage(), 0);
    db.Close();
    EXPECT_EQ(db.GetCurrentPage(), -1);
    // The new file is the header and one page, all zero.
    EXPECT_EQ(ReadWholeFile(path_), std::string(Header + Page, '\0'));
}

TEST_F(URLDatabaseTest, StoresEachURLOnceWithItsTag)
{
    TURLDatabase db;
    ASSERT_TRUE(db.Open(path_));
    EXPECT_EQ(db.Add("a"), 0);
    EXPECT_EQ(db.Add("b"), 0);
    EXPECT_EQ(db.Add("a"), 0);       // present: nothing stored
    EXPECT_EQ(db.Del("c"), 0);       // never added: stored done
    EXPECT_EQ(db.Add("c"), 0);       // done: stays done
    EXPECT_EQ(db.Append("d", 0x141), 0); // the low byte is the tag
    EXPECT_EQ(db.Add("B"), 0);       // case matters
    const char* a = db.Find("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a[0], 0x08);
    EXPECT_EQ(db.Find("x"), nullptr);
    ASSERT_NE(db.InBuffer("d"), nullptr);
    EXPECT_EQ(db.InBuffer("d")[0], 0x41);
    db.Close();
    EXPECT_EQ(ReadWholeFile(path_),
              std::string(Header, '\0') + PageOf(std::string("\x08" "a\0\x08" "b\0\x7F" "c\0\x41" "d\0\x08" "B\0", 15)));
}

TEST_F(URLDatabaseTest, PopsInFirstAddedOrderSkippingDoneOnes)
{
    TURLDatabase db;
    ASSERT_TRUE(db.Open(path_));
    for (const char* url : {"one", "two", "three", "four"})
        db.Add(url);
    db.Del("two");
    // one is present, so it stays queued once.
    db.Add("one");
    EXPECT_EQ(PopAll(db), (std::vector<std::string>{"one", "three", "four"}));
    std::string url;
    EXPECT_FALSE(db.Pop(url));
    db.Add("three"); // popped: never queued again
    // five goes at the end of page 0, past the cursor that Pop left after four, so the next Pop
    // reaches it.
    db.Add("five");
    EXPECT_TRUE(db.Pop(url));
    EXPECT_EQ(url, "five");
    EXPECT_FALSE(db.Pop(url));
    // Pop marks the entry it returns done in the page.
    EXPECT_EQ(static_cast<unsigned char>(db.Find("five")[0]), TURLDatabase::DoneTag);
}

TEST_F(URLDatabaseTest, EntryThatFillsThePageStaysAndOneByteMoreStartsANewPage)
{
    // After "first" (7 bytes) the page has 2041 bytes left: a URL of 2039 bytes fills them.
    struct Case {
        int length;
        int page;
    };
    for (const Case& c : {Case{2039, 0}, Case{2040, 1}}) {
        SCOPED_TRACE(c.length);
        std::filesystem::remove(path_);
        TURLDatabase db;
        ASSERT_TRUE(db.Open(path_));
        db.Add("first");
        const std::string url(static_cast<std::size_t>(c.length), 'u');
        EXPECT_EQ(db.Add(url), c.page);
        EXPECT_EQ(db.GetCount(), c.page + 1);
        // Adding the same URL again finds it and returns its page.
        EXPECT_EQ(db.Add(url), c.page);
        EXPECT_EQ(db.Add("next"), 1); // a full page takes nothing more
        EXPECT_EQ(PopAll(db), (std::vector<std::string>{"first", url, "next"}));
        db.Close();
        const std::string file = ReadWholeFile(path_);
        // Both cases end with two pages: for 2040 the long URL takes 2042 bytes of page 1, leaving
        // the 6 that next needs.
        ASSERT_EQ(file.size(), static_cast<std::size_t>(Header + 2 * Page));
        EXPECT_EQ(static_cast<unsigned char>(file[Header + 7]), c.page == 0 ? 0x7F : 0); // the popped URL
        // Byte 2047 is the long URL's zero byte (7 + 1 + 2039 = 2047), or unused.
        EXPECT_EQ(file[Header + Page - 1], '\0');
        EXPECT_EQ(file[Header + Page - 2], c.page == 0 ? 'u' : '\0');
    }
}

TEST_F(URLDatabaseTest, URLsThatFitNoPageAreRefusedAndChangeNothing)
{
    TURLDatabase db;
    ASSERT_TRUE(db.Open(path_));
    db.Add("first");
    db.Close();
    const std::string before = ReadWholeFile(path_);
    ASSERT_TRUE(db.Open(path_));
    const std::string tooLong(TURLDatabase::MaxURLLength + 1, 'x');
    const std::string withZero("a\0b", 3);
    for (const std::string& url : {tooLong, withZero}) {
        EXPECT_EQ(db.Add(url), -1);
        EXPECT_EQ(db.Del(url), -1);
        EXPECT_EQ(db.Append(url, TURLDatabase::QueuedTag), -1);
        // Refused URLs are not searched for either.
        EXPECT_EQ(db.Find(url), nullptr);
    }
    EXPECT_EQ(db.Add("a"), 0); // the part before the zero byte is a URL of its own
    db.Del("a");
    db.Close();
    ASSERT_TRUE(db.Open(path_));
    EXPECT_EQ(db.Add(std::string(TURLDatabase::MaxURLLength, 'y')), 1); // the longest fills a page
    db.Close();
    // Only the new page was added; the refused calls wrote nothing.
    EXPECT_EQ(ReadWholeFile(path_).size(), before.size() + Page);
}

TEST_F(URLDatabaseTest, ReopenedDatabaseGivesTheSameAnswers)
{
    constexpr int Count = 3000;
    {
        // This database's life ends with the block, before the second one opens the file.
        TURLDatabase db;
        ASSERT_TRUE(db.Open(path_));
        for (int i = 0; i < Count; ++i)
            db.Add(Url(i));
        // Every seventh URL from 0 is marked done, so Pop skips it.
        for (int i = 0; i < Count; i += 7)
            db.Del(Url(i));
        std::string url;
        for (int i = 0; i < 100; ++i)
            db.Pop(url);
        EXPECT_GT(db.GetCount(), 50);
    }
    TURLDatabase db;
    ASSERT_TRUE(db.Open(path_));
    // Find leaves the page holding the URL current, and Add of a present URL returns that page.
    for (int i = 0; i < Count; i += 37) {
        SCOPED_TRACE(i);
        const char* entry = db.Find(Url(i));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(std::string(entry + 1), Url(i));
        const int page = db.GetCurrentPage();
        EXPECT_EQ(db.Add(Url(i)), page);
    }
    // Url(Count) was never added.
    EXPECT_EQ(db.Find(Url(Count)), nullptr);
    std::vector<std::string> rest = PopAll(db);
    std::vector<std::string> expected;
    // The first 100 URLs not marked done were popped before the reopen; the rest stay queued in
    // the order they were added.
    for (int i = 0, popped = 0; i < Count; ++i)
        if (i % 7 != 0 && ++popped > 100)
            expected.push_back(Url(i));
    EXPECT_EQ(rest, expected);
}

TEST_F(URLDatabaseTest, ClearLeavesOneEmptyPageWithTheCursorAtTheStart)
{
    TURLDatabase db;
    ASSERT_TRUE(db.Open(path_));
    for (int i = 0; i < 500; ++i)
        db.Add(Url(i));
    std::string url;
    db.Pop(url);
    db.Clear();
    EXPECT_EQ(db.Find(Url(3)), nullptr);
    EXPECT_FALSE(db.Pop(url));
    db.Close();
    // Clear leaves the file as a new one would be.
    EXPECT_EQ(ReadWholeFile(path_), std::string(Header + Page, '\0'));
}

TEST_F(URLDatabaseTest, PageOperationsReportClosedAndOutOfRange)
{
    TURLDatabase db;
    std::string url;
    // A database that was never opened answers -1, null, false or 0 and raises nothing.
    EXPECT_EQ(db.Load(0), -1);
    EXPECT_EQ(db.Save(0), -1);
    EXPECT_EQ(db.Add("a"), -1);
    EXPECT_EQ(db.Del("a"), -1);
    EXPECT_EQ(db.Find("a"), nullptr);
    EXPECT_FALSE(db.Pop(url));
    EXPECT_EQ(db.GetCount(), 0);
    db.Clear(); // nothing to do

    ASSERT_TRUE(db.Open(path_));
    EXPECT_EQ(db.Load(0), Page);
    // Past the end nothing is moved and 0 is returned, not -1.
    EXPECT_EQ(db.Load(1), 0);
    EXPECT_EQ(db.Save(-1), 0);
    try {
        db.SetPage(5);
        FAIL() << "no error";
    } catch (const EListError& error) {
        // The message is converted to Shift JIS and names the index.
        EXPECT_EQ(error.Message(), Utf8ToSjis("リストのインデックスが範囲を超えています (5)"));
    }
}

TEST_F(URLDatabaseTest, SavingAPageElsewhereIsSeenBySearches)
{
    TURLDatabase db;
    ASSERT_TRUE(db.Open(path_));
    db.Add(std::string(2000, 'a'));
    db.Add(std::string(2000, 'b')); // page 1, current
    EXPECT_EQ(db.Save(0), Page);    // page 0 now holds b too; a is gone
    EXPECT_EQ(db.Find(std::string(2000, 'a')), nullptr);
    // a is no longer anywhere, so it is appended; page 1 holding b has no room for it, so it takes
    // page 2.
    EXPECT_EQ(db.Add(std::string(2000, 'a')), 2);
    ASSERT_NE(db.Find(std::string(2000, 'b')), nullptr);
    EXPECT_EQ(db.GetCurrentPage(), 1); // the nearest earlier page is searched first
}

TEST_F(URLDatabaseTest, PageLoadedOverTheCurrentOneHidesItFromTheFirstSearchOnly)
{
    const std::string a(2000, 'a'), b(2000, 'b');
    TURLDatabase db;
    ASSERT_TRUE(db.Open(path_));
    db.Add(a);
    db.Add(b); // page 1, current
    ASSERT_EQ(db.Load(0), Page);
    // Del searches the loaded bytes in place of page 1 and misses; the search of its Append,
    // starting from page 0, reads page 1 and finds b, so nothing is entered or marked.
    EXPECT_EQ(db.Del(b), 1);
    EXPECT_EQ(db.GetCount(), 2);
    // Nothing marked b done, so it is still queued.
    EXPECT_EQ(static_cast<unsigned char>(db.Find(b)[0]), TURLDatabase::QueuedTag);
}

TEST_F(URLDatabaseTest, SecondOpenOfTheSameFileFails)
{
    TURLDatabase first, second;
    ASSERT_TRUE(first.Open(path_));
    EXPECT_FALSE(second.Open(path_));
    EXPECT_EQ(second.GetCurrentPage(), -1);
    EXPECT_FALSE(second.Open(folder_)); // a folder is no database
    first.Close();
    // The file can be opened again once the first database has closed it.
    EXPECT_TRUE(second.Open(path_));
}

TEST_F(URLDatabaseTest, DamagedFilesGiveResultsOrListErrorsNeverMore)
{
    // A fixed seed gives the same garbage on every run.
    std::mt19937 random(7);
    std::string garbage(3 * Page, '\0');
    for (char& c : garbage)
        c = static_cast<char>(random() % 255 + 1); // no zero byte: entries run to the page end
    const std::string one = PageOf(std::string("\x08" "a\0\x08" "b\0", 6));
    struct Case {
        const char* name;
        std::string file;
        bool popRaises;
        bool addRaises;
    };
    // Pop raises where the read page lies outside the file or there is no whole page; Add raises
    // only where there is no whole page, since it writes on the last page.
    const Case cases[] = {
        {"empty file", "", true, true},
        {"header cut short", HeaderBytes(0, 0).substr(0, 10), true, true},
        {"page cut short", HeaderBytes(0, 0) + one.substr(0, 100), true, true},
        {"read page past the end", HeaderBytes(5, 0) + one, true, false},
        {"negative read page", HeaderBytes(-1, 0) + one, true, false},
        {"read offset past the page", HeaderBytes(0, 5000) + one, false, false},
        {"negative read offset", HeaderBytes(0, -3) + one, false, false},
        {"read offset inside a URL", HeaderBytes(0, 1) + one, false, false},
        {"pages of garbage", HeaderBytes(0, 0) + garbage, false, false},
        {"garbage header", garbage.substr(0, Header) + one, true, false},
        {"part of a page at the end", HeaderBytes(0, 0) + one + "tail", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteWholeFile(path_, c.file);
        TURLDatabase db;
        ASSERT_TRUE(db.Open(path_));
        std::string url;
        if (c.popRaises) {
            EXPECT_THROW(db.Pop(url), EListError);
        } else {
            // Damaged entries may still pop; at most ten pops are taken.
            for (int i = 0; i < 10 && db.Pop(url); ++i)
                ;
        }
        if (c.addRaises)
            EXPECT_THROW(db.Add("new"), EListError);
        else
            EXPECT_GE(db.Add("new"), 0);
        db.Close();
        // Even an empty file is closed with a whole header.
        EXPECT_GE(ReadWholeFile(path_).size(), static_cast<std::size_t>(Header));
    }
}

TEST_F(URLDatabaseTest, CursorInsideAURLPopsItsTailAndTheURLChanges)
{
    // The cursor at 3 points at c inside abcdef.
    WriteWholeFile(path_, HeaderBytes(0, 3) + PageOf(std::string("\x08" "abcdef\0\x08" "gh\0", 11)));
    TURLDatabase db;
    ASSERT_TRUE(db.Open(path_));
    std::string url;
    ASSERT_TRUE(db.Pop(url));
    EXPECT_EQ(url, "def"); // the byte at the cursor taken for a tag
    // Pop wrote the done tag over c, so the first entry now reads ab, 0x7F, def.
    const std::string changed("ab\x7F" "def");
    const char* entry = db.Find(changed);
    ASSERT_NE(entry, nullptr);
    // The changed URL is still the entry at offset 0.
    EXPECT_EQ(entry, db.GetPageBuffer());
    EXPECT_EQ(db.Find("abcdef"), nullptr);
    // abcdef is no longer stored, so it is appended to page 0.
    EXPECT_EQ(db.Add("abcdef"), 0);
    // The cursor sits past the popped tail, at gh, and abcdef comes after it.
    EXPECT_EQ(PopAll(db), (std::vector<std::string>{"gh", "abcdef"}));
}

// The same operations played on a database that searches page by page: results, the page left
// current and its bytes, and the file after every close agree, whatever the file held before.
TEST_F(URLDatabaseTest, AgreesWithAPageByPageSearch)
{
    std::mt19937 random(11);
    // zeroEvery 0 gives no zero bytes; otherwise about one byte in zeroEvery is zero.
    auto bytes = [&](std::size_t n, int zeroEvery) {
        std::string s(n, '\0');
        for (char& c : s)
            c = zeroEvery && random() % zeroEvery == 0 ? '\0' : static_cast<char>(random() % 255 + 1);
        return s;
    };
    const std::string entries = PageOf(std::string("\x08" "a\0\x7F" "b\0\x08" "c\0", 9));
    struct Start {
        const char* name;
        std::optional<std::string> file;
    };
    // The starts cover a cursor on the zero byte that ends a, entries after a zero tag that no
    // walk reaches, and the same URLs on four pages with the cursor on page 1. Garbage is included
    // with and without zero bytes, and with a partial page at the end.
    const Start starts[] = {
        {"new file", std::nullopt},
        {"cursor inside an entry", HeaderBytes(0, 2) + entries + entries},
        {"entries hidden after an empty one",
         HeaderBytes(0, 0) + PageOf(std::string("\x08" "a\0\0\x08" "h\0\x08" "i\0", 10)) + entries},
        {"duplicates on several pages", HeaderBytes(1, 3) + entries + entries + entries + entries},
        {"garbage pages", HeaderBytes(0, 0) + bytes(4 * Page, 0)},
        {"garbage with zero bytes", HeaderBytes(0, 0) + bytes(4 * Page + 77, 9)},
    };
    for (const Start& start : starts) {
        // The generator runs on, so the second run plays a different script.
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(std::string(start.name) + " run " + std::to_string(run));
            // Mostly adds, so that the file grows over many pages, with every other operation mixed in.
            std::string script;
            for (int op = 0; op < 600; ++op) {
                const unsigned kind = random() % 100;
                // About 55 in 100 operations are Add (op 0) and 7 are Del (op 3); the rest are
                // spread over ops 4 to 12.
                script += static_cast<char>(kind < 55 ? 0 : kind < 62 ? 3 : 4 + random() % 9);
                for (std::size_t i = 1; i < lantern::testing::RecordSize; ++i)
                    script += static_cast<char>(random() % 256);
            }
            // A limit of 600 lets every record of the script play.
            EXPECT_EQ(RunDifferential(path_, start.file, script, 600), "");
        }
    }
}

TEST_F(URLDatabaseTest, IndexTakesFewBytesPerURL)
{
    constexpr int Count = 100000;
    TURLDatabase db;
    ASSERT_TRUE(db.Open(path_));
    for (int i = 0; i < Count; ++i)
        db.Add(Url(i));
    // Integer division: on average no more than 32 bytes of index per URL.
    EXPECT_LE(db.IndexMemory() / Count, 32u);
    EXPECT_NE(db.Find(Url(Count / 2)), nullptr);
}
