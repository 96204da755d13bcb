/*
 * Exercises the stream classes: memory and string streams, file streams with sharing modes, large
 * offsets and converted names, CopyFrom, string lists saved to files, ReadFileText and
 * ResizeForFill. ReadAll rewinds a stream and reads exactly its size, and most checks compare
 * contents through it. The TempFolder fixture makes a fresh folder under /tmp for each file test
 * and removes it afterwards, so file tests never see each other's files.
 */
#include "platform/Stream.h"

#include "platform/Exception.h"
#include "platform/HugePages.h"
#include "platform/StringList.h"
#include "platform/SysUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sys/stat.h>

namespace lantern {
namespace {

// Leaves the position at the end; ReadBuffer raises EStreamError on a short read, so a size that
// disagrees with the contents fails loudly.
std::string ReadAll(TStream& stream)
{
    stream.SetPosition(0);
    std::string bytes(static_cast<size_t>(stream.GetSize()), '\0');
    stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

class TempFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so pattern then holds the new folder's name.
        char pattern[] = "/tmp/lantern-stream-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    // Runs even when a check failed, so no folder is left behind.
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string Path(const std::string& name) const { return folder_ + "/" + name; }

    std::string folder_;
};

TEST(MemoryStream, ReadsWritesAndSeeks)
{
    TMemoryStream stream;
    stream.WriteBuffer(std::string("hello world"));
    EXPECT_EQ(stream.GetPosition(), 11);
    // Seeking -5 from the end of 11 bytes gives position 6.
    EXPECT_EQ(stream.Seek(-5, soEnd), 6);
    char buffer[8] = {};
    EXPECT_EQ(stream.Read(buffer, 8), 5); // short read at the end, not an error
    EXPECT_EQ(std::string(buffer, 5), "world");
    EXPECT_EQ(stream.Read(buffer, 8), 0);
    // Unlike Read, ReadBuffer needs the full count and raises at the end.
    EXPECT_THROW(stream.ReadBuffer(buffer, 1), EStreamError);

    stream.SetPosition(13); // writing beyond the end fills the gap with zero bytes
    stream.WriteBuffer(std::string("!"));
    EXPECT_EQ(std::string(stream.Memory(), 14), std::string("hello world\0\0!", 14));

    // Truncating to 5 also moves the position from 14 back to 5.
    stream.SetSize(5);
    EXPECT_EQ(stream.GetPosition(), 5);
    EXPECT_EQ(ReadAll(stream), "hello");
    // A seek before the start raises rather than clamping.
    EXPECT_THROW(stream.Seek(-1, soBeginning), EStreamError);
    stream.Clear();
    EXPECT_EQ(stream.GetSize(), 0);
    EXPECT_EQ(stream.GetPosition(), 0);
}

TEST(StringStream, OverwritesWithoutCuttingTheRest)
{
    // Writing at position 2 replaces "cd" and keeps "ef"; writing at the end extends the data;
    // embedded zero bytes are kept; ReadString(100) returns only the 2 bytes left.
    TStringStream stream("abcdef");
    EXPECT_EQ(stream.ReadString(2), "ab");
    stream.WriteString("XY");
    EXPECT_EQ(stream.DataString(), "abXYef");
    stream.Seek(0, soEnd);
    stream.WriteString(std::string("\0z", 2));
    EXPECT_EQ(stream.DataString(), std::string("abXYef\0z", 8));
    stream.SetPosition(6);
    EXPECT_EQ(stream.ReadString(100), std::string("\0z", 2));
}

TEST(Stream, CopyFromTakesCountFromThePositionOrTheWholeSource)
{
    // 200007 bytes with the i * 31 % 251 pattern, so a block copied out of place shows.
    std::string bytes(200 * 1000 + 7, '\0'); // several copy blocks
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 31 % 251);
    TStringStream source(bytes);

    source.SetPosition(100);
    TMemoryStream part;
    // A nonzero count copies from the source's current position, here bytes 100 to 70099.
    EXPECT_EQ(part.CopyFrom(source, 70000), 70000);
    EXPECT_EQ(ReadAll(part), bytes.substr(100, 70000));

    source.SetPosition(500);
    TMemoryStream whole;
    // A count of 0 copies the whole source from its start, whatever the position was, and returns
    // the full size.
    EXPECT_EQ(whole.CopyFrom(source, 0), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(ReadAll(whole), bytes);

    source.SetPosition(static_cast<int64_t>(bytes.size()) - 10);
    TMemoryStream tooMuch;
    // Only 10 bytes remain after the position, so asking for 11 raises.
    EXPECT_THROW(tooMuch.CopyFrom(source, 11), EStreamError);
}

using FileStream = TempFolder;

TEST_F(FileStream, WritesAndReadsBackAFile)
{
    const std::string name = Path("data.bin");
    {
        TFileStream file(name, fmCreate);
        file.WriteBuffer(std::string("line one\r\nline two"));
        EXPECT_EQ(file.GetSize(), 18);
        struct stat info {};
        // fstat on Handle() shows the stream sits on a real file descriptor.
        EXPECT_EQ(::fstat(file.Handle(), &info), 0);
    }
    {
        TFileStream file(name, fmOpenReadWrite | fmShareExclusive);
        file.Seek(5, soBeginning);
        file.WriteBuffer(std::string("ONE"));
        // After overwriting "one" at offset 5, SetSize(13) cuts the file, giving "line
        // ONE\r\nlin".
        file.SetSize(13);
    }
    TFileStream file(name, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(ReadAll(file), "line ONE\r\nlin");
    EXPECT_THROW(file.WriteBuffer("x", 1), EStreamError); // opened for reading only
}

TEST_F(FileStream, NamesTheFileAndTheReasonWhenItCannotOpen)
{
    const std::string missing = Path("missing.txt");
    try {
        TFileStream file(missing, fmOpenRead);
        FAIL() << "opened a missing file";
    } catch (const EFOpenError& error) {
        // The message carries both the path and the system's reason text.
        EXPECT_NE(error.Message().find(missing), std::string::npos) << error.Message();
        EXPECT_NE(error.Message().find("No such file"), std::string::npos) << error.Message();
    }
    EXPECT_THROW(TFileStream(Path("no/such/folder.txt"), fmCreate), EFCreateError);
    // Opening a folder as a file is refused with EFOpenError.
    EXPECT_THROW(TFileStream(folder_, fmOpenRead), EFOpenError); // a folder is not a file
}

TEST_F(FileStream, SharingModesKeepConflictingOpensOut)
{
    struct Case { unsigned first; unsigned second; bool secondOpens; };
    const Case cases[] = {
        {fmOpenReadWrite | fmShareExclusive, fmOpenRead | fmShareDenyNone, false},
        {fmOpenRead | fmShareDenyNone, fmOpenReadWrite | fmShareExclusive, false},
        {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyWrite, true},
        {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyNone, true},
        {fmOpenRead | fmShareDenyWrite, fmOpenWrite | fmShareExclusive, false},
        {fmOpenRead | fmShareDenyNone, fmOpenWrite | fmShareDenyNone, true},
        {fmOpenRead, fmOpenRead | fmShareDenyNone, false}, // no sharing mode: exclusive
        {fmCreate, fmOpenRead | fmShareDenyWrite, false},
        {fmOpenRead | fmShareDenyWrite, fmCreate, false},
        {fmOpenRead | fmShareDenyRead, fmOpenRead | fmShareDenyWrite, false},
    };
    const std::string name = Path("shared.txt");
    for (const Case& c : cases) {
        TMemoryStream content;
        content.WriteBuffer(std::string("kept"));
        // The file is rewritten each round so every case starts from the same "kept" content.
        content.SaveToFile(name);
        auto first = std::make_unique<TFileStream>(name, c.first);
        std::unique_ptr<TFileStream> second;
        try {
            second = std::make_unique<TFileStream>(name, c.second);
        } catch (const EStreamError& error) {
            // A refusal caused by sharing must carry the text made by Utf8ToSjis in its message.
            EXPECT_NE(error.Message().find(Utf8ToSjis("使用中")), std::string::npos) << error.Message();
        }
        EXPECT_EQ(second != nullptr, c.secondOpens) << std::hex << c.first << " then " << c.second;
        // An fmCreate first open truncates the file itself, so the content is checked only for the
        // other cases; where the second is a refused fmCreate this shows it truncated nothing.
        if (c.first != fmCreate) {
            EXPECT_EQ(ReadAll(*first), "kept") << "a refused create must not truncate";
        }
        first.reset();
        // Once the first stream is closed the second mode must open, showing the refusal came from
        // the first stream alone.
        if (!second) { // once the first is closed, the second may open
            EXPECT_NO_THROW(TFileStream(name, c.second));
        }
    }
}

TEST_F(FileStream, CrossesIntoTheSystemWithUtf8Names)
{
    // The name is handed over in the form Utf8ToSjis gives; on disk the file must carry the UTF-8
    // name checked below.
    const std::string name = Path(Utf8ToSjis("受信メール.eml"));
    {
        TFileStream file(name, fmCreate);
        file.WriteBuffer(std::string("x"));
    }
    EXPECT_TRUE(std::filesystem::exists(Path("受信メール.eml")));
    TFileStream file(name, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(ReadAll(file), "x");
}

TEST_F(FileStream, HandlesFilesBeyondTwoGibibytes)
{
    const std::string name = Path("large.bin");
    // 3 GiB plus 12345, past what a 32-bit offset can hold.
    const int64_t far = (int64_t(3) << 30) + 12345; // sparse: costs no disk
    {
        TFileStream file(name, fmCreate);
        EXPECT_EQ(file.Seek(far, soBeginning), far);
        file.WriteBuffer(std::string("tail"));
        EXPECT_EQ(file.GetSize(), far + 4);
        // SetSize extends the file to 5 GiB, past the data written.
        file.SetSize(int64_t(5) << 30);
        EXPECT_EQ(file.GetSize(), int64_t(5) << 30);
    }
    TFileStream file(name, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(file.Seek(-4, soEnd), (int64_t(5) << 30) - 4);
    file.SetPosition(far);
    EXPECT_EQ(file.GetPosition(), far);
    char buffer[4];
    file.ReadBuffer(buffer, 4);
    EXPECT_EQ(std::string(buffer, 4), "tail");
}

TEST_F(FileStream, StringListAndMemoryStreamLoadAndSave)
{
    const std::string name = Path("list.txt");
    TStringList list;
    list.SetText("a\nb\r\n\r\nc");
    list.SaveToFile(name);
    TMemoryStream memory;
    memory.LoadFromFile(name);
    // Lines are saved with "\r\n" after each one, the last included, whatever endings SetText was
    // given.
    EXPECT_EQ(std::string(memory.Memory(), static_cast<size_t>(memory.GetSize())), "a\r\nb\r\n\r\nc\r\n");
    TStringList again;
    again.LoadFromFile(name);
    EXPECT_EQ(again.GetText(), list.GetText());
    EXPECT_THROW(again.LoadFromFile(Path("none.txt")), EFOpenError);
}

TEST_F(FileStream, ReadFileTextReadsEveryByteToTheEnd)
{
    // Sizes around the reading block and one over several huge pages, zero bytes among them.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536},
                                   std::size_t{65537}, (std::size_t{5} << 20) + 3}) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i * 7 % 253);
        const std::string name = Path("whole.bin");
        {
            TFileStream file(name, fmCreate);
            file.WriteBuffer(bytes);
        }
        // Each size must come back byte for byte, zero bytes included.
        EXPECT_EQ(ReadFileText(name), bytes) << "size " << size;
    }
    // A file whose size says nothing of its contents is still read to its end.
    EXPECT_NE(ReadFileText("/proc/self/status").find("Name:"), std::string::npos);
    EXPECT_THROW(ReadFileText(Path("none.bin")), EFOpenError);
}

TEST(HugePages, ResizeForFillKeepsTheTextAndZeroesTheRest)
{
    std::string text = "kept";
    // Grows to 3 MiB plus 5, keeping "kept" and leaving every added byte zero; the later call to 2
    // cuts the text to "ke".
    ResizeForFill(text, (std::size_t{3} << 20) + 5);
    ASSERT_EQ(text.size(), (std::size_t{3} << 20) + 5);
    EXPECT_EQ(text.substr(0, 4), "kept");
    EXPECT_EQ(text.find_first_not_of('\0', 4), std::string::npos);
    ResizeForFill(text, 2);
    EXPECT_EQ(text, "ke");
}

} // namespace
} // namespace lantern
