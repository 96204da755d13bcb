#pragma once
// The log line of a request that a connection thread did not carry out, or only in part
// (KIND_REPORT), as the client windows and the terminal mode show it. No Qt.
#include <string>

namespace lantern {

// The report's text holds the request's word, the bytes moved, the bytes in all (-1: not
// known), the reason and the file name, one per line (code page 932). The line says what the
// operator asked for, how far it got and why it stopped:
// "== ERR Send File: a.bin (not sent): ...", "== ERR Reply cut off (5 of 12 byte sent): ...".
std::string RequestReportLine(const std::string& Report);
// The request's word of a report.
unsigned RequestReportWord(const std::string& Report);

} // namespace lantern
