// THttpSpyObj: link resolution, tag extraction, keywords and progress on pages handed to its
// page scan directly, then whole fetches from a scripted server and from a private nginx, where
// the links of a real site copy are checked against an independent extractor in Python.
#include "web/HttpSpyObj.h"

#include "platform/Stream.h"
#include "platform/SysUtils.h"
#include "web/PrivateNginx.h"
#include "web/ScriptedServer.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace lantern {
namespace {

using Texts = std::vector<std::string>;

// Copies a TStringList into a vector so whole lists can be compared in one EXPECT_EQ.
Texts ListOf(const TStringList& list)
{
    Texts out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list[i]);
    return out;
}

// Runs the page scan on bytes as if they had just been fetched from url.
void ScanPage(THttpSpyObj& spy, const std::string& url, const std::string& page)
{
    // SetURL clears earlier links, images and hits and sets the base for resolving; the page then
    // becomes the socket's stream, from which EndSession takes it.
    spy.SetURL(url);
    TStringStream body(page);
    spy.Http.AttachStream(&body);
    spy.EndSession(&spy.Http);
}

// ---- the page URL and link resolution -----------------------------------------------------

TEST(HttpSpyObjUrl, PageUrlIsSplitIntoSchemeHostAndFolder)
{
    struct Case {
        std::string url, scheme, host, basePath;
    };
    // The scheme is kept only for http in any case; the host runs from after "//" to the first
    // slash, which is how "?q=" lands in it; BasePath ends at the path's last slash before any
    // query or fragment, and other schemes leave all three empty.
    const std::vector<Case> cases = {
        {"http://h/a/b/c.html", "http", "h", "/a/b/"},
        {"HTTP://H:8080/a/", "HTTP", "H:8080", "/a/"},
        {"http://h", "http", "h", "/"},
        {"http://h?q=/z", "http", "h?q=", "/"},     // the host runs to the first "/"
        {"http://h/a/b.cgi?x=/y/z", "http", "h", "/a/"},
        {"http://h/a/b.html#part/two", "http", "h", "/a/"},
        {"ftp://h/a/", "", "", ""},
        {"", "", "", ""},
    };
    THttpSpyObj spy;
    for (const Case& c : cases) {
        spy.SetURL(c.url);
        EXPECT_EQ(spy.URL, c.url);
        EXPECT_EQ(spy.Scheme, c.scheme) << c.url;
        EXPECT_EQ(spy.Host, c.host) << c.url;
        EXPECT_EQ(spy.BasePath, c.basePath) << c.url;
    }
}

TEST(HttpSpyObjUrl, LinkResolutionTable)
{
    struct Case {
        std::string page, value, link; // an empty link: the value is dropped
    };
    const std::vector<Case> cases = {
        {"http://h/a/b/c.html", "c2.html", "http://h/a/b/c2.html"},
        {"http://h/a/b/c.html", "../d.html", "http://h/a/d.html"},
        {"http://h/a/b/c.html", "/e.html", "http://h/e.html"},
        {"http://h/a/b/c.html", "mailto:someone@example.com", ""},
        {"http://h/a/b/c.html", "javascript:void(0)", ""},
        {"http://h/a/b/c.html", "https://secure.example/", ""},
        {"http://h/a/b/c.html", "x:y.html", ""},                  // a relative value with a ":"
        {"http://h/a/b.html", "../d.html", "http://h/a/d.html"}, // ".." keeps the first segment
        {"http://h/a/b/c.html", "../../../../x", "http://h/a/x"},
        {"http://h/a.html", "../x", "http://h/x"},
        {"http://h", "x.html", "http://h/x.html"},
        {"http://h/a/b/c.html", "http://other.example:81/p/../q", "http://other.example:81/p/q"}, // first segment kept
        {"http://h/a/b/c.html", "HTTP://Other.Example/X", "HTTP://Other.Example/X"},
        {"http://h/a/b/c.html", "Http:rel.html", "Http://h/a/b/rel.html"},
        {"http://h/a/b/c.html", "//other/x", "http://other/x"}, // another host, the page's scheme
        {"http://h/a/b/c.html", "./x/./y/../z", "http://h/a/b/x/z"},
        {"http://h/a/b/c.html", "x//y///z", "http://h/a/b/x/y/z"},
        {"http://h/a/b/c.html", "dir/", "http://h/a/b/dir/"},
        {"http://h/a/b/c.html", ".", "http://h/a/b/"},
        {"http://h/a/b/c.html", "..", "http://h/a/"},
        {"http://h/a/b/c.html", "x\\y.html", "http://h/a/b/x/y.html"},
        {"http://h/a/b/c.html", "name. /tail.. ", "http://h/a/b/name. /tail.. "},
        {"http://h/a/b/c.html", "...", "http://h/a/b/..."},
        {"http://h/a/b/c.html", "x?q=../y#f/../g", "http://h/a/b/x?q=../y#f/../g"},
        {"http://h/a/b/c.html", "#top", "http://h/a/b/#top"},
        {"HTTP://h/a/", "x", "HTTP://h/a/x"},
        {"ftp://h/a/", "x", ""}, // a page that is not http gives nothing to resolve against
        {"ftp://h/a/", "/x", ""},
        {"ftp://h/a/", "/x\nhttp://e/", ""}, // ":///x" with a line that looks absolute below it
    };
    THttpSpyObj spy;
    for (const Case& c : cases) {
        spy.SetURL(c.page);
        std::string link;
        const bool kept = spy.ResolveLink(c.value, link);
        // A value counts only when ResolveLink kept it, so a refused value with text left in link
        // still compares as empty.
        EXPECT_EQ(kept ? link : std::string(), c.link) << c.page << " + " << c.value;
    }
}

// ---- tags ---------------------------------------------------------------------------------

TEST(HttpSpyObjScan, CharacterReferencesAreReadAndABaseResolvesTheLinksAfterIt)
{
    THttpSpyObj spy;
    // Quoted values have &amp;, &lt;, &gt; and numeric references decoded, while &bogus; and
    // &#9999; stay as written; each base changes how later values resolve, the scheme-relative one
    // moving to another host whose root then serves "/top".
    const std::string page = "<a href=\"a?x=1&amp;y=2&#38;z=&lt;3&gt;\"> <a href=\"b&#x26;c\"> <a href=\"&bogus;&#9999;\">\n"
                             "<base href=\"/other/\"> <a href=\"x.html\">\n"
                             "<base href=\"//cdn.example/s/\"> <img src=\"p.png\"> <a href=\"/top\">\n";
    ScanPage(spy, "http://h/d/p.html", page);
    EXPECT_EQ(ListOf(spy.Links), (Texts{"http://h/d/a?x=1&y=2&z=<3>", "http://h/d/b&c", "http://h/d/&bogus;&#9999;",
                                        "http://h/other/x.html", "http://cdn.example/top"}));
    EXPECT_EQ(ListOf(spy.Images), (Texts{"http://cdn.example/s/p.png"}));
}

TEST(HttpSpyObjScan, TagsSortLinksFromImagesInPageOrder)
{
    THttpSpyObj spy;
    std::vector<std::pair<std::string, std::string>> invalid;
    // Receives each refused value with the page URL it came from.
    spy.OnInvalidURL = [&](THttpSpyObj*, const std::string& url, const std::string& org) {
        invalid.emplace_back(url, org);
    };
    // Tag and attribute names match in any case and across line breaks; frame and iframe src give
    // links and img src images; one.html is listed twice because the base changed how it resolves.
    const std::string page =
        "<html><body>\n"
        "<a href=\"one.html\">1</a> <IMG SRC='pic.png'> <img\nalt=x src=\"/abs.gif\">\n"
        "<frame src=\"f.html\"><iframe  src=\"i.html\"></iframe><base href=\"http://b.example/\">\n"
        "<A HREF=\"one.html\">again</A>\n"
        "<a href=unquoted.html>no quotes, no link</a>\n"
        "<a name=\"x\">no link</a> <area href=\"area.html\"> <abbr href=\"abbr.html\">\n"
        "<a href=\"mailto:x@y\">mail</a>\n"
        "<a href=\"\">empty</a>\n"
        "</body></html>\n";
    ScanPage(spy, "http://h/d/p.html", page);
    // <base> is no link: the links after it resolve against it.
    EXPECT_EQ(ListOf(spy.Links), (Texts{"http://h/d/one.html", "http://h/d/f.html", "http://h/d/i.html",
                                        "http://b.example/one.html"}));
    EXPECT_EQ(ListOf(spy.Images), (Texts{"http://h/d/pic.png", "http://h/abs.gif"}));
    // Count and Items cover Links only; an index outside 0 to Count-1 gives the text "0".
    EXPECT_EQ(spy.Count(), 4);
    EXPECT_EQ(spy.Items(1), "http://h/d/f.html");
    EXPECT_EQ(spy.Items(5), "0");
    EXPECT_EQ(spy.Items(-1), "0");
    ASSERT_EQ(invalid.size(), 1u);
    EXPECT_EQ(invalid[0].first, "mailto:x@y");
    EXPECT_EQ(invalid[0].second, "http://h/d/p.html");
}

TEST(HttpSpyObjScan, SettingTheUrlClearsTheResults)
{
    THttpSpyObj spy;
    // A keyword is registered, then the scan yields one link and one image.
    spy.Add("x");
    ScanPage(spy, "http://h/", "<a href=\"x\"> <img src=\"y\">");
    ASSERT_EQ(spy.Count(), 1);
    // SetURL empties links, images and hits, but keywords survive until Clear.
    spy.SetURL("http://h/other");
    EXPECT_EQ(spy.Count(), 0);
    EXPECT_EQ(spy.Images.Count(), 0);
    EXPECT_EQ(spy.Hits.Count(), 0);
    EXPECT_EQ(spy.Keywords.Count(), 1) << "keywords stay until Clear";
    spy.Clear();
    EXPECT_EQ(spy.Keywords.Count(), 0);
}

// ---- keywords -----------------------------------------------------------------------------

TEST(HttpSpyObjKeywords, EscapeTable)
{
    const std::string a = Utf8ToSjis("あ"); // 0x82 0xA0
    struct Case {
        std::string text, pattern;
    };
    // Letters and digits stay; other printable ASCII gets a backslash; control bytes take their C
    // escape or \xHH with uppercase hex; a two-byte Shift JIS character, or a lead byte with
    // nothing after it, becomes \xHH pairs, while a single-byte katakana only gets a backslash.
    const std::vector<Case> cases = {
        {"abcXYZ019", "abcXYZ019"},
        {"a.b*c", "a\\.b\\*c"},
        {"_ -", "\\_\\ \\-"},
        {"\t\n\r\a\x1b\f", "\\t\\n\\r\\a\\e\\f"},
        {std::string("\0\x01\x7f", 3), "\\x00\\x01\\x7F"},
        {a, "\\x82\\xA0"},
        {"\xB1", "\\\xB1"}, // a half-width katakana is one byte
        {"\x82", "\\x82"},  // a lead byte with nothing after it
    };
    for (const Case& c : cases)
        EXPECT_EQ(THttpSpyObj::escape(c.text), c.pattern);

    // Every byte value, alone and after a lead byte, matches itself and only itself.
    for (int b = 0; b < 256; ++b) {
        for (const std::string& text : {std::string(1, static_cast<char>(b)), "\x88" + std::string(1, static_cast<char>(b))}) {
            // Compiled with flags 0, each escaped text must match itself inside angle brackets and
            // capture exactly itself; the second form puts the byte after a lead byte, where it
            // could be read as a trail byte.
            TRegexpObj literal(THttpSpyObj::escape(text), 0);
            ASSERT_TRUE(literal.Execute("<" + text + ">", 0)) << b;
            EXPECT_EQ(literal.Captures[0], text) << b;
        }
    }
}

TEST(HttpSpyObjKeywords, FlagsChooseLiteralOrPatternAndCase)
{
    struct Case {
        std::string keyword;
        int hits; // in the page below
    };
    const std::string page = "Text/HTML text/html a+b AB aab A.B a.b ab/cd";
    // Lowercase letters up to the first slash are taken as flags and removed, even when none is r
    // or i, and only r and i act; a capital letter makes the whole keyword the search text.
    // "r/a+b" matches "aab" and the "ab" of "ab/cd": 2.
    const std::vector<Case> cases = {
        {"a+b", 1},         // literal
        {"r/a+b", 2},       // a pattern: "aab" and "ab"
        {"ri/a+b", 3},      // "r" and "i" count in any position
        {"ir/a+b", 3},
        {"i/a.b", 2},       // a literal that ignores case
        {"ri/a.b", 4},
        {"text/html", 1},   // letters without r or i: only "html" is searched, with case
        {"xyz/ab", 2},
        {"Ab/cd", 0},       // capital letters make no flags: the whole text is searched
        {"ab/cd", 1},       // "ab" has no flag letter: "cd" is searched
    };
    THttpSpyObj spy;
    for (const Case& c : cases)
        spy.Add(c.keyword);
    ScanPage(spy, "http://h/", page);
    std::map<std::string, int> found;
    for (int i = 0; i < spy.Hits.Count(); ++i) {
        const std::string& line = spy.Hits[i];
        // A hit line is the count, a tab, then the keyword as added; keywords without hits have no
        // line, hence the zero default below.
        found[line.substr(line.find('\t') + 1)] = std::stoi(line.substr(0, line.find('\t')));
    }
    for (const Case& c : cases)
        EXPECT_EQ(found.count(c.keyword) ? found[c.keyword] : 0, c.hits) << c.keyword;
    // An empty keyword is refused with nullptr.
    EXPECT_EQ(spy.Add(""), nullptr);
}

TEST(HttpSpyObjKeywords, DuplicatesBadPatternsAndEmptyMatches)
{
    THttpSpyObj spy;
    // The same keyword added twice gets two entries, each counted separately.
    spy.Add("ab");
    spy.Add("ab");
    spy.Add("r/(");    // does not compile: never matches
    spy.Add("r/x*");   // matches the empty text everywhere: only non-empty matches count
    spy.Add("r/^");
    ScanPage(spy, "http://h/", "ab xx ab\nxab");
    // In "ab xx ab\nxab", "ab" occurs three times; "x*" matches non-empty text only at "xx" and at
    // the x of "xab", giving 2; "r/(" and "r/^" have no line.
    EXPECT_EQ(ListOf(spy.Hits), (Texts{"3\tab", "3\tab", "2\tr/x*"}));
    // All five keywords stay registered, including the one that does not compile.
    EXPECT_EQ(spy.Keywords.Count(), 5);
}

TEST(HttpSpyObjKeywords, JapaneseKeywordsAreFoundInTheConvertedText)
{
    const std::string sjisWord = Utf8ToSjis("日本語");
    THttpSpyObj spy;
    spy.Add(sjisWord);
    spy.Add("i/ページ"); // UTF-8 bytes never appear in converted text
    ScanPage(spy, "http://h/", Utf8ToSjis("<p>日本語の本と日本語</p>"));
    // Only the Shift JIS keyword has a hit line, both occurrences counted.
    EXPECT_EQ(ListOf(spy.Hits), Texts{"2\t" + sjisWord});
}

// ---- progress -----------------------------------------------------------------------------

struct ProgressLog {
    // Phases in order of first report; repeated reports of the same phase are kept once.
    std::vector<int> phases;
    std::vector<std::int64_t> nows;
    std::int64_t total = -1;
    // Phase at which the handler sets terminate; -1 never stops.
    int stopAtPhase = -1;
    void Attach(THttpSpyObj& spy)
    {
        spy.OnProgress = [this](THttpSpyObj*, int phase, std::int64_t count, std::int64_t now, bool& terminate) {
            if (phases.empty() || phases.back() != phase)
                phases.push_back(phase);
            nows.push_back(now);
            total = count;
            if (phase == stopAtPhase)
                terminate = true;
        };
    }
};

TEST(HttpSpyObjProgress, CountsUpToTheTotalInOrder)
{
    THttpSpyObj spy;
    spy.Add("a");
    spy.Add("b");
    ProgressLog log;
    log.Attach(spy);
    int ends = 0;
    // OnEnd's hit argument is 2 here, as both keywords are found.
    spy.OnEnd = [&](THttpSpyObj*, int hit, THttpSocket*) { ++ends; EXPECT_EQ(hit, 2); };
    const std::string page = "<a href=\"x\">a</a><a href=\"y\">b</a>";
    ScanPage(spy, "http://h/", page);
    EXPECT_EQ(log.phases, (std::vector<int>{0, 1, 2, 3, 4}));
    // The total counts the page once per keyword plus once more: for this 34-byte page, 2*34+34 =
    // 102, and the last reported position reaches it.
    EXPECT_EQ(log.total, 2 * static_cast<std::int64_t>(page.size()) + static_cast<std::int64_t>(page.size()));
    EXPECT_TRUE(std::is_sorted(log.nows.begin(), log.nows.end()));
    EXPECT_EQ(log.nows.back(), log.total);
    EXPECT_EQ(ends, 1);
}

TEST(HttpSpyObjProgress, TerminateInTheTagScanSkipsKeywordsButEndsNormally)
{
    THttpSpyObj spy;
    spy.Add("a");
    ProgressLog log;
    log.stopAtPhase = 1;
    log.Attach(spy);
    int ends = 0;
    spy.OnEnd = [&](THttpSpyObj*, int, THttpSocket*) { ++ends; };
    ScanPage(spy, "http://h/", "<a href=\"1\">a</a><a href=\"2\">a</a><a href=\"3\">a</a>");
    // Terminating in phase 1 jumps straight to phase 4, skipping the keyword phases, and OnEnd
    // still fires once; the tag being handled when terminate was set is already listed.
    EXPECT_EQ(log.phases, (std::vector<int>{0, 1, 4}));
    EXPECT_EQ(spy.Count(), 1) << "the scan stops after the tag that set Terminate";
    EXPECT_EQ(spy.Hits.Count(), 0);
    EXPECT_EQ(ends, 1);
}

// ---- whole fetches ------------------------------------------------------------------------

struct SpyJournal {
    std::vector<std::string> events;
    void Attach(THttpSpyObj& spy)
    {
        spy.OnBegin = [this](THttpSpyObj*, int hit, THttpSocket*) { events.push_back("begin " + std::to_string(hit)); };
        spy.OnEnd = [this](THttpSpyObj*, int hit, THttpSocket*) { events.push_back("end " + std::to_string(hit)); };
        spy.OnAbort = [this](THttpSpyObj*, int hit, THttpSocket*) { events.push_back("abort " + std::to_string(hit)); };
        spy.OnError = [this](THttpSpyObj*, int hit, THttpSocket*) { events.push_back("error " + std::to_string(hit)); };
    }
};

TEST(HttpSpyObjFetch, OnlySuccessfulTextResponsesAreScanned)
{
    struct Case {
        std::string response;
        Texts events;
        int links;
    };
    const std::string page = "<a href=\"x.html\">x</a>";
    // Only status 200 with a text Content-Type, its name matched in any case with or without a
    // space after the colon, is scanned; otherwise OnAbort reports the status, 999 for an
    // unreadable status line, and nothing is harvested.
    const std::vector<Case> cases = {
        {"HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=x\r\n\r\n" + page, {"begin 0", "end 1"}, 1},
        {"HTTP/1.0 200 OK\r\ncontent-type:text/plain\r\n\r\n" + page, {"begin 0", "end 1"}, 1},
        {"HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n" + page, {"begin 0", "abort 404"}, 0},
        {"HTTP/1.0 301 Moved\r\nContent-Type: text/html\r\n\r\n" + page, {"begin 0", "abort 301"}, 0},
        {"HTTP/1.0 200 OK\r\nContent-Type: image/png\r\n\r\n" + page, {"begin 0", "abort 200"}, 0},
        {"HTTP/1.0 200 OK\r\n\r\n" + page, {"begin 0", "abort 200"}, 0},           // no type
        {"garbage\r\nContent-Type: text/html\r\n\r\n" + page, {"begin 0", "abort 999"}, 0},
    };
    int served = 0;
    test::ScriptedServer server(
        [&](test::Peer& client, const std::string&) { client.Send(cases[served++].response); },
        static_cast<int>(cases.size()));
    for (const Case& c : cases) {
        THttpSpyObj spy;
        spy.Add("x");
        SpyJournal journal;
        journal.Attach(spy);
        spy.Execute(server.Url("/p.html"), nullptr);
        EXPECT_EQ(journal.events, c.events) << c.response;
        EXPECT_EQ(spy.Count(), c.links);
        // Whatever the outcome, the socket keeps no stream once Execute returns.
        EXPECT_EQ(spy.Http.Stream, nullptr);
    }
}

// The harvester swallows nothing of the caller's: a handler that raises is heard.
TEST(HttpSpyObjFetch, AnExceptionOfTheCallersHandlerReachesTheCaller)
{
    THttpSpyObj spy;
    spy.OnError = [](THttpSpyObj*, int, THttpSocket*) { throw std::runtime_error("handler failed"); };
    // An ftp URL is refused at once and fires OnError, whose exception propagates out of Execute.
    EXPECT_THROW(spy.Execute("ftp://127.0.0.1/x", nullptr), std::runtime_error);
}

TEST(HttpSpyObjFetch, FailedTransferReportsAnErrorAndDetachesThePage)
{
    THttpSpyObj spy;
    SpyJournal journal;
    journal.Attach(spy);
    // Refused at once, refused connection, a body cut short, a page over the limit.
    spy.Execute("ftp://127.0.0.1/", nullptr);
    // A refusal before any connection fires only OnError, with no OnBegin.
    EXPECT_EQ(journal.events, (Texts{"error 0"}));

    journal.events.clear();
    spy.Execute("http://127.0.0.1:" + std::to_string(test::FreePort()) + "/", nullptr);
    EXPECT_EQ(journal.events, (Texts{"error 0"}));

    test::ScriptedServer server(
        [served = 0](test::Peer& client, const std::string&) mutable {
            if (served++ == 0)
                client.Send("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 99\r\n\r\n<a href=\"x\">");
            else
                client.Send("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + std::string(5000, 'p'));
        },
        2);
    journal.events.clear();
    spy.Execute(server.Url(), nullptr);
    EXPECT_EQ(journal.events, (Texts{"begin 0", "error 0"}));
    // The short body fails with EPROTO after OnBegin, and the partial page is not scanned.
    EXPECT_EQ(spy.Http.ErrorCode, EPROTO);
    EXPECT_EQ(spy.Http.Stream, nullptr) << "detached at once after an error";
    EXPECT_EQ(spy.Count(), 0);

    journal.events.clear();
    // With a 4096-byte cap the 5000-byte body is cut off with EFBIG.
    spy.MaxPageSize = 4096;
    spy.Execute(server.Url(), nullptr);
    EXPECT_EQ(journal.events, (Texts{"begin 0", "error 0"}));
    EXPECT_EQ(spy.Http.ErrorCode, EFBIG);
    EXPECT_EQ(spy.Http.Stream, nullptr);
}

// ---- against nginx: Japanese pages and a real site copy ----------------------------------

std::string Iconv(const std::string& text, const char* to)
{
    // Converts UTF-8 into the named encoding; the buffer is four times the input plus room for a
    // final shift sequence, which the second call with null input flushes, and the unused tail is
    // trimmed.
    iconv_t cd = iconv_open(to, "UTF-8");
    std::string out(text.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

class HttpSpyObjNginxTest : public ::testing::Test {
protected:
    // Writes one Japanese page in EUC-JP and ISO-2022-JP and links the site copy from the test
    // data under /doc, all served by one nginx per suite.
    static void SetUpTestSuite()
    {
        namespace fs = std::filesystem;
        root_ = fs::temp_directory_path() / ("lantern-spy-" + std::to_string(::getpid()));
        fs::create_directories(root_ / "ja");
        const std::string page = "<html><head><title>日本語のページ</title></head><body>\n"
                                 "<p>日本語で書かれた<a href=\"next.html\">次のページ</a>と"
                                 "<img src=\"../img/絵.png\">。日本語。</p></body></html>\n";
        std::ofstream(root_ / "ja" / "euc.html", std::ios::binary) << Iconv(page, "EUC-JP");
        std::ofstream(root_ / "ja" / "jis.html", std::ios::binary) << Iconv(page, "ISO-2022-JP");
        fs::create_symlink(fs::path(LANTERN_TEST_DATA) / "web" / "python-doc", root_ / "doc");
        nginx_ = std::make_unique<test::PrivateNginx>(root_);
    }
    static void TearDownTestSuite()
    {
        nginx_.reset();
        std::filesystem::remove_all(root_);
    }

    static inline std::filesystem::path root_;
    static inline std::unique_ptr<test::PrivateNginx> nginx_;
};

TEST_F(HttpSpyObjNginxTest, JapanesePagesInEucJpAndIso2022JpAreConvertedForKeywords)
{
    for (const std::string name : {"euc.html", "jis.html"}) {
        THttpSpyObj spy;
        spy.Add(Utf8ToSjis("日本語"));
        spy.Add(Utf8ToSjis("次のページ"));
        spy.Add("html");
        SpyJournal journal;
        journal.Attach(spy);
        spy.Execute(nginx_->Url("/ja/" + name), nullptr);
        // All three keywords hit, so OnEnd reports 3; the Shift JIS keywords match because each
        // page was converted from its own encoding first.
        EXPECT_EQ(journal.events, (Texts{"begin 0", "end 3"})) << name;
        EXPECT_EQ(ListOf(spy.Hits), (Texts{"3\t" + Utf8ToSjis("日本語"), "1\t" + Utf8ToSjis("次のページ"), "3\thtml"}))
            << name;
        EXPECT_EQ(ListOf(spy.Links), Texts{nginx_->Url("/ja/next.html")}) << name;
        ASSERT_EQ(spy.Images.Count(), 1) << name;
        // The link is taken from the page as received, before conversion.
        EXPECT_EQ(ListOf(spy.Images),
                  Texts{nginx_->Url("/ja/img/") + Iconv("絵", name == "euc.html" ? "EUC-JP" : "ISO-2022-JP") + ".png"})
            << name;
    }
}

using Found = std::vector<std::pair<std::string, std::string>>; // "link" or "image", the URL

// What the extractor in Python finds on each page (file, URL), by URL; one run for all pages.
std::map<std::string, Found> PythonLinks(const std::vector<std::pair<std::filesystem::path, std::string>>& pages)
{
    // Hands every file and URL pair to one run of the script; output lines are a kind and a value
    // split by a tab, a "page" line opening the list for its URL and later lines joining it.
    const std::string script = std::string(LANTERN_TEST_DATA) + "/../web/link_extractor.py";
    std::string command = "python3 '" + script + "'";
    for (const auto& [file, url] : pages)
        command += " '" + file.string() + "' '" + url + "'";
    std::map<std::string, Found> found;
    // Without a pipe the map stays empty, so every page that has links fails its comparison.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return found;
    std::string output;
    char chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        output.append(chunk, n);
    EXPECT_EQ(::pclose(pipe), 0) << "the extractor failed";
    // Lines before the first "page" line are dropped while page is null.
    Found* page = nullptr;
    for (size_t start = 0; start < output.size();) {
        // The last line may lack a newline; min then keeps end at the output's size.
        const size_t end = std::min(output.find('\n', start), output.size());
        const std::string line = output.substr(start, end - start);
        const std::string kind = line.substr(0, line.find('\t'));
        const std::string value = line.substr(line.find('\t') + 1);
        if (kind == "page")
            page = &found[value];
        else if (page)
            page->emplace_back(kind, value);
        start = end + 1;
    }
    return found;
}

// The harvester's links then images, as the extractor lists them (kinds apart, each in page order).
Found HarvestedLinks(const THttpSpyObj& spy)
{
    Found found;
    for (const auto& link : ListOf(spy.Links))
        found.emplace_back("link", link);
    for (const auto& image : ListOf(spy.Images))
        found.emplace_back("image", image);
    return found;
}

Found ByKind(Found found)
{
    // Links sort before images because "link" > "image"; the stable sort keeps page order inside
    // each kind, so lists differing only in how kinds interleave compare equal.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    return found;
}

TEST_F(HttpSpyObjNginxTest, SiteCopyHarvestedPageByPageMatchesAnIndependentExtractor)
{
    namespace fs = std::filesystem;
    const fs::path site = fs::path(LANTERN_TEST_DATA) / "web" / "python-doc";
    const std::string prefix = nginx_->Url("/doc/");
    // genindex-all.html is linked only from a page the copy leaves out: a second start.
    std::vector<std::string> queue = {prefix + "genindex-all.html", prefix + "index.html"};
    // Every URL queued so far, so a page reached by many links is fetched once.
    std::set<std::string> seen(queue.begin(), queue.end());
    std::map<std::string, Found> ours;
    std::vector<std::pair<fs::path, std::string>> pages;
    THttpSpyObj spy;
    // Pages are taken from the back, depth first; with no keywords each must end with "end 0".
    while (!queue.empty()) {
        const std::string url = queue.back();
        queue.pop_back();
        SpyJournal journal;
        journal.Attach(spy);
        spy.Execute(url, nullptr);
        ASSERT_EQ(journal.events, (Texts{"begin 0", "end 0"})) << url;
        ours[url] = HarvestedLinks(spy);
        pages.emplace_back(site / url.substr(prefix.size()), url);
        // Follow the links into the other pages of the copy.
        for (const std::string& link : ListOf(spy.Links)) {
            // Query and fragment are cut; only .html targets under the copy's prefix that exist on
            // disk are queued, and the size check keeps substr in range.
            const std::string target = link.substr(0, link.find_first_of("?#"));
            if (target.rfind(prefix, 0) != 0 || target.size() < 5 || target.substr(target.size() - 5) != ".html")
                continue;
            if (fs::exists(site / target.substr(prefix.size())) && seen.insert(target).second)
                queue.push_back(target);
        }
    }
    // Generated pages with quoted attributes and no markup in comments or scripts: no difference.
    auto theirs = PythonLinks(pages);
    std::size_t links = 0;
    for (const auto& [url, found] : ours) {
        EXPECT_EQ(ByKind(found), ByKind(theirs[url])) << url;
        links += found.size();
    }
    // The count of 24 pages and at least 17000 entries make sure the walk really covered the copy
    // and the comparison was not run on a few pages.
    EXPECT_EQ(pages.size(), 24u) << "every page of the copy is reached from the index";
    EXPECT_GE(links, 17000u);
}

TEST(HttpSpyObjDifferential, BrokenMarkupFragmentsDifferOnlyWhereTheRulesSayTheyMust)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(fs::path(LANTERN_TEST_DATA) / "web" / "fragments"))
        files.push_back(entry.path());
    // Directory order is unspecified; sorting keeps the run order stable.
    std::sort(files.begin(), files.end());
    std::map<std::string, Found> ours;
    std::vector<std::pair<fs::path, std::string>> pages;
    THttpSpyObj spy;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string page(std::istreambuf_iterator<char>(in), {});
        const std::string url = "http://h/f/" + file.filename().string();
        ScanPage(spy, url, page);
        ours[url] = HarvestedLinks(spy);
        pages.emplace_back(file, url);
    }
    // The only fragment where the rules part: values without quotes, which the harvester skips.
    const std::map<std::string, Found> expected = {
        {"http://h/f/tests1-080.html", {}}, // <a href=a>aa<marquee>aa<a href=b>
    };
    auto theirs = PythonLinks(pages);
    std::size_t compared = 0;
    for (const auto& [url, found] : ours) {
        const auto known = expected.find(url);
        if (known != expected.end()) {
            EXPECT_EQ(found, known->second) << url;
            // The exempted fragment must still differ from the Python result, so the exemption
            // gets noticed once both sides agree.
            EXPECT_NE(ByKind(found), ByKind(theirs[url])) << url << " no longer differs";
            continue;
        }
        EXPECT_EQ(ByKind(found), ByKind(theirs[url])) << url;
        compared += found.size();
    }
    // At least ten harvested entries outside the exemption must be compared.
    EXPECT_GE(compared, 10u); // most fragments hold tags without any link
}

// Every way the pattern rules and an HTML parser part, each shown once.
TEST(HttpSpyObjDifferential, KnownDifferencesFromAnHtmlParser)
{
    struct Case {
        std::string page;
        Found ours, theirs;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"<a href=x.html>", {}, {{"link", "http://h/x.html"}}, "only quoted values are taken"},
        {"<!-- <a href=\"c.html\"> -->", {{"link", "http://h/c.html"}}, {}, "the patterns know no comments"},
        {"<script>s='<a href=\"s.html\">'</script>", {{"link", "http://h/s.html"}}, {},
         "nor script text"},
        {"<img data-src=\"lazy.png\" src=\"real.png\">", {{"image", "http://h/lazy.png"}},
         {{"image", "http://h/real.png"}}, "the first \"src=\" counts, even at the end of another name"},
        {"<a title=\"x>y\" href=\"t.html\">", {}, {{"link", "http://h/t.html"}}, "a tag ends at the first \">\""},
        {"<a href=\"it's.html\">", {{"link", "http://h/it"}}, {{"link", "http://h/it's.html"}},
         "a value ends at the first quote of either kind"},
    };
    namespace fs = std::filesystem;
    // Each case becomes a file in a per-process folder for the script, while the same text goes
    // through ScanPage under a matching URL.
    const fs::path folder = fs::temp_directory_path() / ("lantern-diff-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::vector<std::pair<fs::path, std::string>> pages;
    std::vector<Found> ours;
    THttpSpyObj spy;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string url = "http://h/case" + std::to_string(i);
        std::ofstream(folder / std::to_string(i), std::ios::binary) << cases[i].page;
        pages.emplace_back(folder / std::to_string(i), url);
        ScanPage(spy, url, cases[i].page);
        ours.push_back(HarvestedLinks(spy));
    }
    auto theirs = PythonLinks(pages);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Both sides are compared exactly, in the listed order rather than through ByKind, each
        // against its own expected list.
        EXPECT_EQ(ours[i], cases[i].ours) << cases[i].why;
        EXPECT_EQ(theirs["http://h/case" + std::to_string(i)], cases[i].theirs) << cases[i].why;
    }
    fs::remove_all(folder);
}

} // namespace
} // namespace lantern
