// The overview's table without any connection behind it: what it keeps over a long run.
#include "app/ConnectionTable.h"

#include <gtest/gtest.h>

using namespace lantern;

TEST(ConnectionTable, ALongRunKeepsTheNewestRowsAndEveryLiveOne)
{
    TConnectionTable table;
    table.Attached(1, "10.0.0.1", 1000, "live"); // stays live through the whole run
    table.Publish();
    const int total = static_cast<int>(TConnectionTable::MaxRows + 3 * TConnectionTable::TrimBatch);
    for (int i = 0; i < total; ++i) {
        table.Attached(0, "10.0.0.2", 2000 + i % 1000, std::string());
        table.LineIn(0, 10);
        table.Ended(0);
        if (i % 5000 == 0)
            table.Publish(); // the views see some of it, as an overview opened now and then would
    }
    table.Publish();
    EXPECT_LE(table.Count(), TConnectionTable::MaxRows + TConnectionTable::TrimBatch);
    EXPECT_EQ(table.rowCount(), static_cast<int>(table.Count()));
    // The live row is never cut; it is the oldest now.
    EXPECT_EQ(table.Row(0).Host, "live");
    ASSERT_EQ(table.RowOfWindow(1), 0);
    const TConnectionTable::TRow& last = table.Row(static_cast<std::size_t>(table.RowOfWindow(0)));
    EXPECT_EQ(last.Number, static_cast<std::uint64_t>(total) + 1);
    EXPECT_EQ(last.LinesIn, 1u);
    EXPECT_EQ(table.StateOf(last), TConnectionTable::TState::Ended);
}
