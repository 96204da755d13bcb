#pragma once
// TURLDatabase keeps, in one file, a first-in first-out queue of URLs that is at the same time
// the set of every URL ever entered: a URL is stored once; popping it marks it done but keeps
// it, so it is never queued again.
//
// File: a 32-byte header (ReadPage, ReadOffset: the next entry to pop, little-endian 32-bit;
// 24 reserved bytes kept as read) and 2048-byte pages. A page holds entries packed from its
// first byte: a tag byte (0x08 queued, 0x7F done), the URL and a zero byte; a zero byte where
// an entry would begin ends the page's used part.
//
// Memory: the page held in memory, a second page that stands for the file's copy of it while
// a write is put off, and an index of every URL's place (hashes and places only, 12 bytes a
// slot, about 16 to 32 bytes a URL; IndexMemory). The index is built at Open by reading every
// page once and kept current by every change, so Find, Add and Del read at most the page the
// URL is on. Results, the page left current and the file's bytes are those of a search that
// walks the pages one by one: the current page first, then the earlier ones from the nearest
// back, then the later ones.
//
// A URL longer than MaxURLLength, or holding a zero byte, fits no entry: Add, Del and Append
// refuse it with -1 and leave the file unchanged. A corrupt header or page never makes the
// component read or write outside its page: a read cursor before the page start counts as
// past its end, an entry without its zero byte ends at the page end, and a page index outside
// the file raises EListError from the operation that needs that page.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lantern {

class TFileStream;

// Where each URL of the file is: hashes and places only, so that the URL texts stay in the file.
// Two URLs with the same hash both stay; the caller tells them apart by reading the page.
class TURLIndex {
public:
    struct TPlace {
        std::int32_t Page;
        std::int32_t Offset;
    };

    void Clear();
    void Insert(std::string_view URL, TPlace Place);
    void Erase(std::string_view URL, TPlace Place);
    bool Contains(std::string_view URL, TPlace Place) const;
    // Every place stored under URL's hash (usually none or one), in no order.
    void Candidates(std::string_view URL, std::vector<TPlace>& Places) const;
    std::size_t Count() const { return used_; }
    std::size_t MemoryBytes() const { return slots_.capacity() * sizeof(TSlot); }

private:
    struct TSlot {
        std::uint32_t Hash;
        std::int32_t Page;
        std::int32_t Offset; // EmptyOffset: a free slot
    };
    static constexpr std::int32_t EmptyOffset = -1;

    static std::uint32_t HashOf(std::string_view URL);
    std::size_t Home(std::uint32_t Hash) const { return Hash & (slots_.size() - 1); }
    void Grow();
    void Place(TSlot Slot);

    std::vector<TSlot> slots_;
    std::size_t used_ = 0;
};

class TURLDatabase {
public:
    static constexpr int HeaderSize = 32;
    static constexpr unsigned char QueuedTag = 0x08;
    static constexpr unsigned char DoneTag = 0x7F;
    // A page holds an entry of at most this many URL bytes (tag and zero byte make the page).
    static constexpr int MaxURLLength = 2046;

    TURLDatabase();
    ~TURLDatabase();
    TURLDatabase(const TURLDatabase&) = delete;
    TURLDatabase& operator=(const TURLDatabase&) = delete;

    // Opens the file, or creates it with one empty page; builds the index. False, and closed,
    // when already open or when the file cannot be opened, created or read (it is held with
    // exclusive sharing while open).
    bool Open(const std::string& FileName);
    // Writes the header and a changed page back and closes the file. Errors writing are raised.
    void Close();
    // Closes and sets Path; does not open.
    void SetPath(const std::string& FileName);
    const std::string& GetPath() const { return Path; }
    // Empties the database: header with the cursor at the start and one empty page. Does
    // nothing when closed.
    void Clear();
    bool IsOpen() const { return DataFile != nullptr; }

    // Whole pages in the file ((size - 32) / 2048); 0 when closed.
    int GetCount() const;
    // The page held in memory; -1 when closed.
    int GetCurrentPage() const { return CurrentPage; }
    // The page held in memory (PageSize bytes); null when closed.
    const char* GetPageBuffer() const { return PageBuffer.get(); }
    // Makes the page current, writing a changed current page first. EListError for an index
    // outside the file (or a closed database).
    void SetPage(int Index);
    // Reads page Index into the page in memory without changing CurrentPage: bytes read, 0 for
    // an index outside the file, -1 when closed.
    int Load(int Index);
    // Writes the page in memory as page Index: bytes written, 0 outside the file, -1 closed.
    int Save(int Index);

    // The entries below point at an entry's tag byte inside the page in memory, valid until
    // the next operation that changes the page; the URL follows, ended by a zero byte or by
    // the page end. Null when not found or closed. Change entries through Del and Pop: the
    // index does not see bytes written through the pointer.
    char* InBuffer(std::string_view URL);
    // Searches the whole file; the page the URL is on becomes current.
    char* Find(std::string_view URL);

    // Appends an entry with the low byte of Tag unless the URL is present with any tag; the
    // current page index afterwards, -1 for a refused URL or a closed database.
    int Append(std::string_view URL, int Tag);
    // Queues the URL unless it is present with either tag; the page index as Append.
    int Add(std::string_view URL);
    // Marks the URL done, entering it done when absent, so a later Add does nothing.
    int Del(std::string_view URL);

    // The next entry of the read page, or null; moves the read cursor past it.
    char* PopThisPage();
    // The next entry, moving the read cursor to later pages as needed.
    char* PopOne();
    // The next queued URL, now marked done; false when none is left.
    bool Pop(std::string& URL);

    // Bytes held by the index (the pages in memory not counted).
    std::size_t IndexMemory() const { return Places.MemoryBytes(); }

    const int PageSize = 2048;

private:
    struct THeader {
        std::int32_t ReadPage = 0;
        std::int32_t ReadOffset = 0;
        unsigned char Reserved[24] = {};
    };

    void OpenFile(const std::string& FileName);
    void ReadHeader();
    void WriteHeader();
    void ReadPageFromFile(int Page, char* Bytes);
    void WritePageToFile(int Page, const char* Bytes);
    void BuildIndex();
    void IndexPage(int Page, const char* Bytes);
    void UnindexPage(int Page, const char* Bytes);
    void Reindex(int Page, const char* Before, const char* After);

    struct TSearchStart {
        int Page;
        bool LeavingRevertsPage;
    };
    TSearchStart SearchStart() const;
    int AppendAfterMiss(std::string_view URL, unsigned char Tag, TSearchStart Start);
    bool Refused(std::string_view URL) const;
    char* Locate(std::string_view URL);
    void GoToLastPageAfterMiss();
    void LeaveCurrentPage();
    void PassOverPages();
    void SetDirty();
    int AppendEntry(std::string_view URL, unsigned char Tag);
    void WriteEntry(int At, std::string_view URL, unsigned char Tag);
    bool MarkDone(int At, bool EntryStart);

    std::string Path;
    int CurrentPage = -1;
    std::unique_ptr<char[]> PageBuffer;
    std::unique_ptr<TFileStream> DataFile;
    THeader Header;
    bool Dirty = false;

    // Page CurrentPage as the file holds it while its write is put off (DiskStale): a search
    // passing over the pages writes a changed page, and a lookup through the index passes
    // over none, so that write waits until the page is left or the database closed.
    std::unique_ptr<char[]> FilePage;
    bool DiskStale = false;
    // PageBuffer holds another page's bytes (Load) while unchanged: leaving the page drops them.
    bool BufferForeign = false;
    // The read cursor is known to lie where an entry starts (or at the used part's end), so a
    // pop marks the entry without asking the index.
    bool CursorOnEntry = false;
    std::int64_t FileSize = 0;
    TURLIndex Places;
    std::vector<TURLIndex::TPlace> Candidates;
};

} // namespace lantern
