// The POP3 client against a scripted server: the dialogue as it goes on the wire, the log, the
// exclude list across runs, and what a broken or hostile server gets.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>

#include "mail/FakePop3Server.h"
#include "mail/MailChecks.h"
#include "mail/Pop3Client.h"
#include "mail/TempFolder.h"
#include "platform/FileUtils.h"
#include "platform/SysUtils.h"

namespace lantern {
namespace {

using test::FakeMailbox;
using test::FakeMessage;
using test::FakePop3Server;
using test::FakeSession;
using test::DeletingClient;
using test::Logged;
using test::Stored;
using test::TempFolder;

// Points an account at the fake server on the loopback address; the name "acct" appears in the log
// banners.
std::unique_ptr<TPop3Account> Account(int port, const std::string& user = "user", const std::string& password = "pw")
{
    auto account = std::make_unique<TPop3Account>();
    account->Name = "acct";
    account->User = user;
    account->Password = password;
    account->Host = "127.0.0.1";
    account->Port = port;
    return account;
}

// Message i has the subject "message i", which becomes its file name "message i.eml".
std::string Message(int i, const std::string& body = "line\r\n")
{
    return "Subject: message " + std::to_string(i) + "\r\nFrom: a@example.jp\r\n\r\n" + body;
}

// UIDs are "UID-1" onward, numbered from 1 like the POP3 message numbers.
std::vector<FakeMessage> Messages(int count)
{
    std::vector<FakeMessage> messages;
    for (int i = 1; i <= count; ++i)
        messages.push_back({"UID-" + std::to_string(i), Message(i)});
    return messages;
}

// Size and first line of each text, sorted: short enough to show when a check fails.
std::vector<std::string> Summary(std::vector<std::string> texts)
{
    // A 40-byte text starting "Subject: x\r\n" becomes "40:Subject: x"; sorting makes the
    // comparison independent of store order.
    for (std::string& text : texts)
        text = std::to_string(text.size()) + ":" + text.substr(0, text.find('\r'));
    std::sort(texts.begin(), texts.end());
    return texts;
}

std::vector<std::string> Lines(const TStringList& list)
{
    std::vector<std::string> lines;
    for (int i = 0; i < list.GetCount(); ++i)
        lines.push_back(list[i]);
    return lines;
}

// Serves the mailbox to `runs` connections in turn.
struct MailboxServer {
    // The handler captures this and uses mailbox; mailbox is declared first, so it is built before
    // the server starts and destroyed after it.
    explicit MailboxServer(std::vector<FakeMessage> messages, int runs = 1)
        : mailbox(std::move(messages)), server([this](FakeSession& session, int) { mailbox.Serve(session); }, runs) {}
    FakeMailbox mailbox;
    FakePop3Server server;
};

TEST(Pop3Client, FetchesNewMailThenSkipsWhatItKnows)
{
    TempFolder folder;
    std::vector<FakeMessage> messages = Messages(2);
    // A line starting with "." and a lone "." line; the stored file must equal this text whole.
    messages[1].text = Message(2, "..starts with a dot\r\n.\r\nlast\r\n");
    // Two connections: the second run must skip what the first stored.
    MailboxServer fake(messages, 2);
    auto account = Account(fake.server.Port());
    TPop3Client client;
    client.Folder = folder.Path();
    std::vector<std::string> events;
    client.OnLogging = [&](TPop3Client*, std::string& line) { events.push_back(line); };

    client.Execute(account.get(), nullptr);
    const std::string start = std::string(30, '=') + " " + Utf8ToSjis("開始") + "(acct) " + std::string(30, '=');
    const std::string end = std::string(30, '=') + " " + Utf8ToSjis("終了") + "(acct) " + std::string(30, '=');
    // The password is masked as "PASS **", each message's header is fetched with TOP before RETR,
    // and only the status lines of replies are logged.
    const std::vector<std::string> expected = {
        start, "+OK fake ready <1.2@fake>", "USER user", "+OK", "PASS **", "+OK", "LIST", "+OK", "UIDL", "+OK",
        "TOP 1 0", "+OK", "RETR 1", "+OK", "TOP 2 0", "+OK", "RETR 2", "+OK", "QUIT", "+OK bye", end};
    EXPECT_EQ(Lines(client.LogLines), expected);
    // OnLogging receives the same lines as LogLines, in the same order.
    EXPECT_EQ(events, expected);
    EXPECT_EQ(Stored(folder), (std::vector<std::string>{Message(1), messages[1].text}));
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"message 1.eml", "message 2.eml"}));
    // The UID of each stored message is added to Exclude.
    EXPECT_EQ(account->Exclude.GetText(), "UID-1\r\nUID-2\r\n");
    ASSERT_EQ(client.GetCount(), 2);
    EXPECT_TRUE(client.GetMessages(1)->Retrieved);
    EXPECT_TRUE(client.GetMessages(1)->HeaderRead);
    EXPECT_EQ(client.Find("UID-2"), client.GetMessages(1));
    // Find compares UIDs case-sensitively.
    EXPECT_EQ(client.Find("uid-2"), nullptr);

    account->Exclude.SetText("uid-1\r\nUID-2\r\n"); // letter case does not matter
    // Cleared so that the checks below see only the second run.
    client.LogLines.Clear();
    client.Execute(account.get(), nullptr);
    // Each known UID is logged as skipped and its header never fetched.
    EXPECT_TRUE(Logged(client, "Skip>1 UID-1"));
    EXPECT_TRUE(Logged(client, "Skip>2 UID-2"));
    EXPECT_FALSE(Logged(client, "TOP"));
    EXPECT_EQ(folder.Names().size(), 2u);
    EXPECT_EQ(account->Exclude.GetCount(), 2);
}

TEST(Pop3Client, ApopSendsTheDigestOfStampAndPassword)
{
    MailboxServer fake(Messages(0));
    auto account = Account(fake.server.Port());
    account->APOP = true;
    TPop3Client client;
    client.Execute(account.get(), nullptr);
    EXPECT_TRUE(fake.server.Received("APOP user 79f540390143a253241a27e2c9790c29")); // md5 of "<1.2@fake>pw"
    // TimeStamp keeps the angle-bracket stamp from the greeting.
    EXPECT_EQ(client.TimeStamp, "<1.2@fake>");
    // With APOP, USER and PASS are not sent.
    EXPECT_FALSE(fake.server.Received("USER user"));
    EXPECT_TRUE(fake.server.Received("QUIT"));
}

// A server that greets (or not) and answers one scripted reply per command.
FakePop3Server Scripted(std::string greeting, std::vector<std::string> replies)
{
    // greeting and replies are captured by value because the handler runs after Scripted has
    // returned.
    return FakePop3Server([greeting, replies](FakeSession& session, int) {
        if (!session.Send(greeting))
            return;
        for (const std::string& reply : replies) {
            // Each reply waits for one command; an empty command means the client has closed.
            if (session.ReadCommand().empty() || !session.Send(reply))
                return;
        }
        // Whatever the client sends after the script is still recorded, until it closes.
        if (!replies.empty())
            session.DrainUntilClose(3000);
        else
            session.ReadCommand(3000); // hung up on the first command: read first, so that the
                                       // close is an orderly one, not a reset for unread bytes
    });
}

TEST(Pop3Client, RefusedOrBrokenLogInEndsTheRunWithoutQuit)
{
    struct Case {
        const char* what;
        std::string greeting;
        std::vector<std::string> replies;
        bool apop;
        const char* lastLogged; // the line before the closing banner
    };
    // The greeting and replies run out at a different step in each case, from the greeting to
    // UIDL.
    const Case cases[] = {
        {"-ERR to USER", "+OK hi\r\n", {"-ERR no such user\r\n"}, false, "-ERR no such user"},
        {"closes after the greeting", "+OK hi\r\n", {}, false, "USER user"},
        {"garbage greeting", "hello there\r\n", {}, false, "hello there"},
        {"garbage status line", "+OK hi\r\n", {"OK\r\n", "+OK\r\n"}, false, "OK"},
        {"wrong password", "+OK hi\r\n", {"+OK\r\n", "-ERR [AUTH] failed\r\n"}, false, "-ERR [AUTH] failed"},
        {"APOP without a stamp", "+OK hi\r\n", {}, true, "Error>APOP needs a time stamp in the server's greeting"},
        {"no UIDL", "+OK hi\r\n", {"+OK\r\n", "+OK\r\n", "+OK\r\n1 10\r\n.\r\n", "-ERR unknown command\r\n"}, false,
         "-ERR unknown command"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakePop3Server server = Scripted(c.greeting, c.replies);
        auto account = Account(server.Port());
        account->APOP = c.apop;
        account->Exclude.SetText("KEEP\r\n");
        TPop3Client client;
        // A stamp left from an earlier run; no APOP may be sent with it.
        client.TimeStamp = "<stale@earlier>";
        client.Execute(account.get(), nullptr);
        const int count = client.LogLines.GetCount();
        ASSERT_GE(count, 2);
        // The last log line is the closing banner, so the one before it is the last thing the run
        // did.
        EXPECT_EQ(client.LogLines[count - 2], c.lastLogged);
        EXPECT_FALSE(server.Received("QUIT"));
        // When USER is refused, PASS must not follow.
        EXPECT_FALSE(server.Received("PASS pw") && std::string(c.what) == "-ERR to USER");
        for (const std::string& command : server.Commands())
            EXPECT_NE(command.substr(0, 4), "APOP") << "no digest without this greeting's stamp";
        // A failed run leaves Exclude as it was.
        EXPECT_EQ(account->Exclude.GetText(), "KEEP\r\n");
    }
}

TEST(Pop3Client, ReplyThatNeverComesTimesOut)
{
    FakePop3Server server([](FakeSession& session, int) {
        session.Send("+OK hi\r\n");
        session.DrainUntilClose(20000); // reads USER and answers nothing
    });
    auto account = Account(server.Port());
    TPop3Client client;
    // A short reply timeout, so the run ends well before the server stops draining.
    client.ReplyTimeout = 300;
    const auto started = std::chrono::steady_clock::now();
    client.Execute(account.get(), nullptr);
    // Ending within 15 seconds shows the client's timeout ended the run, not the server closing.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    EXPECT_EQ(client.LogLines[client.LogLines.GetCount() - 2], "USER user");
}

TEST(Pop3Client, LineBreaksInArgumentsNeverReachTheWire)
{
    // A CR LF, a bare LF and a NUL, in the user name and then in the password.
    const std::pair<std::string, std::string> cases[] = {
        {"user\r\nDELE 1", "pw"}, {"user\nx", "pw"}, {std::string("us\0er", 5), "pw"},
        {"user", "pw\r\nDELE 1"}, {"user", std::string("p\0w", 3)}};
    for (const auto& [user, password] : cases) {
        MailboxServer fake(Messages(1));
        auto account = Account(fake.server.Port(), user, password);
        TPop3Client client;
        client.Execute(account.get(), nullptr);
        EXPECT_TRUE(Logged(client, "Error>Command refused")) << user;
        // A bad user name stops the run before any command; a bad password lets USER through, one
        // command, and then refuses PASS.
        EXPECT_EQ(fake.server.Commands().size(), password == "pw" ? 0u : 1u) << user;
        EXPECT_FALSE(fake.server.Received("DELE 1"));
        // The password is not written to the log.
        EXPECT_FALSE(Logged(client, "PASS pw"));
    }
}

TEST(Pop3Client, BodyWithoutTerminatorIsNeitherStoredNorRemembered)
{
    TempFolder folder;
    FakePop3Server server([](FakeSession& session, int) {
        session.Send("+OK\r\n");
        // USER, PASS, LIST, UIDL and TOP are answered normally; the RETR reply has no terminator,
        // and the server then returns and closes.
        const char* replies[] = {"+OK\r\n", "+OK\r\n", "+OK\r\n1 40\r\n.\r\n", "+OK\r\n1 U1\r\n.\r\n",
                                 "+OK\r\nSubject: s\r\n\r\n.\r\n", "+OK\r\nSubject: s\r\n\r\nbody without end\r\n"};
        for (const char* reply : replies)
            if (session.ReadCommand().empty() || !session.Send(reply))
                return;
    });
    auto account = Account(server.Port());
    TPop3Client client;
    client.Folder = folder.Path();
    client.Execute(account.get(), nullptr);
    EXPECT_TRUE(server.Received("RETR 1"));
    // The file written for the header after TOP is removed as well.
    EXPECT_TRUE(folder.Names().empty()) << "not even the header file stays";
    // A message not stored is not added to Exclude.
    EXPECT_EQ(account->Exclude.GetCount(), 0);
}

TEST(Pop3Client, TerminatorSplitAcrossReadsIsFound)
{
    TempFolder folder;
    // The text ends with the ".\r\n" terminator; the last three bytes are sent one per read.
    const std::string text = "Subject: s\r\n\r\nline\r\n.\r\n";
    FakePop3Server server([&text](FakeSession& session, int) {
        session.Send("+OK\r\n");
        const char* replies[] = {"+OK\r\n", "+OK\r\n", "+OK\r\n1 20\r\n.\r\n", "+OK\r\n1 U1\r\n.\r\n"};
        for (const char* reply : replies)
            if (session.ReadCommand().empty() || !session.Send(reply))
                return;
        for (const char* command : {"TOP", "RETR"}) {
            if (session.ReadCommand().rfind(command, 0) != 0)
                return;
            // Each piece a read of its own: the terminator's bytes arrive one by one.
            for (const std::string& piece : {"+OK\r\n" + text.substr(0, text.size() - 3), std::string("."),
                                             std::string("\r"), std::string("\n")}) {
                session.Send(piece);
                std::this_thread::sleep_for(std::chrono::milliseconds(30)); // the split is the point
            }
        }
        if (session.ReadCommand() == "QUIT")
            session.Send("+OK\r\n");
    });
    auto account = Account(server.Port());
    TPop3Client client;
    client.Folder = folder.Path();
    client.Execute(account.get(), nullptr);
    // The stored text omits the terminator.
    EXPECT_EQ(Stored(folder), std::vector<std::string>{"Subject: s\r\n\r\nline\r\n"});
    EXPECT_EQ(account->Exclude.GetText(), "U1\r\n");
}

TEST(Pop3Client, RemoveListDeletesAndTerminationKeepsOnlyKnownUids)
{
    TempFolder folder;
    MailboxServer fake(Messages(5));
    auto account = Account(fake.server.Port());
    // uid-4 differs in case from the server's UID, and GONE is on no server message.
    account->Exclude.SetText("UID-2\r\nuid-4\r\nUID-5\r\nGONE\r\n");
    TStringList remove;
    remove.Add("uid-2");
    TPop3Client client;
    client.Folder = folder.Path();
    int asked = 0;
    // asked counts the calls; the third returns true and ends the run.
    client.OnQueryTerminate = [&](TPop3Client*, bool& query) { query = ++asked == 3; };
    client.Execute(account.get(), &remove);

    // uid-2 in the remove list matches UID-2 without regard to case, so message 2 is deleted.
    EXPECT_TRUE(fake.server.Received("DELE 2"));
    EXPECT_TRUE(fake.server.Received("RETR 1"));
    EXPECT_FALSE(fake.server.Received("TOP 3 0"));
    EXPECT_TRUE(fake.server.Received("QUIT"));
    // An ended run closes with a dashed banner instead of the usual one.
    EXPECT_TRUE(Logged(client, std::string(30, '-') + " " + Utf8ToSjis("中止") + " " + std::string(30, '-')));
    // UID-4 is kept in the server's letter case.
    EXPECT_EQ(account->Exclude.GetText(), "UID-1\r\nUID-4\r\nUID-5\r\n")
        << "deleted and vanished UIDs leave; known ones not visited stay";
    // Five messages less the one deleted.
    EXPECT_EQ(fake.mailbox.Messages().size(), 4u);
    // The client's Remove list is empty after the run.
    EXPECT_EQ(client.Remove.GetCount(), 0);
}


TEST(Pop3Client, DeletedMessagesMoveToTheDustboxOrStayWithoutOne)
{
    // DeletingClient deletes each message on the server once it is stored.
    for (const bool withDustbox : {true, false}) {
        SCOPED_TRACE(withDustbox);
        TempFolder folder;
        std::filesystem::create_directories(folder / "in");
        std::filesystem::create_directories(folder / "dust");
        MailboxServer fake(Messages(2));
        auto account = Account(fake.server.Port());
        DeletingClient client;
        client.Folder = folder / "in";
        client.Dustbox = withDustbox ? folder / "dust" : "";
        client.Execute(account.get(), nullptr);
        EXPECT_TRUE(fake.mailbox.Messages().empty());
        // With a Dustbox, stored files end up there; without one, they stay in the folder.
        EXPECT_EQ(Stored(folder, withDustbox ? "dust/" : "in/"), (std::vector<std::string>{Message(1), Message(2)}));
        EXPECT_TRUE(folder.Names(withDustbox ? "in/" : "dust/").empty());
        // Deleted messages are not added to Exclude.
        EXPECT_EQ(account->Exclude.GetCount(), 0);
        EXPECT_TRUE(client.GetMessages(0)->Deleted);
    }
}

TEST(Pop3Client, UnstorableMessageIsNeitherDeletedNorRemembered)
{
    TempFolder folder;
    MailboxServer fake(Messages(2), 2);
    auto account = Account(fake.server.Port());
    DeletingClient client;
    // The folder does not exist, so nothing can be stored.
    client.Folder = folder / "missing";
    client.Execute(account.get(), nullptr);
    EXPECT_TRUE(Logged(client, "Error>"));
    EXPECT_FALSE(fake.server.Received("DELE 1"));
    EXPECT_FALSE(fake.server.Received("RETR 1")) << "the header could not be stored either";
    EXPECT_EQ(fake.mailbox.Messages().size(), 2u);
    EXPECT_EQ(account->Exclude.GetCount(), 0);

    // With the folder present, the second run stores both messages and then deletes them from the
    // server.
    std::filesystem::create_directories(folder / "missing");
    client.Execute(account.get(), nullptr);
    EXPECT_EQ(Stored(folder, "missing/"), (std::vector<std::string>{Message(1), Message(2)}));
    EXPECT_TRUE(fake.mailbox.Messages().empty());
}

TEST(Pop3Client, HostileRepliesEndWithAnErrorLine)
{
    struct Case {
        const char* what;
        std::function<void(FakeSession&)> script;
        const char* error;
    };
    // 10 << 20 bytes, 10 MiB, none of them a line end.
    const std::string huge(10 << 20, 'x');
    const Case cases[] = {
        {"greeting of 10 MB", [&](FakeSession& s) { s.Send("+OK " + huge); }, "Error>Reply line longer than 65536"},
        {"status line of 1 MB", [&](FakeSession& s) {
             s.Send("+OK\r\n");
             s.ReadCommand();
             s.Send("+OK " + huge.substr(0, 1 << 20));
         }, "Error>Reply line longer than 65536"},
        {"RETR far beyond its listed size", [&](FakeSession& s) {
             s.Send("+OK\r\n");
             for (const char* reply : {"+OK\r\n", "+OK\r\n", "+OK\r\n1 10\r\n.\r\n", "+OK\r\n1 U\r\n.\r\n",
                                       "+OK\r\nSubject: s\r\n\r\n.\r\n"})
                 if (s.ReadCommand().empty() || !s.Send(reply))
                     return;
             s.ReadCommand();
             s.Send("+OK\r\nSubject: s\r\n\r\n");
             // Up to eight lines of 1 MiB each, far beyond the listed size of 10; sending stops
             // once the client has closed.
             for (int i = 0; i < 8 && s.Send(huge.substr(0, 1 << 20) + "\r\n"); ++i) {
             }
         }, "Error>Reply longer than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        FakePop3Server server([&c](FakeSession& session, int) { c.script(session); });
        auto account = Account(server.Port());
        TPop3Client client;
        client.Folder = folder.Path();
        client.Execute(account.get(), nullptr);
        EXPECT_TRUE(Logged(client, c.error));
        // Nothing is stored after any of these errors.
        EXPECT_TRUE(folder.Names().empty());
    }
}

TEST(Pop3Client, LyingListingsAreSurvived)
{
    TempFolder folder;
    FakePop3Server server([](FakeSession& session, int) {
        session.Send("+OK\r\n");
        const std::string message = "Subject: s\r\n\r\nbody\r\n.\r\n";
        // LIST gives an oversized size, a line that is not an entry, a size too large for a
        // number, and one that is not a number; UIDL gives a line with no UID and a number LIST
        // never gave.
        const std::string replies[] = {"+OK\r\n", "+OK\r\n",
                                       "+OK\r\n1 999999\r\nx y\r\n2 99999999999999\r\n3 abc\r\n4 5\r\n.\r\n",
                                       "+OK\r\n1 U1\r\n2 U2\r\n3 U3\r\n4\r\n9 U9\r\n.\r\n"};
        for (const std::string& reply : replies)
            if (session.ReadCommand().empty() || !session.Send(reply))
                return;
        // Every later command gets the same message, and QUIT gets a plain reply.
        for (;;) {
            const std::string command = session.ReadCommand();
            if (command.empty())
                return;
            session.Send(command == "QUIT" ? "+OK\r\n" : "+OK\r\n" + message);
        }
    });
    auto account = Account(server.Port());
    TPop3Client client;
    client.Folder = folder.Path();
    client.Execute(account.get(), nullptr);
    // The run ends without an error line.
    EXPECT_FALSE(Logged(client, "Error>"));
    EXPECT_TRUE(server.Received("QUIT"));
    EXPECT_FALSE(server.Received("TOP 3 0")) << "a size that is not a number passes the entry over";
    EXPECT_FALSE(server.Received("TOP 9 0")) << "a UID for a number LIST never gave is ignored";
    EXPECT_TRUE(server.Received("RETR 1")) << "a listed size larger than the message does no harm";
    EXPECT_TRUE(server.Received("RETR 4")) << "a UIDL line without its UID takes the next line's number";
    EXPECT_TRUE(server.Received("RETR 2")) << "a size too large for a number reads as 0";
}

// A run cut off at any point, followed by a normal run, stores every message exactly once and
// deletes only messages that were stored.
TEST(Pop3Client, RunCutAtRandomPointsStoresEachMessageOnce)
{
    std::vector<FakeMessage> messages = Messages(4);
    // A 20000-byte message, so many cut points fall in the middle of a transfer.
    messages[2].text = Message(3, std::string(20000, 'z') + "\r\n");
    // About what a whole run sends: every header twice (TOP, RETR), every text once, the replies.
    long total = 300;
    for (const auto& m : messages)
        total += static_cast<long>(m.text.size()) + 80;
    // A fixed seed, so a failing cut repeats on every run.
    std::mt19937 random(20240611);
    for (int round = 0; round < 8; ++round) {
        const long cut = std::uniform_int_distribution<long>(0, total)(random);
        // Odd rounds delete stored messages; rounds 2, 3, 6 and 7 end the connection with a reset
        // instead of a close.
        const bool deleting = round % 2 == 1;
        SCOPED_TRACE("cut after " + std::to_string(cut) + (deleting ? " deleting" : ""));
        TempFolder folder;
        // Three connections: the cut run and two normal runs.
        MailboxServer fake(messages, 3);
        fake.mailbox.CutAfter = cut;
        fake.mailbox.ResetAtCut = round % 4 >= 2;
        auto account = Account(fake.server.Port());
        std::unique_ptr<TPop3Client> client = deleting ? std::make_unique<DeletingClient>() : std::make_unique<TPop3Client>();
        client->Folder = folder.Path();
        client->Execute(account.get(), nullptr);
        // -1 turns the cut off for the runs that follow.
        fake.mailbox.CutAfter = -1;
        client->Execute(account.get(), nullptr);
        client->Execute(account.get(), nullptr);

        std::vector<std::string> all;
        for (const auto& m : messages)
            all.push_back(m.text);
        // Each message is stored exactly once, compared by size and first line.
        EXPECT_EQ(Summary(Stored(folder)), Summary(all));
        // A message still on the server must be in Exclude, since every message has been stored.
        for (const FakeMessage& left : fake.mailbox.Messages())
            EXPECT_GE(account->Exclude.IndexOf(left.uid), 0) << left.uid << " is stored, so it is remembered";
    }
}

TEST(Pop3Client, AssignAndHandOver)
{
    TPop3Client source;
    source.Folder = "/f";
    source.Dustbox = "/d";
    source.AccountName = "n";
    source.Exclude.Add("U");
    source.Logger("line");
    source.AddMessage(std::make_unique<TMimeMessage>("n", 1, "U", 10, true));
    TPop3Client copy;
    // Assign copies the folders, account name, Exclude and log lines but no messages.
    copy.Assign(source);
    EXPECT_EQ(copy.Folder, "/f");
    EXPECT_EQ(copy.Dustbox, "/d");
    EXPECT_EQ(copy.AccountName, "n");
    EXPECT_EQ(copy.GetExclude().GetText(), "U\r\n");
    EXPECT_EQ(copy.LogLines.GetText(), "line\r\n");
    EXPECT_EQ(copy.GetCount(), 0);

    std::vector<std::unique_ptr<TMimeMessage>> taken;
    // RetrieveMessages moves the messages out and leaves the client empty.
    source.RetrieveMessages(taken);
    EXPECT_EQ(taken.size(), 1u);
    EXPECT_EQ(source.GetCount(), 0);
    EXPECT_THROW(source.GetMessages(0), EListError);
}

TEST(Pop3Client, ConnectionRefusedLogsTheSocketError)
{
    // No server listens on this port, so the connection is refused.
    const int port = test::FreePort();
    auto account = Account(port);
    account->Exclude.SetText("A\r\n");
    TPop3Client client;
    bool connected = false;
    client.OnConnect = [&](TPop3Client*, TWinSocketStream*) { connected = true; };
    client.Execute(account.get(), nullptr);
    // The start banner, one error line and the end banner.
    ASSERT_EQ(client.LogLines.GetCount(), 3);
    EXPECT_EQ(client.LogLines[1].substr(0, 6), "Error>");
    EXPECT_GT(client.LogLines[1].size(), 6u);
    // OnConnect is never called when the connection fails.
    EXPECT_FALSE(connected);
    // Exclude is left as it was.
    EXPECT_EQ(account->Exclude.GetText(), "A\r\n");
}

} // namespace
} // namespace lantern
