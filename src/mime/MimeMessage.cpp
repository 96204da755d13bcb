#include "mime/MimeMessage.h"

#include "platform/SysUtils.h"

#include <array>
#include <string_view>

namespace lantern {

namespace {

constexpr const char* headerFieldPattern = "^([a-zA-Z0-9-]+:)[ \t]*((.+)(\r\n[ \t]+(.+))*\r\n)";

std::string TrimRight(std::string_view text)
{
    std::size_t end = text.size();
    while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= ' ')
        --end;
    return std::string(text.substr(0, end));
}

// A decimal number of at most `digits` digits; false for anything longer or empty.
bool ReadNumber(const std::string& text, std::size_t digits, int& value)
{
    std::size_t first = text.find_first_not_of('0');
    std::string_view significant = first == std::string::npos ? std::string_view() : std::string_view(text).substr(first);
    if (text.empty() || significant.size() > digits)
        return false;
    value = 0;
    for (char c : significant)
        value = value * 10 + (c - '0');
    return true;
}

int MonthNumber(const std::string& name)
{
    static const std::array<const char*, 12> months = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (std::size_t i = 0; i < months.size(); ++i)
        if (SameText(name, months[i]))
            return static_cast<int>(i) + 1;
    return 13;
}

// One or two digits name a year within the hundred years that start fifty years ago.
int WindowedYear(int written, std::size_t length, int currentYear)
{
    if (length > 2)
        return written;
    const int windowStart = currentYear - 50;
    int year = written + 100 * (windowStart / 100);
    if (year < windowStart)
        year += 100;
    return year;
}

} // namespace

TMimeAnalyze::TMimeAnalyze()
    : DatePattern("([a-zA-Z]+,[\\s]+)?([0-9]+)[\\s]+([a-zA-Z]+)[\\s]+([0-9]+)[\\s]+"
                  "([0-9][0-9]):([0-9][0-9]):([0-9][0-9])[\\s]+([\\S]+)", 0)
    , TextPattern("text/(.+)", 1)
    , MessagePattern("message/(.+)", 1)
    , MultipartPattern("multipart/(.+)", 1)
    , FileNamePattern("filename=[\"']?([^\"';]+)[\"']?", 1)
    , NamePattern("name=[\"']?([^\"';]+)[\"']?", 1)
    , BoundaryPattern("boundary=[\"']?([^\";\r\n]+)[\"']?", 1)
    , CharsetPattern("charset=[\"']?([^\"\r\n;]+)[\"']?", 1)
    , MimeTypePattern("[a-zA-Z0-9-]+/[a-zA-Z0-9-]+", 1)
    , HeaderPattern(headerFieldPattern, 0)
{
    for (TRegexpObj* pattern : {&DatePattern, &TextPattern, &MessagePattern, &MultipartPattern,
                                &FileNamePattern, &NamePattern, &BoundaryPattern, &CharsetPattern,
                                &MimeTypePattern, &HeaderPattern})
        pattern->Study(0);
}

void TMimeAnalyze::ResetResults()
{
    Subject.clear();
    TransferEncoding.clear();
    MimeType.clear();
    MessageType.clear();
    Charset.clear();
    Boundary.clear();
    Name.clear();
    Received.clear();
    IsMultipart = IsMessage = IsText = false;
    ReceivedDate = Date = Now();
}

void TMimeAnalyze::Load(TStringList& lines, const std::string& text)
{
    const std::size_t emptyLine = text.find("\r\n\r\n");
    if (emptyLine != std::string::npos) {
        Header.assign(text, 0, emptyLine + 4);
        Body.assign(text, emptyLine + 4, std::string::npos);
    } else {
        Header = text;
        Body.clear();
    }
    ResetResults();

    // Each field is matched where the last one ended; the pattern is anchored there.
    std::size_t at = 0;
    while (HeaderPattern.ExecuteAt(Header, at)) {
        at = HeaderPattern.MatchEnd();
        const std::string name = HeaderPattern.Captures[1];
        const std::string value = HeaderPattern.Captures[2];
        lines.Add(name + " " + TrimRight(value));
        AnalyseField(name, value);
    }
}

void TMimeAnalyze::AnalyseField(const std::string& name, const std::string& value)
{
    if (SameText(name, "Subject:")) {
        Subject = Trim(value);
    } else if (SameText(name, "Content-Transfer-Encoding:")) {
        TransferEncoding = Trim(value);
    } else if (SameText(name, "Content-Type:")) {
        AnalyseContentType(value);
    } else if (SameText(name, "Content-Disposition:")) {
        if (FileNamePattern.Execute(Trim(value), 0))
            Name = FileNamePattern.Captures[1];
    } else if (SameText(name, "Date:")) {
        Date = MailDateToDateTime(Trim(value), &DatePattern);
    } else if (SameText(name, "Received:")) {
        if (Received.empty()) {
            const std::size_t semicolon = value.find(';');
            const std::string stamp = semicolon == std::string::npos ? value : value.substr(semicolon + 1);
            ReceivedDate = MailDateToDateTime(Trim(stamp), &DatePattern);
        }
        Received += value;
    }
}

void TMimeAnalyze::AnalyseContentType(const std::string& value)
{
    if (MimeTypePattern.Execute(value, 0)) {
        MimeType = MimeTypePattern.Captures[0];
        IsMultipart = MultipartPattern.Execute(MimeType, 0);
        IsMessage = MessagePattern.Execute(MimeType, 0);
        if (IsMessage)
            MessageType = MessagePattern.Captures[1];
        IsText = TextPattern.Execute(MimeType, 0);
    }
    if (CharsetPattern.Execute(value, 0))
        Charset = CharsetPattern.Captures[1];
    if (BoundaryPattern.Execute(value, 0))
        Boundary = BoundaryPattern.Captures[1];
    if (NamePattern.Execute(Trim(value), 0))
        Name = NamePattern.Captures[1];
}

TDateTime TMimeAnalyze::MailDateToDateTime(const std::string& text, TRegexpObj* pattern)
{
    const TDateTime now = Now();
    if (!pattern || !pattern->ExecuteAt(text, 0))
        return now;
    const std::string& yearText = pattern->Captures[4];
    int year = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!ReadNumber(yearText, 4, year) || !ReadNumber(pattern->Captures[2], 2, day)
        || !ReadNumber(pattern->Captures[5], 2, hour) || !ReadNumber(pattern->Captures[6], 2, minute)
        || !ReadNumber(pattern->Captures[7], 2, second))
        return now;
    int currentYear = 0, currentMonth = 0, currentDay = 0;
    DecodeDate(now, currentYear, currentMonth, currentDay);
    year = WindowedYear(year, yearText.size(), currentYear);
    const int month = MonthNumber(pattern->Captures[3]);
    TDateTime date = 0, time = 0;
    if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, minute, second, 0, time))
        return now;
    return ComposeDateTime(date, time);
}

} // namespace lantern
