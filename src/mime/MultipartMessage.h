#pragma once
// TMultipartMessage: a stored mail message as the mailbox sees it. Loads a message file (or
// takes the message text), parses its whole MIME structure into a tree of TMultipartItem
// nodes, and pulls out what a mailbox index needs: size, subject, return path, sender,
// mailer, date and the trail of Received fields. Header texts come out with their encoded
// words decoded and converted to Shift_JIS, folded lines joined.
#include "mime/MultipartItem.h"
#include "mime/ReceivedItem.h"
#include "platform/DateTime.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lantern {

class TMultipartMessage {
public:
    TMultipartMessage();
    virtual ~TMultipartMessage() = default;
    TMultipartMessage(const TMultipartMessage&) = delete;
    TMultipartMessage& operator=(const TMultipartMessage&) = delete;

    std::string Path;
    std::int32_t Size = 0;
    std::string Subject;
    std::string ReturnPath;
    std::string From;
    // The first X-Mailer or X-Library field, whichever comes first.
    std::string Mailer;
    // The first Date field in local time; the time of parsing when there is none that converts.
    TDateTime Date = 0;
    std::unique_ptr<TMultipartItem> Root;
    // One item per Received field that converts, the field nearest the end of the header
    // (the earliest relay) first.
    std::vector<std::unique_ptr<TReceivedItem>> ReceivedList;

    // Sets Path and parses the file's whole contents, zero bytes included. A file that cannot
    // be read parses as an empty message; nothing is raised.
    void LoadFromFile(const std::string& fileName);
    // Parses the text: the part tree, the header data and the Received trail are replaced.
    void Create(const std::string& text);
    void SetPath(std::string path) { Path = std::move(path); }
    // The root's keep flag: set it before parsing to keep every raw body for MakeMessage.
    bool GetKeep() const { return Root->Keep; }
    void SetKeep(bool value) { Root->Keep = value; }
    int GetCountReceived() const { return static_cast<int>(ReceivedList.size()); }
    // Raises EListError for an index out of range.
    TReceivedItem* GetReceived(int index) const;
};

} // namespace lantern
