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

std::string TrimRight(const std::string& text)
{
    std::size_t end = text.size();
    while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    return text.substr(0, end);
}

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

bool HoldsLineBreakOrZero(std::string_view text)
{
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The terminator line ".\r\n" at the start of text or right after a line feed, looking no
// further back than from.
std::size_t FindTerminator(const std::string& text, std::size_t from)
{
    for (std::size_t at = text.find(".\r\n", from); at != std::string::npos; at = text.find(".\r\n", at + 1))
        if (at == 0 || text[at - 1] == '\n')
            return at;
    return std::string::npos;
}

// Every line's leading full stop that the sender doubled is dropped, the first line's too, in
// place and in one pass.
void UndoDotStuffing(std::string& text)
{
    std::size_t write = 0, read = 0;
    if (!text.empty() && text[0] == '.')
        read = 1;
    while (read < text.size()) {
        const std::size_t mark = text.find("\r\n.", read);
        const std::size_t end = mark == std::string::npos ? text.size() : mark + 2;
        if (write != read)
            std::copy(text.begin() + static_cast<std::ptrdiff_t>(read), text.begin() + static_cast<std::ptrdiff_t>(end),
                      text.begin() + static_cast<std::ptrdiff_t>(write));
        write += end - read;
        read = mark == std::string::npos ? end : end + 1;
    }
    text.resize(write);
}

std::size_t MessageLimit(int size)
{
    return 2 * static_cast<std::size_t>(size > 0 ? size : 0) + TPop3Client::ReplySlack;
}

} // namespace

TPop3Client::TPop3Client()
    : ResponsePattern("^(\\+OK|\\-ERR)[s]*(.*)\\r\\n", 0), StampPattern("<[^>]+>", 0)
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
    Remove.Clear();
    if (remove)
        Remove.Assign(*remove);
    // Bytes left over from a connection that broke off mean nothing on the next one.
    Buffer.clear();
    try {
        ClientSocket.Open();
        try {
            Stream = std::make_unique<TWinSocketStream>(*ClientSocket.Socket(), StreamTimeout);
        } catch (...) {
            ClientSocket.Close();
            throw;
        }
        bool excludeTaken = false;
        try {
            if (OnConnect)
                OnConnect(this, Stream.get());
            Exclude.Assign(account->Exclude);
            excludeTaken = true;
            MailCheck(account->User, account->Password);
            account->SetExclude(Exclude);
            if (OnDisconnect)
                OnDisconnect(this, Stream.get());
        } catch (const std::exception& error) {
            Logger("Error>" + std::string(error.what()));
            // What this run stored is remembered even though it ended early.
            if (excludeTaken)
                account->SetExclude(Exclude);
        }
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
    Clear();
    std::string response;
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
    TRegexpObj entry("^([0-9]+)=([0-9]+)[\\s]+(.+)", 0);
    entry.Study(0);
    int index = 0;
    std::string storedUid; // stored in this entry, its fate not yet settled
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
            if (QueryTerminate())
                break;
            if (!entry.Execute(Listing[index], 0))
                continue;
            const int number = StrToIntDef(entry.Captures[1], 0);
            const int size = StrToIntDef(entry.Captures[2], 0);
            const std::string uid = entry.Captures[3];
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
            AddMessage(std::move(header));
            message->HeaderRead = true;
            if (CheckHeaderObject(message)) {
                const bool deleted = Del(response, number, message);
                message->Deleted = deleted;
                message->Retrieved = deleted;
                continue;
            }
            headerOnly = message->Path;
            if (!Get(response, number, uid, size, message)) {
                dropHeaderOnly();
                message->Path.clear();
                continue;
            }
            headerOnly.clear();
            message->Retrieved = true;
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
        quitAnswered = Quit(response);
    } catch (...) {
        dropHeaderOnly();
        settle(false);
        throw;
    }
    settle(quitAnswered);
    return true;
}

bool TPop3Client::QueryTerminate()
{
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
    return Remove.IndexOf(uid) >= 0;
}

bool TPop3Client::CheckHeaderObject(TMimeMessage*)
{
    return false;
}

bool TPop3Client::CheckBodyObject(TMimeMessage*)
{
    return false;
}

// ---- Commands

bool TPop3Client::Greeting(std::string& response)
{
    greetingStamped_ = false;
    if (!ReceiveString(response))
        return false;
    if (!ResponsePattern.Execute(response, 0) || ResponsePattern.Captures[1] != "+OK")
        return false;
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
        SendString("APOP " + user + " " + MD5Encode(TimeStamp + password) + "\r\n");
    } else {
        SendString("USER " + user + "\r\n");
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
    if (!ReceiveBody(response, ListingLimit, body))
        return false;
    TRegexpObj line("^([0-9]+)[\\s]+([\\S]+)", 2);
    line.Study(0);
    auto scan = [&](const std::string& text, auto&& take) {
        std::size_t at = 0;
        while (line.ExecuteAt(text, at)) {
            take(line.Captures[1], line.Captures[2]);
            at = line.MatchEnd();
            while (at < text.size() && static_cast<unsigned char>(text[at]) <= 32)
                ++at;
        }
    };
    std::unordered_map<std::string, int> byNumber;
    scan(body, [&](const std::string& number, const std::string& size) {
        byNumber.emplace(number, Listing.Add(number + "=" + size));
    });
    SendString("UIDL\r\n");
    if (!ReceiveBody(response, ListingLimit, body))
        return false;
    scan(body, [&](const std::string& number, const std::string& uid) {
        const auto found = byNumber.find(number);
        if (found == byNumber.end())
            Listing.Add(number + "= " + uid);
        else
            Listing.Put(found->second, Listing[found->second] + " " + uid);
    });
    response = Listing.GetText();
    if (response.size() >= 2)
        response.resize(response.size() - 2);
    return true;
}

std::unique_ptr<TMimeMessage> TPop3Client::Header(std::string& response, int number, const std::string& uid, int size)
{
    std::string body;
    SendString("TOP " + IntToStr(number) + " 0\r\n");
    if (!ReceiveBody(response, MessageLimit(size), body))
        return nullptr;
    auto message = std::make_unique<TMimeMessage>(AccountName, number, uid, size, false);
    message->Create(body, &Analyzer);
    message->MakePath(Folder, ".eml");
    if (!Store(*message, body)) {
        response = "The header of message " + IntToStr(number) + " could not be stored";
        return nullptr;
    }
    return message;
}

TMimeMessage* TPop3Client::Get(std::string& response, int number, const std::string& uid, int size, TMimeMessage* message)
{
    std::string body;
    SendString("RETR " + IntToStr(number) + "\r\n");
    if (!ReceiveBody(response, MessageLimit(size), body))
        return nullptr;
    if (!message) {
        AddMessage(std::make_unique<TMimeMessage>(AccountName, number, uid, size, true));
        message = messages_.back().get();
    }
    message->Create(body, &Analyzer);
    if (message->Path.empty())
        message->MakePath(Folder, ".eml");
    if (!Store(*message, body)) {
        response = "Message " + IntToStr(number) + " could not be stored";
        return nullptr;
    }
    return message;
}

bool TPop3Client::Del(std::string& response, int number, TMimeMessage* message)
{
    std::string line;
    SendString("DELE " + IntToStr(number) + "\r\n");
    if (!ReceiveRes(line)) {
        response = line;
        return false;
    }
    // With no dust box the file stays where it is.
    if (message && !message->Path.empty() && !Dustbox.empty()) {
        const std::string old = message->Path;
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
    const std::size_t body = command.size() >= 2 && command.compare(command.size() - 2, 2, "\r\n") == 0
                                 ? command.size() - 2 : command.size();
    if (HoldsLineBreakOrZero(std::string_view(command).substr(0, body)))
        throw EPop3Error("Command refused: an argument of " + command.substr(0, command.find(' ')) +
                         " holds CR, LF or a zero byte");
    return Transmit(TrimRight(command), command);
}

bool TPop3Client::SendPassword(const std::string& password)
{
    if (HoldsLineBreakOrZero(password))
        throw EPop3Error("Command refused: the password holds CR, LF or a zero byte");
    return Transmit("PASS " + std::string(password.size(), '*'), "PASS " + password + "\r\n");
}

bool TPop3Client::Transmit(const std::string& logged, const std::string& bytes)
{
    Buffer.clear(); // unread input is discarded before every command
    if (!Stream || !ClientSocket.Socket()->Connected())
        return false;
    Logger(logged);
    Stream->WriteBuffer(bytes);
    return true;
}

bool TPop3Client::Receive()
{
    if (!Stream || !ClientSocket.Socket()->Connected())
        return false;
    if (!Stream->WaitForData(ReplyTimeout))
        return false;
    char chunk[ReadSize];
    const int64_t got = Stream->Read(chunk, ReadSize);
    if (got <= 0)
        return false;
    Buffer.append(chunk, static_cast<std::size_t>(got));
    return true;
}

bool TPop3Client::ReceiveString(std::string& line)
{
    line.clear();
    std::size_t from = 0;
    for (;;) {
        const std::size_t end = Buffer.find("\r\n", from);
        if (end != std::string::npos) {
            line = Buffer.substr(0, end + 2);
            Buffer.erase(0, end + 2);
            Logger(TrimRight(line));
            return true;
        }
        if (Buffer.size() > MaxStatusLine)
            throw EPop3Error("Reply line longer than " + IntToStr(MaxStatusLine) + " bytes");
        from = Buffer.empty() ? 0 : Buffer.size() - 1;
        if (!Receive())
            return false;
    }
}

bool TPop3Client::ReceiveStrings(std::string& body, std::size_t limit)
{
    std::size_t from = 0;
    std::size_t terminator = FindTerminator(Buffer, from);
    while (terminator == std::string::npos) {
        if (Buffer.size() > limit)
            throw EPop3Error("Reply longer than " + IntToStr(static_cast<long long>(limit)) + " bytes");
        from = Buffer.size() > 3 ? Buffer.size() - 3 : 0;
        if (!Receive())
            break;
        terminator = FindTerminator(Buffer, from);
    }
    body = std::move(Buffer);
    Buffer.clear();
    if (terminator != std::string::npos)
        body.resize(terminator);
    UndoDotStuffing(body);
    return terminator != std::string::npos;
}

bool TPop3Client::ReceiveRes(std::string& line)
{
    if (!ReceiveString(line))
        return false;
    return ResponsePattern.Execute(line, 0) && ResponsePattern.Captures[1] == "+OK";
}

bool TPop3Client::ReceiveBody(std::string& response, std::size_t limit, std::string& body)
{
    std::string line;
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
    return TMD5Digest(source).GetDigest();
}

void TPop3Client::Logger(const std::string& line)
{
    std::string copy = line;
    if (OnLogging)
        OnLogging(this, copy);
    LogLines.Add(copy);
}

bool TPop3Client::Store(TMimeMessage& message, const std::string& body)
{
    try {
        TFileStream file(message.Path, fmCreate);
        file.WriteBuffer(body);
    } catch (const std::exception& error) {
        DeleteFile(message.Path); // nothing half-written stays
        Logger("Error>" + std::string(error.what()));
        return false;
    }
    FileSetDate(message.Path, message.ReceivedDate);
    return true;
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
    for (auto& message : messages_)
        target.push_back(std::move(message));
    messages_.clear();
}

void TPop3Client::Assign(const TPop3Client& source)
{
    if (&source == this)
        return;
    LogLines.Assign(source.LogLines);
    Exclude.Assign(source.Exclude);
    Folder = source.Folder;
    Dustbox = source.Dustbox;
    AccountName = source.AccountName;
}

} // namespace lantern
