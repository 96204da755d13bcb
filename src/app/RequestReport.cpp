#include "app/RequestReport.h"

#include "app/ConnectionMessages.h"
#include "platform/SysUtils.h"

#include <algorithm>
#include <charconv>

namespace lantern {

namespace {

std::int64_t Int64Def(const std::string& Text, std::int64_t Fallback)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
    return error == std::errc() && end == Text.data() + Text.size() ? value : Fallback;
}

} // namespace

std::string TRequestReport::Encode() const
{
    return IntToStr(static_cast<long long>(Word)) + "\r\n" + IntToStr(Sent) + "\r\n" + IntToStr(Total) + "\r\n"
        + Reason + "\r\n" + FileName;
}

TRequestReport TRequestReport::Decode(const std::string& Text)
{
    // Four lines, then the file name as it stands.
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t end; fields.size() < 4 && (end = Text.find("\r\n", start)) != std::string::npos; start = end + 2)
        fields.push_back(Text.substr(start, end - start));
    fields.push_back(Text.substr(std::min(start, Text.size())));
    fields.resize(5);
    TRequestReport report;
    report.Word = static_cast<unsigned>(StrToIntDef(fields[0], 0));
    report.Sent = Int64Def(fields[1], 0);
    report.Total = Int64Def(fields[2], -1);
    report.Reason = fields[3];
    report.FileName = fields[4];
    return report;
}

TRequestReport TRequestReport::NotCarriedOut(unsigned Word, const std::string& Text, const std::string& Reason)
{
    TRequestReport report{Word, 0, -1, Reason, std::string()};
    if (Word == REQUEST_SEND_LINE) {
        report.Total = static_cast<std::int64_t>(Text.size()) + 2;
    } else if (Word == REQUEST_SEND_BYTES) {
        report.Total = static_cast<std::int64_t>(Text.size());
    } else if (Word == REQUEST_SEND_FILE) {
        report.FileName = Text;
    } else if (Word == REQUEST_RECEIVE_FILE) {
        const std::size_t end = Text.find("\r\n");
        report.FileName = end == std::string::npos ? std::string() : Text.substr(end + 2);
    }
    return report;
}

std::string RequestReportLine(const TRequestReport& Report)
{
    const std::string sent = IntToStr(Report.Sent);
    const std::string total = IntToStr(Report.Total);
    const auto moved = [&](const char* how) { return " (" + sent + " of " + total + " byte " + how + ")"; };
    switch (Report.Word) {
    case REQUEST_SEND_FILE:
        return "== ERR Send File: " + Report.FileName + (Report.Total == -1 ? " (not sent)" : moved("sent")) + ": "
            + Report.Reason;
    case REQUEST_RECEIVE_FILE:
        return "== ERR Receive File: " + Report.FileName + (Report.Sent == 0 ? " (not started)" : moved("received"))
            + ": " + Report.Reason;
    default:
        return (Report.Sent == 0 ? "== ERR Reply not sent: " : "== ERR Reply cut off" + moved("sent") + ": ")
            + Report.Reason;
    }
}

std::string RequestReportLine(const std::string& Report)
{
    return RequestReportLine(TRequestReport::Decode(Report));
}

unsigned RequestReportWord(const std::string& Report)
{
    return TRequestReport::Decode(Report).Word;
}

bool IsNamedRequest(unsigned Word, bool Flag)
{
    return Flag && Word != REQUEST_LINES_TAKEN;
}

void TRequestLedger::Begin()
{
    count_ = 0;
    recent_.clear();
}

void TRequestLedger::Posted(unsigned Word, bool Flag, const std::string& Text)
{
    if (!IsNamedRequest(Word, Flag))
        return;
    ++count_;
    recent_.push_back({Word, Text});
    if (recent_.size() > Kept)
        recent_.pop_front();
}

std::vector<std::string> TRequestLedger::Ended(std::size_t Taken)
{
    std::vector<std::string> lines;
    const std::size_t untaken = Taken < count_ ? count_ - Taken : 0;
    const std::size_t named = std::min(untaken, recent_.size());
    if (untaken > named)
        lines.push_back("== ERR " + IntToStr(static_cast<long long>(untaken - named))
                        + " earlier request(s) not carried out: " + EndedReason);
    for (std::size_t i = recent_.size() - named; i < recent_.size(); ++i)
        lines.push_back(RequestReportLine(TRequestReport::NotCarriedOut(recent_[i].Word, recent_[i].Text, EndedReason)));
    Begin();
    return lines;
}

} // namespace lantern
