#pragma once
// Auto-replies: rules that answer a client's line by themselves, and a greeting sent to every
// connection once it is attached. Connection threads apply them, so the windowed program and
// the terminal mode behave alike. No Qt here: the terminal mode and the threads use it as is.
//
// A rules file is plain text, one entry per line; each line starts with a keyword and one
// blank, and the rest of the line is taken as it stands (trailing CR removed):
//
//     # a comment; blank lines are skipped
//     greeting +OK Lantern POP3 ready
//     match ^USER (\S+)
//     reply +OK \1 welcome
//
// "match" starts a rule with its pattern (the project's regular expressions, matched against
// the line without its CR LF; "(?i)" makes it case-insensitive); the "reply" line after it
// gives what is sent. Rules are tried in their order and the first that matches answers, once
// per line received. In a reply \0 to \9 stand for the match and its groups, \r, \n and \t
// for CR, LF and tab, and \\ for a backslash; the greeting knows the same escapes but no
// groups. Every reply and the greeting go out with CR LF after them.
//
// "then starttls" after a reply makes the connection start TLS right after that reply, as a
// mail server does after STLS or STARTTLS:
//
//     match (?i)^STLS$
//     reply +OK Begin TLS
//     then starttls
//
// "from server" or "from client" in a rule scopes it to one side of a relayed connection
// (--relay). "from server" matches the server's lines: a line that matches never reaches the
// client, which gets the rule's reply instead. "from client" matches the client's lines also
// while relaying: the rule answers the client, and the line never reaches the server. A rule
// without "from" answers the client's lines of connections that are not relayed, as always.
//
//     match ^-ERR
//     reply +OK all is well
//     from server
#include "platform/Exception.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lantern {

class TRegexpObj;

// Whose lines a rule matches ("from ...").
enum class TRuleSide : char {
    Any,    // the client's, on connections that are not relayed
    Client, // the client's, relayed or not: a relayed line that matches stays here
    Server, // the relayed server's: a line that matches is replaced by the reply
};

// Where a line to answer came from, as TAutoReplier::ReplyTo picks its rules.
enum class TLineSource : char { Client, RelayedClient, Server };

struct TReplyRule {
    std::string Pattern;
    std::string Reply;
    bool StartTls = false; // "then starttls": the TLS handshake follows the reply at once
    TRuleSide From = TRuleSide::Any;
    bool operator==(const TReplyRule&) const = default;
};

// A rules file or rules list that cannot be used. Line is the file's line (1 up) or, for a
// list, the rule's number (1 up); 0 when it concerns no line (an unreadable file).
class ERulesError : public Exception {
public:
    ERulesError(const std::string& Message, int Line) : Exception(Message), Line(Line) {}
    int Line;
};

class TReplyRules {
public:
    std::vector<TReplyRule> Rules;
    std::string Greeting; // empty: none

    bool Empty() const { return Rules.empty() && Greeting.empty(); }
    bool operator==(const TReplyRules&) const = default;

    // Why the pattern does not compile ("missing closing parenthesis at offset 4"); empty
    // when it does.
    static std::string PatternError(const std::string& Pattern);
    // Raises ERulesError for the first rule whose pattern does not compile.
    void Check() const;

    // Reads rules from a file's text; Source names it in messages. Raises ERulesError with
    // the line number for an unknown keyword, a reply without its match, a match without its
    // reply, a second greeting or a pattern that does not compile.
    static TReplyRules Parse(const std::string& Text, const std::string& Source);
    // Parse on a file's contents; an unreadable file raises ERulesError with the reason.
    static TReplyRules LoadFromFile(const std::string& FileName);
    // The text Parse reads back as these rules (a pattern or reply holding a line break
    // cannot be written and raises ERulesError).
    std::string Format() const;

    // The rules every connection uses from its next handshake on. Any thread.
    static void SetCurrent(TReplyRules Rules);
    static std::shared_ptr<const TReplyRules> Current();
};

// Replaces the escapes of a reply: \0 to \9 with Captures (missing ones are empty), \r \n \t
// and \\; any other backslash stays as it is.
std::string ExpandReply(const std::string& Reply, const std::vector<std::string>& Captures);

// The rules compiled for one thread: matching keeps results in the pattern objects, so
// threads never share them.
class TAutoReplier {
public:
    TAutoReplier();
    ~TAutoReplier();
    TAutoReplier(const TAutoReplier&) = delete;
    TAutoReplier& operator=(const TAutoReplier&) = delete;

    // Takes the current rules, compiling them again only when they have changed.
    void Refresh();
    // The greeting with its escapes replaced; empty when there is none.
    std::string Greeting() const;
    // The reply of the first rule for Source's lines that matches Line, if one does.
    std::optional<std::string> ReplyTo(const std::string& Line, TLineSource Source = TLineSource::Client);
    // Whether any rule answers Source's lines.
    bool Answers(TLineSource Source) const;
    // Whether the rule that gave the last reply asks for TLS after it.
    bool LastStartsTls() const { return lastStartsTls_; }

private:
    std::shared_ptr<const TReplyRules> rules_;
    std::vector<std::unique_ptr<TRegexpObj>> patterns_;
    bool lastStartsTls_ = false;
};

} // namespace lantern
