#include "app/RequestReport.h"

#include "app/ConnectionMessages.h"
#include "platform/SysUtils.h"

#include <algorithm>
#include <vector>

namespace lantern {

std::string RequestReportLine(const std::string& Report)
{
    // Four lines, then the file name as it stands (a name may hold any byte).
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t end; fields.size() < 4 && (end = Report.find("\r\n", start)) != std::string::npos; start = end + 2)
        fields.push_back(Report.substr(start, end - start));
    fields.push_back(Report.substr(std::min(start, Report.size())));
    const auto field = [&](std::size_t i) { return i < fields.size() ? fields[i] : std::string(); };
    const auto word = static_cast<unsigned>(StrToIntDef(field(0), 0));
    const std::string sent = field(1);
    const std::string total = field(2);
    const std::string reason = field(3);
    const auto moved = [&](const char* how) { return " (" + sent + " of " + total + " byte " + how + ")"; };
    switch (word) {
    case REQUEST_SEND_FILE:
        return "== ERR Send File: " + field(4) + (total == "-1" ? " (not sent)" : moved("sent")) + ": " + reason;
    case REQUEST_RECEIVE_FILE:
        return "== ERR Receive File: " + field(4) + (sent == "0" ? " (not started)" : moved("received")) + ": " + reason;
    default:
        return (sent == "0" ? "== ERR Reply not sent: " : "== ERR Reply cut off" + moved("sent") + ": ") + reason;
    }
}

unsigned RequestReportWord(const std::string& Report)
{
    return static_cast<unsigned>(StrToIntDef(Report.substr(0, Report.find("\r\n")), 0));
}

} // namespace lantern
