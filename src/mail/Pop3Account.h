#pragma once
// The settings of one POP3 account (name, user, password, server, port, APOP) with the two UID
// lists that carry state from one retrieval run to the next, and optionally its mailbox. An
// account is stored as one line of seven comma-text fields; the lists and the mailbox are not
// part of it.
#include "mail/MessageBox.h"
#include "platform/StringList.h"

#include <memory>
#include <string>

namespace lantern {

class TPop3Account {
public:
    // A copy of source (settings and both lists), or, with no source, a blank account on port
    // 110. With a source and a folder, the account's mailbox is opened in
    // folder/"mbx."Name/indexName.
    explicit TPop3Account(const TPop3Account* source = nullptr, const std::string& folder = {},
                          const std::string& indexName = {});
    // An account from its line: Name, User, Password, Host, Port, APOP, ExtraFlag. A port or
    // flag that is not a number reads as 0. A line with fewer than seven fields raises
    // EListError naming the line. With a folder, the mailbox is opened as above.
    explicit TPop3Account(const std::string& line, const std::string& folder = {},
                          const std::string& indexName = {});
    virtual ~TPop3Account();
    TPop3Account(const TPop3Account&) = delete;
    TPop3Account& operator=(const TPop3Account&) = delete;

    std::string Name;
    std::string User;
    std::string Password; // kept and stored in plain text
    std::string Host;
    int32_t Port = 110;
    bool APOP = false;
    bool ExtraFlag = false;
    TStringList Exclude; // UIDs retrieved and left on the server
    TStringList Remove;  // UIDs to delete from the server
    std::unique_ptr<TMessageBox> Mailbox;

    // Settings and lists from source; its mailbox is reopened from its index file (not copied
    // from memory), or this account's mailbox goes when source has none.
    virtual void Assign(const TPop3Account& source);
    void SetExclude(const TStringList& lines) { Exclude.Assign(lines); }
    void SetRemove(const TStringList& lines) { Remove.Assign(lines); }
    std::string GetCSV() const;
    // folder, a delimiter when it lacks one, prefix and Name.
    std::string MakeMBXPath(const std::string& folder, const std::string& prefix) const;

    static constexpr int FieldCount = 7;

private:
    void OpenMailbox(const std::string& folder, const std::string& indexName);
    void CopySettings(const TPop3Account& source);
};

} // namespace lantern
