/*
 * Tests TMultipartMessage, which parses a whole message from text through Create or from a file
 * through LoadFromFile. It keeps the part tree in Root and pulls decoded header data into Subject,
 * From, ReturnPath, Mailer, Date and a list of Received relays. Helpers here build expected
 * timestamps, check that a fallback Date falls within the interval measured around the parse, and
 * write temporary files. Each Create or load replaces what the previous one set.
 */
#include "mime/MultipartMessage.h"

#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace std::string_literals;

namespace lantern {
namespace {

const std::string kNihonSjis = "\x93\xfa\x96{";
const std::string kNihonWord = "=?ISO-2022-JP?B?GyRCRnxLXBsoQg==?=";
const std::string kGoSjis = "\x8c\xea";
const std::string kGoWord = "=?iso-2022-jp?b?GyRCOGwbKEI=?=";

TDateTime At(int year, int month, int day, int hours, int minutes, int seconds)
{
    return ComposeDateTime(EncodeDate(year, month, day), EncodeTime(hours, minutes, seconds, 0));
}

// The interval from before to after is widened by 1.0/86400 on each side, so a Date taken between
// the two Now() calls passes despite rounding.
bool IsAboutNow(TDateTime value, TDateTime before, TDateTime after)
{
    return value >= before - 1.0 / 86400 && value <= after + 1.0 / 86400;
}

// Makes a uniquely named file with mkstemp, closes the descriptor, and rewrites the file by name
// in binary mode, so zero bytes and CR LF survive. The destructor removes the file.
class TempFile {
public:
    explicit TempFile(const std::string& contents)
    {
        char name[] = "/tmp/lantern-message-XXXXXX";
        const int fd = ::mkstemp(name);
        path_ = name;
        ::close(fd);
        std::ofstream(path_, std::ios::binary) << contents;
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

TEST(MultipartMessage, PullsOutTheDecodedHeaderData)
{
    struct Case {
        const char* what;
        std::string header;
        std::string subject, from, returnPath, mailer;
    };
    // X-Library wins over X-Mailer even when it comes first. Only the first of two Subject fields
    // is used, and encoded words folded onto two lines are joined without a space.
    const Case cases[] = {
        {"one encoded word", "Subject: " + kNihonWord + "\r\nFrom: a@example.org\r\nReturn-Path: <b@example.org>\r\n",
         kNihonSjis, "a@example.org", "<b@example.org>", ""},
        {"folded between words", "Subject: " + kNihonWord + "\r\n " + kGoWord + "\r\n", kNihonSjis + kGoSjis, "", "", ""},
        {"X-Library before X-Mailer", "X-Library: Bar\r\nX-Mailer: Foo\r\n", "", "", "", "Bar"},
        {"X-Mailer alone", "x-mailer: Foo\r\n", "", "", "", "Foo"},
        {"the first of two fields", "Subject: one\r\nSubject: two\r\n", "one", "", "", ""},
        {"empty fields are not selected", "Subject:\r\nFrom: \r\n", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TMultipartMessage message;
        message.Create(c.header + "\r\nbody\r\n");
        EXPECT_EQ(message.Subject, c.subject);
        EXPECT_EQ(message.From, c.from);
        EXPECT_EQ(message.ReturnPath, c.returnPath);
        EXPECT_EQ(message.Mailer, c.mailer);
    }
}

TEST(MultipartMessage, DateIsTheDateFieldOrTheTimeOfParsing)
{
    struct Case {
        const char* header;
        bool now;
        TDateTime date;
    };
    // Only the first Date field counts, even with a two-digit year. An unconvertible offset or
    // unreadable text makes Date fall back to the time of parsing.
    const Case cases[] = {
        {"Date: Tue, 4 Mar 2003 10:20:30 GMT\r\n", false, At(2003, 3, 4, 10, 20, 30)},
        {"Date: 4 Mar 03 10:20:30 GMT\r\nDate: 5 Mar 2003 10:20:30 GMT\r\n", false, At(2003, 3, 4, 10, 20, 30)},
        {"Subject: no date\r\n", true, 0},
        {"Date: Tue, 4 Mar 2003 10:20:30 +2500\r\n", true, 0}, // does not convert
        {"Date: whenever\r\n", true, 0},
    };
    for (const Case& c : cases) {
        TMultipartMessage message;
        const TDateTime before = Now();
        message.Create(std::string(c.header) + "\r\n");
        const TDateTime after = Now();
        if (c.now)
            EXPECT_TRUE(IsAboutNow(message.Date, before, after)) << c.header;
        else
            EXPECT_NEAR(message.Date, c.date, 1e-7) << c.header;
    }
}

TEST(MultipartMessage, ReceivedTrailStartsWithTheEarliestRelay)
{
    TMultipartMessage message;
    // Received fields appear newest first, so GetReceived(0) is the earliest relay. The stamp with
    // offset +2500 is dropped, leaving two entries.
    message.Create("Received: from c by d; Wed, 5 Mar 2003 10:00:00 GMT\r\n"
                   "Received: from b by c;\r\n\tTue, 4 Mar 2003 10:20:30 +2500\r\n"
                   "Received: from a by b; Tue, 4 Mar 2003 10:00:00 GMT\r\n\r\n");
    ASSERT_EQ(message.GetCountReceived(), 2); // the +2500 stamp is left out
    EXPECT_EQ(message.GetReceived(0)->FromName, "a");
    EXPECT_EQ(message.GetReceived(1)->FromName, "c");
    EXPECT_NEAR(message.GetReceived(0)->Date, At(2003, 3, 4, 10, 0, 0), 1e-7);
    EXPECT_THROW(message.GetReceived(2), EListError);
    EXPECT_THROW(message.GetReceived(-1), EListError);

    // A new Create clears the earlier Received list.
    message.Create("Subject: none\r\n\r\n");
    EXPECT_EQ(message.GetCountReceived(), 0);
}

// A missing file still records Path. Size becomes 0, every field set by the earlier Create is
// cleared, Root is an empty text part, and Date is the time of loading.
TEST(MultipartMessage, AFileThatCannotBeReadIsAnEmptyMessage)
{
    TMultipartMessage message;
    message.Create("Subject: earlier\r\nReceived: from a by b; 4 Mar 2003 10:00:00 GMT\r\n\r\nx");
    const TDateTime before = Now();
    message.LoadFromFile("/nonexistent/folder/message.eml");
    EXPECT_EQ(message.Path, "/nonexistent/folder/message.eml");
    EXPECT_EQ(message.Size, 0);
    EXPECT_EQ(message.Subject, "");
    EXPECT_EQ(message.GetCountReceived(), 0);
    EXPECT_EQ(message.Root->Kind, TMultipartItem::kText);
    EXPECT_EQ(message.Root->Body, "");
    EXPECT_TRUE(IsAboutNow(message.Date, before, Now()));
}

TEST(MultipartMessage, AFileIsParsedWholeZeroBytesIncluded)
{
    // Adjacent literals join before the "s" suffix applies, so the whole text becomes one
    // std::string and the "\0" inside it is kept.
    const std::string text = "Subject: zero\r\nContent-Type: multipart/mixed; boundary=B\r\n\r\n"
                             "pre\r\n--B\r\nContent-Type: application/octet-stream\r\n\r\na\0b"s
                             "\r\n--B\r\nContent-Type: text/plain\r\n\r\nafter\r\n--B--\r\n";
    const TempFile file(text);
    TMultipartMessage fromFile, fromText;
    // Keep is set before loading, so MakeMessage can rebuild the file byte for byte. fromText
    // keeps its default.
    fromFile.SetKeep(true);
    fromFile.LoadFromFile(file.Path());
    fromText.Create(text);
    EXPECT_EQ(fromFile.Size, static_cast<int>(text.size()));
    ASSERT_EQ(fromFile.Root->GetCount(), 2);
    ASSERT_EQ(fromText.Root->GetCount(), 2);
    // The Stream size of 3 shows the zero byte between "a" and "b" survived the file read.
    EXPECT_EQ(fromFile.Root->GetParts(0)->Stream->GetSize(), 3);
    EXPECT_EQ(fromFile.Root->GetParts(1)->Body, "after");
    EXPECT_EQ(fromText.Root->GetParts(1)->Body, "after");
    // Kept bodies give the message back.
    EXPECT_EQ(fromFile.Root->MakeMessage(false), text);
    EXPECT_TRUE(fromFile.GetKeep());
    EXPECT_FALSE(fromText.GetKeep());
    // Without Keep, the preamble and every part body are empty in the rebuilt text, but the
    // structure stays.
    EXPECT_EQ(fromText.Root->MakeMessage(false),
              "Subject: zero\r\nContent-Type: multipart/mixed; boundary=B\r\n\r\n"
              "\r\n--B\r\nContent-Type: application/octet-stream\r\n\r\n"
              "\r\n--B\r\nContent-Type: text/plain\r\n\r\n\r\n--B--\r\n");
}

} // namespace
} // namespace lantern
