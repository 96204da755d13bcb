#pragma once
// Date-time values: days since 1899-12-30 in local wall-clock time, the fraction being the
// time of day. Before 1899-12-30 the whole part counts back and the fraction still counts
// forward from the start of that day: -1.25 is 1899-12-29 06:00.
#include <ctime>
#include <string>
#include <string_view>

namespace lantern {

using TDateTime = double;

bool IsValidDate(int year, int month, int day); // years 1 to 9999
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

bool TryEncodeDate(int year, int month, int day, TDateTime& date);
bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& time);
// Raise EConvertError for a date or time that does not exist.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
// A date from EncodeDate with a time from EncodeTime; minds the sign of days before 1899-12-30.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond);
// 1 for Sunday to 7 for Saturday.
int DayOfWeek(TDateTime value);

TDateTime Now();
TDateTime Date();
TDateTime Time();

// Conversions with the system clock's seconds since 1970, through the local time zone.
TDateTime TimeTToDateTime(std::time_t seconds);
std::time_t DateTimeToTimeT(TDateTime value);

// "yyyy/mm/dd" and "hh:nn:ss".
std::string DateToStr(TDateTime value);
std::string TimeToStr(TDateTime value);
// The date alone when the value has no time of day, the time alone when it has no whole
// day, otherwise the date, a blank and the time.
std::string DateTimeToStr(TDateTime value);
// Accept exactly what the writers produce ("yyyy/mm/dd", "hh:nn:ss" or both joined by one
// blank), with blanks around the whole allowed.
bool TryStrToDateTime(std::string_view text, TDateTime& value);
TDateTime StrToDateTime(std::string_view text); // EConvertError when it does not read

// Minutes to add to local standard time to get universal time (UTC = local + bias), as the
// system reports it when the program starts; daylight saving is not applied.
int TimeZoneBias();

} // namespace lantern
