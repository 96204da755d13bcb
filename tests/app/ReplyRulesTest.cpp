// Rules files, reply expansion and matching, without any connection.
#include "app/ReplyRules.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace lantern;

namespace {

// The text mixes CR LF and bare LF endings, blank lines, a comment at the start of a line and an
// indented one, and a "then starttls" line; all of these must parse, with "then" marking the rule
// just above it, which shows as the third member true in the expected list.
TEST(ReplyRules, AFileReadsIntoGreetingAndRulesInOrder)
{
    const TReplyRules rules = TReplyRules::Parse("# POP3\r\n"
                                                 "greeting +OK ready <1.2@x>\r\n"
                                                 "\r\n"
                                                 "match ^USER (\\S+)\r\n"
                                                 "reply +OK \\1 welcome\r\n"
                                                 "   # indented comment\n"
                                                 "match (?i)^quit\n"
                                                 "reply +OK bye\n"
                                                 "match (?i)^STLS$\n"
                                                 "reply +OK Begin TLS\n"
                                                 "then starttls\n",
                                                 "pop3.rules");
    // The greeting is the rest of its line after the keyword and a space, without the line ending.
    EXPECT_EQ(rules.Greeting, "+OK ready <1.2@x>");
    const std::vector<TReplyRule> expected = {
        {"^USER (\\S+)", "+OK \\1 welcome"}, {"(?i)^quit", "+OK bye"}, {"(?i)^STLS$", "+OK Begin TLS", true}};
    // Rules keep the order of the file, since the first matching rule is the one that answers.
    EXPECT_EQ(rules.Rules, expected);
    // What Format writes reads back the same.
    EXPECT_EQ(TReplyRules::Parse(rules.Format(), "again"), rules);
}

// Each case is a faulty text, the one-based line the fault must be charged to, and a phrase its
// message must hold.
TEST(ReplyRules, EveryFaultInAFileNamesItsLine)
{
    const struct Case {
        const char* text;
        int line;
        const char* says;
    } cases[] = {
        {"greeting hi\nmatch ^A(\nreply x\n", 2, "missing closing parenthesis"},
        {"# c\n\nreply lonely\n", 3, "\"reply\" without a \"match\""},
        {"match ^A\nmatch ^B\nreply b\n", 1, "\"match\" without a \"reply\""},
        {"match ^A\nreply a\nmatch ^B\n", 3, "\"match\" without a \"reply\""},
        {"greeting a\ngreeting b\n", 2, "second \"greeting\""},
        {"match ^A\nreply a\nanswer b\n", 3, "unknown keyword \"answer\""},
        {"match [z-a]\nreply a\n", 1, "does not compile"},
        {"then starttls\n", 1, "\"then\" without a \"reply\""},
        {"match ^A\nthen starttls\nreply a\n", 2, "\"then\" without a \"reply\""},
        {"match ^A\nreply a\nthen explode\n", 3, "unknown action \"explode\""},
        {"from server\n", 1, "\"from\" without a \"match\""},
        {"match ^A\nreply a\nfrom upstairs\n", 3, "unknown side \"upstairs\""},
    };
    // ADD_FAILURE is reached only when Parse returns instead of throwing.
    for (const Case& c : cases) {
        try {
            TReplyRules::Parse(c.text, "f.rules");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const ERulesError& error) {
            EXPECT_EQ(error.Line, c.line) << c.text;
            const std::string message = error.what();
            // The message starts with the file name and the line, as in "f.rules:3: ".
            EXPECT_NE(message.find("f.rules:" + std::to_string(c.line) + ": "), std::string::npos) << message;
            EXPECT_NE(message.find(c.says), std::string::npos) << message;
        }
    }
}

TEST(ReplyRules, AnUnreadableFileIsAClearError)
{
    const std::string missing = (std::filesystem::temp_directory_path() / "lantern-no-such.rules").string();
    try {
        TReplyRules::LoadFromFile(missing);
        ADD_FAILURE() << "a missing file was read";
    } catch (const ERulesError& error) {
        EXPECT_EQ(error.Line, 0);
        EXPECT_EQ(std::string(error.what()), missing + ": cannot read the rules file: No such file or directory");
    }
    const std::string directory = std::filesystem::temp_directory_path().string();
    // A directory cannot be read as a rules file either.
    EXPECT_THROW(TReplyRules::LoadFromFile(directory), ERulesError);
}

TEST(ReplyRules, ExpansionFillsGroupsAndEscapes)
{
    // Index 0 holds the whole match and index 1 holds the first group, so \0 and \1 expand from
    // here.
    const std::vector<std::string> captures = {"USER bob", "bob"};
    const struct Case {
        const char* reply;
        const char* expanded;
    } cases[] = {
        {"+OK \\1 welcome", "+OK bob welcome"},
        {"[\\0]", "[USER bob]"},
        {"\\2\\9-", "-"},                 // groups that do not exist are empty
        {"a\\r\\nb\\tc", "a\r\nb\tc"},
        {"C:\\\\dir \\q \\", "C:\\dir \\q \\"}, // a backslash before anything else stays
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandReply(c.reply, captures), c.expanded) << c.reply;
}

// "RETR x" fails the \d+ of the first rule and falls through to the second; "QUIT now" fails
// ^QUIT$ and, with no rule left, gets no reply.
TEST(ReplyRules, TheFirstMatchingRuleAnswersAndThreadsSeeNewRulesOnRefresh)
{
    TReplyRules rules;
    // The greeting expands the same escapes as a reply.
    rules.Greeting = "hello\\r\\nthere";
    rules.Rules = {{"^RETR (\\d+)", "+OK message \\1"}, {"^RETR", "-ERR which?"}, {"^QUIT$", "+OK bye"}};
    TReplyRules::SetCurrent(rules);

    TAutoReplier replier;
    replier.Refresh();
    EXPECT_EQ(replier.Greeting(), "hello\r\nthere");
    EXPECT_EQ(replier.ReplyTo("RETR 12"), "+OK message 12");
    EXPECT_EQ(replier.ReplyTo("RETR x"), "-ERR which?");
    EXPECT_EQ(replier.ReplyTo("QUIT now"), std::nullopt);
    // The literal is 8 bytes: "RETR 7", a zero byte and "x"; \d+ stops at the zero byte, so group
    // 1 is "7".
    EXPECT_EQ(replier.ReplyTo(std::string("RETR 7\0x", 8)), "+OK message 7"); // bytes, zero included

    // The current rules are shared, and a replier keeps its own copy until Refresh, so the old
    // reply still comes back below.
    TReplyRules::SetCurrent(TReplyRules());
    EXPECT_EQ(replier.ReplyTo("RETR 12"), "+OK message 12"); // until it takes the new rules
    replier.Refresh();
    EXPECT_EQ(replier.ReplyTo("RETR 12"), std::nullopt);
    EXPECT_EQ(replier.Greeting(), "");
}

// A "from" line may come before or after its rule's reply; it is given as a third line of the
// rule.
TEST(ReplyRules, ARuleScopedToASideAnswersOnlyThatSidesLines)
{
    const TReplyRules rules = TReplyRules::Parse("match ^-ERR\nreply +OK replaced\nfrom server\n"
                                                 "match ^NOOP$\nfrom client\nreply +OK here\n"
                                                 "match ^\nreply anyone\n",
                                                 "relay.rules");
    ASSERT_EQ(rules.Rules.size(), 3u);
    EXPECT_EQ(rules.Rules[0].From, TRuleSide::Server);
    EXPECT_EQ(rules.Rules[1].From, TRuleSide::Client);
    EXPECT_EQ(rules.Rules[2].From, TRuleSide::Any);
    EXPECT_EQ(TReplyRules::Parse(rules.Format(), "again"), rules);

    TReplyRules::SetCurrent(rules);
    TAutoReplier replier;
    replier.Refresh();
    const struct Case {
        const char* line;
        TLineSource source;
        std::optional<std::string> reply;
    } cases[] = {
        {"-ERR no", TLineSource::Server, "+OK replaced"},
        {"+OK", TLineSource::Server, std::nullopt},         // the catch-all is no server rule
        {"NOOP", TLineSource::RelayedClient, "+OK here"},
        {"USER a", TLineSource::RelayedClient, std::nullopt}, // nor does it answer while relaying
        {"NOOP", TLineSource::Client, "+OK here"},
        {"-ERR no", TLineSource::Client, "anyone"},         // a server rule never sees the client
    };
    for (const Case& c : cases)
        EXPECT_EQ(replier.ReplyTo(c.line, c.source), c.reply) << c.line << " " << static_cast<int>(c.source);
    // Answers is true here because rule 0 is for the server and rule 1 is for the client.
    EXPECT_TRUE(replier.Answers(TLineSource::Server));
    EXPECT_TRUE(replier.Answers(TLineSource::RelayedClient));
    // With only a rule that has no side, neither server lines nor relayed client lines get an
    // answer.
    TReplyRules::SetCurrent(TReplyRules::Parse("match ^\nreply anyone\n", "plain.rules"));
    replier.Refresh();
    EXPECT_FALSE(replier.Answers(TLineSource::Server));
    EXPECT_FALSE(replier.Answers(TLineSource::RelayedClient));
    // The shared rules are reset to empty so that later tests start from none.
    TReplyRules::SetCurrent(TReplyRules());
}

TEST(ReplyRules, CheckAndFormatRefuseWhatCannotBeUsed)
{
    TReplyRules rules;
    // Rules put together in code skip Parse, so Check must catch the bad pattern and report the
    // rule's one-based position as its Line.
    rules.Rules = {{"^ok", "fine"}, {"(", "never"}};
    try {
        rules.Check();
        ADD_FAILURE() << "a bad pattern passed";
    } catch (const ERulesError& error) {
        EXPECT_EQ(error.Line, 2);
    }
    EXPECT_EQ(TReplyRules::PatternError("^ok"), "");
    // PatternError gives an empty string for a good pattern and a text naming the offset for a bad
    // one.
    EXPECT_NE(TReplyRules::PatternError("(").find("at offset 1"), std::string::npos);

    TReplyRules broken;
    broken.Rules = {{"^a", "two\nlines"}};
    // Format throws rather than write a reply that would take up more than one line of the file.
    EXPECT_THROW(broken.Format(), ERulesError);
}

} // namespace

namespace {

TEST(ReplyRules, TheExampleFilesLoadAndHoldAConversation)
{
    // The example rules files are found relative to the test data directory.
    const std::string examples = std::string(LANTERN_TEST_DATA) + "/../../examples/";
    const struct Case {
        const char* file;
        const char* line;
        const char* reply;
        // Most cases do not start TLS, so the default is false.
        bool startsTls = false;
    } cases[] = {
        {"pop3.rules", "USER bob", "+OK bob is known here"},
        {"pop3.rules", "dele 2", "+OK message 2 deleted"},
        {"pop3.rules", "RETR 9", "-ERR no such message: 9"},
        {"pop3.rules", "STAT", "+OK 2 150"},
        {"pop3.rules", "XYZZY", "-ERR unknown command"},
        {"pop3.rules", "STLS", "+OK Begin TLS negotiation", true},
        {"smtp.rules", "EHLO client.example", "250-lantern.invalid greets client.example\r\n250-SIZE 10485760\r\n250-STARTTLS\r\n250 8BITMIME"},
        {"smtp.rules", "STARTTLS", "220 Ready to start TLS", true},
        {"smtp.rules", "MAIL FROM:<a@b.c>", "250 sender <a@b.c> ok"},
        {"smtp.rules", ".", "250 message accepted for delivery"},
    };
    for (const Case& c : cases) {
        // Each case loads its file again and refreshes a new replier, so no state carries over
        // from the case before.
        TReplyRules::SetCurrent(TReplyRules::LoadFromFile(examples + c.file));
        TAutoReplier replier;
        replier.Refresh();
        EXPECT_FALSE(replier.Greeting().empty()) << c.file;
        EXPECT_EQ(replier.ReplyTo(c.line), c.reply) << c.file << ": " << c.line;
        // LastStartsTls tells whether the rule that gave the last reply carries "then starttls".
        EXPECT_EQ(replier.LastStartsTls(), c.startsTls) << c.file << ": " << c.line;
    }
    TReplyRules::SetCurrent(TReplyRules());
}

} // namespace
