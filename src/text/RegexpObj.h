#pragma once
// TRegexpObj: one compiled Perl-compatible pattern and the results of its last match.
//
// Matching works on bytes (CP932 text, raw protocol text); no character set is interpreted:
// ASCII letters, digits and '_' are word characters, every byte from 0x80 up is not, and
// case folding touches ASCII letters only. Subjects may hold zero bytes.
//
// Classic use: construct once, Study(0), then Execute(subject, 0) and read Captures,
// PreMatch and PostMatch. To find every match, execute again on PostMatch; each remainder is
// a new subject, so "^", "\b" and look-behind see its first byte as the start of a text.
//
// Linear scans. Executing again on PostMatch copies the rest of the text at every match,
// which is quadratic on long texts. ExecuteAt gives the same matches without copying:
//
//     size_t pos = 0;
//     while (re.ExecuteAt(text, pos)) {
//         out.append(re.PreMatchView());     // text between pos and the match
//         use(re.Captures[1]);
//         pos = re.MatchEnd();               // as if the subject were now PostMatch
//     }
//     out.append(text.substr(pos));          // what the loop would have left in PostMatch
//
// ExecuteAt(text, pos) matches exactly as Execute(text.substr(pos)) would: the pattern is run
// on the bytes from pos to the end as a fresh subject (PCRE2 is handed a pointer to byte pos,
// not a start offset), so "^", "\b" and look-behind cannot see the bytes before pos. It fills
// Captures as Execute does, clears PreMatch and PostMatch (filling them would copy the text)
// and records the match as offsets into the whole text: MatchStart/MatchEnd, with
// PreMatchView/PostMatchView as views of the text. The views stay valid while the text lives
// and until the next execution; after Execute, read PreMatch and PostMatch instead. A pattern
// that can match the empty string matches again at the same place, exactly as the PostMatch
// loop does; such loops must step on by themselves.
//
// Any subject works, the object's own PreMatch, PostMatch and Captures included: a successful
// execution reads the subject before it replaces them (and keeps its own copy of such a subject
// for the views).
#include "platform/StringList.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// The matching library's own types (8-bit), declared here so that users need not include it.
struct pcre2_real_code_8;
struct pcre2_real_match_data_8;

namespace lantern {

// Option bits of the classic interface, which is what callers pass (0, 1, 2 or 3 in practice).
constexpr int reCaseless = 0x0001;      // letters of either case match
constexpr int reMultiline = 0x0002;     // "^" and "$" also match at line breaks inside
constexpr int reDotAll = 0x0004;        // "." matches a line break too
constexpr int reExtended = 0x0008;      // blanks and #-comments in the pattern are ignored
constexpr int reAnchored = 0x0010;      // the match must start at the subject's first byte
constexpr int reDollarEndOnly = 0x0020; // "$" matches only at the very end
constexpr int reNotBol = 0x0080;        // execution: the subject's start is not a line start
constexpr int reNotEol = 0x0100;        // execution: the subject's end is not a line end
constexpr int reUngreedy = 0x0200;      // quantifiers are lazy unless followed by '?'
constexpr int reNotEmpty = 0x0400;      // execution: an empty match does not count

namespace regexp_detail {
struct CodeFree { void operator()(pcre2_real_code_8* code) const; };
struct MatchDataFree { void operator()(pcre2_real_match_data_8* data) const; };
} // namespace regexp_detail

class TRegexpObj {
public:
    TRegexpObj(const std::string& pattern, int options);
    virtual ~TRegexpObj();
    TRegexpObj(const TRegexpObj&) = delete;
    TRegexpObj& operator=(const TRegexpObj&) = delete;

    // The pattern text last given to the constructor or to Compile.
    std::string Pattern;
    // The compiled pattern (a pcre2_code); null when the pattern did not compile.
    std::unique_ptr<pcre2_real_code_8, regexp_detail::CodeFree> Compiled;
    // True once Study has compiled the pattern to machine code; matching then uses it.
    bool StudyData = false;
    // The library's message for the last failed compile or study; empty when there was none.
    std::string ErrorText;
    // Byte offset in the pattern at which compiling failed.
    int ErrorOffset = 0;
    // The subject before and after the last successful Execute.
    std::string PreMatch;
    std::string PostMatch;
    // The last match result: 0 before any execution, the count of set pairs after a match,
    // a negative library code (-1: no match) otherwise.
    int ExecResult = 0;
    // Entry 0 the whole last match, entry i group i (empty when the group took no part).
    TStringList Captures;

    // Replaces the pattern; true when it compiled. PreMatch and PostMatch are left as they were.
    bool Compile(const std::string& pattern, int options);
    // Compiles the pattern to machine code where the library can; options are ignored.
    // True when nothing failed (a library without that ability is no failure).
    bool Study(int options);
    // Matches against the whole subject from its first byte. A failed match changes nothing
    // but ExecResult; an object whose pattern did not compile never matches.
    bool Execute(const std::string& subject, int options);
    // Matches against text[from, end) as a fresh subject; see the scanning notes above.
    bool ExecuteAt(std::string_view text, std::size_t from, int options = 0);

    // Where the last ExecuteAt match lies in its text, and the pieces around it.
    std::size_t MatchStart() const { return matchStart_; }
    std::size_t MatchEnd() const { return matchEnd_; }
    std::string_view PreMatchView() const { return scanText_.substr(scanFrom_, matchStart_ - scanFrom_); }
    std::string_view PostMatchView() const { return scanText_.substr(matchEnd_); }

    // The text with a backslash before every byte that is not an ASCII letter, digit or '_',
    // so that it matches itself literally when used as a pattern.
    static std::string escape(const std::string& text);

private:
    void CompilePattern(int options);
    int Match(std::string_view subject, int options);
    std::string_view HoldIfOwnResult(std::string_view text);
    void SetCaptures(std::string_view subject, const std::size_t* pairs);

    std::unique_ptr<pcre2_real_match_data_8, regexp_detail::MatchDataFree> matchData_;
    int groupCount_ = 0;
    // A subject that was one of the results above, kept while the results are replaced.
    std::string held_;
    std::string_view scanText_;
    std::size_t scanFrom_ = 0;
    std::size_t matchStart_ = 0;
    std::size_t matchEnd_ = 0;
};

} // namespace lantern
