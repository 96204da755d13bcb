/*
 * Runs one POP3 retrieval for an account. Execute connects, then MailCheck greets, logs in, merges
 * LIST and UIDL into Listing, walks it message by message and finally sends QUIT; for each message
 * the Check* decisions choose between deleting, skipping, fetching the header or fetching the
 * whole message. Line traffic goes through a TPop3Session over a transport that reads and writes
 * the run's socket stream and shares Buffer with the client. Fetched messages are written to
 * Folder through a spool and held in messages_ until RetrieveMessages hands them over. Exclude,
 * the UIDs to leave alone next time, is rebuilt from the run's outcome and written back to the
 * account.
 */
#include "mail/Pop3Client.h"

#include "mail/Md5digest.h"
#include "platform/FileUtils.h"
#include "platform/Stream.h"
#include "platform/SysUtils.h"
#include "platform/Translate.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace lantern {

namespace {

std::string Banner(char rule, const std::string& middle)
{
    return std::string(30, rule) + middle + std::string(30, rule);
}

// The captions of the log lines, in the operator's language and the program's code page.
std::string StartCaption()
{
    return Utf8ToSjis(TranslateText("lantern::TPop3Client", "開始"));
}
std::string EndCaption()
{
    return Utf8ToSjis(TranslateText("lantern::TPop3Client", "終了"));
}
std::string StopCaption()
{
    return Utf8ToSjis(TranslateText("lantern::TPop3Client", "中止"));
}

// A message's data may take up to twice its listed size plus ReplySlack: a size of 1000 allows
// 2000 + ReplySlack bytes, and a size at or below 0 allows ReplySlack alone.
std::size_t MessageLimit(int size)
{
    return 2 * static_cast<std::size_t>(size > 0 ? size : 0) + TPop3Client::ReplySlack;
}

} // namespace

// The session's transport: the run's socket stream, each wait as long as ReplyTimeout.
class TPop3Client::SocketTransport : public TPop3Transport {
public:
    explicit SocketTransport(TPop3Client& client) : client_(client) {}
    // Ready is false before Execute creates Stream and after it is reset.
    bool Ready() override { return client_.Stream && client_.ClientSocket.Socket()->Connected(); }
    std::size_t Read(char* buffer, std::size_t size) override
    {
        // A wait that times out reads as 0 bytes, the same as no data.
        if (!client_.Stream->WaitForData(client_.ReplyTimeout))
            return 0;
        const int64_t got = client_.Stream->Read(buffer, static_cast<int64_t>(size));
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    void Write(const std::string& bytes) override { client_.Stream->WriteBuffer(bytes); }

private:
    TPop3Client& client_;
};

// session_ is given *transport_ and Buffer by reference, so both must be constructed before it and
// must outlive it.
TPop3Client::TPop3Client()
    : ResponsePattern("^(\\+OK|\\-ERR)[s]*(.*)\\r\\n", 0), StampPattern("<[^>]+>", 0),
      transport_(std::make_unique<SocketTransport>(*this)),
      session_(std::make_unique<TPop3Session>(*transport_, Buffer, [this](const std::string& line) { Logger(line); }))
{
    ResponsePattern.Study(0);
    StampPattern.Study(0);
    ClientSocket.SetClientType(ctBlocking);
}

TPop3Client::~TPop3Client() = default;

// ---- Run

void TPop3Client::Execute(TPop3Account* account, const TStringList* remove)
{
    const std::string name = account->Name;
    Logger(Banner('=', " " + StartCaption() + "(" + name + ") "));
    AccountName = name;
    ClientSocket.SetHost(account->Host);
    ClientSocket.SetPort(account->Port);
    APOP = account->APOP;
    // Remove is cleared at the start and at the end, so UIDs given for one account's run never
    // reach another's.
    Remove.Clear();
    if (remove)
        Remove.Assign(*remove);
    // Bytes left over from a connection that broke off mean nothing on the next one.
    Buffer.clear();
    try {
        ClientSocket.Open();
        try {
            // If the stream cannot be made, the socket is closed before the error is passed on.
            Stream = std::make_unique<TWinSocketStream>(*ClientSocket.Socket(), StreamTimeout);
        } catch (...) {
            ClientSocket.Close();
            throw;
        }
        bool excludeTaken = false;
        try {
            if (OnConnect)
                OnConnect(this, Stream.get());
            // Exclude may be written back only once it holds this account's list; before that it
            // could still hold a previous run's list.
            Exclude.Assign(account->Exclude);
            excludeTaken = true;
            MailCheck(account->User, account->Password);
            account->SetExclude(Exclude);
            if (OnDisconnect)
                OnDisconnect(this, Stream.get());
        } catch (const std::exception& error) {
            // Errors derived from std::exception end the run but are logged rather than passed to
            // the caller.
            Logger("Error>" + std::string(error.what()));
            // What this run stored is remembered even though it ended early.
            if (excludeTaken)
                account->SetExclude(Exclude);
        }
        // Stream is released before the socket it reads is closed.
        Stream.reset();
        ClientSocket.Close();
    } catch (const std::exception& error) {
        Logger("Error>" + std::string(error.what()));
    }
    Remove.Clear();
    Logger(Banner('=', " " + EndCaption() + "(" + name + ") "));
}

bool TPop3Client::MailCheck(const std::string& user, const std::string& password)
{
    // Messages from any earlier run are dropped first.
    Clear();
    std::string response;
    // A failure before or during the listing returns false and leaves Exclude untouched.
    if (!Greeting(response))
        return false;
    if (!Authorize(response, user, password) || !List(response))
        return false;

    TStringList keep;
    // Stored and then deleted: those deletions hold only once QUIT is answered.
    TStringList deletedAfterStore;
    // UIDs compare without regard to case, as the lists do; a set keeps long lists fast.
    std::unordered_set<std::string> known;
    for (int i = 0; i < Exclude.GetCount(); ++i)
        known.insert(AnsiLowerCase(Exclude[i]));
    auto isKnown = [&known](const std::string& uid) { return known.count(AnsiLowerCase(uid)) > 0; };
    // Listing lines read "number=size uid"; a line lacking a size or a UID does not match and is
    // passed over, e.g. "3= abc" for a number only UIDL gave.
    TRegexpObj entry("^([0-9]+)=([0-9]+)[\\s]+(.+)", 0);
    entry.Study(0);
    int index = 0;
    std::string storedUid; // stored in this entry, its fate not yet settled
    // settle makes the next run's Exclude from the UIDs kept during the walk, the one stored UID
    // whose deletion is unsettled, the stored-and-deleted UIDs when QUIT was not answered (the
    // server then keeps those messages), and the known UIDs of entries not reached. UIDs no longer
    // listed drop out: with Exclude {a, b}, a listing of a then c, and a stop before c, Exclude
    // becomes {a}.
    auto settle = [&](bool quitAnswered) {
        if (!storedUid.empty())
            keep.Add(storedUid);
        if (!quitAnswered)
            keep.AddStrings(deletedAfterStore);
        for (int i = index; i < Listing.GetCount(); ++i)
            if (entry.Execute(Listing[i], 0) && isKnown(entry.Captures[3]))
                keep.Add(entry.Captures[3]);
        Exclude.Assign(keep);
    };
    bool quitAnswered = false;
    // A header file whose message has not arrived whole yet: it goes when the message fails,
    // so that the retry stores the message under its own name, once.
    std::string headerOnly;
    auto dropHeaderOnly = [&headerOnly] {
        if (!headerOnly.empty())
            DeleteFile(headerOnly);
        headerOnly.clear();
    };
    try {
        for (; index < Listing.GetCount(); ++index) {
            // A stop request ends the walk but QUIT is still sent, so the deletions made so far
            // take effect.
            if (QueryTerminate())
                break;
            if (!entry.Execute(Listing[index], 0))
                continue;
            const int number = StrToIntDef(entry.Captures[1], 0);
            const int size = StrToIntDef(entry.Captures[2], 0);
            const std::string uid = entry.Captures[3];
            // A UID listed in Remove is deleted without being fetched, and it is not kept.
            if (CheckMessage(number, size, uid)) {
                Del(response, number, nullptr);
                continue;
            }
            if (isKnown(uid)) {
                keep.Add(uid);
                Logger("Skip>" + IntToStr(number) + " " + uid);
                continue;
            }
            std::unique_ptr<TMimeMessage> header = Header(response, number, uid, size);
            if (!header)
                continue;
            TMimeMessage* message = header.get();
            // The list owns the message from here on; the raw pointer stays valid while the
            // message is in messages_.
            AddMessage(std::move(header));
            message->HeaderRead = true;
            // A delete decision on the header leaves only the header file, and the message counts
            // as retrieved only if the server accepted DELE.
            if (CheckHeaderObject(message)) {
                const bool deleted = Del(response, number, message);
                message->Deleted = deleted;
                message->Retrieved = deleted;
                continue;
            }
            // Get writes the whole message into this same path, so the header file must go if the
            // body fails.
            headerOnly = message->Path;
            if (!Get(response, number, uid, size, message)) {
                // The UID is not kept, so the next run fetches the message again.
                dropHeaderOnly();
                message->Path.clear();
                continue;
            }
            headerOnly.clear();
            message->Retrieved = true;
            // storedUid stays set while the body decision and DELE are pending, so if either
            // throws, settle still keeps the UID.
            storedUid = uid;
            if (CheckBodyObject(message)) {
                message->Deleted = Del(response, number, message);
                if (message->Deleted)
                    deletedAfterStore.Add(uid);
                else
                    keep.Add(uid);
            } else {
                keep.Add(uid);
            }
            storedUid.clear();
        }
        // Deletions take effect only when QUIT is answered; the answer decides whether the
        // stored-and-deleted UIDs are kept.
        quitAnswered = Quit(response);
    } catch (...) {
        // On any exception the half-stored header file is removed, and Exclude is still settled
        // before the exception is rethrown.
        dropHeaderOnly();
        settle(false);
        throw;
    }
    settle(quitAnswered);
    return true;
}

bool TPop3Client::QueryTerminate()
{
    // OnQueryTerminate sets query to ask for a stop; with no handler the run never stops early.
    bool query = false;
    if (OnQueryTerminate)
        OnQueryTerminate(this, query);
    if (query)
        Logger(Banner('-', " " + StopCaption() + " "));
    return query;
}

// ---- Decisions

bool TPop3Client::CheckMessage(int, int, const std::string& uid)
{
    // Only the UID decides; the number and size are not used here.
    return Remove.IndexOf(uid) >= 0;
}

bool TPop3Client::CheckHeaderObject(TMimeMessage*)
{
    // Never asks for deletion at this point, so the walk goes on to fetch the body.
    return false;
}

bool TPop3Client::CheckBodyObject(TMimeMessage*)
{
    // Never asks for deletion after storing, so the message stays on the server and its UID goes
    // into Exclude.
    return false;
}

// ---- Commands

bool TPop3Client::Greeting(std::string& response)
{
    // Reset first, so a stamp from an earlier greeting never feeds APOP.
    greetingStamped_ = false;
    if (!ReceiveString(response))
        return false;
    if (!ResponsePattern.Execute(response, 0) || ResponsePattern.Captures[1] != "+OK")
        return false;
    // The stamp is the first <...> after the status word, brackets included, and is digested as it
    // stands.
    if (StampPattern.Execute(ResponsePattern.Captures[2], 0)) {
        TimeStamp = StampPattern.Captures[0];
        greetingStamped_ = true;
    }
    return true;
}

bool TPop3Client::Authorize(std::string& response, const std::string& user, const std::string& password)
{
    std::string line;
    if (APOP) {
        // Without the server's stamp the digest would be the same at every log-in: as good
        // as the password to anyone who sees it.
        if (!greetingStamped_) {
            response = "APOP needs a time stamp in the server's greeting";
            Logger("Error>" + response);
            return false;
        }
        // The digest is the lowercase hex MD5 of the stamp followed by the password, e.g. of
        // "<1.2@host>secret".
        SendString("APOP " + user + " " + MD5Encode(TimeStamp + password) + "\r\n");
    } else {
        SendString("USER " + user + "\r\n");
        // A refused USER stops the log-in before the password is sent.
        if (!ReceiveRes(line)) {
            response = line;
            return false;
        }
        SendPassword(password);
    }
    if (ReceiveRes(line))
        return true;
    response = line;
    return false;
}

bool TPop3Client::List(std::string& response)
{
    Listing.Clear();
    std::string body;
    SendString("LIST\r\n");
    // LIST gives number and size; each line's Listing index is remembered by number so that UIDL
    // can append the UID to it.
    if (!ReceiveBody(response, ListingLimit, body))
        return false;
    std::unordered_map<std::string, int> byNumber;
    session_->ScanListing(body, [&](const std::string& number, const std::string& size) {
        // A repeated number keeps its first index, since emplace does not replace.
        byNumber.emplace(number, Listing.Add(number + "=" + size));
    });
    SendString("UIDL\r\n");
    if (!ReceiveBody(response, ListingLimit, body))
        return false;
    session_->ScanListing(body, [&](const std::string& number, const std::string& uid) {
        const auto found = byNumber.find(number);
        if (found == byNumber.end())
            Listing.Add(number + "= " + uid);
        else
            Listing.Put(found->second, Listing[found->second] + " " + uid);
    });
    // The listing is handed back as the response, without its last two bytes.
    response = Listing.GetText();
    if (response.size() >= 2)
        response.resize(response.size() - 2);
    return true;
}

std::unique_ptr<TMimeMessage> TPop3Client::Header(std::string& response, int number, const std::string& uid, int size)
{
    // The spool is opened before TOP is sent, so if it cannot be made, no reply is left unread on
    // the connection.
    const std::unique_ptr<TPop3Spool> spool = OpenSpool(response, number);
    if (!spool || !Fetch(response, "TOP " + IntToStr(number) + " 0\r\n", size, *spool))
        return nullptr;
    // false marks the message as holding only its header.
    auto message = std::make_unique<TMimeMessage>(AccountName, number, uid, size, false);
    message->Create(spool->Text(), &Analyzer);
    // The header gets its file name now, and Get reuses it for the whole message.
    message->MakePath(Folder, ".eml");
    if (!Commit(response, *spool, *message))
        return nullptr;
    return message;
}

TMimeMessage* TPop3Client::Get(std::string& response, int number, const std::string& uid, int size, TMimeMessage* message)
{
    const std::unique_ptr<TPop3Spool> spool = OpenSpool(response, number);
    if (!spool || !Fetch(response, "RETR " + IntToStr(number) + "\r\n", size, *spool))
        return nullptr;
    // Without a header message, a full one is created and owned by the list before it is stored.
    if (!message) {
        AddMessage(std::make_unique<TMimeMessage>(AccountName, number, uid, size, true));
        message = messages_.back().get();
    }
    message->Create(spool->Text(), &Analyzer);
    // A message from Header keeps its path, so the whole message replaces the header file.
    if (message->Path.empty())
        message->MakePath(Folder, ".eml");
    if (!Commit(response, *spool, *message))
        return nullptr;
    return message;
}

bool TPop3Client::Del(std::string& response, int number, TMimeMessage* message)
{
    std::string line;
    SendString("DELE " + IntToStr(number) + "\r\n");
    // A refused DELE leaves the file where it is and returns false.
    if (!ReceiveRes(line)) {
        response = line;
        return false;
    }
    // With no dust box the file stays where it is.
    if (message && !message->Path.empty() && !Dustbox.empty()) {
        const std::string old = message->Path;
        // MakePath picks the dust-box name; if the rename fails the old path is restored, and DELE
        // still counts as done.
        message->MakePath(Dustbox, ".eml");
        if (!RenameFile(old, message->Path))
            message->Path = old;
    }
    return true;
}

bool TPop3Client::Quit(std::string& response)
{
    std::string line;
    SendString("QUIT\r\n");
    if (ReceiveRes(line))
        return true;
    response = line;
    return false;
}

// ---- Lines

bool TPop3Client::SendString(const std::string& command)
{
    // Each of these line calls forwards to the session, which reads through the transport and
    // Buffer.
    return session_->SendCommand(command);
}

bool TPop3Client::SendPassword(const std::string& password)
{
    return session_->SendPassword(password);
}

bool TPop3Client::Receive()
{
    return session_->Receive();
}

bool TPop3Client::ReceiveString(std::string& line)
{
    return session_->ReceiveLine(line);
}

bool TPop3Client::ReceiveStrings(std::string& body, std::size_t limit)
{
    return session_->ReceiveData(body, limit);
}

bool TPop3Client::ReceiveRes(std::string& line)
{
    return session_->ReceiveStatus(line);
}

bool TPop3Client::ReceiveBody(std::string& response, std::size_t limit, std::string& body)
{
    std::string line;
    // A refused status puts the status line in response; a failed data read puts whatever body was
    // read there.
    if (!ReceiveRes(line)) {
        response = line;
        return false;
    }
    if (!ReceiveStrings(body, limit)) {
        response = body;
        return false;
    }
    return true;
}

std::string TPop3Client::MD5Encode(const std::string& source)
{
    // The MD5 of the bytes exactly as given, as 32 lowercase hex digits.
    return TMD5Digest(source).GetDigest();
}

void TPop3Client::Logger(const std::string& line)
{
    // OnLogging may rewrite the line, and LogLines stores the rewritten copy.
    std::string copy = line;
    if (OnLogging)
        OnLogging(this, copy);
    LogLines.Add(copy);
}

// ---- Storage

std::unique_ptr<TPop3Spool> TPop3Client::OpenSpool(std::string& response, int number)
{
    try {
        return std::make_unique<TPop3Spool>(Folder);
    } catch (const std::exception& error) {
        // Nothing asked for yet: the server's reply would have nowhere to go.
        Logger("Error>" + std::string(error.what()));
        response = "Message " + IntToStr(number) + " could not be stored";
        return nullptr;
    }
}

bool TPop3Client::Fetch(std::string& response, const std::string& command, int size, TPop3Spool& spool)
{
    SendString(command);
    std::string line;
    if (!ReceiveRes(line)) {
        response = line;
        return false;
    }
    // On failure, response holds what the spool kept.
    if (!session_->ReceiveData(spool, MessageLimit(size))) {
        response = spool.Kept();
        return false;
    }
    return true;
}

bool TPop3Client::Commit(std::string& response, TPop3Spool& spool, TMimeMessage& message)
{
    // The spool writes the data to the message's path with its ReceivedDate; a failure is logged
    // and reported by message number.
    if (spool.Commit(message.Path, message.ReceivedDate))
        return true;
    Logger("Error>" + spool.Error());
    response = "Message " + IntToStr(message.Number) + " could not be stored";
    return false;
}

// ---- Messages of the run

TMimeMessage* TPop3Client::GetMessages(int index) const
{
    if (index < 0 || index >= GetCount())
        throw EListError("List index out of bounds (" + IntToStr(index) + ")");
    return messages_[static_cast<std::size_t>(index)].get();
}

void TPop3Client::AddMessage(std::unique_ptr<TMimeMessage> message)
{
    messages_.push_back(std::move(message));
}

TMimeMessage* TPop3Client::Find(const std::string& uid) const
{
    // The first message with exactly that UID, or null.
    for (const auto& message : messages_)
        if (message->UID == uid)
            return message.get();
    return nullptr;
}

void TPop3Client::Clear()
{
    messages_.clear();
}

void TPop3Client::RetrieveMessages(std::vector<std::unique_ptr<TMimeMessage>>& target)
{
    // Ownership moves to target in order, and messages_ is left empty.
    for (auto& message : messages_)
        target.push_back(std::move(message));
    messages_.clear();
}

void TPop3Client::Assign(const TPop3Client& source)
{
    if (&source == this)
        return;
    // Only the log, Exclude, the two folders and the account name are copied; Remove, APOP, the
    // socket, Listing and the messages stay as they are.
    LogLines.Assign(source.LogLines);
    Exclude.Assign(source.Exclude);
    Folder = source.Folder;
    Dustbox = source.Dustbox;
    AccountName = source.AccountName;
}

} // namespace lantern
