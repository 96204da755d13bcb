/*
 * Exercises TReceivedItem: its static ParseINetDateTime, which turns a date text into a TDateTime,
 * and its constructor, which splits a Received header value at ";" into path parts and a date
 * stamp. The date tables give the universal time for texts with a numeric zone, and the tests add
 * the local bias before comparing. Texts with no readable date must fall back to the current time,
 * while impossible zones and 12-hour times must raise EConvertError. The zone test runs its checks
 * in child processes, one per TZ value, because the process reads its offset only once.
 */
#include "mime/ReceivedItem.h"

#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace lantern {
namespace {

// Builds a TDateTime from calendar fields by composing a date part and a time part, with
// milliseconds always zero.
TDateTime At(int year, int month, int day, int hours, int minutes, int seconds)
{
    return ComposeDateTime(EncodeDate(year, month, day), EncodeTime(hours, minutes, seconds, 0));
}

// TDateTime counts days, so one second is 1/86400 of a day, about 1.157e-5.
constexpr double kSecond = 1.0 / 86400;

// A tenth-of-a-second tolerance absorbs the floating rounding of composed dates but still fails on
// any one-second error.
bool SameTime(TDateTime a, TDateTime b) { return std::fabs(a - b) < kSecond / 10; }

std::string Shown(TDateTime value) { return DateTimeToStr(value); }

// Texts that hold a date: the universal time they stand for when they carry a numeric zone,
// the written wall-clock time otherwise.
struct DateCase {
    const char* text;
    TDateTime expected;
    // True means expected is in universal time and the test shifts it to local time; false means
    // the written wall-clock time is expected unchanged.
    bool zoned;
};

// Worked values: "10:20:30 +0900" is nine hours ahead of universal time, so 01:20:30; "+0530"
// gives 04:50:30; "10:20:30 PM +0900" is first 22:20:30 and then 13:20:30; "12:20:30 AM" is hour
// 0; "03" becomes 2003 and "99" becomes 1999.
const DateCase kDates[] = {
    {"Tue, 4 Mar 2003 10:20:30 +0900", At(2003, 3, 4, 1, 20, 30), true},
    {"Tue, 4 Mar 2003 10:20:30 -0500", At(2003, 3, 4, 15, 20, 30), true},
    {"Tue, 4 Mar 2003 10:20:30 +0000", At(2003, 3, 4, 10, 20, 30), true},
    {"4 Mar 2003 10:20:30 +0000", At(2003, 3, 4, 10, 20, 30), true},            // no day name
    {"Tue, 4 Mar 2003 10:20:30 +0530 (IST)", At(2003, 3, 4, 4, 50, 30), true},
    {"Tue, 4 Mar 2003 10:20:30 PM +0900", At(2003, 3, 4, 13, 20, 30), true},    // 12-hour time
    {"Tue, 4 Mar 2003 12:20:30 AM +0000", At(2003, 3, 4, 0, 20, 30), true},
    {"Tue, 4 Mar 2003 12:20:30 pm +0000", At(2003, 3, 4, 12, 20, 30), true},
    {"Tue, 4 Mar 03 10:20:30 +0000", At(2003, 3, 4, 10, 20, 30), true},         // two-digit year
    {"Thu, 4 Mar 99 10:20:30 +0000", At(1999, 3, 4, 10, 20, 30), true},
    {"Tue, 4 Mar 2003 10:20:30 GMT", At(2003, 3, 4, 10, 20, 30), false},
    {"tue, 4 MAR 2003 10:20:30 JST", At(2003, 3, 4, 10, 20, 30), false},
    {"Date: Tue, 4 Mar 2003 10:20:30", At(2003, 3, 4, 10, 20, 30), false},       // field name passed over
    {"Mar, 4 2003 10:20:30", At(2003, 3, 4, 10, 20, 30), false},                // word before the comma is the month
};

TEST(ParseINetDateTime, ReadsDatesAndShiftsNumericZonesToLocalStandardTime)
{
    // TimeZoneBias is in minutes and 1440 is minutes per day. Its sign is negated, so for Tokyo's
    // expected +9 hours the bias must be -540, giving +0.375 day.
    const TDateTime toLocal = -TimeZoneBias() / 1440.0;
    for (const DateCase& c : kDates) {
        // Named zones such as GMT or JST are not applied, so those texts expect the written time
        // with no shift.
        const TDateTime expected = c.zoned ? c.expected + toLocal : c.expected;
        const TDateTime got = TReceivedItem::ParseINetDateTime(c.text);
        EXPECT_TRUE(SameTime(got, expected)) << c.text << ": " << Shown(got) << " instead of " << Shown(expected);
    }
}

// Each text here either lacks a date shape the parser knows or names an impossible date, so the
// result must be the time of the call. A numeric zone on such a text is not applied.
TEST(ParseINetDateTime, TextsWithoutAReadableDateGiveTheTimeOfParsingUnshifted)
{
    const char* texts[] = {
        "",
        "no date here",
        "Tue Mar  4 10:20:30 2003",          // no shape the parser knows
        "Tue, 4 Foo 2003 10:20:30 +0000",     // month name not in the table
        "Tue, 31 Feb 2003 10:20:30 +0100",    // no such day
        "Tue, 4 Mar 2003 10:20 +0900",        // no seconds
        "Tue, 4 Mar 2003 25:20:30 -0800",     // no such hour
        "(qmail 123) 4 Mar 2003 10:20:30 +0900", // leading words take the day's place
    };
    for (const char* text : texts) {
        // Reading the clock on both sides, with one second of slack, brackets the fallback value
        // however long the parse takes.
        const TDateTime before = Now();
        const TDateTime got = TReceivedItem::ParseINetDateTime(text);
        const TDateTime after = Now();
        EXPECT_TRUE(got >= before - kSecond && got <= after + kSecond) << '"' << text << "\" gave " << Shown(got);
    }
}

// Unlike the fallback cases, these texts hold a zone or a 12-hour time that cannot be converted:
// zone hours of 25, zone minutes of 60, a zone number too long for any integer, hour 13 with PM,
// hour 0 with AM, minute 60 and second 61. The last case raises even though no date reads.
TEST(ParseINetDateTime, ImpossibleTwelveHourTimesAndZonesRaiseTheConversionError)
{
    const char* texts[] = {
        "Tue, 4 Mar 2003 10:20:30 +2500",
        "Tue, 4 Mar 2003 10:20:30 -0960",
        "Tue, 4 Mar 2003 10:20:30 +99999999999999999999",
        "Tue, 4 Mar 2003 13:20:30 PM +0900",
        "Tue, 4 Mar 2003 0:20:30 AM +0900",
        "Tue, 4 Mar 2003 10:60:30 AM",
        "garbage 10:20:61 PM",
    };
    for (const char* text : texts)
        EXPECT_THROW(TReceivedItem::ParseINetDateTime(text), EConvertError) << text;
}

// The zone offset is read once at start-up, so each zone runs in a fresh process.
TEST(ParseINetDateTimeDeathTest, LocalTimeInTokyoUtcAndParis)
{
    // The threadsafe style runs each death test in a freshly started copy of the test binary, so
    // the child reads the TZ set just before it. The style and the old TZ are saved here and put
    // back after the loop.
    const std::string savedStyle = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* saved = std::getenv("TZ");
    const std::optional<std::string> oldZone = saved ? std::optional<std::string>(saved) : std::nullopt;
    struct Expect { const char* text; TDateTime local; };
    struct Zone { const char* name; Expect cases[4]; };
    // Tokyo is +9 all year, so "-0500" at 10:20:30, which is 15:20:30 universal, becomes 00:20:30
    // on the next day. Paris expects +1 even on 1 July, giving 11:20:30 rather than 12:20:30.
    const Zone zones[] = {
        {"Asia/Tokyo", {{"Tue, 4 Mar 2003 10:20:30 +0900", At(2003, 3, 4, 10, 20, 30)},
                        {"Tue, 4 Mar 2003 10:20:30 -0500", At(2003, 3, 5, 0, 20, 30)},
                        {"Tue, 1 Jul 2003 10:20:30 +0000", At(2003, 7, 1, 19, 20, 30)},
                        {"Tue, 4 Mar 2003 10:20:30 GMT", At(2003, 3, 4, 10, 20, 30)}}},
        {"UTC", {{"Tue, 4 Mar 2003 10:20:30 +0900", At(2003, 3, 4, 1, 20, 30)},
                 {"Tue, 4 Mar 2003 10:20:30 -0500", At(2003, 3, 4, 15, 20, 30)},
                 {"Tue, 1 Jul 2003 10:20:30 +0000", At(2003, 7, 1, 10, 20, 30)},
                 {"Tue, 4 Mar 2003 10:20:30 GMT", At(2003, 3, 4, 10, 20, 30)}}},
        // Standard time all year: summer dates are not moved by daylight saving.
        {"Europe/Paris", {{"Tue, 4 Mar 2003 10:20:30 +0900", At(2003, 3, 4, 2, 20, 30)},
                          {"Tue, 4 Mar 2003 10:20:30 -0500", At(2003, 3, 4, 16, 20, 30)},
                          {"Tue, 1 Jul 2003 10:20:30 +0000", At(2003, 7, 1, 11, 20, 30)},
                          {"Tue, 4 Mar 2003 10:20:30 GMT", At(2003, 3, 4, 10, 20, 30)}}},
    };
    for (const Zone& zone : zones) {
        ::setenv("TZ", zone.name, 1);
        // Runs only in the child. It counts mismatches and writes each one to stderr, checks that
        // +2500 still raises under this zone, and exits with 0 only when nothing failed.
        auto check = [&zone] {
            int failures = 0;
            for (const Expect& e : zone.cases) {
                const TDateTime got = TReceivedItem::ParseINetDateTime(e.text);
                if (!SameTime(got, e.local)) {
                    std::fprintf(stderr, "%s: %s gave %s\n", zone.name, e.text, Shown(got).c_str());
                    ++failures;
                }
            }
            try {
                TReceivedItem::ParseINetDateTime("Tue, 4 Mar 2003 10:20:30 +2500");
                std::fprintf(stderr, "%s: +2500 did not raise\n", zone.name);
                ++failures;
            } catch (const EConvertError&) {
            }
            std::exit(failures == 0 ? 0 : 1);
        };
        // The empty pattern accepts any stderr output, so only the exit code decides the outcome.
        EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "") << zone.name;
    }
    // tzset makes this process re-read the restored TZ, so later tests see the original zone.
    if (oldZone)
        ::setenv("TZ", oldZone->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    GTEST_FLAG_SET(death_test_style, savedStyle);
}

// The constructor splits the value at ";" and takes the path apart with keyword patterns.
// IPAddress packs the four octets big-endian and is 0xFFFFFFFF when there is no address or it
// cannot be read.
TEST(ReceivedItem, TakesThePathApart)
{
    struct Case {
        const char* value;
        const char* path, *from, *by, *with, *fromName, *host, *address;
        std::uint32_t ip;
    };
    const Case cases[] = {
        {"from alpha (beta [192.0.2.1]) by gamma with ESMTP id 123; Tue, 4 Mar 2003 10:20:30 GMT",
         "from alpha (beta [192.0.2.1]) by gamma with ESMTP id 123", "alpha (beta [192.0.2.1])", "gamma",
         "ESMTP id 123", "alpha", "beta", "192.0.2.1", 0xC0000201},
        {"from alpha (HELO relay) (192.0.2.9) by gamma; Tue, 4 Mar 2003 10:20:30 GMT",
         "from alpha (HELO relay) (192.0.2.9) by gamma", "alpha (HELO relay) (192.0.2.9)", "gamma", "",
         "alpha", "relay", "192.0.2.9", 0xC0000209},
        // HELO in small letters: the comment shape takes the last parenthesised group.
        {"from alpha (helo relay) (192.0.2.9) by gamma; Tue, 4 Mar 2003 10:20:30 GMT",
         "from alpha (helo relay) (192.0.2.9) by gamma", "alpha (helo relay) (192.0.2.9)", "gamma", "",
         "alpha (helo relay)", "192.0.2.9", "192.0.2.9", 0xC0000209},
        {"from [192.0.2.1] by gamma; Tue, 4 Mar 2003 10:20:30 GMT", "from [192.0.2.1] by gamma", "[192.0.2.1]",
         "gamma", "", "[192.0.2.1]", "[192.0.2.1]", "192.0.2.1", 0xC0000201},
        {"from localhost by gamma; Tue, 4 Mar 2003 10:20:30 GMT", "from localhost by gamma", "localhost", "gamma",
         "", "localhost", "localhost", "", 0xFFFFFFFF},
        {"from x (y [300.1.1.1]) by gamma; Tue, 4 Mar 2003 10:20:30 GMT", "from x (y [300.1.1.1]) by gamma",
         "x (y [300.1.1.1])", "gamma", "", "x", "y", "300.1.1.1", 0xFFFFFFFF},
        // Keywords in any case; "\s" crosses the fold, so the parts lie on different lines.
        // "." stops only at the line feed: the carriage return stays with the part before it.
        {"FROM a (b [10.0.0.1])\r\n\tBY c\r\n\tWITH SMTP; Tue, 4 Mar 2003 10:20:30 GMT",
         "FROM a (b [10.0.0.1])\r\n\tBY c\r\n\tWITH SMTP", "a (b [10.0.0.1])\r", "c\r", "SMTP", "a", "b",
         "10.0.0.1", 0x0A000001},
        // Greedy captures: a second "by" on the line stays in the from part.
        {"from a by b by c; Tue, 4 Mar 2003 10:20:30 GMT", "from a by b by c", "a by b", "c", "", "a by b",
         "a by b", "", 0xFFFFFFFF},
        {"by mx.example.org (Postfix); Tue, 4 Mar 2003 10:20:30 GMT", "by mx.example.org (Postfix)",
         "by mx.example.org (Postfix)", "", "", "by mx.example.org", "Postfix", "", 0xFFFFFFFF},
        // Without ";" the whole value is the stamp and every path part is empty.
        {"  Tue, 4 Mar 2003 10:20:30 GMT  ", "", "", "", "", "", "", "", 0xFFFFFFFF},
    };
    // Every case shares the same GMT stamp, so DateText and Date are checked the same way. GMT is
    // not a numeric zone, so Date is the written time with no bias.
    for (const Case& c : cases) {
        const TReceivedItem item(c.value);
        SCOPED_TRACE(c.value);
        EXPECT_EQ(item.ReceivedPath, c.path);
        EXPECT_EQ(item.ReceivedFrom, c.from);
        EXPECT_EQ(item.By, c.by);
        EXPECT_EQ(item.With, c.with);
        EXPECT_EQ(item.FromName, c.fromName);
        EXPECT_EQ(item.Host, c.host);
        EXPECT_EQ(item.Address, c.address);
        EXPECT_EQ(item.IPAddress, c.ip);
        EXPECT_EQ(item.DateText, "Tue, 4 Mar 2003 10:20:30 GMT");
        EXPECT_TRUE(SameTime(item.Date, At(2003, 3, 4, 10, 20, 30))) << Shown(item.Date);
    }
}

// An EConvertError from the stamp is not caught inside the constructor, so no item is built.
TEST(ReceivedItem, AStampThatDoesNotConvertFailsTheConstruction)
{
    EXPECT_THROW(TReceivedItem("from a by b; Tue, 4 Mar 2003 10:20:30 +2500"), EConvertError);
    EXPECT_THROW(TReceivedItem("from a by b; 4 Mar 2003 13:00:00 PM"), EConvertError);
}

} // namespace
} // namespace lantern
