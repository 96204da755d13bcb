#include "web/URLDatabase.h"

#include "platform/Exception.h"
#include "platform/FileUtils.h"
#include "platform/Stream.h"
#include "platform/SysUtils.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <tuple>

namespace lantern {

namespace {

constexpr int PageBytes = 2048;

// Length of the URL of the entry whose tag byte is at At: up to its zero byte, or to the page
// end when a damaged page has none.
int TextLength(const char* Page, int At)
{
    return static_cast<int>(::strnlen(Page + At + 1, static_cast<std::size_t>(PageBytes - At - 1)));
}

std::string_view TextAt(const char* Page, int At)
{
    return {Page + At + 1, static_cast<std::size_t>(TextLength(Page, At))};
}

// Calls Visit(offset, url) for every entry of the page's used part; returns the offset where
// the used part ends (above the page size when the last entry runs to the page end).
template <typename Visit>
int WalkEntries(const char* Page, Visit visit)
{
    int offset = 0;
    while (offset < PageBytes && Page[offset] != 0) {
        const int length = TextLength(Page, offset);
        visit(offset, std::string_view(Page + offset + 1, static_cast<std::size_t>(length)));
        offset += length + 2;
    }
    return offset;
}

int UsedPart(const char* Page)
{
    return WalkEntries(Page, [](int, std::string_view) {});
}

void PutInt32(unsigned char* To, std::int32_t Value)
{
    const auto bits = static_cast<std::uint32_t>(Value);
    for (int i = 0; i < 4; ++i)
        To[i] = static_cast<unsigned char>(bits >> (8 * i));
}

std::int32_t GetInt32(const unsigned char* From)
{
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= static_cast<std::uint32_t>(From[i]) << (8 * i);
    return static_cast<std::int32_t>(bits);
}

// The page a search that walks every page and finds nothing ends on.
int LastPageSearched(int Start, int Count)
{
    if (Count <= 1)
        return Start;
    return Start < Count - 1 ? Count - 1 : 0;
}

} // namespace

// TURLIndex

std::uint32_t TURLIndex::HashOf(std::string_view URL)
{
    const std::uint64_t hash = std::hash<std::string_view>{}(URL);
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

void TURLIndex::Clear()
{
    std::vector<TSlot>().swap(slots_);
    used_ = 0;
}

void TURLIndex::Grow()
{
    std::vector<TSlot> old(std::max<std::size_t>(1024, slots_.size() * 2), TSlot{0, 0, EmptyOffset});
    old.swap(slots_);
    for (const TSlot& slot : old)
        if (slot.Offset != EmptyOffset)
            Place(slot);
}

void TURLIndex::Place(TSlot Slot)
{
    std::size_t i = Home(Slot.Hash);
    while (slots_[i].Offset != EmptyOffset)
        i = (i + 1) & (slots_.size() - 1);
    slots_[i] = Slot;
}

void TURLIndex::Insert(std::string_view URL, TPlace Where)
{
    // Kept at most three quarters full, so probe runs stay short.
    if ((used_ + 1) * 4 > slots_.size() * 3)
        Grow();
    Place({HashOf(URL), Where.Page, Where.Offset});
    ++used_;
}

void TURLIndex::Erase(std::string_view URL, TPlace Where)
{
    if (slots_.empty())
        return;
    const std::uint32_t hash = HashOf(URL);
    const std::size_t mask = slots_.size() - 1;
    std::size_t hole = Home(hash);
    for (;; hole = (hole + 1) & mask) {
        const TSlot& slot = slots_[hole];
        if (slot.Offset == EmptyOffset)
            return;
        if (slot.Hash == hash && slot.Page == Where.Page && slot.Offset == Where.Offset)
            break;
    }
    // Shift later members of the run back, so that no probe run is broken by the hole.
    for (std::size_t next = (hole + 1) & mask; slots_[next].Offset != EmptyOffset; next = (next + 1) & mask) {
        const std::size_t home = Home(slots_[next].Hash);
        const bool homeAfterHole = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
        if (!homeAfterHole) {
            slots_[hole] = slots_[next];
            hole = next;
        }
    }
    slots_[hole].Offset = EmptyOffset;
    --used_;
}

bool TURLIndex::Contains(std::string_view URL, TPlace Where) const
{
    if (slots_.empty())
        return false;
    const std::uint32_t hash = HashOf(URL);
    for (std::size_t i = Home(hash); slots_[i].Offset != EmptyOffset; i = (i + 1) & (slots_.size() - 1)) {
        const TSlot& slot = slots_[i];
        if (slot.Hash == hash && slot.Page == Where.Page && slot.Offset == Where.Offset)
            return true;
    }
    return false;
}

void TURLIndex::Candidates(std::string_view URL, std::vector<TPlace>& Places) const
{
    Places.clear();
    if (slots_.empty())
        return;
    const std::uint32_t hash = HashOf(URL);
    for (std::size_t i = Home(hash); slots_[i].Offset != EmptyOffset; i = (i + 1) & (slots_.size() - 1))
        if (slots_[i].Hash == hash)
            Places.push_back({slots_[i].Page, slots_[i].Offset});
}

// TURLDatabase

TURLDatabase::TURLDatabase() = default;

TURLDatabase::~TURLDatabase()
{
    try {
        Close();
    } catch (const std::exception&) {
        // A destructor cannot report a failed write; Close has released everything anyway.
    }
}

bool TURLDatabase::Open(const std::string& FileName)
{
    if (IsOpen())
        return false;
    Path = FileName;
    try {
        PageBuffer = std::make_unique<char[]>(PageBytes);
        FilePage = std::make_unique<char[]>(PageBytes);
        OpenFile(FileName);
        CurrentPage = 0;
        if (GetCount() > 0)
            ReadPageFromFile(0, PageBuffer.get());
        Dirty = false;
        BuildIndex();
    } catch (const std::exception&) {
        // Nothing is written back to a file that could not be read whole.
        DataFile.reset();
        Close();
        return false;
    }
    return true;
}

void TURLDatabase::OpenFile(const std::string& FileName)
{
    const bool exists = FileExists(FileName);
    DataFile = std::make_unique<TFileStream>(
        FileName, (exists ? fmOpenReadWrite : fmCreate) | fmShareExclusive);
    if (exists) {
        ReadHeader();
        FileSize = DataFile->GetSize();
        return;
    }
    Header = THeader{};
    WriteHeader();
    std::memset(PageBuffer.get(), 0, PageBytes);
    FileSize = HeaderSize;
    WritePageToFile(0, PageBuffer.get());
    FileSize = HeaderSize + PageBytes;
}

void TURLDatabase::Close()
{
    struct TRelease {
        TURLDatabase& Self;
        ~TRelease()
        {
            Self.DataFile.reset();
            Self.PageBuffer.reset();
            Self.FilePage.reset();
            Self.Dirty = false;
            Self.DiskStale = false;
            Self.BufferForeign = false;
            Self.CursorOnEntry = false;
            Self.CurrentPage = -1;
            Self.FileSize = 0;
            Self.Places.Clear();
        }
    } release{*this};
    if (!DataFile)
        return;
    WriteHeader();
    if (CurrentPage >= 0 && CurrentPage < GetCount()) {
        if (Dirty)
            WritePageToFile(CurrentPage, PageBuffer.get());
        else if (DiskStale)
            WritePageToFile(CurrentPage, FilePage.get());
    }
}

void TURLDatabase::SetPath(const std::string& FileName)
{
    Close();
    Path = FileName;
}

void TURLDatabase::Clear()
{
    if (!IsOpen())
        return;
    CurrentPage = 0;
    Dirty = false;
    DiskStale = false;
    BufferForeign = false;
    std::memset(PageBuffer.get(), 0, PageBytes);
    Header.ReadPage = 0;
    Header.ReadOffset = 0;
    CursorOnEntry = true;
    Places.Clear();
    WriteHeader();
    WritePageToFile(0, PageBuffer.get());
    DataFile->SetSize(HeaderSize + PageBytes);
    FileSize = HeaderSize + PageBytes;
}

int TURLDatabase::GetCount() const
{
    if (!IsOpen() || FileSize < HeaderSize)
        return 0;
    return static_cast<int>(std::min<std::int64_t>((FileSize - HeaderSize) / PageBytes, INT_MAX));
}

void TURLDatabase::ReadHeader()
{
    unsigned char bytes[HeaderSize] = {};
    DataFile->Seek(0, soBeginning);
    DataFile->Read(bytes, HeaderSize); // a short file leaves the rest zero
    Header.ReadPage = GetInt32(bytes);
    Header.ReadOffset = GetInt32(bytes + 4);
    std::memcpy(Header.Reserved, bytes + 8, sizeof Header.Reserved);
}

void TURLDatabase::WriteHeader()
{
    unsigned char bytes[HeaderSize];
    PutInt32(bytes, Header.ReadPage);
    PutInt32(bytes + 4, Header.ReadOffset);
    std::memcpy(bytes + 8, Header.Reserved, sizeof Header.Reserved);
    DataFile->Seek(0, soBeginning);
    DataFile->WriteBuffer(bytes, HeaderSize);
    FileSize = std::max<std::int64_t>(FileSize, HeaderSize);
}

void TURLDatabase::ReadPageFromFile(int Page, char* Bytes)
{
    DataFile->Seek(HeaderSize + static_cast<std::int64_t>(Page) * PageBytes, soBeginning);
    const auto read = DataFile->Read(Bytes, PageBytes);
    std::memset(Bytes + read, 0, static_cast<std::size_t>(PageBytes - read));
}

void TURLDatabase::WritePageToFile(int Page, const char* Bytes)
{
    const std::int64_t at = HeaderSize + static_cast<std::int64_t>(Page) * PageBytes;
    DataFile->Seek(at, soBeginning);
    DataFile->WriteBuffer(Bytes, PageBytes);
    FileSize = std::max(FileSize, at + PageBytes);
}

void TURLDatabase::BuildIndex()
{
    Places.Clear();
    const int count = GetCount();
    if (count > 0)
        IndexPage(0, PageBuffer.get());
    for (int page = 1; page < count; ++page) {
        ReadPageFromFile(page, FilePage.get());
        IndexPage(page, FilePage.get());
    }
}

void TURLDatabase::IndexPage(int Page, const char* Bytes)
{
    WalkEntries(Bytes, [&](int at, std::string_view url) { Places.Insert(url, {Page, at}); });
}

void TURLDatabase::UnindexPage(int Page, const char* Bytes)
{
    WalkEntries(Bytes, [&](int at, std::string_view url) { Places.Erase(url, {Page, at}); });
}

// For the rare changes whose effect on the page's entries is not known in advance: a damaged
// page, a read cursor inside an entry, whole pages loaded or saved by the caller.
void TURLDatabase::Reindex(int Page, const char* Before, const char* After)
{
    if (std::memcmp(Before, After, PageBytes) == 0)
        return;
    if (Page == Header.ReadPage)
        CursorOnEntry = false;
    UnindexPage(Page, Before);
    IndexPage(Page, After);
}

void TURLDatabase::SetPage(int Page)
{
    if (!IsOpen() || Page < 0 || Page >= GetCount())
        throw EListError(Utf8ToSjis("リストのインデックスが範囲を超えています (") + IntToStr(Page) + ")");
    if (Page == CurrentPage)
        return;
    LeaveCurrentPage();
    ReadPageFromFile(Page, PageBuffer.get());
    CurrentPage = Page;
}

// What leaving the current page does: a changed page is written; otherwise the file's copy
// stands, and bytes loaded from another page are dropped from the index's view.
void TURLDatabase::LeaveCurrentPage()
{
    if (Dirty) {
        WritePageToFile(CurrentPage, PageBuffer.get());
        Dirty = false;
        DiskStale = false;
        BufferForeign = false;
        return;
    }
    if (DiskStale) {
        WritePageToFile(CurrentPage, FilePage.get());
        DiskStale = false;
    }
    if (BufferForeign) {
        ReadPageFromFile(CurrentPage, FilePage.get());
        Reindex(CurrentPage, PageBuffer.get(), FilePage.get());
        BufferForeign = false;
    }
}

// A search that misses on the last page walks away from it and comes back: a changed page is
// written (here: its write is put off, FilePage standing for the file) and is no longer changed;
// bytes loaded from another page give way to the page's own.
void TURLDatabase::PassOverPages()
{
    if (Dirty) {
        std::memcpy(FilePage.get(), PageBuffer.get(), PageBytes);
        DiskStale = true;
        Dirty = false;
        BufferForeign = false;
    } else if (BufferForeign) {
        if (!DiskStale)
            ReadPageFromFile(CurrentPage, FilePage.get());
        Reindex(CurrentPage, PageBuffer.get(), FilePage.get());
        std::memcpy(PageBuffer.get(), FilePage.get(), PageBytes);
        BufferForeign = false;
    }
}

void TURLDatabase::SetDirty()
{
    Dirty = true;
    BufferForeign = false;
}

int TURLDatabase::Load(int Page)
{
    if (!IsOpen())
        return -1;
    if (Page < 0 || Page >= GetCount())
        return 0;
    char before[PageBytes];
    std::memcpy(before, PageBuffer.get(), PageBytes);
    if (Page == CurrentPage && DiskStale)
        std::memcpy(PageBuffer.get(), FilePage.get(), PageBytes);
    else
        ReadPageFromFile(Page, PageBuffer.get());
    Reindex(CurrentPage, before, PageBuffer.get());
    BufferForeign = Page != CurrentPage;
    return PageBytes;
}

int TURLDatabase::Save(int Page)
{
    if (!IsOpen())
        return -1;
    if (Page < 0 || Page >= GetCount())
        return 0;
    if (Page == CurrentPage) {
        WritePageToFile(Page, PageBuffer.get());
        DiskStale = false;
        BufferForeign = false;
        return PageBytes;
    }
    char before[PageBytes];
    ReadPageFromFile(Page, before);
    WritePageToFile(Page, PageBuffer.get());
    Reindex(Page, before, PageBuffer.get());
    return PageBytes;
}

char* TURLDatabase::InBuffer(std::string_view URL)
{
    if (!IsOpen())
        return nullptr;
    int found = -1;
    WalkEntries(PageBuffer.get(), [&](int at, std::string_view url) {
        if (found < 0 && url == URL)
            found = at;
    });
    return found < 0 ? nullptr : PageBuffer.get() + found;
}

// The entry a page-by-page search would find first, its page made current; null when the URL
// is nowhere (the current page may then have changed only for pages that hold a URL of the
// same hash).
char* TURLDatabase::Locate(std::string_view URL)
{
    Places.Candidates(URL, Candidates);
    const int start = CurrentPage;
    auto searchOrder = [start](TURLIndex::TPlace place) {
        const int side = place.Page == start ? 0 : place.Page < start ? 1 : 2;
        return std::make_tuple(side, std::abs(place.Page - start), place.Offset);
    };
    std::sort(Candidates.begin(), Candidates.end(),
              [&](auto a, auto b) { return searchOrder(a) < searchOrder(b); });
    for (const TURLIndex::TPlace place : Candidates) {
        if (place.Page != CurrentPage) // candidates on the page searched first come first
            SetPage(place.Page);
        if (TextAt(PageBuffer.get(), place.Offset) == URL)
            return PageBuffer.get() + place.Offset;
    }
    return nullptr;
}

char* TURLDatabase::Find(std::string_view URL)
{
    if (!IsOpen())
        return nullptr;
    const int start = CurrentPage;
    if (char* entry = Locate(URL))
        return entry;
    const int last = LastPageSearched(start, GetCount());
    if (last != CurrentPage)
        SetPage(last);
    return nullptr;
}

// Where a missed search followed by making the last page current leaves the pages.
void TURLDatabase::GoToLastPageAfterMiss()
{
    const int count = GetCount();
    if (count <= 1)
        return;
    if (CurrentPage != count - 1)
        SetPage(count - 1);
    else
        PassOverPages();
}

bool TURLDatabase::Refused(std::string_view URL) const
{
    return URL.size() > static_cast<std::size_t>(MaxURLLength) || URL.find('\0') != std::string_view::npos;
}

int TURLDatabase::Append(std::string_view URL, int Tag)
{
    if (!IsOpen() || Refused(URL))
        return -1;
    if (Locate(URL))
        return CurrentPage;
    GoToLastPageAfterMiss();
    return AppendEntry(URL, static_cast<unsigned char>(Tag & 0xFF));
}

int TURLDatabase::Add(std::string_view URL)
{
    if (!IsOpen() || Refused(URL))
        return -1;
    const TSearchStart start = SearchStart();
    if (Locate(URL))
        return CurrentPage;
    return AppendAfterMiss(URL, QueuedTag, start);
}

int TURLDatabase::Del(std::string_view URL)
{
    if (!IsOpen() || Refused(URL))
        return -1;
    const TSearchStart start = SearchStart();
    if (char* entry = Locate(URL)) {
        MarkDone(static_cast<int>(entry - PageBuffer.get()), true);
        return CurrentPage;
    }
    return AppendAfterMiss(URL, DoneTag, start);
}

TURLDatabase::TSearchStart TURLDatabase::SearchStart() const
{
    return {CurrentPage, BufferForeign && !Dirty && GetCount() > 1};
}

// Add and Del search, then Append searches again from the page the first search ended on.
// The two agree unless the first search left bytes loaded from another page (Load) in place
// of the page it started on: then only the second one sees that page's own entries.
int TURLDatabase::AppendAfterMiss(std::string_view URL, unsigned char Tag, TSearchStart Start)
{
    if (Start.LeavingRevertsPage) {
        const int last = LastPageSearched(Start.Page, GetCount());
        if (last != CurrentPage)
            SetPage(last);
        if (Locate(URL))
            return CurrentPage;
    }
    GoToLastPageAfterMiss();
    return AppendEntry(URL, Tag);
}

void TURLDatabase::WriteEntry(int At, std::string_view URL, unsigned char Tag)
{
    char* entry = PageBuffer.get() + At;
    entry[0] = static_cast<char>(Tag);
    std::memcpy(entry + 1, URL.data(), URL.size());
    entry[1 + URL.size()] = 0;
}

int TURLDatabase::AppendEntry(std::string_view URL, unsigned char Tag)
{
    SetPage(GetCount() - 1);
    const int length = static_cast<int>(URL.size());
    const int used = UsedPart(PageBuffer.get());
    if (used + length + 1 < PageBytes) {
        const int after = used + length + 2;
        // On a damaged page, bytes beyond the used part may become entries once the zero
        // byte that hid them is overwritten.
        if (Tag != 0 && after < PageBytes && PageBuffer[after] != 0) {
            char before[PageBytes];
            std::memcpy(before, PageBuffer.get(), PageBytes);
            WriteEntry(used, URL, Tag);
            Reindex(CurrentPage, before, PageBuffer.get());
        } else {
            WriteEntry(used, URL, Tag);
            if (Tag != 0)
                Places.Insert(URL, {CurrentPage, used});
        }
        SetDirty();
        return CurrentPage;
    }
    LeaveCurrentPage();
    // The new page goes right after the last whole page, so that it is read back as that page
    // even when a damaged file ends in part of a page.
    const int page = GetCount();
    std::memset(PageBuffer.get(), 0, PageBytes);
    WriteEntry(0, URL, Tag);
    WritePageToFile(page, PageBuffer.get());
    CurrentPage = page;
    if (Tag != 0)
        Places.Insert(URL, {page, 0});
    return CurrentPage;
}

// Changing a tag byte leaves every entry's place as it was, unless the byte lies inside
// another entry's URL (a read cursor put there by a damaged header). True when At was known or
// found to be where an entry starts.
bool TURLDatabase::MarkDone(int At, bool EntryStart)
{
    char* page = PageBuffer.get();
    EntryStart = EntryStart || Places.Contains(TextAt(page, At), {CurrentPage, At});
    if (EntryStart) {
        page[At] = static_cast<char>(DoneTag);
    } else {
        char before[PageBytes];
        std::memcpy(before, page, PageBytes);
        page[At] = static_cast<char>(DoneTag);
        Reindex(CurrentPage, before, page);
    }
    SetDirty();
    return EntryStart;
}

char* TURLDatabase::PopThisPage()
{
    if (!IsOpen())
        return nullptr;
    SetPage(Header.ReadPage);
    const int at = Header.ReadOffset;
    if (at < 0 || at >= PageBytes || PageBuffer[at] == 0)
        return nullptr;
    Header.ReadOffset = at + TextLength(PageBuffer.get(), at) + 2;
    return PageBuffer.get() + at;
}

char* TURLDatabase::PopOne()
{
    char* entry = PopThisPage();
    while (!entry && Header.ReadPage + 1 < GetCount()) {
        ++Header.ReadPage;
        Header.ReadOffset = 0;
        CursorOnEntry = true;
        entry = PopThisPage();
    }
    return entry;
}

bool TURLDatabase::Pop(std::string& URL)
{
    for (;;) {
        char* entry = PopOne();
        if (!entry)
            return false;
        if (static_cast<unsigned char>(entry[0]) != DoneTag) {
            const int at = static_cast<int>(entry - PageBuffer.get());
            URL.assign(TextAt(PageBuffer.get(), at));
            // Past an entry that starts where the cursor was, the cursor is where the next starts.
            CursorOnEntry = MarkDone(at, CursorOnEntry);
            return true;
        }
    }
}

} // namespace lantern
