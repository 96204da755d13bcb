/*
 * Builds an account from another account or from its stored comma-text line, writes it back with
 * GetCSV, and can open the account's mailbox under a folder. The copy constructor and Assign share
 * CopySettings for the seven fields and both UID lists. The mailbox is never copied from memory:
 * it is loaded from its index file, either through OpenMailbox or through Mailbox->Load.
 */
#include "mail/Pop3Account.h"

#include "platform/Exception.h"
#include "platform/FileUtils.h"
#include "platform/SysUtils.h"

namespace lantern {

TPop3Account::TPop3Account(const TPop3Account* source, const std::string& folder, const std::string& indexName)
{
    // With no source the member defaults stand (port 110), and no mailbox is opened even when a
    // folder is given.
    if (!source)
        return;
    CopySettings(*source);
    if (!folder.empty())
        OpenMailbox(folder, indexName);
}

TPop3Account::TPop3Account(const std::string& line, const std::string& folder, const std::string& indexName)
{
    TStringList fields;
    fields.SetCommaText(line);
    // Fields past the seventh are ignored.
    if (fields.GetCount() < FieldCount)
        throw EListError("Account line has " + IntToStr(fields.GetCount()) + " fields, " + IntToStr(FieldCount) +
                         " needed: " + line);
    Name = fields[0];
    User = fields[1];
    Password = fields[2];
    Host = fields[3];
    Port = StrToIntDef(fields[4], 0);
    // Any nonzero number sets the flag, e.g. "2"; "yes" reads as 0 and clears it.
    APOP = StrToIntDef(fields[5], 0) != 0;
    ExtraFlag = StrToIntDef(fields[6], 0) != 0;
    if (!folder.empty())
        OpenMailbox(folder, indexName);
}

TPop3Account::~TPop3Account() = default;

void TPop3Account::Assign(const TPop3Account& source)
{
    if (&source == this)
        return;
    CopySettings(source);
    if (!source.Mailbox) {
        Mailbox.reset();
        return;
    }
    // An existing mailbox object is kept and reloaded, so pointers to it stay valid.
    if (!Mailbox)
        Mailbox = std::make_unique<TMessageBox>();
    Mailbox->Caption = source.Mailbox->Caption;
    Mailbox->Path = source.Mailbox->Path;
    Mailbox->Load();
}

std::string TPop3Account::GetCSV() const
{
    TStringList fields;
    for (const std::string& field :
         {Name, User, Password, Host, IntToStr(Port), std::string(APOP ? "1" : "0"), std::string(ExtraFlag ? "1" : "0")})
        fields.Add(field);
    return fields.GetCommaText();
}

std::string TPop3Account::MakeMBXPath(const std::string& folder, const std::string& prefix) const
{
    return IncludeTrailingPathDelimiter(folder) + prefix + Name;
}

void TPop3Account::OpenMailbox(const std::string& folder, const std::string& indexName)
{
    auto mailbox = std::make_unique<TMessageBox>();
    mailbox->Caption = Name;
    // For folder "/data", Name "home" and indexName "index", the index path is
    // "/data/mbx.home/index".
    mailbox->Path = IncludeTrailingPathDelimiter(MakeMBXPath(folder, "mbx.")) + indexName;
    mailbox->Load();
    // Mailbox is replaced only after Load returns, so a load that raises leaves the previous
    // mailbox in place.
    Mailbox = std::move(mailbox);
}

void TPop3Account::CopySettings(const TPop3Account& source)
{
    Name = source.Name;
    User = source.User;
    Password = source.Password;
    Host = source.Host;
    Port = source.Port;
    APOP = source.APOP;
    ExtraFlag = source.ExtraFlag;
    // The lists are copied too; Mailbox is left to the caller.
    Exclude.Assign(source.Exclude);
    Remove.Assign(source.Remove);
}

} // namespace lantern
