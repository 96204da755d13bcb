/*
 * Tests TDateTime as a count of days from 1899-12-30, with the time of day as the fraction. It
 * covers encoding and decoding at the ends of the range, rejection of dates that do not exist, the
 * carry of a fraction rounded up to a whole day, the day of the week, and the fixed text formats
 * in both directions. It also checks Now against the system clock and time_t round trips.
 * TimeZoneBias is checked under several TZ values in child processes.
 */
#include "platform/DateTime.h"

#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>

namespace lantern {
namespace {

struct Moment { int year, month, day, hour, minute, second, millisecond; };

// ComposeDateTime is needed because plain addition breaks before day 0. For 1899-12-29 06:00 the
// day is -1 and the time is 0.25, so addition would give -0.75, while the expected value is -1.25.
TDateTime Encode(const Moment& m)
{
    return ComposeDateTime(EncodeDate(m.year, m.month, m.day), EncodeTime(m.hour, m.minute, m.second, m.millisecond));
}

TEST(DateTime, EncodesAndDecodesDaysAndTimes)
{
    struct Case { Moment moment; TDateTime value; };
    const Case cases[] = {
        {{1899, 12, 30, 0, 0, 0, 0}, 0},
        {{1899, 12, 31, 0, 0, 0, 0}, 1},
        {{1900, 1, 1, 0, 0, 0, 0}, 2},
        {{2000, 1, 1, 0, 0, 0, 0}, 36526},
        {{2003, 3, 4, 12, 0, 0, 0}, 37684.5},
        {{1899, 12, 30, 18, 0, 0, 0}, 0.75},
        // Before 1899-12-30 the fraction still counts forward from the start of the day.
        {{1899, 12, 29, 6, 0, 0, 0}, -1.25},
        {{1899, 12, 29, 18, 0, 0, 0}, -1.75},
        {{1800, 1, 1, 0, 0, 0, 0}, -36522},
        {{1600, 2, 29, 0, 0, 0, 0}, -109512},
        {{1, 1, 1, 0, 0, 0, 0}, -693593},
        {{9999, 12, 31, 23, 59, 59, 999}, 2958465 + 86399999.0 / 86400000},
    };
    for (const Case& c : cases) {
        const Moment& m = c.moment;
        // A tolerance of 1e-9 days is about 86 microseconds, well under the 1.16e-8 days of one
        // millisecond.
        EXPECT_NEAR(Encode(m), c.value, 1e-9) << m.year << "-" << m.month << "-" << m.day;
        Moment back {};
        // Decoding starts from the expected value, not from Encode's result, so a fault in
        // encoding cannot hide a fault in decoding.
        DecodeDate(c.value, back.year, back.month, back.day);
        DecodeTime(c.value, back.hour, back.minute, back.second, back.millisecond);
        EXPECT_EQ(std::tie(back.year, back.month, back.day, back.hour, back.minute, back.second, back.millisecond),
                  std::tie(m.year, m.month, m.day, m.hour, m.minute, m.second, m.millisecond))
            << c.value;
    }
}

TEST(DateTime, RejectsDatesAndTimesThatDoNotExist)
{
    struct Day { int year, month, day; };
    // 1900 is no leap year (a century not divisible by 400), while 2000 at the end is one. Years 0
    // and 10000 fall outside 1..9999.
    const Day badDates[] = {
        {1900, 2, 29}, {2001, 2, 29}, {2003, 4, 31}, {2003, 13, 1}, {2003, 0, 1}, {2003, 1, 0},
        {0, 1, 1}, {10000, 1, 1},
    };
    for (const Day& m : badDates) {
        TDateTime value = 0;
        EXPECT_FALSE(IsValidDate(m.year, m.month, m.day)) << m.year << "-" << m.month << "-" << m.day;
        EXPECT_FALSE(TryEncodeDate(m.year, m.month, m.day, value));
        EXPECT_THROW(EncodeDate(m.year, m.month, m.day), EConvertError);
    }
    EXPECT_TRUE(IsValidDate(2000, 2, 29));
    // Only the time fields are read here; the date fields are left as zero.
    const Moment badTimes[] = {{0, 0, 0, 24, 0, 0, 0}, {0, 0, 0, 0, 60, 0, 0}, {0, 0, 0, 0, 0, 60, 0},
                               {0, 0, 0, 0, 0, 0, 1000}, {0, 0, 0, -1, 0, 0, 0}};
    for (const Moment& m : badTimes)
        EXPECT_THROW(EncodeTime(m.hour, m.minute, m.second, m.millisecond), EConvertError) << m.hour;
}

// 1 - 1e-10 is 23:59:59 plus 0.99999 seconds on day 0, which rounds to 86400000 ms. That must
// become midnight of the next day, not hour 24.
TEST(DateTime, CarriesAFractionThatRoundsToAWholeDayIntoTheNextDay)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
    // 1899-12-30 and 1899-12-29, each at 23:59:59.99999...: midnight of the following day.
    for (TDateTime value : {1 - 1e-10, -2 + 1e-10}) {
        DecodeDate(value, year, month, day);
        DecodeTime(value, hour, minute, second, ms);
        EXPECT_EQ(std::tie(month, day, hour, minute, second, ms),
                  value > 0 ? std::make_tuple(12, 31, 0, 0, 0, 0) : std::make_tuple(12, 30, 0, 0, 0, 0));
    }
}

// 1 stands for Sunday and 7 for Saturday. A fraction does not change the day: -1.5 is still
// 1899-12-29.
TEST(DateTime, DayOfWeekCountsFromSunday)
{
    EXPECT_EQ(DayOfWeek(0), 7);                         // 1899-12-30, a Saturday
    EXPECT_EQ(DayOfWeek(EncodeDate(2003, 3, 4)), 3);    // a Tuesday
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 12, 29)), 1);  // a Sunday
    EXPECT_EQ(DayOfWeek(-1.5), 6);                      // 1899-12-29, a Friday
    EXPECT_EQ(DayOfWeek(EncodeDate(1, 1, 1)), 2);       // a Monday
}

// The date is written as yyyy/mm/dd and the time as hh:nn:ss, with milliseconds dropped, so every
// case uses whole seconds to read back within 1e-9. A zero whole part writes the time alone, which
// is why 0 gives "00:00:00".
TEST(DateTime, WritesAndReadsBackTheFixedFormats)
{
    struct Case { TDateTime value; const char* text; };
    const Case cases[] = {
        {EncodeDate(2003, 3, 4) + EncodeTime(9, 5, 7, 0), "2003/03/04 09:05:07"},
        {EncodeDate(2003, 3, 4), "2003/03/04"},               // no time of day: the date alone
        {EncodeTime(23, 59, 59, 0), "23:59:59"},              // no whole day: the time alone
        {0, "00:00:00"},
        {-1.25, "1899/12/29 06:00:00"},
        {EncodeDate(1, 1, 1), "0001/01/01"},
        {EncodeDate(9999, 12, 31) + EncodeTime(23, 59, 59, 0), "9999/12/31 23:59:59"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DateTimeToStr(c.value), c.text);
        // Starting from a value unlike any expected result shows that the read really writes its
        // output.
        TDateTime read = 12345;
        EXPECT_TRUE(TryStrToDateTime(c.text, read)) << c.text;
        EXPECT_NEAR(read, c.value, 1e-9) << c.text;
    }
    EXPECT_EQ(DateToStr(37684.75), "2003/03/04");
    EXPECT_EQ(TimeToStr(37684.75), "18:00:00");
    // Leading spaces and a trailing CR LF are tolerated around the text.
    EXPECT_NEAR(StrToDateTime("  2003/03/04 18:00:00\r\n"), 37684.75, 1e-9);
}

TEST(DateTime, ReadsNothingButWhatItWrites)
{
    // Parsing is strict. It needs exact digit counts, slashes and colons, one space, no sign and
    // no fractional seconds, and the date and time must exist.
    for (const char* text : {"", "abc", "2003/3/4", "2003-03-04", "03/03/04", "2003/02/30", "2003/03/04 24:00:00",
                             "2003/03/04  10:20:30", "2003/03/04T10:20:30", "10:20", "10:20:30.5",
                             "2003/03/04 10:20:3x", "+003/03/04"}) {
        TDateTime value = 42;
        EXPECT_FALSE(TryStrToDateTime(text, value)) << text;
        // A failed parse leaves the output as it was.
        EXPECT_EQ(value, 42) << text;
        EXPECT_THROW(StrToDateTime(text), EConvertError) << text;
    }
}

TEST(DateTime, NowFollowsTheSystemClockInLocalTime)
{
    // The clock readings bracket Now. time() drops the fraction of a second, so the upper bound
    // allows one extra second.
    std::time_t before = std::time(nullptr);
    TDateTime now = Now();
    std::time_t after = std::time(nullptr);
    EXPECT_GE(now, TimeTToDateTime(before) - 1e-9);
    EXPECT_LE(now, TimeTToDateTime(after) + 1.0 / 86400);
    EXPECT_LE(Date(), now);
    // Date() is the whole-day part of now: never later, and less than one day earlier (1.0001
    // gives slack).
    EXPECT_GT(Date(), now - 1.0001);
    // 4102444800 is above 2147483647, so the round trip must not pass through 32 bits.
    for (std::time_t t : {std::time_t(0), std::time_t(1000000000), std::time_t(4102444800)}) // beyond 2038
        EXPECT_EQ(DateTimeToTimeT(TimeTToDateTime(t)), t);
}

// The bias is read once when the program starts, so each zone is checked in a fresh process.
TEST(TimeZoneBiasDeathTest, IsTheStandardOffsetFromUniversalTime)
{
    // The style is restored at the end so later death tests run in the default style.
    const std::string savedStyle = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // re-executes the program: a fresh start-up
    const char* saved = std::getenv("TZ");
    // An optional tells an unset TZ apart from an empty one, so the exact earlier state can be
    // restored.
    const std::optional<std::string> oldZone = saved ? std::optional<std::string>(saved) : std::nullopt;
    struct Case { const char* zone; int bias; };
    const Case cases[] = {
        {"JST-9", -540},
        {"CET-1CEST,M3.5.0,M10.5.0/3", -60},   // daylight saving is not applied
        {"EST5EDT,M3.2.0,M11.1.0", 300},
        {"IST-5:30", -330},
        {"UTC0", 0},
    };
    for (const Case& c : cases) {
        ::setenv("TZ", c.zone, 1);
        // The child exits 0 only on a match. The bias is minutes to add to local time to reach
        // UTC: EST5 gives 300 and JST-9 gives -540.
        EXPECT_EXIT(std::exit(TimeZoneBias() == c.bias ? 0 : 1), ::testing::ExitedWithCode(0), "") << c.zone;
    }
    if (oldZone)
        ::setenv("TZ", oldZone->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    GTEST_FLAG_SET(death_test_style, savedStyle);
}

} // namespace
} // namespace lantern
