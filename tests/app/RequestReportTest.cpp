// The line a window or the terminal shows for a request that was not carried out whole.
#include "app/ConnectionMessages.h"
#include "app/RequestReport.h"

#include <gtest/gtest.h>

#include <string>

namespace lantern {
namespace {

std::string Report(unsigned Word, const std::string& Fields)
{
    return std::to_string(Word) + "\r\n" + Fields;
}

TEST(RequestReport, EachRequestSaysHowFarItGotAndWhy)
{
    const struct Case {
        std::string report;
        std::string line;
    } cases[] = {
        {Report(REQUEST_SEND_FILE, "0\r\n-1\r\nno such file\r\n/tmp/a b.bin"),
         "== ERR Send File: /tmp/a b.bin (not sent): no such file"},
        {Report(REQUEST_SEND_FILE, "100\r\n300\r\ndisconnected\r\na.bin"),
         "== ERR Send File: a.bin (100 of 300 byte sent): disconnected"},
        {Report(REQUEST_RECEIVE_FILE, "0\r\n-1\r\ncannot create\r\nout.bin"),
         "== ERR Receive File: out.bin (not started): cannot create"},
        {Report(REQUEST_RECEIVE_FILE, "1000\r\n4000\r\nthe client closed the connection\r\nout.bin"),
         "== ERR Receive File: out.bin (1000 of 4000 byte received): the client closed the connection"},
        {Report(REQUEST_SEND_LINE, "0\r\n7\r\nthe connection is closed\r\n"),
         "== ERR Reply not sent: the connection is closed"},
        {Report(REQUEST_SEND_BYTES, "5\r\n12\r\nreset\r\n"), "== ERR Reply cut off (5 of 12 byte sent): reset"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RequestReportLine(c.report), c.line);
        EXPECT_NE(RequestReportWord(c.report), 0u);
    }
    // A file name may hold line breaks of its own: it is the rest of the text.
    EXPECT_EQ(RequestReportLine(Report(REQUEST_SEND_FILE, "0\r\n-1\r\nwhy\r\nodd\r\nname")),
              "== ERR Send File: odd\r\nname (not sent): why");
}

// The requests a connection never took are the last ones posted; each is named once.
TEST(RequestLedger, NamesTheRequestsBeyondTheOnesTaken)
{
    TRequestLedger ledger;
    ledger.Begin();
    ledger.Posted(REQUEST_SEND_LINE, true, "+OK");
    ledger.Posted(REQUEST_LINES_TAKEN, true, "3");   // a count, no request
    ledger.Posted(REQUEST_SEND_FILE, true, "a.bin");
    ledger.Posted(REQUEST_RECEIVE_FILE, true, "10\r\nout.bin");
    ledger.Posted(REQUEST_SEND_LINE, false, "");     // a disconnect
    ledger.Posted(REQUEST_SEND_BYTES, true, "abc");
    EXPECT_EQ(ledger.Ended(1), (std::vector<std::string>{
        "== ERR Send File: a.bin (not sent): the connection had ended",
        "== ERR Receive File: out.bin (not started): the connection had ended",
        "== ERR Reply not sent: the connection had ended"}));
    EXPECT_TRUE(ledger.Ended(0).empty()) << "the ledger starts again after an end";

    ledger.Posted(REQUEST_SEND_LINE, true, "x");
    EXPECT_TRUE(ledger.Ended(1).empty());
    ledger.Posted(REQUEST_SEND_LINE, true, "x");
    EXPECT_TRUE(ledger.Ended(5).empty()) << "more taken than posted names nothing";

    // Beyond what it keeps, the oldest untaken ones are counted.
    for (std::size_t i = 0; i < TRequestLedger::Kept + 2; ++i)
        ledger.Posted(REQUEST_SEND_LINE, true, "x");
    const std::vector<std::string> lines = ledger.Ended(0);
    ASSERT_EQ(lines.size(), TRequestLedger::Kept + 1);
    EXPECT_EQ(lines.front(), "== ERR 2 earlier request(s) not carried out: the connection had ended");
}

} // namespace
} // namespace lantern
