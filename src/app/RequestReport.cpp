/*
 * Builds the "== ERR" log line for a request that was not carried out, or only in part, with
 * wording chosen by the request's word. It also keeps, for each connection, a ledger of the
 * requests posted to it. Posted counts each named request and keeps the last Kept descriptions.
 * Ended is given how many requests the connection took; it names the ones beyond that count and
 * calls Begin, so the ledger starts empty for the next connection.
 */
#include "app/RequestReport.h"

#include "app/ConnectionMessages.h"
#include "platform/SysUtils.h"

#include <algorithm>

namespace lantern {

std::string RequestReportLine(const TRequestReport& Report)
{
    const std::string sent = IntToStr(Report.Sent);
    // Without a total, the byte counts show "?", and Send File says "(not sent)" in their place.
    const std::string total = Report.Total ? IntToStr(*Report.Total) : std::string("?");
    const auto moved = [&](const char* how) { return " (" + sent + " of " + total + " byte " + how + ")"; };
    switch (Report.Word) {
    case REQUEST_SEND_FILE:
        return "== ERR Send File: " + Report.FileName + (Report.Total ? moved("sent") : std::string(" (not sent)")) + ": "
            + Report.Reason;
    case REQUEST_START_TLS:
        return "== ERR STARTTLS: " + Report.Reason;
    case REQUEST_SEND_UPSTREAM:
        return "== ERR Line to the server not sent: " + Report.Reason;
    case REQUEST_HOLD:
        return "== ERR Hold: " + Report.Reason;
    case REQUEST_RELEASE:
        return "== ERR Held line not released: " + Report.Reason;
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
    return Flag && Word != REQUEST_LINES_TAKEN && Word != REQUEST_UPSTREAM_BYTES && Word != REQUEST_UPSTREAM_END;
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
    // Example: 300 posted and 10 taken leave 290 untaken, but recent_ holds only 256, so one line
    // counts the 34 older ones and 256 are named. A Taken above count_ yields 0, not a wrapped
    // difference.
    const std::size_t untaken = Taken < count_ ? count_ - Taken : 0;
    const std::size_t named = std::min(untaken, recent_.size());
    if (untaken > named)
        lines.push_back("== ERR " + IntToStr(static_cast<long long>(untaken - named))
                        + " earlier request(s) not carried out: " + EndedReason);
    // The untaken requests are the last ones posted, so naming starts at the back of recent_.
    for (std::size_t i = recent_.size() - named; i < recent_.size(); ++i)
        lines.push_back(RequestReportLine(TRequestReport::NotCarriedOut(recent_[i].Word, recent_[i].Text, EndedReason)));
    Begin();
    return lines;
}

} // namespace lantern
