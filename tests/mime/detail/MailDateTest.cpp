/*
 * Exercises the date helpers behind ParseINetDateTime: the month-name table, two-digit year
 * windowing, RFC822Fields, EncodeMailDate and ReadINetDate. Each helper reports failure as an
 * empty optional or as a non-empty invalid member rather than by raising.
 */
#include "mime/detail/MailDate.h"

#include "platform/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace lantern::detail {
namespace {

TDateTime At(int y, int mo, int d, int h, int mi, int s)
{
    return EncodeDate(y, mo, d) + EncodeTime(h, mi, s, 0);
}

TEST(MailDate, OneMonthTableAndOneYearWindow)
{
    // Only three-letter names match, in any case, so "June" and "Ja" give nothing.
    EXPECT_EQ(MonthNumber("jan"), 1);
    EXPECT_EQ(MonthNumber("DEC"), 12);
    EXPECT_EQ(MonthNumber("June"), std::nullopt);
    EXPECT_EQ(MonthNumber("Ja"), std::nullopt);
    EXPECT_EQ(WindowedYear(99, 2026), 1999); // the window of 2026 is 1976 to 2075
    EXPECT_EQ(WindowedYear(76, 2026), 1976);
    // A two-digit year lands within 50 years before and 49 after the given year, so 76 becomes
    // 1976 and 75 becomes 2075. A four-digit year is kept.
    EXPECT_EQ(WindowedYear(75, 2026), 2075);
    EXPECT_EQ(WindowedYear(1999, 2026), 1999);
}

TEST(MailDate, RFC822FieldsAndTheDatesTheyName)
{
    struct Case {
        const char* what;
        std::vector<std::string> texts; // day, month, year, hour, minute, second
        std::optional<TDateTime> value;
    };
    // Digits are counted after leading zeros are dropped, so "005" is a one-digit day and "0099"
    // is a four-digit year 99 that is not windowed. "123" is too long for a day. An impossible day
    // or time makes EncodeMailDate, not RFC822Fields, give nothing.
    const std::vector<Case> cases = {
        {"a plain date", {"5", "Mar", "2024", "07", "08", "09"}, At(2024, 3, 5, 7, 8, 9)},
        {"leading zeros do not count", {"005", "mar", "02024", "7", "8", "9"}, At(2024, 3, 5, 7, 8, 9)},
        {"a four-digit year is not windowed", {"1", "Jan", "0099", "0", "0", "0"}, At(99, 1, 1, 0, 0, 0)},
        {"too many digits", {"123", "Mar", "2024", "0", "0", "0"}, std::nullopt},
        {"no such month", {"1", "Foo", "2024", "0", "0", "0"}, std::nullopt},
        {"no such day", {"30", "Feb", "2024", "0", "0", "0"}, std::nullopt},
        {"no such time", {"1", "Feb", "2024", "24", "0", "0"}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto& t = c.texts;
        const auto fields = RFC822Fields(t[0], t[1], t[2], t[3], t[4], t[5]);
        // Either step may fail, and a failure in RFC822Fields skips EncodeMailDate.
        const auto value = fields ? EncodeMailDate(*fields) : std::nullopt;
        ASSERT_EQ(value.has_value(), c.value.has_value()) << c.what;
        if (value) {
            EXPECT_NEAR(*value, *c.value, 1e-9) << c.what;
        }
    }
}

TEST(MailDate, InternetDatesReportFailureAsAValue)
{
    // The bias in minutes, as a fraction of a day, is subtracted from the universal time a numeric
    // zone yields. For example, 10:00 +0900 is 01:00 universal.
    const double bias = TimeZoneBias() / 1440.0;
    struct Case {
        const char* what;
        std::string text;
        std::optional<TDateTime> value;
        bool invalid;
    };
    // An unreadable text yields no value and no error. An impossible zone or 12-hour time yields
    // both no value and a non-empty invalid. A zone is only checked once a date has been read, so
    // "x +2400" is not an error.
    const std::vector<Case> cases = {
        {"day first, zone applied", "Tue, 5 Mar 2024 10:00:00 +0900", At(2024, 3, 5, 1, 0, 0) - bias, false},
        {"no day name, no zone: wall clock", "5 Mar 2024 10:00:00", At(2024, 3, 5, 10, 0, 0), false},
        {"a 12-hour time", "5 Mar 2024 10:00:00 PM", At(2024, 3, 5, 22, 0, 0), false},
        {"nothing that reads", "yesterday", std::nullopt, false},
        {"an impossible 12-hour time", "5 Mar 2024 13:00:00 PM", std::nullopt, true},
        {"an impossible zone", "5 Mar 2024 10:00:00 +2400", std::nullopt, true},
        {"an impossible zone on a date that does not read is no error", "x +2400", std::nullopt, false},
    };
    for (const auto& c : cases) {
        const INetDate date = ReadINetDate(c.text);
        EXPECT_EQ(!date.invalid.empty(), c.invalid) << c.what;
        ASSERT_EQ(date.value.has_value(), c.value.has_value()) << c.what;
        if (date.value) {
            EXPECT_NEAR(*date.value, *c.value, 1e-9) << c.what;
        }
    }
}

} // namespace
} // namespace lantern::detail
