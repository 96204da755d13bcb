/*
 * Keeps a mailbox's entries as owned TMBXItem objects in insertion order and moves them between
 * memory, the comma-text index and the message files on disk. Entries come from Add, from Load and
 * LoadFromStrings (one index line each, through SetCSV), or from Restruct, which parses every .eml
 * file in the folder; Save and SaveToStrings write GetCSV lines back. Each entry finds its file
 * through its Parent's folder, so an entry's Parent must be the mailbox that holds it whenever its
 * path is used. Remove and Clear delete files as well as entries, while Extract and SetParent move
 * an entry without deleting it.
 */
#include "mail/MessageBox.h"

#include "mime/MimeMessage.h"
#include "mime/MultipartItem.h"
#include "mime/MultipartMessage.h"
#include "mime/ReceivedItem.h"
#include "mime/detail/StoredFileName.h"
#include "platform/Exception.h"
#include "platform/FileUtils.h"
#include "platform/Stream.h"
#include "platform/StringList.h"
#include "platform/SysUtils.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace lantern {

namespace {

// Days from 1601-01-01, where Windows file times start, to 1899-12-30.
constexpr double FileTimeEpochDays = 109205.0;
constexpr double FileTimeTicksPerDay = 864000000000.0;

// Reduces a difference to -1, 0 or 1 for the compare methods; a NaN difference gives 0, since both
// tests fail.
int Sign(double difference)
{
    return difference < 0 ? -1 : difference > 0 ? 1 : 0;
}

std::string DateField(TDateTime value)
{
    return DateTimeToStr(value);
}

} // namespace

// ---- TMBXItem

TMBXItem::TMBXItem(TMessageBox* parent, const std::string& name, TDateTime storeDate, TMultipartMessage* message)
    : Parent(parent)
{
    // The file is stored relative to the mailbox folder, with "./" standing for an empty folder,
    // so GetPath can rebuild it from whichever mailbox is its Parent.
    FileName = ExtractRelativePath(parent->Folder().empty() ? std::string("./") : parent->Folder(), message->Path);
    Size = message->Size;
    Kind = static_cast<int8_t>(message->Root->Kind);
    MimeType = message->Root->MimeType;
    Subject = message->Subject;
    From = message->From;
    Date = message->Date;
    // A message with no Received header gets the current time as its receive date.
    RecvDate = message->GetCountReceived() > 0 ? message->GetReceived(0)->Date : Now();
    StoreDate = storeDate;
    // MakeUniqueName sees the count before this entry is added, so when the entry comes through
    // Add, the number in its name is the index it then gets.
    UniqueName = parent->MakeUniqueName(name, Size);
}

TMBXItem::TMBXItem(TMessageBox* parent, const std::string& line) : Parent(parent)
{
    SetCSV(line);
}

std::string TMBXItem::GetPath() const
{
    return (Parent ? Parent->Folder() : std::string()) + FileName;
}

std::string TMBXItem::GetCSV() const
{
    // All twelve fields are always written, empty ones included, so SetCSV can read them back by
    // position.
    TStringList fields;
    for (const std::string& field :
         {UniqueName, FileName, IntToStr(Size), IntToStr(Kind), MimeType, Subject, From, DateField(Date),
          DateField(RecvDate), DateField(StoreDate), Extra1, Extra2})
        fields.Add(field);
    return fields.GetCommaText();
}

void TMBXItem::SetCSV(const std::string& line)
{
    TStringList fields;
    fields.SetCommaText(line);
    const int count = fields.GetCount();
    auto text = [&](int index, std::string& member) {
        if (index < count)
            member = fields[index];
    };
    auto date = [&](int index, TDateTime& member) {
        // StrToDateTime raises on an unreadable date, and the fields before it stay set.
        if (index < count)
            member = StrToDateTime(fields[index]);
    };
    text(0, UniqueName);
    text(1, FileName);
    if (count > 2)
        Size = StrToIntDef(fields[2], 0);
    if (count > 3) {
        // Kind is read as an int and narrowed only when it fits int8_t, so "300" and "x" both
        // become kText rather than wrapping.
        constexpr int unreadable = TMultipartItem::kText;
        const int kind = StrToIntDef(fields[3], unreadable);
        Kind = static_cast<int8_t>(kind >= -128 && kind <= 127 ? kind : unreadable);
    }
    text(4, MimeType);
    text(5, Subject);
    text(6, From);
    date(7, Date);
    date(8, RecvDate);
    date(9, StoreDate);
    text(10, Extra1);
    text(11, Extra2);
}

void TMBXItem::SetParent(TMessageBox* mailbox)
{
    // The old path must be taken while Parent is still the old mailbox; after the move, GetPath
    // would point into the new folder.
    const std::string oldPath = GetPath();
    if (!Parent)
        return;
    // Ownership passes out of the old mailbox and into the new one before the file moves, so the
    // entry is never held twice or dropped.
    std::unique_ptr<TMBXItem> self = Parent->Extract(this);
    if (!self)
        return;
    Parent = mailbox;
    mailbox->Add(std::move(self));
    // The name is chosen to be free in the target folder at this moment; only its file-name part
    // is kept, because FileName is relative to that folder.
    FileName = ExtractFileName(TMessageBox::MakeMessagePath(mailbox->Folder(), Subject));
    RenameFile(oldPath, GetPath());
}

int TMBXItem::CompareSubject(const TMBXItem* other) const
{
    // std::string::compare orders subjects by byte value, not by how the text reads.
    const int order = Subject.compare(other->Subject);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

int TMBXItem::CompareSize(const TMBXItem* other) const
{
    // The difference is taken in double so it cannot overflow int32_t, e.g. 2147483647 against -1
    // gives 2147483648 and so 1.
    return Sign(static_cast<double>(Size) - other->Size);
}

int TMBXItem::CompareRecvDate(const TMBXItem* other) const
{
    return Sign(RecvDate - other->RecvDate);
}

// ---- TMessageBox

TMessageBox::~TMessageBox() = default;

TMBXItem* TMessageBox::GetMessages(int index) const
{
    if (index < 0 || index >= GetCount())
        throw EListError("List index out of bounds (" + IntToStr(index) + ")");
    return items_[static_cast<std::size_t>(index)].get();
}

int64_t TMessageBox::GetTotal() const
{
    int64_t total = 0;
    for (const auto& item : items_)
        total += item->Size;
    return total;
}

TMBXItem* TMessageBox::Add(std::unique_ptr<TMBXItem> item)
{
    // Parent is not set here; SetParent sets it before calling Add.
    items_.push_back(std::move(item));
    return items_.back().get();
}

TMBXItem* TMessageBox::Add(TMultipartMessage* message, TDateTime storeDate, const std::string& name)
{
    return Add(std::make_unique<TMBXItem>(this, name, storeDate, message));
}

void TMessageBox::LoadFromFile(const std::string& path)
{
    // Path is set before Load, so a missing index still leaves the mailbox pointing at it for a
    // later Save.
    Path = path;
    Load();
}

void TMessageBox::Load()
{
    TStringList lines;
    if (!Path.empty() && FileExists(Path)) {
        try {
            lines.LoadFromFile(Path);
        } catch (const Exception&) {
            lines.Clear(); // an unreadable index reads as an empty mailbox
        }
    }
    // Called even when nothing was read, so the previous entries are dropped in every case.
    LoadFromStrings(lines);
}

void TMessageBox::LoadFromStrings(const TStringList& lines)
{
    // Existing entries are discarded first; their files are left alone.
    DeleteAll();
    for (int i = 0; i < lines.GetCount(); ++i)
        Add(std::make_unique<TMBXItem>(this, lines[i]));
}

void TMessageBox::Save()
{
    if (Path.empty())
        return;
    TStringList lines;
    SaveToStrings(lines);
    // The temporary name carries the process id, so two processes saving the same index write
    // different files, and being in the index's folder lets rename replace the index in one step.
    const std::string temporary = Path + ".tmp" + IntToStr(::getpid());
    try {
        // The stream is closed when this block ends, before the rename, and fsync first makes its
        // bytes durable so a crash cannot leave a renamed but empty index.
        TFileStream file(temporary, fmCreate);
        lines.SaveToStream(file);
        if (::fsync(file.Handle()) != 0)
            throw EStreamError("Cannot write " + temporary + ": " + SysErrorMessage(errno));
    } catch (...) {
        // Any failure while writing removes the partial file and passes the exception on; the old
        // index is untouched.
        DeleteFile(temporary);
        throw;
    }
    if (std::rename(SystemFileName(temporary).c_str(), SystemFileName(Path).c_str()) != 0) {
        // errno is saved before DeleteFile, which could overwrite it.
        const int error = errno;
        DeleteFile(temporary);
        throw EFCreateError("Cannot create file \"" + Path + "\". " + SysErrorMessage(error));
    }
}

void TMessageBox::SaveToStrings(TStringList& lines) const
{
    for (const auto& item : items_)
        lines.Add(item->GetCSV());
}

void TMessageBox::Remove(int index)
{
    // GetMessages raises on a bad index before any file is deleted.
    TMBXItem* item = GetMessages(index);
    // The file goes first; erasing the owning pointer then destroys the entry.
    DeleteFile(item->GetPath());
    items_.erase(items_.begin() + index);
}

int TMessageBox::Remove(TMBXItem* item)
{
    const int index = Position(item);
    // An entry not held here is not destroyed; only its file is deleted.
    if (index < 0)
        DeleteFile(item->GetPath());
    else
        Remove(index);
    return index;
}

std::unique_ptr<TMBXItem> TMessageBox::Extract(TMBXItem* item)
{
    const int index = Position(item);
    if (index < 0)
        return nullptr;
    // The pointer is moved out before erase, so the entry outlives its removal from the vector.
    std::unique_ptr<TMBXItem> taken = std::move(items_[static_cast<std::size_t>(index)]);
    items_.erase(items_.begin() + index);
    return taken;
}

int TMessageBox::Position(const TMBXItem* item) const
{
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == item)
            return static_cast<int>(i);
    return -1;
}

int TMessageBox::IndexOf(const std::string& uniqueName) const
{
    // The first entry with exactly that name, or -1.
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->UniqueName == uniqueName)
            return static_cast<int>(i);
    return -1;
}

void TMessageBox::Clear()
{
    // With an empty Path the folder is empty and each GetPath would be a bare FileName relative to
    // the working directory, so nothing is deleted and no entry is dropped.
    if (Path.empty())
        return;
    for (const auto& item : items_)
        DeleteFile(item->GetPath());
    DeleteAll();
}

void TMessageBox::Restruct()
{
    if (Path.empty())
        return;
    // Current entries are dropped and rebuilt only from the files found on disk.
    DeleteAll();
    const std::string folder = Folder();
    // One message object is reused for every file; the entry constructor copies what it needs from
    // it, so no entry keeps pointing at it.
    TMultipartMessage message;
    // An empty folder is searched as ".", while the paths stay bare names, matching what GetPath
    // gives for that mailbox.
    for (const std::string& name : FindFiles(folder.empty() ? std::string(".") : folder, "*.eml")) {
        const std::string path = folder + name;
        try {
            // A pipe or device named *.eml would block the reading or never end.
            if (!IsRegularFile(path))
                throw EFOpenError("Not an ordinary file");
            TDateTime modified = 0;
            if (!FileAge(path, modified))
                throw EFOpenError("Its modification time cannot be read");
            // Read here rather than through the message's LoadFromFile, which takes an
            // unreadable file as an empty message: that must not become an empty entry.
            const std::string text = ReadFileText(path);
            message.SetPath(path);
            message.Create(text);
            // The file's modification time becomes StoreDate, and the empty name makes UniqueName
            // use Caption.
            Add(&message, modified, std::string());
        } catch (const Exception& error) {
            // A failure on one file is logged and the scan goes on with the next.
            Log.Add("Skipped \"" + path + "\": " + error.what());
        }
    }
    // stable_sort keeps files with equal StoreDate in the order FindFiles gave them.
    std::stable_sort(items_.begin(), items_.end(),
                     [](const auto& a, const auto& b) { return Compare(a.get(), b.get()) < 0; });
}

std::string TMessageBox::MakeMessagePath(const std::string& folder, const std::string& subject)
{
    // Without a break within the first 240 bytes the mailbox cuts after the first one beyond.
    return detail::UniqueStoredPath(IncludeTrailingPathDelimiter(folder), subject, ".eml", detail::SubjectBreak{true},
                                    [](const std::string& path) { return FileExists(path); });
}

int TMessageBox::Compare(const TMBXItem* a, const TMBXItem* b)
{
    return Sign(a->StoreDate - b->StoreDate);
}

std::string TMessageBox::Folder() const
{
    return ExtractFilePath(Path);
}

std::string TMessageBox::MakeUniqueName(const std::string& name, int32_t size) const
{
    // The local time becomes a tick count from the 1601 start by adding the day offset and
    // scaling; the stamp is its low 32 bits, then its high 32 bits, each as eight lowercase hex
    // digits.
    const auto fileTime = static_cast<uint64_t>((Now() + FileTimeEpochDays) * FileTimeTicksPerDay);
    const std::string& shown = name.empty() ? Caption : name;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%08x%08x", static_cast<unsigned>(fileTime & 0xFFFFFFFFu),
                  static_cast<unsigned>(fileTime >> 32));
    // For a mailbox captioned Inbox holding 3 entries, an empty name and size 1200 give the
    // 16-digit stamp followed by ".3.Inbox,s=1200".
    return std::string(stamp) + "." + IntToStr(GetCount()) + "." + shown + ",s=" + IntToStr(size);
}

void TMessageBox::DeleteAll()
{
    // Destroying the owning pointers deletes only the entries; their files on disk stay.
    items_.clear();
}

} // namespace lantern
