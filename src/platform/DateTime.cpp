/*
 * Converts between calendar fields, TDateTime serial numbers, the system's time_t and fixed-format
 * text. Dates pass through day counts from 1970-01-01 in the proleptic Gregorian calendar, and
 * DaysTo18991230 shifts them to the 1899-12-30 epoch. Every decoder first sends the value through
 * SplitDateTime, which clamps it to the years 1 to 9999 and splits it into a whole day and
 * milliseconds. Now, TimeTToDateTime and DateTimeToTimeT read and write local time through the C
 * library. TimeZoneBias reads the zone once and keeps it.
 */
#include "platform/DateTime.h"

#include "platform/Exception.h"
#include "platform/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <time.h>

namespace lantern {

namespace {

// 86,400,000, held as long long so that products with it do not overflow int.
constexpr long long MSecsPerDay = 24LL * 60 * 60 * 1000;
constexpr long long FirstDay = -693593; // 0001-01-01
constexpr long long LastDay = 2958465;  // 9999-12-31

// Days between 1970-01-01 and the given day of the proleptic Gregorian calendar.
long long DaysFromCivil(long long y, unsigned m, unsigned d)
{
    // Years are counted from March, so February and its leap day end the year; January and
    // February belong to the year before.
    y -= m <= 2;
    // Floor division by 400: for a negative year, plain / would truncate toward zero.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year counted from March 1. (153 * index + 2) / 5 gives the days before each
    // month: 0 for March and 31 for April (index 1).
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    // Day within the 400-year era: 365 days a year, plus a leap day every fourth year, minus one
    // every hundredth.
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years holds 146097 days.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Inverse of DaysFromCivil: turns a day count from 1970-01-01 back into a year, month and day.
void CivilFromDays(long long z, int& year, int& month, int& day)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Year within the era, after the leap days accumulated so far are taken out of the day count.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // Month index 0 is March, so indexes 10 and 11 are January and February.
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February move back into their calendar year, undoing the March-based count.
    year = static_cast<int>(era * 400 + yoe + (month <= 2));
}

constexpr long long DaysTo18991230 = -25569; // DaysFromCivil(1899, 12, 30)

// The calendar day and the milliseconds into it; a fraction that rounds to a whole day
// moves on to the next day.
void SplitDateTime(TDateTime value, long long& day, long long& msOfDay)
{
    // NaN and infinities decode as 1899-12-30 00:00.
    if (!std::isfinite(value))
        value = 0;
    // The upper bound is the last millisecond of 9999-12-31, so a clamped value still decodes to a
    // valid date.
    value = std::clamp<double>(value, FirstDay, LastDay + (MSecsPerDay - 1.0) / MSecsPerDay);
    day = static_cast<long long>(std::trunc(value));
    // fabs is needed because a negative value's fraction still counts forward from the start of
    // its day. For example, -1.25 gives day -1 and 0.25 of a day, which is 21600000 ms (06:00).
    msOfDay = std::llround(std::fabs(value - static_cast<double>(day)) * MSecsPerDay);
    // For example, 0.9999999999 rounds to 86400000 ms, which becomes day 1 at 0 ms.
    if (msOfDay >= MSecsPerDay) {
        msOfDay -= MSecsPerDay;
        ++day;
    }
}

std::string TwoDigits(int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// The caller must guarantee that at + count is within text; the readers below check the length
// first.
bool ReadDigits(std::string_view text, size_t at, size_t count, int& value)
{
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// "yyyy/mm/dd"
bool TryReadDate(std::string_view text, TDateTime& date)
{
    int year = 0, month = 0, day = 0;
    // Relies on && order: the length is checked before any index. TryEncodeDate rejects a day that
    // does not exist, such as 2023/02/30.
    return text.size() == 10 && text[4] == '/' && text[7] == '/' && ReadDigits(text, 0, 4, year)
        && ReadDigits(text, 5, 2, month) && ReadDigits(text, 8, 2, day)
        && TryEncodeDate(year, month, day, date);
}

// "hh:nn:ss"
bool TryReadTime(std::string_view text, TDateTime& time)
{
    int hour = 0, minute = 0, second = 0;
    return text.size() == 8 && text[2] == ':' && text[5] == ':' && ReadDigits(text, 0, 2, hour)
        && ReadDigits(text, 3, 2, minute) && ReadDigits(text, 6, 2, second)
        && TryEncodeTime(hour, minute, second, 0, time);
}

int ReadTimeZoneBias()
{
    ::tzset();
    // POSIX timezone is in seconds west of UTC. For UTC+9 it is -32400, which gives -540 minutes.
    return static_cast<int>(::timezone / 60);
}

} // namespace

// 1900 is not a leap year; 2000 is.
bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // A month of 0 days makes the day check in IsValidDate fail.
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool IsValidDate(int year, int month, int day)
{
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1
        && day <= DaysInMonth(year, month);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& date)
{
    if (!IsValidDate(year, month, day))
        return false;
    // 1899-12-30 encodes as 0 and 1970-01-01 as 25569.
    date = static_cast<double>(DaysFromCivil(year, month, day) - DaysTo18991230);
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& time)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59
        || millisecond < 0 || millisecond > 999)
        return false;
    // 12:00:00.000 is 43200000 ms, which gives 0.5.
    long long ms = ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
    time = static_cast<double>(ms) / MSecsPerDay;
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime date = 0;
    if (!TryEncodeDate(year, month, day, date))
        throw EConvertError("Invalid argument to date encode: " + IntToStr(year) + "/" + IntToStr(month)
                            + "/" + IntToStr(day));
    return date;
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond)
{
    TDateTime time = 0;
    if (!TryEncodeTime(hour, minute, second, millisecond, time))
        throw EConvertError("Invalid argument to time encode: " + IntToStr(hour) + ":" + IntToStr(minute)
                            + ":" + IntToStr(second) + "." + IntToStr(millisecond));
    return time;
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time)
{
    // A negative date must subtract the time. Date -1 with time 0.25 gives -1.25, which is
    // 1899-12-29 06:00. Adding would give -0.75, which truncates to day 0.
    return date < 0 ? date - time : date + time;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day)
{
    long long serial = 0, ms = 0;
    SplitDateTime(value, serial, ms);
    CivilFromDays(serial + DaysTo18991230, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond)
{
    long long serial = 0, ms = 0;
    SplitDateTime(value, serial, ms);
    // ms runs from 0 to 86399999 and splits into fields by plain division.
    millisecond = static_cast<int>(ms % 1000);
    second = static_cast<int>(ms / 1000 % 60);
    minute = static_cast<int>(ms / 60000 % 60);
    hour = static_cast<int>(ms / 3600000);
}

int DayOfWeek(TDateTime value)
{
    long long serial = 0, ms = 0;
    SplitDateTime(value, serial, ms);
    // The -1 makes serial 1 a Sunday (1) and serial 0 a Saturday (7). The +7 keeps the remainder
    // non-negative: serial -1 gives 6, a Friday.
    return static_cast<int>(((serial - 1) % 7 + 7) % 7 + 1); // day 0, 1899-12-30, was a Saturday
}

TDateTime Now()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local {};
    ::localtime_r(&now.tv_sec, &local);
    // A leap second reported as 60 would make EncodeTime throw, so it is held at 59. Nanoseconds
    // are truncated to milliseconds from 0 to 999.
    return ComposeDateTime(EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                           EncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
                                      static_cast<int>(now.tv_nsec / 1000000)));
}

// trunc keeps the whole day for values on or after 1899-12-30.
TDateTime Date() { return std::trunc(Now()); }

TDateTime Time()
{
    TDateTime now = Now();
    return now - std::trunc(now);
}

TDateTime TimeTToDateTime(std::time_t seconds)
{
    tm local {};
    // Throws EConvertError when localtime_r fails or when the year falls outside 1 to 9999.
    if (!::localtime_r(&seconds, &local))
        throw EConvertError("Time value out of range: " + IntToStr(seconds));
    TDateTime date = 0;
    if (!TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date))
        throw EConvertError("Time value out of range: " + IntToStr(seconds));
    return ComposeDateTime(date, EncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), 0));
}

std::time_t DateTimeToTimeT(TDateTime value)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, minute, second, millisecond);
    tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // -1 lets mktime decide whether daylight saving applies. Milliseconds are dropped.
    local.tm_isdst = -1;
    return ::mktime(&local);
}

std::string DateToStr(TDateTime value)
{
    int year = 0, month = 0, day = 0;
    DecodeDate(value, year, month, day);
    char text[16];
    // After clamping, the year has at most four digits, so the text fits in the buffer.
    std::snprintf(text, sizeof text, "%04d/%02d/%02d", year, month, day);
    return text;
}

std::string TimeToStr(TDateTime value)
{
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    DecodeTime(value, hour, minute, second, millisecond);
    return TwoDigits(hour) + ":" + TwoDigits(minute) + ":" + TwoDigits(second);
}

std::string DateTimeToStr(TDateTime value)
{
    long long serial = 0, ms = 0;
    SplitDateTime(value, serial, ms);
    // A value in day 0 prints only its time, so 0 itself prints "00:00:00".
    if (serial == 0)
        return TimeToStr(value);
    // Less than one second counts as no time: 45000.000005 is 432 ms and prints as the date alone.
    if (ms / 1000 == 0)
        return DateToStr(value);
    return DateToStr(value) + " " + TimeToStr(value);
}

bool TryStrToDateTime(std::string_view text, TDateTime& value)
{
    // The view refers to trimmed, which lives until the function returns.
    const std::string trimmed = Trim(text);
    const std::string_view s = trimmed;
    TDateTime date = 0, time = 0;
    if (TryReadDate(s, date)) {
        value = date;
        return true;
    }
    if (TryReadTime(s, time)) {
        value = time;
        return true;
    }
    // The combined form is exactly 19 characters: the 10-character date, one blank and the
    // 8-character time.
    if (s.size() == 19 && s[10] == ' ' && TryReadDate(s.substr(0, 10), date) && TryReadTime(s.substr(11), time)) {
        value = ComposeDateTime(date, time);
        return true;
    }
    return false;
}

TDateTime StrToDateTime(std::string_view text)
{
    TDateTime value = 0;
    if (!TryStrToDateTime(text, value))
        throw EConvertError("'" + std::string(text) + "' is not a valid date and time");
    return value;
}

int TimeZoneBias()
{
    // A function-local static, initialised once and thread-safely on the first call.
    static const int bias = ReadTimeZoneBias();
    return bias;
}

namespace {
// Fixes the bias when the library is loaded, as the program's start-up reads it.
[[maybe_unused]] const int startupBias = TimeZoneBias();
} // namespace

} // namespace lantern
