/*
 * TPageByPageModel keeps the whole file in a string and one page in an array. The page is written
 * back only when it is dirty and another page is chosen, a new page is appended, Save is called or
 * the file is closed. Every search and pop moves through SetPage, so the page left current follows
 * from the order of the walk. TScript cuts a byte script into records of RecordSize bytes and
 * makes URLs from byte pairs. RunDifferential builds both databases from the same bytes, feeds
 * each record to both and compares what they report and hold after every step.
 */
#pragma once
// A second URL database that does everything the plain way: one page in memory, every search
// walking the pages one by one, the file kept as bytes in memory. TURLDatabase must give the
// same results, leave the same page current with the same bytes, and leave the same file.
// RunDifferential plays a script of operations on both and names the first difference; the
// unit tests and the url_database fuzz target share it.
#include "platform/Exception.h"
#include "web/URLDatabase.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace lantern::testing {

// The file is a 32-byte header followed by pages of PageSize bytes. The header holds the read page
// and read offset as little-endian 32-bit values, then 24 bytes kept as they are. A page holds
// entries of a tag byte, the URL and a zero byte, and a zero where a tag should be ends the page.
class TPageByPageModel {
public:
    static constexpr int PageSize = 2048;
    // Thrown by SetPage, and so by anything that reaches it, where TURLDatabase raises EListError.
    struct TOutOfRange {};

    // Existing file bytes, or nullopt for a new file.
    explicit TPageByPageModel(std::optional<std::string> existing)
    {
        if (existing) {
            disk = *existing;
            // The header is read from a copy padded with zeros, so a file shorter than 32 bytes
            // reads as zeros there; disk keeps the bytes as given, and such a file has Count 0.
            std::string header = disk.substr(0, 32);
            header.resize(32, '\0');
            readPage = Int32(header, 0);
            readOffset = Int32(header, 4);
            reserved = header.substr(8);
        } else {
            // A new file is the header and one page, all zero.
            disk.assign(32 + PageSize, '\0');
        }
        current = 0;
        // With no whole page in the file, Load moves nothing and page stays all zero from its
        // initializer.
        Load(0);
    }

    // Only whole pages count: 32 + 2 * 2048 + 77 bytes give 2, and the 77 bytes lie unused until
    // Append resizes the file over them.
    int Count() const { return disk.size() < 32 ? 0 : static_cast<int>((disk.size() - 32) / PageSize); }
    int Current() const { return current; }
    const char* Page() const { return page.data(); }

    // Out of range throws before anything changes. Choosing the current page again does nothing,
    // so unsaved changes stay only in page. Any other index first writes those changes back, then
    // reads the new page.
    void SetPage(int index)
    {
        if (index < 0 || index >= Count())
            throw TOutOfRange{};
        if (index == current)
            return;
        if (dirty) {
            dirty = false;
            Save(current);
        }
        Load(index);
        current = index;
    }

    // Replaces the page bytes without changing current or dirty, so a later search takes the
    // loaded bytes for the current page. Returns the bytes moved, or 0 when the index is out of
    // range.
    int Load(int index)
    {
        if (index < 0 || index >= Count())
            return 0;
        page.fill(0);
        std::memcpy(page.data(), disk.data() + 32 + static_cast<std::size_t>(index) * PageSize, PageSize);
        return PageSize;
    }

    // Writes the page bytes over any page, not just the current one, and leaves dirty as it was:
    // Save(0) while page 1 is current makes page 0 a copy of page 1.
    int Save(int index)
    {
        if (index < 0 || index >= Count())
            return 0;
        std::memcpy(disk.data() + 32 + static_cast<std::size_t>(index) * PageSize, page.data(), PageSize);
        return PageSize;
    }

    // Walks only the bytes in memory, stepping Length + 2 from one entry to the next, and matches
    // done entries too; the walk stops at a zero tag or the page end. In "\x08a\0\x08b\0", b is
    // found at 3.
    int InBuffer(std::string_view url) const
    {
        for (int at = 0; at < PageSize && page[at] != 0; at += Length(at) + 2)
            if (Text(at) == url)
                return at;
        return -1;
    }

    // Searches the bytes in memory first, then each page below the start page from nearest to
    // farthest, then the pages above it, without rereading the start page from the file. The page
    // where the URL is found stays current; on a miss, current is the last page the walk chose.
    int Find(std::string_view url)
    {
        if (int at = InBuffer(url); at >= 0)
            return at;
        const int start = current;
        for (int p = start - 1; p >= 0; --p) {
            SetPage(p);
            if (int at = InBuffer(url); at >= 0)
                return at;
        }
        for (int p = start + 1; p < Count(); ++p) {
            SetPage(p);
            if (int at = InBuffer(url); at >= 0)
                return at;
        }
        return -1;
    }

    // Returns the page holding the URL, whether found or written, or -1 for a refused URL. A new
    // entry goes only at the end of the last page, and with no whole page in the file SetPage(-1)
    // throws.
    int Append(std::string_view url, int tag)
    {
        if (Refused(url))
            return -1;
        // Add and Del have already searched, but this search starts from wherever theirs left
        // current, so it can find a URL theirs missed while Load had replaced the page in memory.
        if (Find(url) >= 0)
            return current;
        SetPage(Count() - 1);
        int used = 0;
        // used can end at PageSize + 1 when the last text runs to the page end without a zero
        // byte; the test below then fails and a new page is made.
        while (used < PageSize && page[used] != 0)
            used += Length(used) + 2;
        const int length = static_cast<int>(url.size());
        // The entry takes length + 2 bytes, so it fits while used + length + 2 <= PageSize: after
        // a 7-byte entry, 2039 bytes fit exactly and 2040 start a new page.
        if (used + length + 1 < PageSize) {
            Write(used, url, tag);
            dirty = true;
            return current;
        }
        if (dirty) {
            Save(current);
            dirty = false;
        }
        // The new page is built in memory, written into disk at once, and left current and clean.
        page.fill(0);
        Write(0, url, tag);
        const int added = Count();
        // Resizing from Count cuts off any partial page at the file's end before the new page is
        // added.
        disk.resize(32 + static_cast<std::size_t>(added + 1) * PageSize);
        std::memcpy(disk.data() + 32 + static_cast<std::size_t>(added) * PageSize, page.data(), PageSize);
        current = added;
        return current;
    }

    // A found URL keeps its tag, done ones included, so a popped or deleted URL is not queued
    // again.
    int Add(std::string_view url)
    {
        if (Refused(url))
            return -1;
        if (Find(url) >= 0)
            return current;
        return Append(url, 0x08);
    }

    // Marks a found URL done in place, or stores it already done so that a later Add finds it and
    // changes nothing.
    int Del(std::string_view url)
    {
        if (Refused(url))
            return -1;
        if (int at = Find(url); at >= 0) {
            page[at] = 0x7F;
            dirty = true;
            return current;
        }
        return Append(url, 0x7F);
    }

    // Takes the byte at the cursor for a tag, even inside a URL, and moves the cursor past that
    // entry. A read page outside the file throws; an offset outside the page or at a zero byte
    // means this page is finished.
    int PopThisPage()
    {
        SetPage(readPage);
        const int at = readOffset;
        if (at < 0 || at >= PageSize || page[at] == 0)
            return -1;
        readOffset = at + Length(at) + 2;
        return at;
    }

    // Moves the cursor to the start of each later page while the current one is finished. The
    // cursor then stays at the end of the last page, so entries appended there later are still
    // reached.
    int PopOne()
    {
        int at = PopThisPage();
        while (at < 0 && readPage + 1 < Count()) {
            ++readPage;
            readOffset = 0;
            at = PopThisPage();
        }
        return at;
    }

    // Skips done entries and returns the first other one, whatever its tag, marking it done so
    // that it is neither popped nor queued again.
    bool Pop(std::string& url)
    {
        for (;;) {
            const int at = PopOne();
            if (at < 0)
                return false;
            if (static_cast<unsigned char>(page[at]) != 0x7F) {
                url = std::string(Text(at));
                page[at] = 0x7F;
                dirty = true;
                return true;
            }
        }
    }

    // Leaves one zero page and the cursor at the start; the 24 reserved header bytes are kept.
    void Clear()
    {
        current = 0;
        dirty = false;
        page.fill(0);
        readPage = 0;
        readOffset = 0;
        disk.resize(32 + PageSize);
        WriteHeader();
        std::fill(disk.begin() + 32, disk.end(), '\0');
    }

    // The file's bytes after Close.
    std::string Close()
    {
        // A file shorter than the header is padded so that the header can be written.
        if (disk.size() < 32)
            disk.resize(32, '\0');
        WriteHeader();
        if (dirty)
            Save(current);
        return disk;
    }

private:
    // Past 2046 bytes an entry would not fit even an empty page (2046 + tag + zero byte = 2048); a
    // zero byte would end the entry early.
    static bool Refused(std::string_view url)
    {
        return url.size() > 2046 || url.find('\0') != std::string_view::npos;
    }
    // Little-endian: the bytes FD FF FF FF read as -3.
    static std::int32_t Int32(const std::string& bytes, std::size_t at)
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
        return static_cast<std::int32_t>(v);
    }
    // Writes the cursor little-endian and the reserved bytes back unchanged.
    void WriteHeader()
    {
        for (int i = 0; i < 4; ++i) {
            disk[i] = static_cast<char>(static_cast<std::uint32_t>(readPage) >> (8 * i));
            disk[4 + i] = static_cast<char>(static_cast<std::uint32_t>(readOffset) >> (8 * i));
        }
        std::memcpy(disk.data() + 8, reserved.data(), 24);
    }
    // Counts bytes from after the tag up to the next zero, or to the page end when there is none.
    // For "\x08abc\0" at 0 this is 3, so the next entry is at 5.
    int Length(int at) const
    {
        const char* text = page.data() + at + 1;
        const void* end = std::memchr(text, 0, static_cast<std::size_t>(PageSize - at - 1));
        return end ? static_cast<int>(static_cast<const char*>(end) - text) : PageSize - at - 1;
    }
    std::string_view Text(int at) const { return {page.data() + at + 1, static_cast<std::size_t>(Length(at))}; }
    // Only the low byte of tag is stored: 0x141 becomes 0x41. Callers have checked that length + 2
    // bytes fit.
    void Write(int at, std::string_view url, int tag)
    {
        page[at] = static_cast<char>(tag & 0xFF);
        std::memcpy(page.data() + at + 1, url.data(), url.size());
        page[at + 1 + url.size()] = 0;
    }

    // The whole file, header included.
    std::string disk;
    // The one page in memory; its bytes may differ from that page in disk until they are saved.
    std::array<char, PageSize> page{};
    int current = 0;
    // Set by writes to page, and cleared when SetPage or Append saves the page or Clear empties
    // it.
    bool dirty = false;
    // The pop cursor, read from and written to the header.
    std::int32_t readPage = 0;
    std::int32_t readOffset = 0;
    std::string reserved = std::string(24, '\0');
};

inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteWholeFile(const std::string& path, std::string_view bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads a script byte by byte; past its end every byte is zero.
class TScript {
public:
    explicit TScript(std::string_view bytes) : bytes_(bytes) {}
    bool More() const { return at_ < bytes_.size(); }
    unsigned char Next() { return at_ < bytes_.size() ? static_cast<unsigned char>(bytes_[at_++]) : 0; }
    // The next Count bytes as a script of their own, so that every operation takes a record
    // of the same size whatever it reads.
    TScript Take(std::size_t Count)
    {
        // Moves the position by Count even past the end, so More turns false; Next pads a short
        // last record with zeros.
        const std::size_t from = std::min(at_, bytes_.size());
        at_ = from + Count;
        return TScript(bytes_.substr(from, Count));
    }

    // Few distinct URLs, so that duplicates are common, and lengths around a page's capacity.
    std::string URL()
    {
        // kind picks the length: below 200 it is kind % 40, otherwise an entry of Long. letter
        // picks the letter and a decimal prefix, so kind 5 and letter 12 give "12aaa". Lengths
        // 2047 and 3000, and a zero byte put in when kind % 37 is 36, make URLs both must refuse.
        const unsigned char kind = Next();
        const unsigned char letter = Next();
        static constexpr int Long[] = {0, 1000, 1500, 2000, 2020, 2030, 2040, 2044, 2045, 2046, 2047, 3000};
        const int length = kind >= 200 ? Long[kind % std::size(Long)] : kind % 40;
        std::string url(static_cast<std::size_t>(length), static_cast<char>('a' + letter % 6));
        const std::string number = std::to_string(letter);
        // Only as much of the number as fits is copied: length 1 and letter 12 give "1".
        std::copy_n(number.begin(), std::min(number.size(), url.size()), url.begin());
        if (kind % 37 == 36 && !url.empty())
            url[url.size() / 2] = '\0';
        return url;
    }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

// Case 4 reads the most: the op byte, two bytes for the URL and up to two for the tag.
constexpr std::size_t RecordSize = 6; // an operation and what it reads

// Plays Script on a TURLDatabase over Path and on the model, both starting from Existing (the
// file's bytes) or from a new file. Empty when they agree throughout, else the first difference.
inline std::string RunDifferential(const std::string& Path, std::optional<std::string> Existing,
                                   std::string_view Script, int MaxOperations = 400)
{
    // Without this, a file left by an earlier run would be opened instead of a new one.
    std::remove(Path.c_str());
    if (Existing)
        WriteWholeFile(Path, *Existing);
    TPageByPageModel model(Existing);
    TURLDatabase db;
    if (!db.Open(Path))
        return "open failed";
    TScript operations(Script);
    // Turns db's entry pointers into offsets in its page buffer, -1 for none, to compare with the
    // model's offsets.
    auto offset = [&](const char* entry) { return entry ? static_cast<int>(entry - db.GetPageBuffer()) : -1; };
    for (int step = 0; step < MaxOperations && operations.More(); ++step) {
        // Each step takes a whole record however many bytes its operation reads, so changing one
        // byte shifts no later operation.
        TScript script = operations.Take(RecordSize);
        const unsigned char op = script.Next();
        std::string what = "step " + std::to_string(step) + " op " + std::to_string(op % 13);
        bool modelRaised = false, raised = false;
        long long expected = 0, actual = 0;
        std::string expectedText, actualText;
        // Runs the model first, then the database, catching each one's out-of-range error;
        // whatever a step changed before raising is still compared below.
        auto both = [&](auto onModel, auto onDb) {
            try {
                expected = onModel();
            } catch (const TPageByPageModel::TOutOfRange&) {
                modelRaised = true;
            }
            try {
                actual = onDb();
            } catch (const EListError&) {
                raised = true;
            }
        };
        switch (op % 13) {
        case 0: case 1: case 2: {
            const std::string url = script.URL();
            both([&] { return model.Add(url); }, [&] { return db.Add(url); });
            break;
        }
        case 3: {
            const std::string url = script.URL();
            both([&] { return model.Del(url); }, [&] { return db.Del(url); });
            break;
        }
        case 4: {
            const std::string url = script.URL();
            // A quarter of the byte values give tag 0, whose entry ends every walk of the page at
            // it; the others read the tag from the next byte.
            const int tag = script.Next() % 4 == 0 ? 0 : script.Next();
            both([&] { return model.Append(url, tag); }, [&] { return db.Append(url, tag); });
            break;
        }
        case 5: {
            const std::string url = script.URL();
            both([&] { return model.Find(url); }, [&] { return offset(db.Find(url)); });
            break;
        }
        case 6: case 7:
            both([&] { return model.Pop(expectedText); }, [&] { return db.Pop(actualText); });
            break;
        case 8:
            both([&] { return model.PopOne(); }, [&] { return offset(db.PopOne()); });
            break;
        case 9: {
            // Pages -1 to 6 reach both sides of the valid range.
            const int page = static_cast<int>(script.Next() % 8) - 1;
            if (script.Next() % 2)
                both([&] { return model.Load(page); }, [&] { return db.Load(page); });
            else
                both([&] { return model.Save(page); }, [&] { return db.Save(page); });
            break;
        }
        case 10: {
            const int page = static_cast<int>(script.Next() % 8) - 1;
            both([&] { model.SetPage(page); return 0; }, [&] { db.SetPage(page); return 0; });
            break;
        }
        case 11: {
            const std::string url = script.URL();
            both([&] { return model.InBuffer(url); }, [&] { return offset(db.InBuffer(url)); });
            break;
        }
        case 12:
            if (script.Next() == 0) {
                both([&] { model.Clear(); return 0; }, [&] { db.Clear(); return 0; });
            } else { // close and reopen: the index is built again from the file
                const std::string expectedFile = model.Close();
                db.Close();
                if (ReadWholeFile(Path) != expectedFile)
                    return what + ": file differs after close";
                model = TPageByPageModel(expectedFile);
                if (!db.Open(Path))
                    return what + ": reopen failed";
            }
            break;
        }
        // Errors must match; results and popped text are compared only when neither raised, but
        // the state below is compared after every step.
        if (modelRaised != raised)
            return what + (raised ? ": raised alone" : ": did not raise");
        if (!raised && (expected != actual || expectedText != actualText))
            return what + ": result " + std::to_string(actual) + " where " + std::to_string(expected);
        if (model.Current() != db.GetCurrentPage())
            return what + ": current page " + std::to_string(db.GetCurrentPage()) + " where " +
                   std::to_string(model.Current());
        if (model.Count() != db.GetCount())
            return what + ": page count differs";
        // The bytes in memory are compared even before they are saved, so a difference shows at
        // the step that made it.
        if (std::memcmp(model.Page(), db.GetPageBuffer(), TPageByPageModel::PageSize) != 0)
            return what + ": page in memory differs";
    }
    // The last close checks that unsaved changes reach the file.
    const std::string expectedFile = model.Close();
    db.Close();
    if (ReadWholeFile(Path) != expectedFile)
        return "file differs at the end";
    return {};
}

} // namespace lantern::testing
