#include "mime/detail/MailDate.h"

#include "platform/DateTime.h"
#include "text/RegexpObj.h"

#include <array>
#include <cstdio>
#include <vector>

namespace lantern::detail {

namespace {

constexpr int kCaseless = 1;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// Digits as a number, saturating far above any field of a date so that a long run of digits
// reads as an out-of-range value instead of overflowing.
long long DigitsValue(std::string_view digits)
{
    long long value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        if (value > 1000000000LL)
            return 1000000000LL;
    }
    return value;
}

// A decimal number of at most `digits` digits, leading zeros not counted.
std::optional<int> ReadNumber(std::string_view text, std::size_t digits)
{
    const std::size_t first = text.find_first_not_of('0');
    const std::string_view significant = first == std::string_view::npos ? std::string_view() : text.substr(first);
    if (text.empty() || significant.size() > digits)
        return std::nullopt;
    int value = 0;
    for (char c : significant)
        value = value * 10 + (c - '0');
    return value;
}

struct Token {
    enum Kind { Word, Number, Other } kind;
    std::string_view text;
    bool whole = false; // a number token that is a plain run of digits
};

// Words, numbers and single other characters, separated by blanks and line breaks. A digit
// run followed by '.', '+', '-' or 'e', or a run that starts with '-', reads on as one token
// that is no whole number (a real number or a range), so it never passes for a date field.
std::vector<Token> Tokenize(std::string_view s)
{
    std::vector<Token> tokens;
    auto isNumberTail = [](char c) { return IsDigit(c) || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E'; };
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        const std::size_t start = i;
        if (IsBlank(c)) {
            ++i;
        } else if (IsLetter(c)) {
            while (i < s.size() && (IsLetter(s[i]) || IsDigit(s[i])))
                ++i;
            tokens.push_back({Token::Word, s.substr(start, i - start)});
        } else if (IsDigit(c) || (c == '-' && i + 1 < s.size() && IsDigit(s[i + 1]))) {
            bool whole = c != '-';
            ++i;
            while (i < s.size() && IsDigit(s[i]))
                ++i;
            if (i < s.size() && (s[i] == '.' || s[i] == '+' || s[i] == '-' || s[i] == 'e' || s[i] == 'E')) {
                whole = false;
                while (i < s.size() && isNumberTail(s[i]))
                    ++i;
            }
            tokens.push_back({Token::Number, s.substr(start, i - start), whole});
        } else {
            ++i;
            tokens.push_back({Token::Other, s.substr(start, 1)});
        }
    }
    return tokens;
}

// Reads "day month year time" or "month day time year" after an optional field name and day
// name; nothing when a field is missing, not a number, or the date or time does not exist.
class DateReader {
public:
    explicit DateReader(std::string_view s) : tokens_(Tokenize(s)) {}

    std::optional<TDateTime> Read()
    {
        Next();
        if (Is(":"))
            Next();
        Next();
        if (Is(","))
            Next();
        MailDateFields f;
        if (const auto month = WordMonth()) {
            f.month = *month;
            Next();
            if (!Number(f.day))
                return std::nullopt;
            Next();
            if (!ReadTime(f) || !Number(f.year))
                return std::nullopt;
        } else {
            if (!Number(f.day))
                return std::nullopt;
            Next();
            f.month = WordMonth().value_or(13); // no month: a date that does not exist
            Next();
            if (!Number(f.year))
                return std::nullopt;
            Next();
            if (!ReadTime(f))
                return std::nullopt;
        }
        f.shortYear = f.year < 100;
        return EncodeMailDate(f);
    }

private:
    void Next() { ++at_; }
    bool Is(std::string_view text) const { return at_ < tokens_.size() && tokens_[at_].text == text; }
    std::optional<int> WordMonth() const
    {
        return at_ < tokens_.size() && tokens_[at_].kind == Token::Word ? MonthNumber(tokens_[at_].text) : std::nullopt;
    }
    bool Number(int& value) const
    {
        if (at_ >= tokens_.size() || tokens_[at_].kind != Token::Number || !tokens_[at_].whole)
            return false;
        value = static_cast<int>(DigitsValue(tokens_[at_].text));
        return true;
    }
    bool ReadTime(MailDateFields& f)
    {
        if (!Number(f.hour))
            return false;
        Next();
        if (Is(":"))
            Next();
        if (!Number(f.minute))
            return false;
        Next();
        if (Is(":"))
            Next();
        if (!Number(f.second))
            return false;
        Next();
        return true;
    }

    std::vector<Token> tokens_;
    std::size_t at_ = 0;
};

std::string TwoDigits(int value)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d", value);
    return buffer;
}

// "h:m:s" with AM or PM as a 24-hour "hh:nn:ss"; nothing when it is no 12-hour time.
std::optional<std::string> TwentyFourHourTime(const std::string& time, const std::string& half)
{
    long long parts[3] = {0, 0, 0};
    std::size_t from = 0;
    for (long long& part : parts) {
        const std::size_t colon = time.find(':', from);
        part = DigitsValue(std::string_view(time).substr(from, colon == std::string::npos ? std::string::npos : colon - from));
        from = colon + 1;
    }
    if (parts[0] < 1 || parts[0] > 12 || parts[1] > 59 || parts[2] > 59)
        return std::nullopt;
    int hours = static_cast<int>(parts[0]) % 12;
    if (half[0] == 'P' || half[0] == 'p')
        hours += 12;
    return TwoDigits(hours) + ":" + TwoDigits(static_cast<int>(parts[1])) + ":" + TwoDigits(static_cast<int>(parts[2]));
}

void ReplaceMatch(std::string& s, const TRegexpObj& re, const std::string& replacement)
{
    s.replace(re.MatchStart(), re.MatchEnd() - re.MatchStart(), replacement);
}

} // namespace

std::optional<int> MonthNumber(std::string_view name)
{
    static constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (name.size() != 3)
        return std::nullopt;
    for (std::size_t i = 0; i < months.size(); ++i) {
        bool equal = true;
        for (std::size_t k = 0; k < 3 && equal; ++k)
            equal = (name[k] | 0x20) == (months[i][k] | 0x20);
        if (equal)
            return static_cast<int>(i) + 1;
    }
    return std::nullopt;
}

int WindowedYear(int year, int currentYear)
{
    if (year >= 100)
        return year;
    const int windowStart = currentYear - 50;
    int windowed = year + 100 * (windowStart / 100);
    if (windowed < windowStart)
        windowed += 100;
    return windowed;
}

std::optional<TDateTime> EncodeMailDate(const MailDateFields& f)
{
    int year = f.year;
    if (f.shortYear) {
        int currentYear = 0, currentMonth = 0, currentDay = 0;
        DecodeDate(Now(), currentYear, currentMonth, currentDay);
        year = WindowedYear(year, currentYear);
    }
    TDateTime date = 0, time = 0;
    if (!TryEncodeDate(year, f.month, f.day, date) || !TryEncodeTime(f.hour, f.minute, f.second, 0, time))
        return std::nullopt;
    return ComposeDateTime(date, time);
}

std::optional<MailDateFields> RFC822Fields(std::string_view day, std::string_view month, std::string_view year,
                                           std::string_view hour, std::string_view minute, std::string_view second)
{
    MailDateFields f;
    const auto y = ReadNumber(year, 4), d = ReadNumber(day, 2), h = ReadNumber(hour, 2), m = ReadNumber(minute, 2),
               s = ReadNumber(second, 2);
    if (!y || !d || !h || !m || !s)
        return std::nullopt;
    f.year = *y;
    f.day = *d;
    f.hour = *h;
    f.minute = *m;
    f.second = *s;
    f.month = MonthNumber(month).value_or(13); // no month: a date that does not exist
    f.shortYear = year.size() <= 2;
    return f;
}

INetDate ReadINetDate(std::string_view text)
{
    std::string s(text);
    INetDate result;

    TRegexpObj halfDay("(\\d+:\\d+:\\d+)\\s(AM|PM)", kCaseless);
    if (halfDay.ExecuteAt(s, 0)) {
        const auto time = TwentyFourHourTime(halfDay.Captures[1], halfDay.Captures[2]);
        if (!time) {
            result.invalid = "'" + halfDay.Captures[1] + " " + halfDay.Captures[2] + "' is not a valid time";
            return result;
        }
        ReplaceMatch(s, halfDay, *time);
    }

    TRegexpObj zone("\\s+([-+])0*(\\d+)", kCaseless);
    const bool hasZone = zone.ExecuteAt(s, 0);
    const std::string zoneSign = hasZone ? zone.Captures[1] : std::string();
    const std::string zoneDigits = hasZone ? zone.Captures[2] : std::string();

    TRegexpObj dayName("([a-z]+),\\s+(\\d+)\\s+([a-z]+)\\s+(\\d+)", kCaseless);
    if (!dayName.ExecuteAt(s, 0)) {
        TRegexpObj monthFirst("([a-z]+),\\s+(\\d+)\\s+(\\d+)", kCaseless);
        TRegexpObj noDayName("(\\d+)\\s+([a-z]+)\\s+(\\d+)", kCaseless);
        // The match becomes "Sun, day month year" from the groups given.
        auto reshape = [&s](const TRegexpObj& re, int day, int month, int year) {
            const TStringList& c = re.Captures;
            ReplaceMatch(s, re, "Sun, " + c[day] + " " + c[month] + " " + c[year]);
        };
        if (monthFirst.ExecuteAt(s, 0))
            reshape(monthFirst, 2, 1, 3);
        else if (noDayName.ExecuteAt(s, 0))
            reshape(noDayName, 1, 2, 3);
        else
            return result;
    }
    if (s.empty())
        return result;

    // A stamp that does not read has no value: shifting "now" by the zone of a text that held
    // no date would make it a time that never was.
    result.value = DateReader(s).Read();
    if (!result.value || !hasZone)
        return result;
    const long long n = DigitsValue(zoneDigits);
    const long long hours = n / 100, minutes = n % 100;
    if (hours > 23 || minutes > 59) {
        result.value.reset();
        result.invalid = "'" + zoneSign + zoneDigits + "' is not a valid time zone";
        return result;
    }
    const TDateTime offset = static_cast<double>(hours * 60 + minutes) / 1440.0;
    *result.value = zoneSign == "+" ? *result.value - offset : *result.value + offset;
    *result.value -= TimeZoneBias() / 1440.0;
    return result;
}

} // namespace lantern::detail
