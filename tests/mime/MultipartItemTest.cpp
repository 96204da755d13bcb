/*
 * Tests TMultipartItem, which parses a message or part through SetText. It splits the header from
 * the body, sorts the part by Content-Type into text, multipart, message or other, decodes the
 * transfer encoding, and builds a tree of children reached through GetCount and GetParts. Table
 * cases check fixed inputs. Two randomized tests compare the parser with small reference models
 * built here: a walk of a delimiter regexp for multipart splitting, and a byte loop for line-end
 * conversion. Other tests cover header selection through Select, Results, DecodeResult and
 * FreeResult, StripQuote, rebuilding text with MakeMessage, and the cap on nesting depth.
 */
#include "mime/MultipartItem.h"

#include "platform/Exception.h"
#include "platform/SysUtils.h"
#include "text/RegexpObj.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace lantern {
namespace {

const std::string kNihonSjis = "\x93\xfa\x96{";       // 日本 in Shift_JIS
const std::string kNihonJisB = "GyRCRnxLXBsoQg==";     // 日本 in ISO-2022-JP, Base64
const std::string kGoSjis = "\x8c\xea";               // 語
// The tests expect this encoded text, decoded as an ISO-2022-JP B word, to yield kGoSjis.
const std::string kGoJisB = "GyRCOGwbKEI=";

// Returns the bytes of the item's decoded stream, or a fixed marker when there is no stream, so
// "no stream" and an empty stream compare as different strings. The length comes from GetSize, so
// embedded zero bytes are kept.
std::string StreamBytes(const TMultipartItem& item)
{
    if (!item.Stream)
        return "<no stream>";
    return std::string(item.Stream->Memory(), static_cast<std::size_t>(item.Stream->GetSize()));
}

// Collects each direct child's raw Text in order. Text rather than Body is used so the splitting
// tests see exactly what lay between delimiters, header lines included.
std::vector<std::string> ChildTexts(const TMultipartItem& item)
{
    std::vector<std::string> texts;
    for (int i = 0; i < item.GetCount(); ++i)
        texts.push_back(item.GetParts(i)->Text);
    return texts;
}

TEST(MultipartItem, SplitsMultipartBodiesAtEveryDelimiter)
{
    struct Case {
        const char* what;
        std::string body;
        std::string preamble;
        std::vector<std::string> children;
    };
    // Delimiters are found without a preceding line break, case-insensitively, and as prefixes:
    // "--XYZABC" ends a part and leaves "ABC" at the start of the next one. Nothing after the
    // closing delimiter becomes a part. A body with no delimiter stays whole as the preamble.
    const Case cases[] = {
        {"preamble, two parts, epilogue", "pre\r\n--XYZ\r\nA: 1\r\n\r\none\r\n--XYZ\r\nA: 2\r\n\r\ntwo\r\n--XYZ--\r\npost",
         "pre", {"A: 1\r\n\r\none", "A: 2\r\n\r\ntwo"}},
        {"delimiter in the middle of a line", "--XYZ\r\na\r\nmid --XYZ tail\r\n--XYZ--", "", {"a\r\nmid ", " tail"}},
        {"boundary in another case", "--xyz\r\none\r\n--Xyz--\r\n", "", {"one"}},
        {"epilogue holding the delimiter again", "--XYZ\r\none\r\n--XYZ--\r\nepi\r\n--XYZ\r\nmore\r\n--XYZ--", "", {"one"}},
        {"no closing delimiter: the end of the text closes the last part", "--XYZ\r\none\r\n--XYZ\r\ntwo", "",
         {"one", "two"}},
        {"cut off right after a delimiter: an empty last part", "--XYZ\r\none\r\n--XYZ\r\n", "", {"one", ""}},
        {"a longer boundary starting the same", "--XYZ\r\none\r\n--XYZABC\r\ntwo\r\n--XYZ--", "", {"one", "ABC\r\ntwo"}},
        {"no delimiter at all", "just text\r\n", "just text\r\n", {}},
        {"empty parts", "--XYZ\r\n--XYZ\r\n\r\n--XYZ--", "", {"", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TMultipartItem root(nullptr);
        root.SetText("Content-Type: multipart/mixed; boundary=\"XYZ\"\r\n\r\n" + c.body);
        EXPECT_EQ(root.Kind, TMultipartItem::kMultipart);
        EXPECT_EQ(root.Boundary, "XYZ");
        EXPECT_EQ(root.Body, c.preamble);
        EXPECT_EQ(ChildTexts(root), c.children);
        // Parsing alone must leave the Select result list empty.
        EXPECT_EQ(root.Results.GetCount(), 0);
    }
}

// Random bodies made of delimiter pieces split exactly as walking the delimiter pattern over
// the body does (the split looks for the boundary by hand before running the pattern).
TEST(MultipartItem, SplitsRandomBodiesAsThePatternWalkDoes)
{
    // The pieces are near-misses: partial boundaries, case variants, bare dashes, a closing form
    // and CR LF. Random joins of them hit the prefix, case and line-break edge cases of delimiter
    // matching.
    const std::string pieces[] = {"--bd", "--BD", "--b", "d", "-", "--", "\r\n", "x", "--bd--", "\r\n--bD\r\n"};
    std::mt19937 random(11);
    for (int round = 0; round < 2000; ++round) {
        std::string body;
        for (int n = static_cast<int>(random() % 12); n > 0; --n)
            body += pieces[random() % std::size(pieces)];

        // Reference delimiter: an optional CR LF, "--bd", optional closing dashes (Captures[2])
        // and an optional CR LF.
        TRegexpObj delimiter("(\\r\\n)?--bd(--)?(\\r\\n)?", 1);
        std::string preamble = body;
        std::vector<std::string> children;
        // Text before the first match is the preamble, and each later match ends the child that
        // began at the previous match's end. For example, "x--bd\r\ny" gives preamble "x". One
        // match ends at offset 7 with no closing dashes, and "y" becomes the only child.
        if (delimiter.ExecuteAt(body, 0)) {
            preamble = body.substr(0, delimiter.MatchStart());
            std::size_t rest = delimiter.MatchEnd();
            bool closing = !delimiter.Captures[2].empty();
            // Closing is tested first, so nothing after a "--bd--" is searched and any later
            // delimiters fall into the dropped epilogue.
            while (!closing && delimiter.ExecuteAt(body, rest)) {
                const std::size_t start = rest;
                rest = delimiter.MatchEnd();
                closing = !delimiter.Captures[2].empty();
                // A child runs from the previous match's end to this match's start, so the CR LF
                // before a delimiter belongs to the delimiter and not to the child.
                children.push_back(body.substr(start, delimiter.MatchStart() - start));
            }
            if (!closing)
                children.push_back(body.substr(rest));
        }

        TMultipartItem root(nullptr);
        root.SetText("Content-Type: multipart/mixed; boundary=bd\r\n\r\n" + body);
        // ASSERT stops the round at the first mismatch, and the body is streamed so the failing
        // input is printed.
        ASSERT_EQ(root.Body, preamble) << body;
        ASSERT_EQ(ChildTexts(root), children) << body;
    }
}

// A text body's lone CRs and LFs become CR LF, a double-byte character's second byte is never
// taken for one, and long plain runs (which the conversion skips in words) change nothing.
TEST(MultipartItem, TextBodiesGetCrLfLineEndsByteForByte)
{
    // Reference conversion. A byte IsLeadByte accepts is copied together with the next byte,
    // untouched, so a second byte equal to CR or LF is never converted. A lead byte at the very
    // end is copied alone. A lone CR, a lone LF or a CR LF pair each become one CR LF, so "\r\r\n"
    // becomes "\r\n\r\n".
    auto expected = [](const std::string& text) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (IsLeadByte(c) && i + 1 < text.size()) {
                out += text[i];
                out += text[++i];
            } else if (c == '\r' || c == '\n') {
                out += "\r\n";
                if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                    ++i;
            } else {
                out += text[i];
            }
        }
        return out;
    };
    // Single high bytes such as "\x82" and "\xe9" let IsLeadByte decide whether the next piece's
    // first byte, possibly a CR or LF, is taken as a second byte. "plain text run " and "12345678"
    // give long runs with nothing to convert.
    const std::string pieces[] = {"a", "\r", "\n", "\r\n", "\x82", "\x82\xa0", "plain text run ", "\xe9", "12345678"};
    std::mt19937 random(17);
    for (int round = 0; round < 2000; ++round) {
        std::string body;
        for (int n = static_cast<int>(random() % 16); n > 0; --n)
            body += pieces[random() % std::size(pieces)];
        TMultipartItem item(nullptr);
        item.SetText("Content-Type: text/plain; charset=shift_jis\r\n\r\n" + body);
        ASSERT_EQ(item.Body, expected(body)) << body;
    }
}

TEST(MultipartItem, PartsOfADigestAreMessagesUnlessTheySayOtherwise)
{
    TMultipartItem root(nullptr);
    // The first part has a blank line right after its delimiter, so it has no header fields.
    // Inside a digest it then counts as message/rfc822, and its text is parsed as a message with
    // one child.
    root.SetText("Content-Type: multipart/digest; boundary=D\r\n\r\n"
                 "--D\r\n\r\nFrom: a@example.org\r\nSubject: first\r\n\r\nbody\r\n"
                 "--D\r\nContent-Type: text/plain\r\n\r\nnote\r\n--D--\r\n");
    ASSERT_EQ(root.GetCount(), 2);
    const TMultipartItem& message = *root.GetParts(0);
    EXPECT_EQ(message.MimeType, "message/rfc822");
    EXPECT_EQ(message.Kind, TMultipartItem::kMessage);
    ASSERT_EQ(message.GetCount(), 1);
    // The inner message's body excludes the CR LF that precedes the next delimiter.
    EXPECT_EQ(message.GetParts(0)->Body, "body");
    EXPECT_EQ(root.GetParts(1)->MimeType, "text/plain");

    TMultipartItem mixed(nullptr); // elsewhere a part without a type stays plain text
    mixed.SetText("Content-Type: multipart/mixed; boundary=D\r\n\r\n--D\r\n\r\ntext\r\n--D--\r\n");
    ASSERT_EQ(mixed.GetCount(), 1);
    EXPECT_EQ(mixed.GetParts(0)->MimeType, "text/plain");
    EXPECT_EQ(mixed.GetParts(0)->Body, "text"); // a part without header fields keeps its body
}

TEST(MultipartItem, ReadsTypeCharsetNamesAndEncodingFromTheHeader)
{
    struct Case {
        const char* what;
        std::string text;
        std::uint8_t kind;
        std::string mimeType, charset, name, fileName, body, stream;
        int children;
    };
    // These cases check several header rules. The media type keeps its original case. A multipart
    // without a boundary is left unsplit, with the raw text in Body. Base64 and message parts fill
    // Stream and leave Body empty. Quoted-printable drops the soft break "=\r\n" but keeps "_". An
    // unknown transfer encoding passes through unchanged. With no charset parameter, the charset
    // comes from an encoded word in the file name or the Subject.
    const Case cases[] = {
        {"no Content-Type", "Subject: hi\r\n\r\nline\nnext\rlast\r\n", TMultipartItem::kText, "text/plain", "", "", "",
         "line\r\nnext\r\nlast\r\n", "<no stream>", 0},
        {"folded, quoted boundary", "Content-Type: Multipart/Mixed;\r\n boundary=\"XYZ\"\r\n\r\n--XYZ\r\n\r\na\r\n--XYZ--",
         TMultipartItem::kMultipart, "Multipart/Mixed", "", "", "", "", "<no stream>", 1},
        {"multipart without boundary", "Content-Type: multipart/mixed\r\n\r\n--XYZ\r\n\r\na\r\n--XYZ--",
         TMultipartItem::kMultipart, "multipart/mixed", "", "", "", "--XYZ\r\n\r\na\r\n--XYZ--", "<no stream>", 0},
        {"Base64 image", "Content-Type: image/gif; name=\"a.gif\"\r\nContent-Transfer-Encoding: BASE64\r\n\r\nR0lGODlh\r\n",
         TMultipartItem::kOther, "image/gif", "", "a.gif", "", "", "GIF89a", 0},
        {"message part", "Content-Type: message/rfc822\r\n\r\nSubject: inner\r\n\r\nbody", TMultipartItem::kMessage,
         "message/rfc822", "", "", "", "", "Subject: inner\r\n\r\nbody", 1},
        {"quoted-printable text with charset", "Content-Type: text/plain; charset=\"us-ascii\"\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n\r\na=3Db=\r\nc_d",
         TMultipartItem::kText, "text/plain", "us-ascii", "", "", "a=bc_d", "<no stream>", 0},
        {"unknown transfer encoding left as it is", "Content-Type: text/plain\r\nContent-Transfer-Encoding: x-uuencode\r\n\r\nQUJD",
         TMultipartItem::kText, "text/plain", "", "", "", "QUJD", "<no stream>", 0},
        {"no media type in the value", "Content-Type: garbage\r\n\r\nx", TMultipartItem::kText, "garbage", "", "", "",
         "x", "<no stream>", 0},
        {"file name, encoded", "Content-Disposition: attachment;\r\n filename=\"=?ISO-2022-JP?B?" + kNihonJisB +
         "?=.txt\"\r\nContent-Type: application/octet-stream\r\n\r\nabc",
         TMultipartItem::kOther, "application/octet-stream", "ISO-2022-JP", "", kNihonSjis + ".txt", "", "abc", 0},
        {"inline disposition without a file name", "Content-Disposition: inline\r\nContent-Type: text/html; charset=us-ascii\r\n\r\n<p>",
         TMultipartItem::kText, "text/html", "us-ascii", "", "", "<p>", "<no stream>", 0},
        {"charset from the Subject's encoded word", "Subject: =?ISO-2022-JP?B?" + kNihonJisB + "?=\r\n\r\n\x1b$BF|K\\\x1b(B",
         TMultipartItem::kText, "text/plain", "ISO-2022-JP", "", "", kNihonSjis, "<no stream>", 0},
        {"starts with its blank line: no header fields, all of it is body", "\r\nonly\r\nlines", TMultipartItem::kText,
         "text/plain", "", "", "", "only\r\nlines", "<no stream>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TMultipartItem item(nullptr);
        item.SetText(c.text);
        EXPECT_EQ(item.Kind, c.kind);
        EXPECT_EQ(item.MimeType, c.mimeType);
        EXPECT_EQ(item.Charset, c.charset);
        EXPECT_EQ(item.Name, c.name);
        EXPECT_EQ(item.FileName, c.fileName);
        EXPECT_EQ(item.Body, c.body);
        EXPECT_EQ(StreamBytes(item), c.stream);
        // Only a message part gets a child here: its stream is parsed again as an inner message.
        EXPECT_EQ(item.GetCount(), c.children);
    }
}

TEST(MultipartItem, PartsInheritTheCharsetOfTheirAncestors)
{
    TMultipartItem root(nullptr);
    // The Subject's encoded word gives the root a default charset. The text/plain child declares
    // none, so it inherits that charset and its ISO-2022-JP bytes are converted to the Shift_JIS
    // form.
    root.SetText("Subject: =?ISO-2022-JP?B?" + kNihonJisB + "?=\r\nContent-Type: multipart/mixed; boundary=B\r\n\r\n"
                 "--B\r\nContent-Type: text/plain\r\n\r\n\x1b$BF|K\\\x1b(B\r\n--B--\r\n");
    ASSERT_EQ(root.GetCount(), 1);
    EXPECT_EQ(root.GetParts(0)->Body, kNihonSjis);
    EXPECT_EQ(root.GetParts(0)->GetDefCharset(), "ISO-2022-JP");
    // An index past the last child throws EListError instead of returning null.
    EXPECT_THROW(root.GetParts(1), EListError);

    // A reparse starts afresh: the earlier message's charset is not inherited.
    root.SetText("Content-Type: text/plain\r\n\r\nplain");
    // With no charset anywhere in the new text, GetDefCharset falls back to "US-ASCII".
    EXPECT_EQ(root.GetDefCharset(), "US-ASCII");
}

TEST(MultipartItem, SelectsFieldsByNameAtLineStarts)
{
    // The header holds several traps for Select. "X-Mailer-Version" starts like "X-Mailer". One
    // name is lower-case and one value is padded. There are two X-Empty fields and a Received
    // folded twice. An indented " X-Mailer:" is a continuation of Subject, not a field, and
    // another X-Mailer sits after the blank line, in the body.
    const std::string header = "X-Mailer: Foo\r\nX-Mailer-Version: 2\r\nx-library:  Bar  \r\nX-Empty:\r\n"
                               "Received: from a\r\n\tby b\r\n by c\r\nSubject: s\r\n X-Mailer: not a field\r\n"
                               "X-Empty: \r\n\r\nX-Mailer: in the body\r\n";
    struct Case {
        const char* names;
        std::vector<std::string> values;
    };
    // Names are joined with "|" and matched case-insensitively, and only in the header. Values
    // lose surrounding blanks, while folded values keep their inner CR LF and indentation.
    const Case cases[] = {
        {"X-Mailer|X-Library", {"Foo", "Bar"}},
        {"X-Mailer", {"Foo"}},
        {"Received", {"from a\r\n\tby b\r\n by c"}},
        {"x-empty", {""}}, // only the field with a blank after the colon counts as a value
        {"Nothing", {}},
    };
    for (const Case& c : cases) {
        TMultipartItem item(nullptr);
        item.SetText(header);
        // The returned count equals the number of entries Select added to Results.
        const int count = item.Select(c.names);
        std::vector<std::string> got;
        for (int i = 0; i < item.Results.GetCount(); ++i)
            got.push_back(item.Results[i]);
        EXPECT_EQ(count, static_cast<int>(c.values.size())) << c.names;
        EXPECT_EQ(got, c.values) << c.names;
    }
    TMultipartItem item(nullptr);
    item.SetText(header);
    EXPECT_EQ(item.Select("Received"), 1);
    EXPECT_EQ(item.Select("Received"), 2); // results add up until freed
    // FreeResult empties Results, so the next Select counts from zero.
    item.FreeResult();
    EXPECT_EQ(item.Select("Subject"), 1);
}

TEST(MultipartItem, DecodesEncodedWordsByTheirOwnCharset)
{
    struct Case {
        std::string value;
        bool perLine;
        std::string decoded;
    };
    // The charset and encoding letters match in any case. This Q decoding keeps "_". Encoded words
    // separated only by a fold are joined with nothing between them, but a space between words on
    // one line is kept. An unknown encoding letter leaves the text as it is, and an unterminated
    // word stays literal.
    const Case cases[] = {
        {"=?ISO-2022-JP?B?" + kNihonJisB + "?=", true, kNihonSjis},
        {"=?iso-2022-jp?b?" + kNihonJisB + "?=", true, kNihonSjis},
        {"=?us-ascii?Q?a_b=3Dc?=", true, "a_b=c"},                                    // "_" stays
        {"=?ISO-2022-JP?B?" + kNihonJisB + "?=\r\n =?ISO-2022-JP?B?" + kGoJisB + "?=", true, kNihonSjis + kGoSjis},
        {"=?ISO-2022-JP?B?" + kNihonJisB + "?= =?ISO-2022-JP?B?" + kGoJisB + "?=", true, kNihonSjis + " " + kGoSjis},
        {"plain =?x?Z?raw?= text", false, "plain raw text"},                           // unknown letter: identity
        {"=?broken?B? no end", true, "=?broken?B? no end"},
    };
    for (const Case& c : cases) {
        TMultipartItem item(nullptr);
        item.SetText("Subject: " + c.value + "\r\n\r\n");
        ASSERT_EQ(item.Select("Subject"), 1) << c.value;
        // Decoding rewrites the entries of Results in place.
        item.DecodeResult(c.perLine);
        EXPECT_EQ(item.Results[0], c.decoded) << c.value;
    }
}

TEST(MultipartItem, StripQuoteRemovesOnePairOfQuotes)
{
    // One leading quote, double or single, is removed along with its match. A doubled quote inside
    // becomes one quote, and text after the closing quote is dropped. An unclosed quote only loses
    // the opener, a lone quote gives an empty string, and unquoted text is unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"\"XYZ\"", "XYZ"}, {"'XYZ'", "XYZ"}, {"\"a\"\"b\"", "a\"b"}, {"\"a\" trailing", "a"},
        {"\"a'b\"", "a'b"}, {"plain", "plain"}, {"", ""}, {"\"unclosed; rest", "unclosed; rest"}, {"\"", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(TMultipartItem::StripQuote(text), expected) << text;
}

// A preamble, an HTML part, a Base64 GIF part and an epilogue, all under one multipart root.
const std::string kTwoParts = "Subject: two\r\nContent-Type: multipart/mixed; boundary=\"XYZ\"\r\n\r\npre\r\n"
                              "--XYZ\r\nContent-Type: text/html\r\n\r\n<b>one</b>\r\n"
                              "--XYZ\r\nContent-Type: image/gif\r\nContent-Transfer-Encoding: base64\r\n\r\nR0lGODlh\r\n"
                              "--XYZ--\r\nepilogue\r\n";

TEST(MultipartItem, MakeMessageRebuildsTheTextFromKeptBodies)
{
    struct Case {
        bool keep, htmlAsText;
        std::string expected;
    };
    // With Keep, the text comes back whole except the epilogue after the closing delimiter.
    // htmlAsText turns text/html into text/plain in the part header. Without Keep, the preamble
    // and bodies are empty, but headers, delimiters and their line breaks remain.
    const Case cases[] = {
        {true, false, "Subject: two\r\nContent-Type: multipart/mixed; boundary=\"XYZ\"\r\n\r\npre\r\n"
                      "--XYZ\r\nContent-Type: text/html\r\n\r\n<b>one</b>\r\n"
                      "--XYZ\r\nContent-Type: image/gif\r\nContent-Transfer-Encoding: base64\r\n\r\nR0lGODlh\r\n"
                      "--XYZ--\r\n"},
        {true, true, "Subject: two\r\nContent-Type: multipart/mixed; boundary=\"XYZ\"\r\n\r\npre\r\n"
                     "--XYZ\r\nContent-Type: text/plain\r\n\r\n<b>one</b>\r\n"
                     "--XYZ\r\nContent-Type: image/gif\r\nContent-Transfer-Encoding: base64\r\n\r\nR0lGODlh\r\n"
                     "--XYZ--\r\n"},
        {false, false, "Subject: two\r\nContent-Type: multipart/mixed; boundary=\"XYZ\"\r\n\r\n\r\n"
                       "--XYZ\r\nContent-Type: text/html\r\n\r\n\r\n"
                       "--XYZ\r\nContent-Type: image/gif\r\nContent-Transfer-Encoding: base64\r\n\r\n\r\n"
                       "--XYZ--\r\n"},
    };
    for (const Case& c : cases) {
        TMultipartItem root(nullptr);
        // Keep is set before SetText in every case here.
        root.Keep = c.keep;
        root.SetText(kTwoParts);
        EXPECT_EQ(root.MakeMessage(c.htmlAsText), c.expected) << c.keep << c.htmlAsText;
    }
    TMultipartItem root(nullptr);
    root.Keep = true;
    // Both occurrences of the HTML type, in any case and even inside a parameter value, are
    // rewritten to lower-case "text/plain".
    root.SetText("Content-Type: TEXT/HTML; x=\"text/Html\"\r\n\r\n<p>");
    EXPECT_EQ(root.MakeMessage(true), "Content-Type: text/plain; x=\"text/plain\"\r\n\r\n<p>");
    // For a message part, the rewrite also reaches the header of the inner message.
    root.SetText("Content-Type: message/rfc822\r\n\r\nContent-Type: text/html\r\n\r\n<p>");
    EXPECT_EQ(root.MakeMessage(true), "Content-Type: message/rfc822\r\n\r\nContent-Type: text/plain\r\n\r\n<p>");
}

// Counts the levels by following the first child down to a leaf. A childless item has depth 0.
int TreeDepth(const TMultipartItem& item)
{
    int depth = 0;
    for (const TMultipartItem* at = &item; at->GetCount() > 0; at = at->GetParts(0))
        ++depth;
    return depth;
}

TEST(MultipartItem, DeepNestingStopsAtTheCapAndLosesNothing)
{
    // The test expects 1000 levels to exceed kMaxDepth.
    const int levels = 1000;
    std::string messages;
    for (int i = 0; i < levels; ++i)
        messages += "Content-Type: message/rfc822\r\n\r\n";
    messages += "Subject: innermost\r\n\r\nbody";

    // Built inside-out: each pass wraps the previous text as the only part of a new multipart with
    // boundary "b<i>x". The trailing "x" stops prefix matching across levels, since "b1x" does not
    // start "b10x" the way "b1" starts "b10".
    std::string multiparts = "Content-Type: text/plain\r\n\r\nleaf";
    for (int i = 0; i < levels; ++i) {
        const std::string b = "b" + std::to_string(i) + "x";
        multiparts = "Content-Type: multipart/mixed; boundary=" + b + "\r\n\r\npre\r\n--" + b + "\r\n" + multiparts
                     + "\r\n--" + b + "--\r\n";
    }

    for (const std::string* text : {&messages, &multiparts}) {
        TMultipartItem root(nullptr);
        root.Keep = true;
        root.SetText(*text);
        // Parsing stops at the cap, and the deepest parsed node becomes kOther. Kept bodies still
        // rebuild the whole input, so nothing below the cap is lost.
        EXPECT_EQ(TreeDepth(root), TMultipartItem::kMaxDepth);
        const TMultipartItem* last = &root;
        while (last->GetCount() > 0)
            last = last->GetParts(0);
        EXPECT_EQ(last->Kind, TMultipartItem::kOther);
        EXPECT_EQ(root.MakeMessage(false), *text);
    }
}

} // namespace
} // namespace lantern
