#pragma once
// The log line of a request that a connection thread did not carry out, or only in part
// (KIND_REPORT, a TRequestReport), as the client windows and the terminal mode show it; and
// the ledger that names the requests a connection never took at all. No Qt.
#include "app/ConnectionPayloads.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace lantern {

// What the operator asked for, how far it got and why it stopped:
// "== ERR Send File: a.bin (not sent): ...", "== ERR Reply cut off (5 of 12 byte sent): ...".
std::string RequestReportLine(const TRequestReport& Report);
// The same from a report's message text.
std::string RequestReportLine(const std::string& Report);
// The request's word of a report's message text.
unsigned RequestReportWord(const std::string& Report);

// The requests posted to one connection, so that each one the connection never took is named
// when its end notice says how many it took (a reply typed just as the client left would
// otherwise vanish). Requests are taken in the order they were posted, so the ones never
// taken are the last ones.
class TRequestLedger {
public:
    // The reason given for a request the connection never took.
    static constexpr const char* EndedReason = "the connection had ended";
    // Descriptions kept for naming; older ones are only counted.
    static constexpr std::size_t Kept = 256;

    // A new connection: nothing posted yet.
    void Begin();
    // A request went out; a disconnect or a count of lines taken is no request to name.
    void Posted(unsigned Word, bool Flag, const std::string& Text);
    // The log lines for the requests beyond the first Taken, and the ledger is empty again.
    std::vector<std::string> Ended(std::size_t Taken);

private:
    struct TPosted {
        unsigned Word;
        std::string Text;
    };
    std::size_t count_ = 0;      // requests posted since Begin
    std::deque<TPosted> recent_; // the last Kept of them
};

// Whether a request of this word and flag is one a connection counts as taken and a ledger
// names: every request of a window but a count of lines taken and a disconnect.
bool IsNamedRequest(unsigned Word, bool Flag);

} // namespace lantern
