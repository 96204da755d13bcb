#pragma once
// MailDate: the dates of mail, read in one place. One month table, one year window and one
// check that a date exists serve both readers: the RFC 822 reader of the stored message
// (fields picked out by its caller's pattern) and the Internet date reader of Received stamps
// and Date fields (12-hour times, month first or day first, numeric zones). Failure is a
// value: nothing when no date reads, and a reason when the text names a time or a zone that
// cannot be, for the one caller that must raise it.
#include "platform/DateTime.h"

#include <optional>
#include <string>
#include <string_view>

namespace lantern::detail {

// 1 to 12 for an English month name of three letters in any case; nothing otherwise.
std::optional<int> MonthNumber(std::string_view name);

// A year written with one or two digits, in the hundred years from fifty years before
// currentYear; other years as they are.
int WindowedYear(int year, int currentYear);

struct MailDateFields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The year was written with one or two digits (each reader says when).
    bool shortYear = false;
};
// The wall-clock date and time of the fields; nothing when that date or time does not exist.
std::optional<TDateTime> EncodeMailDate(const MailDateFields& fields);

// The fields of an RFC 822 date from the texts of its day, month name, year and time (as a
// pattern captures them); nothing when a number is no number of at most its digits (a year
// four, the others two; leading zeros not counted). A year of one or two digits is short.
std::optional<MailDateFields> RFC822Fields(std::string_view day, std::string_view month, std::string_view year,
                                           std::string_view hour, std::string_view minute, std::string_view second);

struct INetDate {
    // The local date and time; nothing when the text holds no date that reads.
    std::optional<TDateTime> value;
    // Why the text cannot stand for a time (a 12-hour time or a numeric zone that does not
    // exist); empty otherwise. Then value is nothing.
    std::string invalid;
};
// An Internet date: a numeric zone shifts the written time to universal time and then to
// local standard time; without one the written wall-clock time is the value.
INetDate ReadINetDate(std::string_view text);

} // namespace lantern::detail
