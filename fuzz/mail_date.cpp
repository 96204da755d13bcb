// Mail dates: any text gives either the current time or a real date whose written fields
// read back; nothing throws.
#include "FuzzCheck.h"

#include "mime/MimeMessage.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

using lantern::TDateTime;
using lantern::TMimeAnalyze;

namespace {

// Digits read as a number; leading zeros take no part, so any length reads.
int Number(const std::string& digits)
{
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? 0 : std::stoi(digits.substr(first, 9));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static TMimeAnalyze analyser;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const TDateTime before = lantern::Now();
    const TDateTime value = TMimeAnalyze::MailDateToDateTime(text, &analyser.DatePattern);
    const TDateTime after = lantern::Now();
    FUZZ_CHECK(std::isfinite(value));
    if (value >= before && value <= after)
        return 0; // nothing that converts
    FUZZ_CHECK(analyser.DatePattern.Execute(text, 0));
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
    lantern::DecodeDate(value, year, month, day);
    lantern::DecodeTime(value, hour, minute, second, ms);
    FUZZ_CHECK(year >= 1 && year <= 9999);
    FUZZ_CHECK(day == Number(analyser.DatePattern.Captures[2]));
    // The first day of all, 0001-01-01, is the lowest value there is: its times cannot be told.
    if (year == 1 && month == 1 && day == 1)
        return 0;
    FUZZ_CHECK(hour == Number(analyser.DatePattern.Captures[5]));
    FUZZ_CHECK(minute == Number(analyser.DatePattern.Captures[6]));
    FUZZ_CHECK(second == Number(analyser.DatePattern.Captures[7]));
    return 0;
}
