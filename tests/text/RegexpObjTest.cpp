#include "text/RegexpObj.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;
using lantern::TRegexpObj;

namespace {

std::vector<std::string> CapturesOf(const TRegexpObj& re)
{
    std::vector<std::string> result;
    for (int i = 0; i < re.Captures.Count(); ++i)
        result.push_back(re.Captures[i]);
    return result;
}

using Strings = std::vector<std::string>;

} // namespace

TEST(RegexpObj, OneCaptureEntryPerGroupWhateverTookPart)
{
    struct Case {
        const char* pattern;
        std::string subject;
        Strings captures;
        std::string pre, post;
    } cases[] = {
        {"(a)|(b)", "xbx", {"b", "", "b"}, "x", "x"},      // only the second alternative
        {"(a)(b)?", "ac", {"a", "a", ""}, "", "c"},        // optional last group left out
        {"(a)(x*)", "ab", {"a", "a", ""}, "", "b"},        // a group that matched nothing
        {"^ab", "abc", {"ab"}, "", "c"},                   // match at the very start
        {"c$", "abc", {"c"}, "ab", ""},                    // match at the very end
        {"^$", "", {""}, "", ""},                          // anchors on an empty subject
        {"b", "a\0b\0c"s, {"b"}, "a\0"s, "\0c"s},          // zero bytes take part
        {"\\w+", "\x82\xa0" "ab\x82\xa0", {"ab"}, "\x82\xa0", "\x82\xa0"}, // high bytes are non-word
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        TRegexpObj re(c.pattern, 0);
        ASSERT_TRUE(re.Study(0));
        ASSERT_TRUE(re.Execute(c.subject, 0));
        EXPECT_EQ(CapturesOf(re), c.captures);
        EXPECT_EQ(re.PreMatch, c.pre);
        EXPECT_EQ(re.PostMatch, c.post);
        EXPECT_EQ(re.PreMatch + re.Captures[0] + re.PostMatch, c.subject);
    }
}

// One object matched again and again, as a header walk does: each match's captures are its
// own, whatever the earlier ones were and whatever a caller did to the list.
TEST(RegexpObj, CapturesOfEarlierMatchesLeaveNothingBehind)
{
    TRegexpObj re("(a+)(b)?(c*)", 0);
    const std::string longRun(100 * 1024, 'a');
    struct Step {
        std::string subject;
        Strings captures;
    } steps[] = {
        {"xaaaabcccx", {"aaaabccc", "aaaa", "b", "ccc"}},
        {"a", {"a", "a", "", ""}},      // shorter, and groups that took no part now
        {longRun + "b", {longRun + "b", longRun, "b", ""}},
        {"ab", {"ab", "a", "b", ""}},   // short again after a long one
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.subject.substr(0, 12));
        ASSERT_TRUE(re.ExecuteAt(step.subject, 0));
        EXPECT_EQ(CapturesOf(re), step.captures);
    }

    re.Captures.Add("left by the caller");
    ASSERT_TRUE(re.ExecuteAt("aab", 0));
    EXPECT_EQ(CapturesOf(re), (Strings{"aab", "aa", "b", ""}));
    re.Captures.SetSorted(true);
    ASSERT_TRUE(re.Execute("ac", 0));
    EXPECT_EQ(CapturesOf(re), (Strings{"ac", "a", "", "c"}));
}

TEST(RegexpObj, ExecResultCountsTheSetPairs)
{
    TRegexpObj re("(a)(b)?", 0);
    EXPECT_EQ(re.ExecResult, 0);
    ASSERT_TRUE(re.Execute("ab", 0));
    EXPECT_EQ(re.ExecResult, 3);
    ASSERT_TRUE(re.Execute("a", 0));
    EXPECT_EQ(re.ExecResult, 2);
    EXPECT_FALSE(re.Execute("zz", 0));
    EXPECT_EQ(re.ExecResult, -1);
}

TEST(RegexpObj, FailedMatchKeepsThePreviousResults)
{
    TRegexpObj re("([0-9]+)", 0);
    re.Study(0);
    ASSERT_TRUE(re.Execute("ab12cd", 0));
    EXPECT_FALSE(re.Execute("no digits", 0));
    EXPECT_EQ(re.ExecResult, -1);
    EXPECT_EQ(CapturesOf(re), (Strings{"12", "12"}));
    EXPECT_EQ(re.PreMatch, "ab");
    EXPECT_EQ(re.PostMatch, "cd");
}

TEST(RegexpObj, OptionsCaselessAndMultiline)
{
    TRegexpObj caseless("^content-length:[ ]*([0-9]+)", 3);
    ASSERT_TRUE(caseless.Execute("Host: x\r\nCONTENT-LENGTH: 42\r\n", 0));
    EXPECT_EQ(caseless.Captures[1], "42");

    TRegexpObj singleLine("^b", 0);
    EXPECT_FALSE(singleLine.Execute("a\nb", 0));
    // Case folding is ASCII only: 0xE0 and 0xC0 are different bytes, as in the C locale.
    TRegexpObj highByte("\\xe0", 1);
    EXPECT_FALSE(highByte.Execute("\xc0", 0));
    EXPECT_TRUE(highByte.Execute("\xe0", 0));
}

// Compiled code is reused between objects of the same pattern: the options are part of what
// is reused, and a studied object leaves the next one of its pattern as it would be anyway.
TEST(RegexpObj, PatternsMadeAgainKeepTheirOwnOptions)
{
    for (int round = 0; round < 2; ++round) {
        TRegexpObj caseless("x-mailer", lantern::reCaseless);
        caseless.Study(0);
        TRegexpObj exact("x-mailer", 0);
        TRegexpObj multiline("^x-mailer", lantern::reMultiline);
        TRegexpObj single("^x-mailer", 0);
        EXPECT_TRUE(caseless.Execute("X-Mailer", 0));
        EXPECT_FALSE(exact.Execute("X-Mailer", 0));
        EXPECT_FALSE(exact.StudyData);
        EXPECT_TRUE(multiline.Execute("a\nx-mailer", 0));
        EXPECT_FALSE(single.Execute("a\nx-mailer", 0));
        EXPECT_TRUE(exact.Execute("x-mailer", 0));
    }
}

TEST(RegexpObj, BadPatternNeverMatchesAndNeverThrows)
{
    TRegexpObj re("(ab", 0);
    EXPECT_EQ(re.Compiled, nullptr);
    EXPECT_FALSE(re.ErrorText.empty());
    EXPECT_EQ(re.ErrorOffset, 3);
    EXPECT_FALSE(re.Study(0));
    EXPECT_FALSE(re.Execute("ab", 0));
    EXPECT_FALSE(re.ExecuteAt("ab", 0));
    EXPECT_EQ(re.ExecResult, 0); // nothing changes, not even the result
    EXPECT_EQ(re.Captures.Count(), 0);

    for (const char* bad : {"*a", "a)", "[a", "a{2,1}", "\\"}) {
        TRegexpObj other(bad, 0);
        EXPECT_EQ(other.Compiled, nullptr) << bad;
        EXPECT_FALSE(other.ErrorText.empty()) << bad;
    }
}

TEST(RegexpObj, UnknownOptionBitsAreAnErrorNotASurprise)
{
    TRegexpObj re("a", 0x40000);
    EXPECT_EQ(re.Compiled, nullptr);
    EXPECT_FALSE(re.ErrorText.empty());
    TRegexpObj good("a", 0);
    EXPECT_FALSE(good.Execute("a", 0x40000));
    EXPECT_LT(good.ExecResult, 0);
}

TEST(RegexpObj, CompileReplacesThePatternAndKeepsPreAndPostMatch)
{
    TRegexpObj re("(b)", 0);
    ASSERT_TRUE(re.Execute("abc", 0));
    EXPECT_TRUE(re.Compile("(c)(d)?", 0));
    EXPECT_EQ(re.Pattern, "(c)(d)?");
    EXPECT_EQ(re.ExecResult, 0);
    EXPECT_EQ(re.Captures.Count(), 0);
    EXPECT_EQ(re.PreMatch, "a");
    EXPECT_EQ(re.PostMatch, "c");
    ASSERT_TRUE(re.Execute("abc", 0));
    EXPECT_EQ(CapturesOf(re), (Strings{"c", "c", ""}));

    EXPECT_FALSE(re.Compile("(", 0));
    EXPECT_FALSE(re.ErrorText.empty());
    EXPECT_FALSE(re.Execute("abc", 0));
    EXPECT_TRUE(re.Compile("x", 0));
    EXPECT_TRUE(re.ErrorText.empty());
}

TEST(RegexpObj, EscapeQuotesEveryNonWordByte)
{
    struct Case {
        std::string text, escaped;
    } cases[] = {
        {"", ""},
        {"abc_XYZ_019", "abc_XYZ_019"},
        {"a.b-c=d e", "a\\.b\\-c\\=d\\ e"},
        {"\r\n", "\\\r\\\n"},
        {"\x80\xff", "\\\x80\\\xff"},
        // A double-byte character: the lead byte is escaped, a letter as second byte is not,
        // and a backslash as second byte (0x5C) is.
        {"\x83\x41", "\\\x83\x41"},
        {"\x95\x5c", "\\\x95\\\x5c"},
        {"a\0b"s, "a\\\0b"s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TRegexpObj::escape(c.text), c.escaped);
}

TEST(RegexpObj, EscapedTextMatchesItselfLiterally)
{
    std::string everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte += static_cast<char>(b);
    TRegexpObj re("^" + TRegexpObj::escape(everyByte) + "$", 0);
    ASSERT_NE(re.Compiled, nullptr) << re.ErrorText;
    ASSERT_TRUE(re.Execute(everyByte, 0));
    EXPECT_EQ(re.Captures[0], everyByte);
    EXPECT_FALSE(re.Execute(everyByte.substr(1), 0));
}

TEST(RegexpObj, EachRemainderIsANewSubject)
{
    TRegexpObj re("^a", 0);
    re.Study(0);
    std::string rest = "aaa";
    int matches = 0;
    while (re.Execute(rest, 0)) {
        ++matches;
        rest = re.PostMatch;
    }
    EXPECT_EQ(matches, 3);
    EXPECT_EQ(rest, "");
}

// The linear walk with ExecuteAt must find exactly what the PostMatch loop finds, for patterns
// that look at the start of a subject or behind the match.
TEST(RegexpObj, ExecuteAtWalksLikeThePostMatchLoop)
{
    struct Case {
        const char* pattern;
        int options;
        std::string text;
    } cases[] = {
        {"^a", 0, "aaab"},
        {"\\bx", 0, "xxx yx x"},
        {"(?<=a)b", 0, "abbab"},
        {"(?<!a)b", 0, "bbab"},
        {"^\\.\\r\\n", 2, "+OK\r\n.\r\n..\r\n.\r\n"},
        {"<(a|img)[\\s]+([^<>]+)>", 3, "<A href=x><p><img src=y>\0<a b>"s},
        {"\\Ab|c\\z", 0, "bbcc"},
        {"([\\xa1-\\xfe][\\xa1-\\xfe])", 0, "a\xa4\xa2\xa4\xb0\xa1x\xfe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        TRegexpObj classic(c.pattern, c.options);
        TRegexpObj scanner(c.pattern, c.options);
        scanner.Study(0);

        std::vector<Strings> expected;
        std::string rest = c.text;
        while (classic.Execute(rest, 0)) {
            expected.push_back(CapturesOf(classic));
            expected.back().push_back(classic.PreMatch);
            rest = classic.PostMatch;
        }

        std::vector<Strings> found;
        size_t pos = 0;
        while (scanner.ExecuteAt(c.text, pos)) {
            found.push_back(CapturesOf(scanner));
            found.back().push_back(std::string(scanner.PreMatchView()));
            EXPECT_EQ(scanner.PostMatchView(), std::string_view(c.text).substr(scanner.MatchEnd()));
            pos = scanner.MatchEnd();
        }
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(found, expected);
        EXPECT_EQ(c.text.substr(pos), rest);
    }
}

TEST(RegexpObj, ExecuteAtPastTheEndFailsQuietly)
{
    TRegexpObj re("$", 0);
    std::string text = "ab";
    EXPECT_TRUE(re.ExecuteAt(text, 2));
    EXPECT_EQ(re.MatchStart(), 2u);
    EXPECT_FALSE(re.ExecuteAt(text, 3));
    EXPECT_LT(re.ExecResult, 0);
}

TEST(RegexpObj, MachineCodeStackExhaustionFallsBackToTheInterpreter)
{
    // A group repeated 20000 times needs more than the machine code's default stack (it gives
    // up from about 10000); the result must not depend on how the pattern was matched.
    std::string subject(20000, 'a');
    subject += 'b';
    TRegexpObj studied("^(a|aa)*b", 0);
    ASSERT_TRUE(studied.Study(0));
    EXPECT_TRUE(studied.Execute(subject, 0));
    EXPECT_EQ(studied.ExecResult, 2);
    EXPECT_EQ(studied.Captures[0], subject);
}

// The object's own results are subjects like any other: the scanning loop feeds PostMatch back,
// and callers execute on a capture or on PreMatch. The results must not be dropped before the
// subject they may refer to has been read.
TEST(RegexpObj, OwnResultsAreSubjectsLikeAnyOther)
{
    TRegexpObj word("([a-z]+)", 0);
    word.Study(0);
    ASSERT_TRUE(word.Execute("12 ab 34 cd 56 ef", 0));
    Strings found{word.Captures[1]};
    while (word.Execute(word.PostMatch, 0))
        found.push_back(word.Captures[1]);
    EXPECT_EQ(found, (Strings{"ab", "cd", "ef"}));
    EXPECT_EQ(word.PreMatch, " 56 ");
    EXPECT_EQ(word.PostMatch, "");

    struct Case {
        const char* pattern;
        std::string first;                            // the subject of the first match
        std::string TRegexpObj::*member;              // PreMatch or PostMatch; null: a capture
        int capture;
        Strings captures;
        std::string pre, post;
    } cases[] = {
        {"(b)[^b]*$", "a b on the heap, b-tail", &TRegexpObj::PreMatch, 0,
         {"b on the heap, ", "b"}, "a ", ""},
        {"(b)[^b]*$", "ab, b-tail", &TRegexpObj::PreMatch, 0, {"b, ", "b"}, "a", ""},
        {"(x)", "--ab--x--cxd-long-enough-for-the-heap", &TRegexpObj::PostMatch, 0,
         {"x", "x"}, "--c", "d-long-enough-for-the-heap"},
        {"([a-z]+)-([a-z]+)", "<long-enough-to-live-on-the-heap>", nullptr, 0,
         {"long-enough", "long", "enough"}, "", ""},
        {"<(.*)>", "<x <one longer than sixteen> y>", nullptr, 1,
         {"<one longer than sixteen>", "one longer than sixteen"}, "x ", " y"},
        {"^(.)(.*)$", "xy", nullptr, 2, {"y", "y", ""}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        TRegexpObj re(c.pattern, 0);
        re.Study(0);
        ASSERT_TRUE(re.Execute(c.first, 0));
        const std::string& own = c.member ? re.*c.member : re.Captures[c.capture];
        std::string subject = own;
        ASSERT_TRUE(re.Execute(own, 0));
        EXPECT_EQ(CapturesOf(re), c.captures);
        EXPECT_EQ(re.PreMatch, c.pre);
        EXPECT_EQ(re.PostMatch, c.post);
        EXPECT_EQ(re.PreMatch + re.Captures[0] + re.PostMatch, subject);
    }
}

// ExecuteAt keeps its views into the text; a text that is one of the object's own results
// must stay readable through them after the results are replaced.
TEST(RegexpObj, ExecuteAtOnItsOwnResultsKeepsTheViewsValid)
{
    TRegexpObj re("([0-9]+)", 0);
    ASSERT_TRUE(re.Execute("head 1 then 22 and 333 and a tail long enough for the heap", 0));
    Strings found;
    while (re.ExecuteAt(re.PostMatch, 0)) {
        found.push_back(re.Captures[1]);
        EXPECT_EQ(re.PreMatchView(), " then ");
        EXPECT_EQ(re.PostMatchView(), " and 333 and a tail long enough for the heap");
        break;
    }
    EXPECT_EQ(found, (Strings{"22"}));

    ASSERT_TRUE(re.Execute("x 4567 y", 0));
    ASSERT_TRUE(re.ExecuteAt(re.Captures[0], 1));
    EXPECT_EQ(re.Captures[0], "567");
    EXPECT_EQ(re.PreMatchView(), "");
    EXPECT_EQ(re.PostMatchView(), "");
    EXPECT_EQ(re.MatchStart(), 1u);
}
