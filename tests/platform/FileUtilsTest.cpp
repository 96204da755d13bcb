/*
 * Tests the path helpers as pure string functions and the file system functions against a real
 * folder. The FileSystem fixture creates a fresh temporary folder before each test, offers Path,
 * Write and Read helpers over it, and removes the folder with everything in it afterwards.
 */
#include "platform/FileUtils.h"

#include "platform/Stream.h"
#include "platform/SysUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace lantern {
namespace {

using Names = std::vector<std::string>;

TEST(FileNames, SplitsPathsIntoTheirParts)
{
    // ExtractFilePath keeps the trailing delimiter and ExtractFileDir drops it, except for the
    // root "/". The extension starts at the last dot after the last '/'.
    struct Case { const char* name; const char* path; const char* dir; const char* file; const char* ext; };
    const Case cases[] = {
        {"dir/sub/name.ext", "dir/sub/", "dir/sub", "name.ext", ".ext"},
        {"/abs/a.b.c", "/abs/", "/abs", "a.b.c", ".c"},
        {"name", "", "", "name", ""},
        {"folder.d/name", "folder.d/", "folder.d", "name", ""},  // a dot in the folder is no extension
        {"mbx/.eml", "mbx/", "mbx", ".eml", ".eml"},
        {"/top", "/", "/", "top", ""},
        {"dir/", "dir/", "dir", "", ""},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtractFilePath(c.name), c.path) << c.name;
        EXPECT_EQ(ExtractFileDir(c.name), c.dir) << c.name;
        EXPECT_EQ(ExtractFileName(c.name), c.file) << c.name;
        EXPECT_EQ(ExtractFileExt(c.name), c.ext) << c.name;
    }
    // ChangeFileExt replaces only the last extension and ignores dots in folder names. An empty
    // extension strips the last one, so "a.tar.gz" becomes "a.tar".
    EXPECT_EQ(ChangeFileExt("dir/a.txt", ".eml"), "dir/a.eml");
    EXPECT_EQ(ChangeFileExt("dir.x/a", ".eml"), "dir.x/a.eml");
    EXPECT_EQ(ChangeFileExt("a.tar.gz", ""), "a.tar");
    EXPECT_EQ(IncludeTrailingPathDelimiter("mail"), "mail/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("mail/"), "mail/");
    // An empty name becomes "/".
    EXPECT_EQ(IncludeTrailingPathDelimiter(""), "/");
    // Every trailing delimiter is removed, but the root stays "/".
    EXPECT_EQ(ExcludeTrailingPathDelimiter("mail//"), "mail");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
}

TEST(FileNames, ExpandsToAnAbsoluteNormalisedPath)
{
    struct Case { const char* name; const char* full; };
    const Case cases[] = {
        {"/a/b/c", "/a/b/c"},
        {"/a/./b//c", "/a/b/c"},
        {"/a/b/../c", "/a/c"},
        {"/a/../../..", "/"},           // ".." never climbs above the root
        {"//a///b/", "/a/b/"},          // a trailing delimiter stays
        {"/a/b/..", "/a"},
        {"/", "/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandFileName(c.name), c.full) << c.name;
    const std::string current = GetCurrentDir();
    // Relative names resolve against the current folder, and "." gives that folder without a
    // trailing delimiter.
    EXPECT_EQ(ExpandFileName("x/./y.txt"), current + "/x/y.txt");
    EXPECT_EQ(ExpandFileName("."), current);
}

TEST(FileNames, ExtractsAPathRelativeToAFolder)
{
    // The base is taken as a file unless it ends in '/', so its folder is the starting point. In
    // the last case /m/a/b is three levels below the root, which gives three "..".
    struct Case { const char* base; const char* dest; const char* relative; };
    const Case cases[] = {
        {"/m/mbx.a/index.txt", "/m/mbx.a/mail.eml", "mail.eml"},
        {"/m/mbx.a/", "/m/mbx.a/mail.eml", "mail.eml"},
        {"/m/mbx.a/index.txt", "/m/mbx.b/mail.eml", "../mbx.b/mail.eml"},
        {"/m/mbx.a/index.txt", "/m/mbx.a/old/mail.eml", "old/mail.eml"},
        {"/m/a/b/index.txt", "/x/mail.eml", "../../../x/mail.eml"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExtractRelativePath(c.base, c.dest), c.relative) << c.dest;
}

// '*' matches any run, even an empty one, and "*.*" accepts names without a dot. "abcabd" against
// "*abd" needs the star to retry after the partial match at "abc".
TEST(FileNames, MatchesWildcardsLikeWindows)
{
    struct Case { const char* name; const char* mask; bool matches; };
    const Case cases[] = {
        {"a.eml", "*.eml", true},
        {"SUBJECT.EML", "*.eml", true},         // letters match without regard to case
        {".eml", "*.eml", true},
        {"a.emlx", "*.eml", false},
        {"a.eml.bak", "*.eml", false},
        {"eml", "*.eml", false},
        {"a (2).eml", "*.eml", true},
        {"ab.txt", "?b.txt", true},
        {"b.txt", "?b.txt", false},
        {"\x83\x61.eml", "?.eml", true},        // '?' takes a double-byte character whole
        {"\x83\x41", "\x83\x61", false},        // trail bytes are not letters
        {"noext", "*.*", true},
        {"abcabd", "*abd", true},
        {"anything", "*", true},
        {"", "*", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches) << c.name << " ~ " << c.mask;
}

// mkdtemp fills in the XXXXXX in place, so each test gets its own folder.
class FileSystem : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/lantern-files-XXXXXX";
        // A failed mkdtemp stops the test before folder_ is used.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string Path(const std::string& name) const { return folder_ + "/" + name; }
    void Write(const std::string& name, const std::string& bytes) const
    {
        TFileStream file(name, fmCreate);
        file.WriteBuffer(bytes);
    }
    std::string Read(const std::string& name) const
    {
        TStringStream text;
        TFileStream file(name, fmOpenRead | fmShareDenyWrite);
        text.CopyFrom(file, 0);
        return text.DataString();
    }

    std::string folder_;
};

TEST_F(FileSystem, CreatesTestsAndRemovesFilesAndFolders)
{
    const std::string file = Path("a.txt"), deep = Path("x/y/z");
    Write(file, "a");
    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(DirectoryExists(file));
    EXPECT_FALSE(FileExists(folder_));
    EXPECT_TRUE(DirectoryExists(folder_));
    EXPECT_FALSE(FileExists(Path("none")));
    EXPECT_FALSE(FileExists(""));

    // CreateDir makes one level only and fails when parents are missing or the folder exists.
    // ForceDirectories makes every level, accepts a trailing delimiter, and returns true when the
    // folder is already there.
    EXPECT_FALSE(CreateDir(deep));
    EXPECT_TRUE(ForceDirectories(deep + "/"));
    EXPECT_TRUE(DirectoryExists(deep));
    EXPECT_TRUE(ForceDirectories(deep)); // already there
    EXPECT_FALSE(CreateDir(deep));
    EXPECT_FALSE(ForceDirectories(file + "/sub")); // a file stands in the way
    EXPECT_FALSE(ForceDirectories(""));

    // DeleteFile refuses folders. RemoveDir removes only z; x/y stay until TearDown.
    EXPECT_FALSE(DeleteFile(deep)); // a folder is not a file
    EXPECT_TRUE(RemoveDir(deep));
    EXPECT_TRUE(DeleteFile(file));
    EXPECT_FALSE(DeleteFile(file));
}

// A rename onto an existing file fails and leaves both files as they were. A move into another
// folder works.
TEST_F(FileSystem, RenameNeverReplacesAnExistingFile)
{
    const std::string a = Path("a.eml"), b = Path("b.eml"), c = Path("sub/c.eml");
    Write(a, "first");
    Write(b, "second");
    EXPECT_FALSE(RenameFile(a, b));
    EXPECT_EQ(Read(b), "second");
    EXPECT_TRUE(FileExists(a));
    ASSERT_TRUE(ForceDirectories(Path("sub")));
    EXPECT_TRUE(RenameFile(a, c));
    EXPECT_EQ(Read(c), "first");
    EXPECT_FALSE(FileExists(a));
    EXPECT_FALSE(RenameFile(a, Path("d.eml"))); // the source is gone
}

TEST_F(FileSystem, SetsAndReadsTheModificationTime)
{
    const std::string file = Path("dated.eml");
    Write(file, "x");
    // With 250 ms in the value and a half-millisecond tolerance, the file time must be kept to the
    // millisecond.
    const TDateTime when = EncodeDate(2003, 3, 4) + EncodeTime(10, 20, 30, 250);
    ASSERT_TRUE(FileSetDate(file, when));
    TDateTime age = 0;
    ASSERT_TRUE(FileAge(file, age));
    EXPECT_NEAR(age, when, 0.5 / 86400000);
    TFileStream stream(file, fmOpenRead | fmShareDenyNone);
    TDateTime fromHandle = 0;
    ASSERT_TRUE(FileGetDate(stream.Handle(), fromHandle));
    // Reading the date through an open handle must give exactly the value read by name.
    EXPECT_EQ(fromHandle, age);

    EXPECT_FALSE(FileSetDate(Path("none"), when));
    EXPECT_FALSE(FileAge(Path("none"), age));
    // A descriptor of -1 gives false, not an exception.
    EXPECT_FALSE(FileGetDate(-1, age));
}

// FindFiles returns bare names, skips folders even when they match the mask, and sorts without
// regard to case. A space sorts before a dot, so "a (2).eml" comes before "A.EML", and the
// converted name comes last.
TEST_F(FileSystem, FindsMatchingFilesSortedAndSkipsFolders)
{
    const std::string japanese = Utf8ToSjis("件名.eml");
    for (const std::string& name : {std::string("b.eml"), std::string("A.EML"), std::string("c.txt"),
                                    std::string(".eml"), std::string("a (2).eml"), japanese})
        Write(Path(name), "x");
    ASSERT_TRUE(CreateDir(Path("folder.eml")));
    EXPECT_EQ(FindFiles(folder_, "*.eml"), (Names{".eml", "a (2).eml", "A.EML", "b.eml", japanese}));
    // The name written in the converted form is found on disk under its UTF-8 spelling, so names
    // are translated on the way to the file system.
    EXPECT_TRUE(std::filesystem::exists(folder_ + "/件名.eml")); // readable on disk
    // A trailing delimiter on the folder is accepted.
    EXPECT_EQ(FindFiles(folder_ + "/", "c.*"), (Names{"c.txt"}));
    // A missing folder gives an empty list, not an error.
    EXPECT_EQ(FindFiles(Path("none"), "*"), Names{});
}

} // namespace
} // namespace lantern
