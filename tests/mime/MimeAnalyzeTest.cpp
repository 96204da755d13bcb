/*
 * Tests TMimeAnalyze. Each test calls Load with header text and a TStringList, then checks the
 * public members that Load fills: Header, Body, Subject, Date, the content fields and the Received
 * trail. The static MailDateToDateTime is called directly, with an analyser's DatePattern. Date
 * and any date that cannot be read fall back to the current time, so those cases are checked with
 * IsAboutNow instead of a fixed value. ZoneScope changes TZ so that the date tests run under
 * several zones, and it restores the old setting afterwards.
 */
#include "mime/MimeMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

using lantern::TDateTime;
using lantern::TMimeAnalyze;
using lantern::TStringList;

namespace {

// Copies the entries in index order into a vector, so that gtest can compare the list with a
// vector literal and print both sides when they differ.
std::vector<std::string> Entries(const TStringList& list)
{
    std::vector<std::string> entries;
    for (int i = 0; i < list.Count(); ++i)
        entries.push_back(list[i]);
    return entries;
}

// Builds an expected value from date and time parts, with zero milliseconds, because mail dates
// carry no milliseconds.
TDateTime At(int year, int month, int day, int hour, int minute, int second)
{
    return lantern::ComposeDateTime(lantern::EncodeDate(year, month, day),
                                    lantern::EncodeTime(hour, minute, second, 0));
}

// "The time of loading": within a minute of now, whatever the machine's load.
bool IsAboutNow(TDateTime value)
{
    // A TDateTime difference counts days, so one minute is 1/1440 of a day; the margin allows for
    // time that passes between the parse and the Now here.
    return std::fabs(value - lantern::Now()) < 1.0 / (24 * 60);
}

// Only the year of Now is kept; it anchors the window that two-digit years are placed in.
int CurrentYear()
{
    int year = 0, month = 0, day = 0;
    lantern::DecodeDate(lantern::Now(), year, month, day);
    return year;
}

// Sets TZ for the life of the object and puts the old value back.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone)
    {
        // getenv gives null when TZ is unset; old_ then stays empty, and the destructor unsets TZ
        // instead of setting an empty zone.
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // tzset must run after each change of TZ, so that the C library's local-time conversions use
    // the zone just set.
    ~ZoneScope()
    {
        if (old_)
            ::setenv("TZ", old_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty means TZ was not set before the scope began.
    std::optional<std::string> old_;
};

} // namespace

// The Header keeps the empty line's CR LF pair. The Body starts after it, and any later empty
// lines belong to the Body.
TEST(MimeAnalyze, SplitsAtTheFirstEmptyLine)
{
    TMimeAnalyze analyse;
    TStringList lines;
    analyse.Load(lines, "A: 1\r\n\r\nbody\r\n\r\nmore");
    EXPECT_EQ(analyse.Header, "A: 1\r\n\r\n");
    EXPECT_EQ(analyse.Body, "body\r\n\r\nmore");

    // lines still holds the field from the first Load, and the expected entries show that Load
    // appends to the list and does not clear it.
    analyse.Load(lines, "A: 1\r\nB: 2\r\n"); // no empty line: all header
    EXPECT_EQ(analyse.Header, "A: 1\r\nB: 2\r\n");
    EXPECT_EQ(analyse.Body, "");
    EXPECT_EQ(Entries(lines), (std::vector<std::string>{"A: 1", "A: 1", "B: 2"}));
}

// The scan stops at the first line that is not a field, and everything after it is ignored. In
// case one, the empty X-Empty field ends the list, so the Date below it is never read.
TEST(MimeAnalyze, ScanListsFieldsUntilTheFirstLineThatIsNotOne)
{
    struct Case {
        std::string header;
        std::vector<std::string> listed;
    } cases[] = {
        {"Subject: Hello\r\nX-Empty:\r\nDate: Tue, 4 Mar 2003 10:20:30 +0900\r\n\r\n", {"Subject: Hello"}},
        {"Subject: a\r\n b\r\n\r\n", {"Subject: a\r\n b"}},                 // folded: one entry
        {"A: 1  \t\r\nB:x\r\n\r\n", {"A: 1", "B: x"}},                      // trailing blanks go
        {"A: 1\r\nBad Name: 2\r\nC: 3\r\n\r\n", {"A: 1"}},                  // blank in a name
        {"A: 1\r\nB : 2\r\nC: 3\r\n\r\n", {"A: 1"}},                        // blank before colon
        {"A: 1\nB: 2\r\n\r\n", {}},                                        // a bare LF ends no field
        {"From x\r\nA: 1\r\n\r\n", {}},                                     // not a field at all
        {"", {}},
    };
    // Each case gets a fresh analyser and list. The appended "body" follows the empty line, so
    // only the header is scanned.
    for (const auto& c : cases) {
        TMimeAnalyze analyse;
        TStringList lines;
        analyse.Load(lines, c.header + "body");
        EXPECT_EQ(Entries(lines), c.listed) << c.header;
    }
    TMimeAnalyze analyse;
    TStringList lines;
    // Reusing cases[0] shows that the Date field after the stopping line is never read, so Date is
    // the time of loading.
    analyse.Load(lines, cases[0].header);
    EXPECT_EQ(analyse.Subject, "Hello");
    EXPECT_TRUE(IsAboutNow(analyse.Date)) << "the Date after the empty field is not read";
    // A folded Subject keeps its CR LF and the blank that follows it.
    analyse.Load(lines, cases[1].header);
    EXPECT_EQ(analyse.Subject, "a\r\n b");
    // Raw ISO-2022-JP keeps its leading escape byte through the trimming.
    analyse.Load(lines, "Subject:  \x1b$BF|K\\\x1b(B \r\n\r\n");
    EXPECT_EQ(analyse.Subject, "\x1b$BF|K\\\x1b(B");
}

// MessageType is set only for message/ types and holds the subtype. IsMultipart, IsMessage and
// IsText follow the media type's first half. The last case shows that a missing media type still
// lets the charset parameter be read.
TEST(MimeAnalyze, PicksOutContentFields)
{
    struct Case {
        std::string fields;
        std::string mimeType, messageType, charset, boundary, name, encoding;
        bool multipart, message, text;
    } cases[] = {
        {"Content-Type: Multipart/Mixed; boundary=\"XYZ\"\r\n", "Multipart/Mixed", "", "", "XYZ", "", "", true, false, false},
        {"Content-Type: message/rfc822\r\n", "message/rfc822", "rfc822", "", "", "", "", false, true, false},
        {"Content-Type: text/plain; charset=iso-2022-jp\r\n", "text/plain", "", "iso-2022-jp", "", "", "", false, false, true},
        {"Content-Type: text/plain; charset='iso-2022-jp'\r\n", "text/plain", "", "iso-2022-jp'", "", "", "", false, false, true},
        {"Content-Type: multipart/mixed;\r\n\tboundary='b1'\r\n", "multipart/mixed", "", "", "b1'", "", "", true, false, false},
        {"content-type: IMAGE/PNG; name=\"a b.png\"\r\n", "IMAGE/PNG", "", "", "", "a b.png", "", false, false, false},
        {"Content-Disposition: attachment; filename=a.txt\r\n", "", "", "", "", "a.txt", "", false, false, false},
        {"Content-Disposition: attachment; filename=\"a.txt\"\r\n", "", "", "", "", "a.txt", "", false, false, false},
        // Whichever name came last wins.
        {"Content-Type: image/png; name=a.png\r\nContent-Disposition: inline; filename=b.png\r\n",
         "image/png", "", "", "", "b.png", "", false, false, false},
        {"Content-Transfer-Encoding:  Base64 \r\n", "", "", "", "", "", "Base64", false, false, false},
        {"Content-Type: ;charset=x\r\n", "", "", "x", "", "", "", false, false, false},
    };
    // Each case uses its own analyser, so no field is carried over from the case before.
    for (const auto& c : cases) {
        TMimeAnalyze analyse;
        TStringList lines;
        analyse.Load(lines, c.fields + "\r\nbody");
        EXPECT_EQ(analyse.MimeType, c.mimeType) << c.fields;
        EXPECT_EQ(analyse.MessageType, c.messageType) << c.fields;
        EXPECT_EQ(analyse.Charset, c.charset) << c.fields;
        EXPECT_EQ(analyse.Boundary, c.boundary) << c.fields;
        EXPECT_EQ(analyse.Name, c.name) << c.fields;
        EXPECT_EQ(analyse.TransferEncoding, c.encoding) << c.fields;
        EXPECT_EQ(analyse.IsMultipart, c.multipart) << c.fields;
        EXPECT_EQ(analyse.IsMessage, c.message) << c.fields;
        EXPECT_EQ(analyse.IsText, c.text) << c.fields;
    }
}

// The second Load has no Subject, Content-Type or Date. Every value from the first Load must be
// reset, and Date falls back to the time of loading.
TEST(MimeAnalyze, EachLoadStartsAfresh)
{
    TMimeAnalyze analyse;
    TStringList lines;
    analyse.Load(lines, "Subject: s\r\nContent-Type: text/plain; charset=x; name=n\r\n"
                        "Date: 4 Mar 2003 10:20:30 GMT\r\n\r\n");
    analyse.Load(lines, "X: y\r\n\r\n");
    EXPECT_EQ(analyse.Subject, "");
    EXPECT_EQ(analyse.MimeType, "");
    EXPECT_EQ(analyse.Charset, "");
    EXPECT_EQ(analyse.Name, "");
    EXPECT_FALSE(analyse.IsText);
    EXPECT_TRUE(IsAboutNow(analyse.Date));
}

// ReceivedDate comes from the part after ";" in the first Received field. Received collects every
// value, each one ending in CR LF and each fold kept. Date takes the last Date field.
TEST(MimeAnalyze, ReceivedFieldsGiveTheFirstDateAndTheWholeTrail)
{
    TMimeAnalyze analyse;
    TStringList lines;
    analyse.Load(lines, "Received: from a by b; Tue, 4 Mar 2003 10:20:30 +0900\r\n"
                        "Received: from c\r\n by d; Wed, 5 Mar 2003 11:00:00 +0900\r\n"
                        "Date: 4 Mar 2003 09:00:00 GMT\r\nDate: 6 Mar 2003 09:00:00 GMT\r\n\r\n");
    EXPECT_EQ(analyse.ReceivedDate, At(2003, 3, 4, 10, 20, 30));
    EXPECT_EQ(analyse.Received, "from a by b; Tue, 4 Mar 2003 10:20:30 +0900\r\n"
                                "from c\r\n by d; Wed, 5 Mar 2003 11:00:00 +0900\r\n");
    EXPECT_EQ(analyse.Date, At(2003, 3, 6, 9, 0, 0)) << "the second Date wins";

    // The value has no ";", so the whole value is read as the date: 4 Mar 2003 10:20:30.
    analyse.Load(lines, "Received: 4 Mar 2003 10:20:30 GMT\r\n\r\n"); // no ";": the whole value
    EXPECT_EQ(analyse.ReceivedDate, At(2003, 3, 4, 10, 20, 30));
}

// The time is kept as written and the zone offset is ignored: "+0900" and "-0800" give the same
// wall-clock time. The result must not change with the machine's TZ either.
TEST(MimeAnalyze, MailDatesAreWallClockInEveryZone)
{
    struct Case {
        const char* text;
        std::optional<TDateTime> date; // nothing: the current date and time
    } cases[] = {
        {"Tue, 4 Mar 2003 10:20:30 +0900", At(2003, 3, 4, 10, 20, 30)},
        {"4 mar 2003 10:20:30 GMT", At(2003, 3, 4, 10, 20, 30)},
        {"Tue,  04 MAR 2003\t23:59:59 -0800 (PST)", At(2003, 3, 4, 23, 59, 59)},
        {"Sun, 29 Feb 2004 00:00:00 +0000", At(2004, 2, 29, 0, 0, 0)},
        {"Sat, 1 Jan 0003 00:00:00 +0000", At(3, 1, 1, 0, 0, 0)},       // four digits as written
        {"Tue, 4 Mar 2003 10:20 +0900", std::nullopt},                 // no seconds
        {"Tue, 4 Mar 2003 10:20:30", std::nullopt},                    // no zone
        {"4 Foo 2003 10:20:30 +0900", std::nullopt},                   // no such month
        {"31 Feb 2003 10:20:30 +0900", std::nullopt},                  // no such day
        {"4 Mar 2003 24:00:00 +0900", std::nullopt},
        {"4 Mar 2003 10:60:00 +0900", std::nullopt},
        {"4 Mar 12003 10:20:30 +0900", std::nullopt},                  // year past 9999
        {"4 Mar 99999999999999999999 10:20:30 +0900", std::nullopt},
        {"99999999999 Mar 2003 10:20:30 +0900", std::nullopt},
        {"", std::nullopt},
    };
    // Three zones with different offsets from UTC. A conversion through local time would shift the
    // results under at least one of them.
    for (const char* zone : {"Asia/Tokyo", "UTC", "Europe/Paris"}) {
        ZoneScope scope(zone);
        TMimeAnalyze analyse;
        for (const auto& c : cases) {
            // MailDateToDateTime is static and takes the analyser's DatePattern as an argument, so
            // one compiled pattern can serve many calls.
            const TDateTime value = TMimeAnalyze::MailDateToDateTime(c.text, &analyse.DatePattern);
            if (c.date)
                EXPECT_EQ(value, *c.date) << zone << ": " << c.text;
            else
                EXPECT_TRUE(IsAboutNow(value)) << zone << ": " << c.text;
        }
    }
}

// Each two-digit year is placed in the window [now−50, now+50). For example, in 2025 the window
// starts at 1975: "75" gives 1975, "74" gives 2074 and "00" gives 2000.
TEST(MimeAnalyze, TwoDigitYearsFallInTheHundredYearsFromFiftyYearsAgo)
{
    TMimeAnalyze analyse;
    const int start = CurrentYear() - 50;
    for (int written = 0; written <= 99; ++written) {
        char text[64];
        std::snprintf(text, sizeof text, "Tue, 4 Mar %02d 10:20:30 +0900", written);
        int year = 0, month = 0, day = 0;
        lantern::DecodeDate(TMimeAnalyze::MailDateToDateTime(text, &analyse.DatePattern), year, month, day);
        EXPECT_GE(year, start) << text;
        EXPECT_LT(year, start + 100) << text;
        EXPECT_EQ(year % 100, written) << text;
    }
    int year = 0, month = 0, day = 0;
    // A one-digit year goes through the same window, and "3" is expected to give 2003.
    lantern::DecodeDate(TMimeAnalyze::MailDateToDateTime("4 Mar 3 10:20:30 GMT", &analyse.DatePattern), year, month, day);
    EXPECT_EQ(year, 2003);
}
