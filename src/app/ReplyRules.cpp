/*
 * Holds the process-wide rule set behind a mutex as a shared pointer that SetCurrent replaces
 * whole and Current copies, so a thread keeps its set alive while using it. Parse reads the line
 * format, LoadFromFile feeds it a file's bytes, and Format writes the same form back. Each
 * connection's TAutoReplier compiles its own patterns from the current set in Refresh, and ReplyTo
 * expands the reply of the first matching rule for the line's side.
 */
#include "app/ReplyRules.h"

#include "platform/Descriptor.h"
#include "platform/SysCalls.h"
#include "text/RegexpObj.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <sstream>

namespace lantern {

namespace {

std::mutex& CurrentMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const TReplyRules>& CurrentRules()
{
    // Starts as an empty set, and SetCurrent stores only sets it has just made, so Current never
    // returns null.
    static std::shared_ptr<const TReplyRules> rules = std::make_shared<const TReplyRules>();
    return rules;
}

std::string At(const std::string& Source, int Line)
{
    return Source + ":" + std::to_string(Line) + ": ";
}

bool HasLineBreak(const std::string& Text)
{
    return Text.find_first_of("\r\n") != std::string::npos;
}

} // namespace

std::string TReplyRules::PatternError(const std::string& Pattern)
{
    const TRegexpObj compiled(Pattern, 0);
    if (compiled.Compiled)
        return std::string();
    return compiled.ErrorText + " at offset " + std::to_string(compiled.ErrorOffset);
}

void TReplyRules::Check() const
{
    for (std::size_t i = 0; i < Rules.size(); ++i) {
        const std::string error = PatternError(Rules[i].Pattern);
        if (!error.empty())
            throw ERulesError("rule " + std::to_string(i + 1) + ": the pattern \"" + Rules[i].Pattern
                                  + "\" does not compile: " + error,
                              static_cast<int>(i + 1));
    }
}

TReplyRules TReplyRules::Parse(const std::string& Text, const std::string& Source)
{
    TReplyRules rules;
    bool greetingSeen = false;
    int pendingMatchLine = 0; // the line of a match still waiting for its reply
    std::istringstream lines(Text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        // Drops the CR of a CR LF file, so a value never ends in that CR.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        // The keyword is everything before the first blank and the value is everything after it,
        // unchanged: "reply +OK  hi" keeps both spaces.
        const std::size_t blank = line.find(' ');
        const std::string keyword = line.substr(0, blank);
        const std::string value = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        if (keyword == "match") {
            if (pendingMatchLine != 0)
                throw ERulesError(At(Source, pendingMatchLine) + "\"match\" without a \"reply\" line after it",
                                  pendingMatchLine);
            const std::string error = PatternError(value);
            if (!error.empty())
                throw ERulesError(At(Source, number) + "the pattern \"" + value + "\" does not compile: " + error,
                                  number);
            rules.Rules.push_back({value, std::string()});
            pendingMatchLine = number;
        } else if (keyword == "reply") {
            if (pendingMatchLine == 0)
                throw ERulesError(At(Source, number) + "\"reply\" without a \"match\" line before it", number);
            rules.Rules.back().Reply = value;
            pendingMatchLine = 0;
        } else if (keyword == "then") {
            if (rules.Rules.empty() || pendingMatchLine != 0)
                throw ERulesError(At(Source, number) + "\"then\" without a \"reply\" line before it", number);
            if (value != "starttls")
                throw ERulesError(At(Source, number) + "unknown action \"" + value + "\" (expected starttls)", number);
            rules.Rules.back().StartTls = true;
        } else if (keyword == "from") {
            // "from" only needs some match before it, so it may come between a match and its
            // reply.
            if (rules.Rules.empty())
                throw ERulesError(At(Source, number) + "\"from\" without a \"match\" line before it", number);
            if (value != "server" && value != "client")
                throw ERulesError(At(Source, number) + "unknown side \"" + value + "\" (expected server or client)", number);
            rules.Rules.back().From = value == "server" ? TRuleSide::Server : TRuleSide::Client;
        } else if (keyword == "greeting") {
            if (greetingSeen)
                throw ERulesError(At(Source, number) + "a second \"greeting\" line", number);
            greetingSeen = true;
            rules.Greeting = value;
        } else {
            throw ERulesError(At(Source, number) + "unknown keyword \"" + keyword
                                  + "\" (expected greeting, match, reply, then, from or a # comment)",
                              number);
        }
    }
    // A match on the last entry with no reply after it.
    if (pendingMatchLine != 0)
        throw ERulesError(At(Source, pendingMatchLine) + "\"match\" without a \"reply\" line after it",
                          pendingMatchLine);
    return rules;
}

TReplyRules TReplyRules::LoadFromFile(const std::string& FileName)
{
    // The name as given on the command line: no conversion.
    const TDescriptor file(RetryInterrupted([&] { return ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC); }));
    std::string text;
    char chunk[65536];
    // got starts at 1 to enter the loop when the open worked, and at -1 when it failed, so the
    // open's failure reaches the same message.
    ssize_t got = file ? 1 : -1;
    // Reads until read returns 0 at end of file or a negative count on error.
    while (got > 0) {
        got = RetryInterrupted([&] { return ::read(file.Get(), chunk, sizeof chunk); });
        if (got > 0)
            text.append(chunk, static_cast<std::size_t>(got));
    }
    if (got < 0)
        throw ERulesError(FileName + ": cannot read the rules file: " + std::strerror(errno), 0);
    return Parse(text, FileName);
}

std::string TReplyRules::Format() const
{
    std::string text;
    if (!Greeting.empty()) {
        // Each entry must fit on one line, since Parse splits at LF and strips one trailing CR.
        if (HasLineBreak(Greeting))
            throw ERulesError("the greeting holds a line break (write \\r\\n instead)", 0);
        text += "greeting " + Greeting + "\n";
    }
    for (std::size_t i = 0; i < Rules.size(); ++i) {
        if (HasLineBreak(Rules[i].Pattern) || HasLineBreak(Rules[i].Reply))
            throw ERulesError("rule " + std::to_string(i + 1) + " holds a line break (write \\r\\n instead)",
                              static_cast<int>(i + 1));
        // Entries go out in an order Parse accepts: match, reply, then "then" and "from"; From Any
        // writes no from line.
        text += "match " + Rules[i].Pattern + "\nreply " + Rules[i].Reply + "\n";
        if (Rules[i].StartTls)
            text += "then starttls\n";
        if (Rules[i].From != TRuleSide::Any)
            text += Rules[i].From == TRuleSide::Server ? "from server\n" : "from client\n";
    }
    return text;
}

void TReplyRules::SetCurrent(TReplyRules Rules)
{
    // The new set is built before locking, so the lock covers only the pointer swap; the old set
    // lives until its last holder lets it go.
    auto next = std::make_shared<const TReplyRules>(std::move(Rules));
    std::lock_guard lock(CurrentMutex());
    CurrentRules() = std::move(next);
}

std::shared_ptr<const TReplyRules> TReplyRules::Current()
{
    std::lock_guard lock(CurrentMutex());
    // Returns a copy of the pointer made under the lock, so a concurrent SetCurrent cannot free
    // the set the caller holds.
    return CurrentRules();
}

std::string ExpandReply(const std::string& Reply, const std::vector<std::string>& Captures)
{
    std::string out;
    out.reserve(Reply.size());
    for (std::size_t i = 0; i < Reply.size(); ++i) {
        const char c = Reply[i];
        // A backslash that ends the reply is written as it is.
        if (c != '\\' || i + 1 == Reply.size()) {
            out += c;
            continue;
        }
        const char next = Reply[++i];
        // Only one digit is read: "\12" is group 1 followed by "2".
        if (next >= '0' && next <= '9') {
            const auto group = static_cast<std::size_t>(next - '0');
            // Example: "+OK \1 welcome" with captures "USER bob" and "bob" gives "+OK bob
            // welcome"; a group past the captures adds nothing.
            if (group < Captures.size())
                out += Captures[group];
        } else if (next == 'r') {
            out += '\r';
        } else if (next == 'n') {
            out += '\n';
        } else if (next == 't') {
            out += '\t';
        } else if (next == '\\') {
            out += '\\';
        } else {
            // Unknown escapes keep both the backslash and the character: "\q" stays "\q".
            out += '\\';
            out += next;
        }
    }
    return out;
}

TAutoReplier::TAutoReplier() = default;
TAutoReplier::~TAutoReplier() = default;

void TAutoReplier::Refresh()
{
    std::shared_ptr<const TReplyRules> current = TReplyRules::Current();
    // Compares pointers: SetCurrent always stores a new object, so setting equal rules still
    // recompiles.
    if (current == rules_)
        return;
    rules_ = std::move(current);
    patterns_.clear();
    // One pattern per rule, in rule order, so patterns_[i] belongs to rules_->Rules[i], which
    // ReplyTo relies on.
    for (const TReplyRule& rule : rules_->Rules) {
        auto pattern = std::make_unique<TRegexpObj>(rule.Pattern, 0);
        pattern->Study(0);
        patterns_.push_back(std::move(pattern)); // one that does not compile never matches
    }
}

std::string TAutoReplier::Greeting() const
{
    // Null before the first Refresh; the greeting is expanded without captures, so \0 to \9
    // vanish.
    return rules_ ? ExpandReply(rules_->Greeting, {}) : std::string();
}

namespace {

bool IsFor(TRuleSide From, TLineSource Source)
{
    switch (Source) {
    // Unrelayed client lines take rules with no "from" or "from client"; relayed client lines take
    // only "from client"; server lines take only "from server".
    case TLineSource::Client: return From != TRuleSide::Server;
    case TLineSource::RelayedClient: return From == TRuleSide::Client;
    case TLineSource::Server: return From == TRuleSide::Server;
    }
    return false;
}

} // namespace

bool TAutoReplier::Answers(TLineSource Source) const
{
    return rules_ && std::any_of(rules_->Rules.begin(), rules_->Rules.end(),
                                 [&](const TReplyRule& Rule) { return IsFor(Rule.From, Source); });
}

std::optional<std::string> TAutoReplier::ReplyTo(const std::string& Line, TLineSource Source)
{
    for (std::size_t i = 0; i < patterns_.size(); ++i) {
        if (!IsFor(rules_->Rules[i].From, Source))
            continue;
        TRegexpObj& pattern = *patterns_[i];
        if (!pattern.Execute(Line, 0))
            continue;
        std::vector<std::string> captures;
        for (int group = 0; group < pattern.Captures.Count(); ++group)
            captures.push_back(pattern.Captures[group]);
        // lastStartsTls_ follows each call: the matched rule's flag, or false when nothing
        // matches.
        lastStartsTls_ = rules_->Rules[i].StartTls;
        return ExpandReply(rules_->Rules[i].Reply, captures);
    }
    lastStartsTls_ = false;
    return std::nullopt;
}

} // namespace lantern
