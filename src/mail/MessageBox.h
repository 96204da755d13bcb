#pragma once
// A mailbox on disk: a folder of ".eml" message files and one index file in the same folder
// that lists them, one comma-text line of twelve fields per message, so that a mail list can
// be shown without opening a message. Nothing is saved automatically; Save writes the index.
#include "platform/DateTime.h"
#include "platform/StringList.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lantern {

class TMessageBox;
class TMultipartMessage;
class TStringList;

class TMBXItem {
public:
    // An entry for a stored message: its file relative to the mailbox folder, size, root part's
    // kind and media type, subject, sender, dates and a new UniqueName made with name. It does
    // not add itself to parent.
    TMBXItem(TMessageBox* parent, const std::string& name, TDateTime storeDate, TMultipartMessage* message);
    // An entry read from an index line (see SetCSV); fields the line lacks stay empty or 0.
    TMBXItem(TMessageBox* parent, const std::string& line);

    TMessageBox* Parent = nullptr;
    std::string UniqueName;
    std::string FileName; // relative to the mailbox folder
    int32_t Size = 0;
    // The root part's TMultipartItem kind (kMultipart, kMessage, kText, kOther), kept as the
    // number the index file holds.
    int8_t Kind = 0;
    std::string MimeType;
    std::string Subject;
    std::string From;
    TDateTime RecvDate = 0;
    TDateTime Date = 0;
    TDateTime StoreDate = 0;
    std::string Extra1;
    std::string Extra2;

    // The folder of the parent's index file followed by FileName.
    std::string GetPath() const;
    // The index line: UniqueName, FileName, Size, Kind, MimeType, Subject, From, Date,
    // RecvDate, StoreDate, Extra1, Extra2; dates as "yyyy/mm/dd hh:nn:ss".
    std::string GetCSV() const;
    // Takes the fields in that order while the line has them. A number that does not read is
    // 0 (Size) or kText (Kind); a date that does not read raises EConvertError.
    void SetCSV(const std::string& line);
    // Moves the entry into mailbox and its file into mailbox's folder, renamed after Subject.
    // Nothing happens when the entry is not in its parent. Neither index is saved.
    void SetParent(TMessageBox* mailbox);

    int CompareSubject(const TMBXItem* other) const;
    int CompareSize(const TMBXItem* other) const;
    int CompareRecvDate(const TMBXItem* other) const;
};

class TMessageBox {
public:
    TMessageBox() = default;
    // Deletes the entries, not their files.
    ~TMessageBox();
    TMessageBox(const TMessageBox&) = delete;
    TMessageBox& operator=(const TMessageBox&) = delete;

    std::string Caption; // display name; the default name in new entries' UniqueName
    std::string Path;    // the index file; the mailbox folder is its folder
    // One line for each message file Restruct left out, naming the file and why.
    TStringList Log;

    int GetCount() const { return static_cast<int>(items_.size()); }
    // Raises EListError outside 0 to GetCount() - 1.
    TMBXItem* GetMessages(int index) const;
    // The sum of Size over all entries (wide enough not to overflow).
    int64_t GetTotal() const;

    TMBXItem* Add(std::unique_ptr<TMBXItem> item);

    // An entry made from message with name (Caption when empty), appended.
    TMBXItem* Add(TMultipartMessage* message, TDateTime storeDate, const std::string& name);

    void LoadFromFile(const std::string& path);
    // A missing or unreadable index gives an empty mailbox; a date that does not read raises
    // EConvertError, the entries of the lines before it staying.
    void Load();
    void LoadFromStrings(const TStringList& lines);
    // Replaces the index file atomically: a temporary file in the same folder, written and
    // flushed to disk, then renamed over the index. Raises EFCreateError or EStreamError.
    void Save();
    void SaveToStrings(TStringList& lines) const;

    // Delete the entry's message file, then the entry.
    void Remove(int index);
    // The index the entry had, or -1 when it is not in this mailbox (its file is deleted all
    // the same).
    int Remove(TMBXItem* item);
    // Takes the entry out without deleting it or its file; null when it is not here.
    std::unique_ptr<TMBXItem> Extract(TMBXItem* item);
    int IndexOf(const std::string& uniqueName) const;
    // With an empty Path nothing at all; otherwise every message file, then every entry.
    void Clear();

    // A free path in folder for a message with that subject: the subject with the bytes a
    // file name cannot hold replaced by "_", shortened to at most 240 bytes at a blank, hyphen
    // or full stop where there is one, + ".eml"; " (2)", " (3)"... before the extension when
    // the name is taken. The name on disk (UTF-8) with its number and extension never passes
    // the file system's 255 bytes. No file is created.
    // Entries rebuilt from the folder's "*.eml" files, oldest modification time first; files
    // that cannot be read are skipped, each named in Log. The index is not saved.
    void Restruct();

    static std::string MakeMessagePath(const std::string& folder, const std::string& subject);
    // By StoreDate: -1, 0 or 1.
    static int Compare(const TMBXItem* a, const TMBXItem* b);

    // The folder part of Path, with its delimiter.
    std::string Folder() const;
    // The id of a new entry, made from the local time, the entry count, name and size.
    std::string MakeUniqueName(const std::string& name, int32_t size) const;

private:
    void DeleteAll();
    int Position(const TMBXItem* item) const; // -1 when not here

    std::vector<std::unique_ptr<TMBXItem>> items_;
};

} // namespace lantern
