/*
 * Tests TMimeMessage, an entity tree that Create builds from message text through a TMimeAnalyze.
 * Multipart bodies are cut into child entities at delimiter lines, and a message/rfc822 body
 * becomes one child. The tests then query the tree with DecodeBody, RetrieveHeader, IsHtml,
 * IsAttach, Compaction, MakePath and LoadFromFile. Parsed is the usual way in; TempFolder gives
 * the file tests a folder that is removed afterwards. The last tests parse every corpus file, then
 * compare tree shapes and MD5 digests of decoded leaf bodies with the output of a Python script,
 * where maps name the files that differ by a stated rule.
 */
#include "mime/MimeMessage.h"

#include "mail/Md5digest.h"
#include "support/CommandOutput.h"

#include "platform/Exception.h"
#include "platform/FileUtils.h"
#include "platform/SysUtils.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace std::string_literals;
using lantern::TMimeAnalyze;
using lantern::TMimeMessage;
using lantern::TStringList;

namespace {

// Builds a message with placeholder server facts, and the last constructor argument sets
// Retrieved. The analyser is passed on to Create exactly as given.
std::unique_ptr<TMimeMessage> Parsed(const std::string& text, TMimeAnalyze* analyser = nullptr)
{
    auto message = std::make_unique<TMimeMessage>("acct", 1, "uid", 10, true);
    message->Create(text, analyser);
    return message;
}

// Only the direct children are listed, and each gives its raw Body as cut from the parent, not
// decoded.
std::vector<std::string> PartBodies(const TMimeMessage& message)
{
    std::vector<std::string> bodies;
    for (int i = 0; i < message.GetCount(); ++i)
        bodies.push_back(message.GetParts(i)->Body);
    return bodies;
}

// Expected texts are written in UTF-8 and turned into Shift_JIS, the form that decoded subjects,
// names and bodies take here.
std::string Sjis(const char* utf8) { return lantern::Utf8ToSjis(utf8); }

// A folder of its own under the temporary folder, removed with everything in it.
class TempFolder {
public:
    // The process id separates test runs that execute at the same time, and the static serial
    // separates several folders within one run.
    TempFolder()
    {
        static int serial = 0;
        path_ = std::filesystem::temp_directory_path()
            / ("lantern-mime-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    std::string Name() const { return path_.string(); }
    // The name is given in code page 932 and stored under its SystemFileName form. The file
    // therefore stands where the MakePath tests expect a taken name, and they then see a numbered
    // suffix.
    void Touch(const std::string& cp932Name) const
    {
        std::ofstream(path_ / lantern::SystemFileName(cp932Name)) << "x";
    }

private:
    std::filesystem::path path_;
};

} // namespace

// A new message has no parts. GetParts(0) throws EListError instead of reading past the list.
TEST(MimeMessage, ConstructorKeepsTheServerFacts)
{
    TMimeMessage message("acct", 7, "u7", 1234, false);
    EXPECT_EQ(message.Account, "acct");
    EXPECT_EQ(message.Number, 7);
    EXPECT_EQ(message.UID, "u7");
    EXPECT_EQ(message.Size, 1234);
    EXPECT_FALSE(message.Retrieved);
    EXPECT_FALSE(message.Deleted);
    EXPECT_FALSE(message.HeaderRead);
    EXPECT_EQ(message.GetCount(), 0);
    EXPECT_THROW(message.GetParts(0), lantern::EListError);
}

// A line is a delimiter only if it is exactly "--B", in the same case, at the start of a line.
// Delimiters after "--B--" are ignored. The line end before a delimiter stays with the part before
// it.
TEST(MimeMessage, MultipartBodiesSplitAtDelimiterLines)
{
    const std::string header = "Content-Type: multipart/mixed; boundary=B\r\n\r\n";
    struct Case {
        const char* what;
        std::string body;
        std::vector<std::string> parts;
    } cases[] = {
        {"preamble and epilogue dropped",
         "pre\r\n--B\r\nA: 1\r\n\r\none\r\n--B\r\nA: 2\r\n\r\ntwo\r\n--B--\r\npost", {"one\r\n", "two\r\n"}},
        {"delimiter mid-line does not split",
         "--B\r\nA: 1\r\n\r\none --B\r\nx\r\n--B--\r\n", {"one --B\r\nx\r\n"}},
        {"boundary case matters",
         "--B\r\nA: 1\r\n\r\none\r\n--b\r\nA: 2\r\n\r\ntwo\r\n--B--\r\n", {"one\r\n--b\r\nA: 2\r\n\r\ntwo\r\n"}},
        {"no closing delimiter: the end of the body closes the last part",
         "--B\r\nA: 1\r\n\r\none\r\n--B\r\nA: 2\r\n\r\ntwo\r\n", {"one\r\n", "two\r\n"}},
        {"blank after the boundary is no delimiter",
         "--B\r\nA: 1\r\n\r\none\r\n--B  \r\nA: 2\r\n\r\ntwo\r\n--B--\r\n", {"one\r\n--B  \r\nA: 2\r\n\r\ntwo\r\n"}},
        {"nothing after the closing delimiter counts",
         "--B\r\nA: 1\r\n\r\none\r\n--B--\r\n--B\r\nA: 2\r\n\r\ntwo\r\n--B--\r\n", {"one\r\n"}},
        {"no delimiter at all", "just text\r\n", {}},
        {"empty part", "--B\r\n--B--", {""}},
    };
    // Besides the parts, the parent's Body must keep the whole text, with preamble and epilogue
    // included.
    for (const auto& c : cases) {
        auto message = Parsed(header + c.body);
        EXPECT_EQ(PartBodies(*message), c.parts) << c.what;
        EXPECT_EQ(message->Body, c.body) << c.what << ": the body stays whole";
    }
}

// Child entities copy Account from the parent, with Number 0 and an empty UID. A message/rfc822
// part gets one child that holds the inner message.
TEST(MimeMessage, PartsAreEntitiesOfTheirOwn)
{
    auto message = Parsed(
        "Subject: outer\r\nContent-Type: multipart/mixed; boundary=\"xx\"\r\n\r\n"
        "--xx\r\n\r\nno header\r\n"                               // all header: no field, no body
        "--xx\r\nContent-Type: message/rfc822\r\n\r\nSubject: inner\r\n\r\ninner body\r\n"
        "--xx--\r\n");
    // The first part's text starts with its empty line. With no empty line after it, the whole
    // text is header, and since it holds no field, Header and Body are both empty.
    ASSERT_EQ(message->GetCount(), 2);
    const TMimeMessage& first = *message->GetParts(0);
    EXPECT_EQ(first.Body, "");
    EXPECT_EQ(first.Header, "");
    EXPECT_EQ(first.Account, "acct");
    EXPECT_EQ(first.Number, 0);
    EXPECT_EQ(first.UID, "");
    EXPECT_TRUE(first.Retrieved);
    const TMimeMessage& second = *message->GetParts(1);
    EXPECT_TRUE(second.IsMessage);
    ASSERT_EQ(second.GetCount(), 1);
    EXPECT_EQ(second.GetParts(0)->Subject, "inner");
    EXPECT_EQ(second.GetParts(0)->Body, "inner body\r\n");
    EXPECT_EQ(message->Subject, "outer") << "parts do not disturb what was copied before";
}

// Header is rebuilt one field per entry: the blanks after the colon shrink to one, a missing blank
// is added, and folds are kept. Subject drops the fold's CR LF and tab but keeps the blanks before
// it: "a  " plus "b" gives "a  b".
TEST(MimeMessage, HeaderIsNormalisedOneLinePerField)
{
    auto message = Parsed("Subject:   a  \r\n\tb\r\nX-A:1\r\n\r\nbody");
    EXPECT_EQ(message->Header, "Subject: a  \r\n\tb\r\nX-A: 1\r\n");
    EXPECT_EQ(message->HeaderLines.Count(), 2);
    EXPECT_EQ(message->Subject, "a  b");
}

// Encoded words joined by a blank keep that blank, while words joined across a fold are put
// together without one. In Q encoding an underscore stays as it is. With an unknown encoding
// letter, only the framing is removed.
TEST(MimeMessage, EncodedWordsDecodeToShiftJis)
{
    const std::string nihon = Sjis("日本");
    struct Case {
        std::string subject, decoded;
    } cases[] = {
        {"=?ISO-2022-JP?B?GyRCRnxLXBsoQg==?=", nihon},
        {"=?iso-2022-jp?b?GyRCRnxLXBsoQg==?=", nihon},
        {"=?ISO-2022-JP?Q?=1B=24=42=46=7C=4B=5C=1B=28=42?=", nihon},
        {"=?ISO-2022-JP?B?GyRCRnxLXBsoQg==?= =?ISO-2022-JP?B?GyRCRnxLXBsoQg==?=", nihon + " " + nihon},
        {"=?ISO-2022-JP?B?GyRCRnxLXBsoQg==?=\r\n =?ISO-2022-JP?B?GyRCRnxLXBsoQg==?=", nihon + nihon},
        {"=?us-ascii?Q?a_b=41?=", "a_bA"},                        // the underscore stays
        {"=?us-ascii?X?raw?= tail", "raw tail"},                  // unknown letter: framing goes
        {"plain =?broken", "plain =?broken"},
        {"\x1b$BF|K\\\x1b(B", nihon},                              // raw JIS converts too
    };
    for (const auto& c : cases) {
        auto message = Parsed("Subject: " + c.subject + "\r\n\r\n");
        EXPECT_EQ(message->Subject, c.decoded) << c.subject;
    }
    // The encoded word inside the name parameter is decoded, and the ".txt" that follows it is
    // kept as written.
    auto named = Parsed("Content-Type: text/plain; name==?ISO-2022-JP?B?GyRCRnxLXBsoQg==?=.txt\r\n\r\n");
    EXPECT_EQ(named->FileName, nihon + ".txt");
}

// A CR LF followed by blanks or tabs is removed together with those blanks. In "a\r\n\t\r\n  b"
// both folds go, giving "ab". A CR LF at the end, or a bare LF, is not a fold.
TEST(MimeMessage, ReleaseWrapJoinsFoldedLinesWithoutBlank)
{
    TMimeMessage message("", 0, "", 0, true);
    struct Case {
        std::string text, joined;
    } cases[] = {
        {"abc\r\n def", "abcdef"},
        {"a\r\n\t\r\n  b", "ab"},
        {"a\r\n", "a\r\n"},
        {"a\nb", "a\nb"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TMimeMessage::ReleaseWrap(c.text, &message.FoldPattern), c.joined);
}

// With textOnly true, a non-text part is returned as stored; with false it is decoded. In the
// Quoted-Printable case, "=3D" becomes "=" and the soft break "=\r\n" goes, giving "a=bc". The
// last case shows that decoded JIS text becomes Shift_JIS even when no charset is named.
TEST(MimeMessage, DecodeBodyByTransferEncoding)
{
    struct Case {
        std::string fields, body;
        bool textOnly;
        std::string decoded;
    } cases[] = {
        {"Content-Type: image/png\r\nContent-Transfer-Encoding: base64", "QUJD\r\n", true, "QUJD\r\n"},
        {"Content-Type: image/png\r\nContent-Transfer-Encoding: base64", "QUJD\r\n", false, "ABC"},
        {"Content-Type: text/plain\r\nContent-Transfer-Encoding: Quoted-Printable", "a=3Db=\r\nc", true, "a=bc"},
        {"Content-Type: text/plain\r\nContent-Transfer-Encoding: 7bit", "a=3Db", true, "a=3Db"},
        {"Content-Type: text/plain; charset=iso-2022-jp", "\x1b$BF|K\\\x1b(B\r\n", true, Sjis("日本") + "\r\n"},
        {"Content-Type: text/plain\r\nContent-Transfer-Encoding: BASE64", "GyRCRnxLXBsoQg==", true, Sjis("日本")},
    };
    for (const auto& c : cases) {
        auto message = Parsed(c.fields + "\r\n\r\n" + c.body);
        EXPECT_EQ(message->DecodeBody(c.textOnly), c.decoded) << c.fields;
    }
    // A message whose header has no body after its empty line decodes to an empty string.
    EXPECT_EQ(Parsed("A: 1\r\n\r\n")->DecodeBody(false), "");
}

// The name is matched regardless of case, colon included. Values are appended after what the list
// already holds, and the count of matching fields is returned.
TEST(MimeMessage, RetrieveHeaderCollectsEveryFieldOfAName)
{
    auto message = Parsed("Received: from a\r\n by b; 1 Jan 2003 00:00:00 GMT\r\n"
                          "Subject: =?us-ascii?Q?hi?=\r\n"
                          "Received: from c; 2 Jan 2003 00:00:00 GMT\r\n"
                          "RECEIVED: from d; 3 Jan 2003 00:00:00 GMT\r\n\r\nbody");
    TStringList lines;
    lines.Add("kept");
    EXPECT_EQ(message->RetrieveHeader("received:", &lines, false, false), 3);
    ASSERT_EQ(lines.Count(), 4);
    EXPECT_EQ(lines[0], "kept");
    // A joined value loses the fold's CR LF and the blank after it: "from a" plus " by b" gives
    // "from aby b".
    EXPECT_EQ(lines[1], "from aby b; 1 Jan 2003 00:00:00 GMT") << "folds go without a blank";
    EXPECT_EQ(lines[3], "from d; 3 Jan 2003 00:00:00 GMT");

    TStringList raw;
    // In raw form, the three fields give four entries, because the first one is folded over two
    // lines.
    EXPECT_EQ(message->RetrieveHeader("Received:", &raw, false, true), 3);
    EXPECT_EQ(raw.Count(), 4) << "a folded raw value gives one entry per line";
    EXPECT_EQ(raw[1], " by b; 1 Jan 2003 00:00:00 GMT");

    TStringList decoded;
    EXPECT_EQ(message->RetrieveHeader("Subject:", &decoded, true, false), 1);
    EXPECT_EQ(decoded[0], "hi");
    // A null list is accepted and only the count is returned: here 0.
    EXPECT_EQ(message->RetrieveHeader("X-None:", nullptr, false, false), 0);
}

// IsHtml and IsAttach search every level below the entity. TEXT/HTML is matched regardless of
// case. A leaf that is neither gives false for both.
TEST(MimeMessage, HtmlAndAttachmentsAreFoundAtAnyDepth)
{
    auto message = Parsed(
        "Content-Type: multipart/mixed; boundary=o\r\n\r\n"
        "--o\r\nContent-Type: text/plain\r\n\r\nhello\r\n"
        "--o\r\nContent-Type: multipart/alternative; boundary=i\r\n\r\n"
        "--i\r\nContent-Type: TEXT/HTML\r\n\r\n<p>\r\n"
        "--i\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"a.pdf\"\r\n\r\nJVBE\r\n"
        "--i--\r\n--o--\r\n");
    EXPECT_TRUE(message->IsHtml());
    EXPECT_TRUE(message->IsAttach());
    EXPECT_EQ(message->GetParts(1)->GetParts(1)->FileName, "a.pdf");
    EXPECT_FALSE(message->GetParts(0)->IsHtml());
    EXPECT_FALSE(message->GetParts(0)->IsAttach());

    // Compaction empties the stored bodies but keeps the names, so IsAttach still answers from
    // FileName after the bodies are gone.
    message->Compaction();
    EXPECT_EQ(message->Body, "");
    EXPECT_EQ(message->GetParts(1)->GetParts(0)->Body, "");
    EXPECT_EQ(message->GetParts(1)->GetParts(1)->FileName, "a.pdf") << "names stay";
    EXPECT_TRUE(message->IsAttach());
}

// Each message/rfc822 layer opens one more level. Counting the root, the chain must stop at
// exactly MaxNesting, however many layers the text holds.
TEST(MimeMessage, NestingIsCappedSoHostileMailCannotExhaustTheStack)
{
    std::string text;
    const int depth = 20000;
    for (int i = 0; i < depth; ++i)
        text += "Content-Type: message/rfc822\r\n\r\n";
    text += "Subject: bottom\r\n\r\nend";
    auto message = Parsed(text);
    int levels = 1;
    const TMimeMessage* entity = message.get();
    while (entity->GetCount() > 0) {
        entity = entity->GetParts(0);
        ++levels;
    }
    // The text below the cap is not parsed any further; it stays as the Body of the deepest
    // entity.
    EXPECT_EQ(levels, TMimeMessage::MaxNesting);
    EXPECT_FALSE(entity->Body.empty()) << "deeper text stays as the last level's body";

    // Each multipart layer has a delimiter that is never closed, so its single part holds the next
    // layer. The depth must stay within MaxNesting here too.
    std::string multipart;
    for (int i = 0; i < depth; ++i)
        multipart += "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n";
    auto nested = Parsed(multipart);
    levels = 1;
    entity = nested.get();
    while (entity->GetCount() > 0) {
        entity = entity->GetParts(0);
        ++levels;
    }
    EXPECT_LE(levels, TMimeMessage::MaxNesting);
}

// "/" and ":" become "_". When the name is taken, " (2)", then " (3)", is put before the
// extension. An empty or all-blank subject gives "no subject".
TEST(MimeMessage, MakePathNamesAFreeFileFromTheSubject)
{
    TempFolder folder;
    const std::string base = folder.Name() + "/";
    TMimeMessage message("", 0, "", 0, true);
    message.Subject = "a/b:c";
    message.MakePath(folder.Name(), ".eml");
    EXPECT_EQ(message.Path, base + "a_b_c.eml");
    folder.Touch("a_b_c.eml");
    message.MakePath(folder.Name(), ".eml");
    EXPECT_EQ(message.Path, base + "a_b_c (2).eml");
    folder.Touch("a_b_c (2).eml");
    message.MakePath(folder.Name(), ".eml");
    EXPECT_EQ(message.Path, base + "a_b_c (3).eml");

    // No subject, or only blanks: a visible name, not the hidden ".eml".
    message.Subject = "";
    message.MakePath(folder.Name(), ".eml");
    EXPECT_EQ(message.Path, base + "no subject.eml");
    folder.Touch("no subject.eml");
    message.Subject = "  ";
    message.MakePath(folder.Name(), ".eml");
    EXPECT_EQ(message.Path, base + "no subject (2).eml");

    // A subject from "=?us-ascii?Q?a=00b?=": with a file "a" there, numbering must still end.
    folder.Touch("a");
    message.Subject = "a\0b"s;
    message.MakePath(folder.Name(), "");
    EXPECT_EQ(message.Path, base + "a_b");

    // A lead byte before "/" is no character: the "/" must not lead out of the folder.
    message.Subject = "\x81/../x";
    message.MakePath(folder.Name(), ".eml");
    EXPECT_EQ(message.Path, base + "\x81_.._x.eml");
}

TEST(MimeMessage, MakePathReplacesWhatAFileNameCannotHold)
{
    TempFolder folder;
    const std::string so = "\x83\x5c", po = "\x83\x7c"; // second bytes "\" and "|"
    // After the lead byte 0x83, the bytes "\" and "|" are trail bytes of one character and stay as
    // they are. Only the lone "|" between such characters becomes "_".
    struct Case {
        std::string subject, name;
    } cases[] = {
        {"/:;*?\\\"<>|", "__________"},
        {"a\x01\x0f\x10\x1f" "b", "a__\x10\x1f" "b"},
        {so + po + "|" + so, so + po + "_" + so},
        {"x\x83", "x\x83"},                               // a lone lead byte at the end
        {"a\0b"s, "a_b"},                                  // the system would cut the name there
    };
    // One message is reused. Each file name is free in the folder, so no case gets a numbered
    // suffix.
    TMimeMessage message("", 0, "", 0, true);
    for (const auto& c : cases) {
        message.Subject = c.subject;
        message.MakePath(folder.Name(), ".eml");
        EXPECT_EQ(message.Path, folder.Name() + "/" + c.name + ".eml") << c.subject;
    }
}

// The subject is cut at the last break that lies within its first 240 bytes, and the break is
// kept. With no break, the cut falls at 240 bytes, moved back to a character boundary.
TEST(MimeMessage, MakePathCutsLongSubjectsAndFitsTheStoredName)
{
    TempFolder folder;
    const std::string prefix = folder.Name() + "/";
    TMimeMessage message("", 0, "", 0, true);
    auto nameOf = [&](const std::string& subject) {
        message.Subject = subject;
        message.MakePath(folder.Name(), ".eml");
        return message.Path.substr(prefix.size());
    };
    // A break within the first 240 bytes: kept up to and including it.
    EXPECT_EQ(nameOf(std::string(200, 'a') + " " + std::string(100, 'b')), std::string(200, 'a') + " .eml");
    // Both "-" at byte 101 and "." at byte 202 are within 240 bytes. The later one wins, so
    // everything up to and including "." stays.
    EXPECT_EQ(nameOf(std::string(100, 'a') + "-" + std::string(100, 'b') + "." + std::string(100, 'c')),
              std::string(100, 'a') + "-" + std::string(100, 'b') + "..eml");
    // Breaks inside an apostrophe stretch do not count.
    EXPECT_EQ(nameOf("a b'" + std::string(100, 'c') + " " + std::string(200, 'd') + "'"), "a .eml");
    // No break: 240 bytes.
    EXPECT_EQ(nameOf(std::string(300, 'x')), std::string(240, 'x') + ".eml");
    // No break, double-byte characters from an odd offset: never half a character.
    std::string kanji;
    for (int i = 0; i < 150; ++i)
        kanji += "\x93\xfa";
    // One byte followed by double-byte characters: a whole number of characters after the "x"
    // means an odd length, 239 at most (1 + 119×2).
    const std::string cut = nameOf("x" + kanji);
    EXPECT_LE(cut.size() - 4, 240u);
    EXPECT_EQ((cut.size() - 4 - 1) % 2, 0u) << "whole characters only";
    // Japanese subjects: the name on disk, UTF-8, stays within 255 bytes and can be made.
    for (const std::string& subject : {kanji, "x" + kanji, std::string(120, 'a') + " " + kanji}) {
        // Each pass creates the file, so the next pass needs a numbered suffix, and the longer
        // name must still fit.
        for (int n = 1; n <= 3; ++n) {
            const std::string name = nameOf(subject);
            const std::string onDisk = lantern::SystemFileName(name);
            EXPECT_LE(onDisk.size(), 255u) << name;
            std::ofstream file(std::filesystem::path(folder.Name()) / onDisk);
            EXPECT_TRUE(file.good()) << "the system accepts the name";
        }
    }
    // Shortening keeps the start of the subject: the first four double-byte characters are
    // unchanged.
    EXPECT_EQ(nameOf(kanji).substr(0, 8), kanji.substr(0, 8));
}

// The file is read as binary and taken whole. The zero byte in the body does not end it, and the
// result equals what Create makes of the same text.
TEST(MimeMessage, LoadFromFileTakesTheWholeFileZeroBytesIncluded)
{
    TempFolder folder;
    const std::string text = "Subject: z\r\nContent-Type: text/plain\r\n\r\nbefore\0after\r\n"s;
    const std::string name = folder.Name() + "/m.eml";
    std::ofstream(name, std::ios::binary).write(text.data(), text.size());
    TMimeMessage message("", 0, "", 0, true);
    message.LoadFromFile(name, nullptr);
    EXPECT_EQ(message.Body, "before\0after\r\n"s);
    EXPECT_EQ(message.Path, name);
    EXPECT_EQ(message.Body, Parsed(text)->Body);

    // A failed open throws EFOpenError before anything is replaced, so Path and the parsed fields
    // from the last good load remain.
    EXPECT_THROW(message.LoadFromFile(folder.Name() + "/missing.eml", nullptr), lantern::EFOpenError);
    EXPECT_EQ(message.Path, name) << "unchanged after a failed open";
    EXPECT_EQ(message.Subject, "z");
}

// One analyser is reused for the parts of a tree and for separate messages; no value leaks from
// one to the next.
TEST(MimeMessage, OneAnalyserServesAWholeTreeAndManyMessages)
{
    TMimeAnalyze analyser;
    auto first = Parsed("Subject: one\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
                        "--b\r\nSubject: part\r\n\r\nx\r\n--b--\r\n", &analyser);
    auto second = Parsed("Subject: two\r\n\r\n", &analyser);
    EXPECT_EQ(first->Subject, "one");
    EXPECT_EQ(first->GetParts(0)->Subject, "part");
    EXPECT_EQ(second->Subject, "two");
    // Create on a message that already has parts replaces them: the old tree is gone and only the
    // new header counts.
    first->Create("Subject: again\r\n\r\n", &analyser); // a second Create discards the parts
    EXPECT_EQ(first->GetCount(), 0);
    EXPECT_EQ(first->Subject, "again");
}

// Messages as stored, and with bare line feeds made CR LF as a POP3 server sends them.
TEST(MimeMessage, EveryCorpusMessageParses)
{
    // Every corpus file is parsed three ways: from disk with LoadFromFile, and with Create from
    // the raw text and from its CR LF form.
    const std::filesystem::path corpus = std::filesystem::path(LANTERN_TEST_DATA) / "eml";
    TMimeAnalyze analyser;
    int files = 0, multipartTrees = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        if (!entry.is_regular_file() || entry.path().filename() == "MANIFEST.txt")
            continue;
        TMimeMessage stored("corpus", 0, "", 0, true);
        stored.LoadFromFile(lantern::ProgramFileName(entry.path().string()), &analyser);
        std::string wire;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // A CR goes before each LF that has none: "a\nb\r\n" becomes "a\r\nb\r\n". The i == 0 test
        // keeps raw[i - 1] inside the string.
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\n' && (i == 0 || raw[i - 1] != '\r'))
                wire += '\r';
            wire += raw[i];
        }
        // The decode and lookup results are thrown away. Each file must go through every call
        // without an exception or a crash.
        for (const std::string& text : {raw, wire}) {
            TMimeMessage message("corpus", 0, "", 0, true);
            message.Create(text, &analyser);
            for (int i = 0; i < message.GetCount(); ++i)
                message.GetParts(i)->DecodeBody(false);
            message.DecodeBody(false);
            message.DecodeHeader();
            message.IsHtml();
            message.IsAttach();
            // Only the CR LF form is counted, so each file adds at most one multipart tree.
            if (text == wire && message.IsMultipart && message.GetCount() > 0)
                ++multipartTrees;
        }
        ++files;
    }
    // The lower limits make sure an empty or moved corpus cannot pass without testing anything.
    EXPECT_GE(files, 140);
    EXPECT_GE(multipartTrees, 50);
}

namespace {

// The part tree as tests/mime/mime_message_shapes.py prints it: media type, and the parts of a
// multipart or message/rfc822 entity in brackets.
std::string ShapeOf(const TMimeMessage& entity)
{
    // A missing media type prints as "-", and types are lowercased so case does not count. A shape
    // reads, for example, "multipart/mixed[text/plain,image/png]".
    std::string shape = entity.MimeType.empty() ? "-" : lantern::AnsiLowerCase(entity.MimeType);
    // A message entity with no child, for example one at the nesting cap, prints as a leaf.
    if (entity.IsMultipart || (entity.IsMessage && entity.GetCount() > 0)) {
        shape += "[";
        for (int i = 0; i < entity.GetCount(); ++i)
            shape += (i > 0 ? "," : "") + ShapeOf(*entity.GetParts(i));
        shape += "]";
    }
    return shape;
}

// The decoded text of every leaf, in the script's order. A part of a multipart entity keeps
// the CR LF before the next delimiter line, which Python gives to the delimiter: that one
// line end is dropped for the comparison, also where it ends a message inside such a part.
void CollectBodies(TMimeMessage& entity, bool inMultipart, std::vector<std::string>& bodies)
{
    // inMultipart stays true below any multipart, also through a message/rfc822 part inside it, so
    // the line end before a delimiter is dropped there too.
    if (entity.IsMultipart || (entity.IsMessage && entity.GetCount() > 0)) {
        for (int i = 0; i < entity.GetCount(); ++i)
            CollectBodies(*entity.GetParts(i), entity.IsMultipart || inMultipart, bodies);
        return;
    }
    std::string body = entity.DecodeBody(false);
    // Base64 decoding leaves out the line end before the delimiter, so any CR LF at the end of a
    // decoded Base64 body is content and is kept.
    if (inMultipart && body.size() >= 2 && body.compare(body.size() - 2, 2, "\r\n") == 0
        && !lantern::SameText(entity.TransferEncoding, "base64"))
        body.resize(body.size() - 2);
    // Digests keep the script's output line short and let binary leaves be compared as plain
    // fields.
    bodies.push_back(lantern::TMD5Digest(body).GetDigest());
}

// An empty text gives no fields, and one separator at the end adds no empty field: "a,b," gives
// "a" and "b". A leaf list that the script leaves empty therefore matches zero leaves here.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> fields;
    std::istringstream in(text);
    for (std::string field; std::getline(in, field, separator);)
        fields.push_back(field);
    return fields;
}

// Same conversion as in EveryCorpusMessageParses: a CR goes before each LF that lacks one.
std::string WithCrLf(const std::string& raw)
{
    std::string wire;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\n' && (i == 0 || raw[i - 1] != '\r'))
            wire += '\r';
        wire += raw[i];
    }
    return wire;
}

// Where the tree's shape differs from Python's by a rule of this parser that Python does not
// share, with the rule.
const std::map<std::string, std::string> shapeDifferences = {
    {"mime-bad-content-type.raw", "the media type is the type/subtype token; Python keeps the text up to ';'"},
    {"mime-blank-media-name.raw", "the media type is the type/subtype token; Python keeps the text up to ';'"},
    {"empty-ctype-bad-content.raw", "a type without a subtype is no media type; Python falls back to text/plain"},
    {"barren-content-type.raw", "a type without a subtype is no media type; Python falls back to text/plain"},
    {"msg_14.txt", "a type without a subtype is no media type; Python falls back to text/plain"},
    {"msg_33.txt", "RFC 2231 parameters (boundary*=) are not read, so no boundary splits the body"},
    {"msg_36.txt", "only message/rfc822 holds a message; Python parses every message/* body"},
    {"msg_16.txt", "only message/rfc822 holds a message; Python parses every message/* body"},
    {"msg_34.txt", "no default media type for parts of multipart/digest; Python's is message/rfc822"},
    {"msg_30.txt", "no default media type for parts of multipart/digest; Python's is message/rfc822"},
    {"msg_02.txt", "no default media type for parts of multipart/digest; Python's is message/rfc822"},
    {"msg_37.txt", "every delimiter line starts a part, an empty one too; Python skips them"},
    {"msg_43.txt", "the header scan ends at the first line that is not a field (a leading 'From ' line)"},
};

// Where a decoded text body differs from Python's by such a rule.
const std::map<std::string, std::string> bodyDifferences = {
    {"sample.eml", "soft line breaks go before escapes are read: '=0=' CR LF '9' is a tab; "
                   "Python reads escapes line by line and keeps '=09'"},
    {"empty-header.raw", "a part whose text starts with its empty line splits at the next empty "
                         "line: the text before it is taken as header; Python takes it as body"},
    {"msg_05.txt", "a part whose text starts with its empty line splits at the next empty "
                   "line: the text before it is taken as header; Python takes it as body"},
};

} // namespace

// Python's email package as the oracle for the tree's shape and its decoded text bodies, on
// the corpus messages it reads without a defect.
TEST(MimeMessage, CorpusTreesMatchWhatPythonFinds)
{
    const std::string corpus = std::string(LANTERN_TEST_DATA) + "/eml";
    // The script is found relative to the test data folder.
    const std::string script = std::string(LANTERN_TEST_DATA) + "/../mime/mime_message_shapes.py";
    std::string command = "python3 " + script;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus))
        if (entry.is_regular_file() && entry.path().filename() != "MANIFEST.txt")
            command += " '" + entry.path().string() + "'";
    int status = -1;
    // A non-zero status means the script failed. Its output cannot be trusted then, so the test
    // stops.
    const std::string output = CommandOutput(command, &status);
    ASSERT_EQ(status, 0);

    TMimeAnalyze analyser;
    int shapes = 0, bodies = 0;
    // Each output line has four tab-separated fields: path, defect count, shape, and
    // comma-separated leaf digests. Files with defects are skipped.
    for (const std::string& line : Split(output, '\n')) {
        const std::vector<std::string> fields = Split(line, '\t');
        ASSERT_EQ(fields.size(), 4u) << line;
        const std::string& path = fields[0];
        if (fields[1] != "0")
            continue;
        std::ifstream file(path, std::ios::binary);
        const std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        TMimeMessage message("corpus", 0, "", 0, true);
        // The CR LF form is compared, as a POP3 server would send the message.
        message.Create(WithCrLf(raw), &analyser);
        const auto listed = shapeDifferences.find(std::filesystem::path(path).filename().string());
        if (listed != shapeDifferences.end()) {
            // A listed file must still differ. Once it matches, this fails and shows that its
            // entry can be removed.
            EXPECT_NE(ShapeOf(message), fields[2]) << path << ": listed as differing, " << listed->second;
            continue;
        }
        EXPECT_EQ(ShapeOf(message), fields[2]) << path;
        ++shapes;
        std::vector<std::string> ours;
        CollectBodies(message, false, ours);
        const std::vector<std::string> theirs = Split(fields[3], ',');
        // The leaf counts must match before digests are paired by index; otherwise leaf i would be
        // set against a different part.
        ASSERT_EQ(ours.size(), theirs.size()) << path;
        const auto differs = bodyDifferences.find(std::filesystem::path(path).filename().string());
        if (differs != bodyDifferences.end()) {
            EXPECT_NE(ours, theirs) << path << ": listed as differing, " << differs->second;
            continue;
        }
        for (std::size_t i = 0; i < ours.size(); ++i) {
            // A "*" from the script marks a leaf it gives no digest for, and that leaf is skipped.
            if (theirs[i] == "*")
                continue;
            EXPECT_EQ(ours[i], theirs[i]) << path << ": leaf " << i;
            ++bodies;
        }
    }
    // The counts go into gtest's XML output, so a report shows how much was actually compared.
    RecordProperty("shapes", shapes);
    RecordProperty("bodies", bodies);
    // These limits keep the comparison from passing on a corpus that the script mostly skipped.
    EXPECT_GE(shapes, 100);
    EXPECT_GE(bodies, 100);
}
