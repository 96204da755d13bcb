#pragma once
// TPop3Client fetches new mail from one POP3 account per run. Execute connects, logs in with
// USER/PASS or APOP, lists the mailbox with LIST and UIDL, and for every message that is not
// known from an earlier run (the exclude list) reads its header with TOP and then the whole
// message with RETR, storing each as a ".eml" file in Folder. Three overridable checks decide
// deletions (the first deletes the UIDs of the remove list given to Execute); a deleted
// message's file moves to Dustbox. Every command and status line is logged through OnLogging
// and kept in LogLines; the password is logged as one "*" per byte.
//
// Guarantees a caller can rely on:
//  - a message whose file could not be written is neither deleted from the server nor
//    remembered, so the next run tries it again ("Error>" names the reason);
//  - the exclude list goes back into the account after every run that reached the server,
//    also one that ended in an error, so nothing stored is fetched twice;
//  - a user name, password or argument holding CR, LF or a zero byte never reaches the wire:
//    the run ends with an "Error>" line instead;
//  - replies are read in time proportional to their size, a status line may hold at most
//    MaxStatusLine bytes and a multi-line reply at most what MaxReplyBytes allows, and a
//    reply that does not come within ReplyTimeout ends the command;
//  - a message (or header) goes to its file as it arrives, through a temporary file in Folder
//    that becomes the message's file only once the whole reply came: a reply cut off leaves no
//    file, and a header file is replaced by its message whole or not at all;
//  - memory stays bounded whatever a message's size. A message of up to
//    TPop3Spool::ReadBackLimit bytes is parsed whole (read back once from its file when it is
//    larger than what is kept in memory); a larger one is parsed from its header block only,
//    so its TMimeMessage has the header's fields but an empty Body and no parts, while its
//    file holds the whole message.
//
// The protocol itself (transport, status lines, multi-line replies, dot-stuffing) is
// TPop3Session's; this class adds what to fetch, where it goes and what is remembered.
#include "mail/Pop3Account.h"
#include "mail/Pop3Session.h"
#include "mail/Pop3Spool.h"
#include "mime/MimeMessage.h"
#include "platform/ClientSocket.h"
#include "platform/Event.h"
#include "platform/Exception.h"
#include "platform/StringList.h"
#include "platform/WinSocketStream.h"
#include "text/RegexpObj.h"

#include <memory>
#include <string>
#include <vector>

namespace lantern {

class TPop3Client {
public:
    TPop3Client();
    virtual ~TPop3Client();
    TPop3Client(const TPop3Client&) = delete;
    TPop3Client& operator=(const TPop3Client&) = delete;

    static constexpr int DefaultReplyTimeout = 60000; // milliseconds
    static constexpr int StreamTimeout = 3000;        // milliseconds, for each write
    static constexpr int ReadSize = static_cast<int>(TPop3Session::ReadSize);
    static constexpr std::size_t MaxStatusLine = TPop3Session::MaxStatusLine;
    // A multi-line reply may hold the listed size twice over (servers count line ends
    // differently) plus this much; a listing at most ListingLimit.
    static constexpr std::size_t ReplySlack = 1 << 20;
    static constexpr std::size_t ListingLimit = 64u << 20;

    // Events, each called only when assigned, on the thread that runs Execute.
    TEvent<void(TPop3Client* sender, TWinSocketStream* stream)> OnConnect;
    TEvent<void(TPop3Client* sender, TWinSocketStream* stream)> OnDisconnect;
    TEvent<void(TPop3Client* sender, std::string& log)> OnLogging;
    TEvent<void(TPop3Client* sender, bool& query)> OnQueryTerminate;
    std::string Folder = ".";
    std::string Dustbox;

    TStringList Remove;
    TClientSocket ClientSocket;
    std::unique_ptr<TWinSocketStream> Stream;
    std::string Buffer;
    TRegexpObj ResponsePattern;
    TRegexpObj StampPattern;
    TStringList LogLines;
    TStringList Listing;
    TStringList Exclude;
    TMimeAnalyze Analyzer;
    std::string AccountName;
    bool APOP = false;
    std::string TimeStamp;
    // How long a reply may take to start arriving and each later read to bring more.
    int ReplyTimeout = DefaultReplyTimeout;

    // One whole run for the account; remove (may be null) lists UIDs to delete from the server.
    // Never throws: failures end as "Error>" log lines.
    void Execute(TPop3Account* account, const TStringList* remove);
    // The dialogue on an open connection; false when the greeting, the log-in or the listing
    // failed.
    virtual bool MailCheck(const std::string& user, const std::string& password);
    bool QueryTerminate();

    // True deletes the message without retrieving it. Base: the UID is in Remove.
    virtual bool CheckMessage(int number, int size, const std::string& uid);
    // After the header was read; true deletes the message without retrieving the body.
    virtual bool CheckHeaderObject(TMimeMessage* message);
    // After the whole message was read and stored; true deletes it from the server.
    virtual bool CheckBodyObject(TMimeMessage* message);

    // POP3 commands: false (or null) on a negative, missing or malformed reply, which is then
    // left in response.
    bool Greeting(std::string& response);
    bool Authorize(std::string& response, const std::string& user, const std::string& password);
    bool List(std::string& response);
    // TOP n 0; the header is stored at the message's new Path. Null also when that file could
    // not be written.
    std::unique_ptr<TMimeMessage> Header(std::string& response, int number, const std::string& uid, int size);
    // RETR n; the message (the given one, or a new one that joins the client's messages) is
    // stored at its Path. Null also when the file could not be written.
    TMimeMessage* Get(std::string& response, int number, const std::string& uid, int size, TMimeMessage* message);
    // DELE n; the message's file, when given, moves to Dustbox (it stays when Dustbox is empty
    // or the move fails).
    bool Del(std::string& response, int number, TMimeMessage* message);
    bool Quit(std::string& response);

    // The command's bytes go out and are logged without their line end. Raises EPop3Error for
    // a command with CR, LF or a zero byte anywhere but its final CR LF.
    bool SendString(const std::string& command);
    bool SendPassword(const std::string& password);
    // One read of at most ReadSize bytes into Buffer; false on time-out or close.
    bool Receive();
    // One CR LF ended line from Buffer, logged right-trimmed. Raises EPop3Error past MaxStatusLine.
    bool ReceiveString(std::string& line);
    // The data of a multi-line reply up to its "." line, dot-stuffing undone; false (with
    // what came) when the terminator never came. Raises EPop3Error past limit bytes.
    bool ReceiveStrings(std::string& body, std::size_t limit = ListingLimit);
    bool ReceiveRes(std::string& line);
    static std::string MD5Encode(const std::string& source);
    void Logger(const std::string& line);

    int GetCount() const { return static_cast<int>(messages_.size()); }
    TMimeMessage* GetMessages(int index) const;
    void AddMessage(std::unique_ptr<TMimeMessage> message);
    // The first message whose UID is uid byte for byte, or null.
    TMimeMessage* Find(const std::string& uid) const;
    void Clear();
    // Hands every message over to target and empties the list.
    void RetrieveMessages(std::vector<std::unique_ptr<TMimeMessage>>& target);

    void SetExclude(const TStringList& lines) { Exclude.Assign(lines); }
    TStringList& GetExclude() { return Exclude; }
    // LogLines, Exclude, Folder, Dustbox and AccountName of source.
    virtual void Assign(const TPop3Client& source);

private:
    class SocketTransport;

    bool ReceiveBody(std::string& response, std::size_t limit, std::string& body);
    std::unique_ptr<TPop3Spool> OpenSpool(std::string& response, int number);
    bool Fetch(std::string& response, const std::string& command, int size, TPop3Spool& spool);
    bool Commit(std::string& response, TPop3Spool& spool, TMimeMessage& message);

    std::unique_ptr<SocketTransport> transport_;
    std::unique_ptr<TPop3Session> session_;
    std::vector<std::unique_ptr<TMimeMessage>> messages_;
    bool greetingStamped_ = false; // the last greeting carried a time stamp
};

} // namespace lantern
