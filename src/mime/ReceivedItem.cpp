#include "mime/ReceivedItem.h"

#include "mime/MimeMessage.h"

#include "platform/Exception.h"
#include "platform/SysUtils.h"
#include "text/RegexpObj.h"

#include <arpa/inet.h>

#include <cstdio>
#include <string_view>
#include <vector>

namespace lantern {

namespace {

constexpr int kCaseless = 1;
constexpr int kMultiline = 2;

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

// The year for a one- or two-digit year: the window mail dates share.
int WindowedYear(int year)
{
    int thisYear = 0, month = 0, day = 0;
    DecodeDate(Now(), thisYear, month, day);
    return TMimeAnalyze::WindowedYear(year, thisYear);
}

int MonthNumber(std::string_view word)
{
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (word.size() != 3)
        return 0;
    for (int i = 0; i < 12; ++i) {
        bool equal = true;
        for (int k = 0; k < 3 && equal; ++k)
            equal = (word[k] | 0x20) == (months[i][k] | 0x20);
        if (equal)
            return i + 1;
    }
    return 0;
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
// name; false when a field is missing, not a number, or the date or time does not exist.
class DateReader {
public:
    explicit DateReader(std::string_view s) : tokens_(Tokenize(s)) {}

    bool Read(TDateTime& value)
    {
        Next();
        if (Is(":"))
            Next();
        Next();
        if (Is(","))
            Next();
        int year = 0, month = 0, day = 0, hours = 0, minutes = 0, seconds = 0;
        if (at_ < tokens_.size() && tokens_[at_].kind == Token::Word && MonthNumber(tokens_[at_].text) != 0) {
            month = MonthNumber(tokens_[at_].text);
            Next();
            if (!Number(day))
                return false;
            Next();
            if (!ReadTime(hours, minutes, seconds) || !Number(year))
                return false;
        } else {
            if (!Number(day))
                return false;
            Next();
            month = at_ < tokens_.size() && tokens_[at_].kind == Token::Word ? MonthNumber(tokens_[at_].text) : 0;
            if (month == 0)
                month = 13;
            Next();
            if (!Number(year))
                return false;
            Next();
            if (!ReadTime(hours, minutes, seconds))
                return false;
        }
        if (year < 100)
            year = WindowedYear(year);
        TDateTime date = 0, time = 0;
        if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hours, minutes, seconds, 0, time))
            return false;
        value = ComposeDateTime(date, time);
        return true;
    }

private:
    void Next() { ++at_; }
    bool Is(std::string_view text) const { return at_ < tokens_.size() && tokens_[at_].text == text; }
    bool Number(int& value) const
    {
        if (at_ >= tokens_.size() || tokens_[at_].kind != Token::Number || !tokens_[at_].whole)
            return false;
        value = static_cast<int>(DigitsValue(tokens_[at_].text));
        return true;
    }
    bool ReadTime(int& hours, int& minutes, int& seconds)
    {
        if (!Number(hours))
            return false;
        Next();
        if (Is(":"))
            Next();
        if (!Number(minutes))
            return false;
        Next();
        if (Is(":"))
            Next();
        if (!Number(seconds))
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

// "h:m:s" with AM or PM as a 24-hour "hh:nn:ss"; EConvertError when it is no 12-hour time.
std::string TwentyFourHourTime(const std::string& time, const std::string& half)
{
    long long parts[3] = {0, 0, 0};
    std::size_t from = 0;
    for (long long& part : parts) {
        const std::size_t colon = time.find(':', from);
        part = DigitsValue(std::string_view(time).substr(from, colon == std::string::npos ? std::string::npos : colon - from));
        from = colon + 1;
    }
    if (parts[0] < 1 || parts[0] > 12 || parts[1] > 59 || parts[2] > 59)
        throw EConvertError("'" + time + " " + half + "' is not a valid time");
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

TReceivedItem::TReceivedItem(const std::string& value)
{
    const std::size_t semicolon = value.find(';');
    if (semicolon == std::string::npos) {
        SetReceivedPath(std::string());
        SetReceivedDate(Trim(value));
    } else {
        SetReceivedPath(Trim(std::string_view(value).substr(0, semicolon)));
        SetReceivedDate(Trim(std::string_view(value).substr(semicolon + 1)));
    }
}

void TReceivedItem::SetReceivedPath(const std::string& path)
{
    ReceivedPath = path;
    TRegexpObj withPath("^from\\s+(.+)\\s+by\\s+(.+)\\s+with\\s+(.+)", kCaseless);
    if (withPath.Execute(path, 0)) {
        SetReceivedFrom(withPath.Captures[1]);
        By = withPath.Captures[2];
        With = withPath.Captures[3];
        return;
    }
    TRegexpObj byPath("^from\\s+(.+)\\s+by\\s+(.+)", kCaseless);
    if (byPath.Execute(path, 0)) {
        SetReceivedFrom(byPath.Captures[1]);
        By = byPath.Captures[2];
        With.clear();
        return;
    }
    SetReceivedFrom(path);
    By.clear();
    With.clear();
}

void TReceivedItem::SetReceivedDate(const std::string& text)
{
    DateText = text;
    Date = ParseINetDateTime(text);
}

void TReceivedItem::SetReceivedFrom(const std::string& from)
{
    ReceivedFrom = from;
    TRegexpObj helo("^(.+)\\s+\\(HELO\\s+(.+)\\)\\s+\\((\\d+\\.\\d+\\.\\d+\\.\\d+)\\)", kMultiline);
    if (helo.Execute(from, 0)) {
        FromName = helo.Captures[1];
        SetHost(helo.Captures[2]);
        SetAddress(helo.Captures[3]);
        return;
    }
    TRegexpObj comment("^(.+)\\s+\\(([^\\)]+)\\)", kMultiline);
    if (comment.Execute(from, 0)) {
        FromName = comment.Captures[1];
        SetHost(comment.Captures[2]);
        return;
    }
    FromName = from;
    SetHost(from);
}

void TReceivedItem::SetHost(const std::string& host)
{
    TRegexpObj bracketed("^(.+)\\s+\\[(\\d+\\.\\d+\\.\\d+\\.\\d+)\\]", kMultiline);
    if (bracketed.Execute(host, 0)) {
        Host = bracketed.Captures[1];
        SetAddress(bracketed.Captures[2]);
        return;
    }
    Host = host;
    TRegexpObj quad("\\d+\\.\\d+\\.\\d+\\.\\d+", 0);
    SetAddress(quad.Execute(host, 0) ? quad.Captures[0] : std::string());
}

void TReceivedItem::SetAddress(const std::string& address)
{
    Address = address;
    TRegexpObj quad("^\\d+\\.\\d+\\.\\d+\\.\\d+$", 0);
    IPAddress = quad.Execute(address, 0) ? ntohl(inet_addr(address.c_str())) : 0xFFFFFFFFu;
}

TDateTime TReceivedItem::ParseINetDateTime(const std::string& text)
{
    std::string s = text;

    TRegexpObj halfDay("(\\d+:\\d+:\\d+)\\s(AM|PM)", kCaseless);
    if (halfDay.ExecuteAt(s, 0))
        ReplaceMatch(s, halfDay, TwentyFourHourTime(halfDay.Captures[1], halfDay.Captures[2]));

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
            s.clear();
    }
    if (s.empty())
        return Now();

    TDateTime value = 0;
    // A stamp that does not read gives the time of parsing as it is: shifting "now" by the
    // zone of a text that held no date would make it a time that never was.
    if (!DateReader(s).Read(value))
        return Now();

    if (hasZone) {
        const long long n = DigitsValue(zoneDigits);
        const long long hours = n / 100, minutes = n % 100;
        if (hours > 23 || minutes > 59)
            throw EConvertError("'" + zoneSign + zoneDigits + "' is not a valid time zone");
        const TDateTime offset = (hours * 60 + minutes) / 1440.0;
        value = zoneSign == "+" ? value - offset : value + offset;
        value -= TimeZoneBias() / 1440.0;
    }
    return value;
}

} // namespace lantern
