// The client window's log: the bounded tail of lines with its shared budget, the rows a line
// becomes, the note of dropped lines, and what the operator does with the view (select, copy,
// scroll while lines keep coming).
#include "app/ClientForm.h"
#include "app/LogTail.h"
#include "app/LogView.h"
#include "platform/SysUtils.h"
#include "support/QtWait.h"

#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <string>
#include <vector>

using namespace lantern;

namespace {

// Copies the tail's kept lines oldest first, index 0 up to Count() - 1, so a test can compare the
// whole content at once.
std::vector<std::string> Lines(const TLogTail& tail)
{
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < tail.Count(); ++i)
        lines.emplace_back(tail.Line(i));
    return lines;
}

std::string Numbered(int n, std::size_t width = 0)
{
    std::string line = "line " + std::to_string(n) + " ";
    if (line.size() < width)
        line.append(width - line.size(), '.');
    return line;
}

// The lines kept are the newest ones, whole and in order, and the dropped count makes up the rest.
void ExpectNewestKept(const TLogTail& tail, int appended, std::size_t width)
{
    // Kept lines plus dropped lines must add up to every line appended, so no line goes uncounted.
    // For example, 12 appended with 5 kept needs Dropped() to be 7.
    ASSERT_EQ(tail.Dropped() + tail.Count(), static_cast<std::uint64_t>(appended));
    const std::vector<std::string> lines = Lines(tail);
    for (std::size_t i = 0; i < lines.size(); ++i)
        ASSERT_EQ(lines[i], Numbered(static_cast<int>(tail.Dropped() + i), width)) << i;
}

TEST(LogTail, KeepsTheNewestLinesWithinItsLineAndByteBounds)
{
    // Each case sets a line bound and a byte bound, then appends Appended lines padded to Width
    // characters.
    struct Case {
        const char* What;
        std::size_t MaxLines;
        std::size_t MaxBytes;
        int Appended;
        std::size_t Width;
        std::size_t ExpectedCount; // 0: whatever fits in MaxBytes
    };
    // The byte-bound case leaves ExpectedCount at zero, since how many 1000-character lines fit in
    // two chunks is not fixed here. Only the byte checks below judge it.
    const Case cases[] = {
        {"under both bounds", 100, 1u << 20, 60, 10, 60},
        {"line bound, short lines", 5, 1u << 20, 12, 10, 5},
        {"line bound across chunks", 3000, 1u << 20, 10000, 100, 3000},
        {"byte bound", 100000, 2 * TLogTail::ChunkBytes, 1000, 1000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // A 64 MiB budget is far above every case, so only the tail's own bounds cause drops.
        TLogBudget budget(64u << 20);
        TLogTail tail(c.MaxLines, c.MaxBytes, budget);
        int dropNotes = 0;
        tail.OnDropped = [&] { ++dropNotes; };
        for (int i = 0; i < c.Appended; ++i)
            tail.Append(Numbered(i, c.Width));
        ExpectNewestKept(tail, c.Appended, c.Width);
        if (c.ExpectedCount != 0) {
            EXPECT_EQ(tail.Count(), c.ExpectedCount);
        }
        // The limit checked is the larger of MaxBytes and one chunk, so a MaxBytes under a chunk
        // still allows a full chunk.
        EXPECT_LE(tail.HeldBytes(), std::max(c.MaxBytes, TLogTail::ChunkBytes));
        // This tail is the budget's only user, so the budget's charge must equal exactly what the
        // tail holds.
        EXPECT_EQ(budget.Used(), tail.HeldBytes());
        // The drop callback must have fired at least once exactly when some line was dropped, and
        // never otherwise.
        EXPECT_EQ(dropNotes > 0, tail.Dropped() > 0);
    }
}

TEST(LogTail, ALineLongerThanAChunkIsKeptWholeAndClearStartsAfresh)
{
    TLogBudget budget(64u << 20);
    TLogTail tail(10, 1u << 20, budget);
    // Three chunks plus five bytes is larger than any single chunk, yet it must come back unsplit
    // between its neighbours.
    const std::string longLine(3 * TLogTail::ChunkBytes + 5, 'x');
    tail.Append("before");
    tail.Append(longLine);
    tail.Append("after");
    EXPECT_EQ(Lines(tail), (std::vector<std::string>{"before", longLine, "after"}));

    // Clear must bring the count, the dropped count and the budget's charge back to zero, and the
    // tail must still accept lines afterwards.
    tail.Clear();
    EXPECT_EQ(tail.Count(), 0u);
    EXPECT_EQ(tail.Dropped(), 0u);
    EXPECT_EQ(budget.Used(), 0u);
    tail.Append("again");
    EXPECT_EQ(Lines(tail), std::vector<std::string>{"again"});
}

// A log nobody sees keeps its newest chunk only, says how much went, and hands the rest back
// to the budget.
TEST(LogTail, KeepingTheNewestChunkDropsTheOlderOnesAndGivesTheirBytesBack)
{
    TLogBudget budget(64u << 20);
    // Bounds of a million lines and 64 MiB drop nothing while appending, so only KeepNewestChunk
    // causes the drop.
    TLogTail tail(1000000, 64u << 20, budget);
    int notes = 0;
    tail.OnDropped = [&] { ++notes; };
    constexpr std::size_t Width = 500;
    // Lines of 500 characters, numbered so that together they make four chunks' worth of text.
    const int lines = static_cast<int>(4 * TLogTail::ChunkBytes / Width);
    for (int i = 0; i < lines; ++i)
        tail.Append(Numbered(i, Width));
    ASSERT_EQ(tail.Dropped(), 0u);
    tail.KeepNewestChunk();
    EXPECT_GT(tail.Dropped(), 0u);
    // One call reports once, however many lines it dropped.
    EXPECT_EQ(notes, 1);
    EXPECT_LE(tail.HeldBytes(), TLogTail::ChunkBytes);
    // The bytes of the dropped chunks have left the budget's charge.
    EXPECT_EQ(budget.Used(), tail.HeldBytes());
    ExpectNewestKept(tail, lines, Width);
    tail.KeepNewestChunk(); // one chunk left: nothing more goes
    EXPECT_EQ(notes, 1);
}

TEST(LogTail, LogsSharingABudgetGiveUpTheOldestLinesOfTheLargestFirst)
{
    // The budget allows six chunks. The big log takes five, so the small log's two chunks push the
    // total over.
    TLogBudget budget(6 * TLogTail::ChunkBytes);
    TLogTail big(1000000, 64u << 20, budget);
    TLogTail small(1000000, 64u << 20, budget);
    int bigNotes = 0;
    big.OnDropped = [&] { ++bigNotes; };
    constexpr std::size_t Width = 500;
    const int bigLines = static_cast<int>(5 * TLogTail::ChunkBytes / Width); // five chunks
    for (int i = 0; i < bigLines; ++i)
        big.Append(Numbered(i, Width));
    EXPECT_EQ(big.Dropped(), 0u);

    const int smallLines = static_cast<int>(2 * TLogTail::ChunkBytes / Width);
    for (int i = 0; i < smallLines; ++i)
        small.Append(Numbered(i, Width));
    // After the small log grows, the combined charge is back within the limit.
    EXPECT_LE(budget.Used(), budget.Limit());
    EXPECT_EQ(small.Dropped(), 0u); // the growing log is the smaller: the other gives way
    EXPECT_GT(big.Dropped(), 0u);
    EXPECT_GT(bigNotes, 0);
    // Both logs still hold their newest lines in order, so the big log gave up its oldest end.
    ExpectNewestKept(big, bigLines, Width);
    ExpectNewestKept(small, smallLines, Width);
}

// Thousands of windows with a line or two hold a small chunk each, not a full one; when such
// logs alone spend the budget nothing can give way, and the first log of several chunks does.
TEST(LogTail, ShortLogsHoldLittleAndOnlyLogsOfSeveralChunksGiveWay)
{
    // Room for 100 first chunks while 120 windows each take one, so the budget ends over its
    // limit.
    TLogBudget budget(100 * TLogTail::FirstChunkBytes);
    std::vector<std::unique_ptr<TLogTail>> windows;
    for (int i = 0; i < 120; ++i) {
        windows.push_back(std::make_unique<TLogTail>(TLogTail::DefaultMaxLines, TLogTail::DefaultMaxBytes, budget));
        windows.back()->Append("== BEG window " + std::to_string(i));
        // A log with one short line is charged FirstChunkBytes only, not a full chunk.
        EXPECT_EQ(windows.back()->HeldBytes(), TLogTail::FirstChunkBytes);
    }
    // The budget stays over its limit, yet no single-chunk log drops anything.
    EXPECT_GT(budget.Used(), budget.Limit());
    for (const auto& window : windows)
        EXPECT_EQ(window->Dropped(), 0u);

    TLogTail& busy = *windows.front();
    busy.Clear(); // a new connection in that window
    // 200 lines of 100 characters grow this log into several chunks, the only such log, so it
    // alone drops lines while the budget is over.
    for (int i = 0; i < 200; ++i)
        busy.Append(Numbered(i, 100));
    EXPECT_GT(busy.Dropped(), 0u) << "the only log of several chunks gives way";
    EXPECT_EQ(windows.back()->Dropped(), 0u);
    ExpectNewestKept(busy, 200, 100);
}

// ---- the client window's log ------------------------------------------------------------

class ClientLogTest : public ::testing::Test {
protected:
    // Shown at 640x480 so the view has a real viewport, whose height and row layout the scroll and
    // mouse tests measure.
    void SetUp() override
    {
        form.resize(640, 480);
        form.show();
    }
    // Appends "C>line N " for each N from `from` up to, but not including, `to`.
    void AppendNumbered(int from, int to)
    {
        for (int i = from; i < to; ++i)
            form.AppendLog("C>" + Numbered(i));
    }
    TLogView& View() { return *form.MemoLog; }
    // Turns a row and column into a viewport point. x is the margin plus the width of the row's
    // first `column` characters plus one pixel, which lands inside the character at that column. y
    // is the middle of the row, counted from the top visible row. For example, with 16-pixel
    // spacing and TopRow 0, row 2 is at y = 32 + 8 = 40.
    QPoint PointOf(qsizetype row, qsizetype column)
    {
        const QFontMetricsF metrics(View().font());
        const int height = View().fontMetrics().lineSpacing();
        const qreal x = TLogView::Margin + metrics.horizontalAdvance(View().LineText(row).left(column)) + 1;
        return QPoint(static_cast<int>(x), static_cast<int>((row - View().TopRow()) * height + height / 2));
    }
    // Sends the event straight to the viewport with the left button as the acting button.
    // `buttons` are those held after the event, so a release passes NoButton.
    void Mouse(QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = {})
    {
        QMouseEvent event(type, at, View().viewport()->mapToGlobal(at), Qt::LeftButton, buttons, modifiers);
        QCoreApplication::sendEvent(View().viewport(), &event);
    }
    // Sends only a key press, with no release, to the view itself.
    void Key(int key, Qt::KeyboardModifiers modifiers = {})
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(&View(), &press);
    }

    TClientForm form;
};

TEST_F(ClientLogTest, EveryLineBreakAndEveryThousandTwentyFourCharactersStartARow)
{
    // A two-byte Shift JIS character, used to test where a long line is cut.
    const std::string pair = Utf8ToSjis("あ");
    struct Case {
        const char* What;
        std::string Line;
        std::vector<std::string> Rows;
    };
    const std::vector<Case> cases = {
        {"plain", "C>hello", {"C>hello"}},
        {"empty", "", {""}},
        {"CR LF, CR and LF", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"break at the end", "x\r\n", {"x", ""}},
        {"one character too long", std::string(1025, 'x'), {std::string(1024, 'x'), "x"}},
        {"a double-byte character stays whole at the cut", std::string(1023, 'a') + pair + "b",
         {std::string(1023, 'a') + pair, "b"}},
        {"a lead byte without its second byte", "\x81\r\nz", {"\x81", "z"}},
        {"zero and high bytes kept as they came", std::string("\xff\xfe\x01", 3), {std::string("\xff\xfe\x01", 3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // The log is cleared before each case so every case's rows are checked on their own.
        form.ClearLog();
        form.AppendLog(c.Line);
        EXPECT_EQ(form.LogLines(), c.Rows);
    }
}

TEST_F(ClientLogTest, AFullLogDropsItsOldestLinesSaysHowManyAndCopiesWhole)
{
    form.AppendLog("== BEG");
    // The BEG line plus DefaultMaxLines + 5 numbered lines overflows by six. A note row then takes
    // first place, making DefaultMaxLines + 1 rows.
    constexpr int Lines = static_cast<int>(TLogTail::DefaultMaxLines) + 5;
    AppendNumbered(0, Lines);
    const std::vector<std::string> rows = form.LogLines();
    ASSERT_EQ(rows.size(), TLogTail::DefaultMaxLines + 1);
    EXPECT_EQ(rows[0], "== 6 older lines dropped"); // the BEG line and five more
    EXPECT_EQ(rows[1], "C>" + Numbered(5));
    EXPECT_EQ(rows.back(), "C>" + Numbered(Lines - 1));

    View().setFocus();
    // Ctrl+A then Ctrl+C copies everything, including the note row.
    Key(Qt::Key_A, Qt::ControlModifier);
    Key(Qt::Key_C, Qt::ControlModifier);
    const QString copied = QGuiApplication::clipboard()->text();
    const QStringList copiedRows = copied.split(QLatin1Char('\n'));
    // Copied rows are joined by single LF characters, so splitting on '\n' gives back one entry
    // per row.
    ASSERT_EQ(static_cast<std::size_t>(copiedRows.size()), rows.size());
    EXPECT_EQ(copiedRows.front().toStdString(), rows.front());
    EXPECT_EQ(copiedRows[1].toStdString(), rows[1]);
    EXPECT_EQ(copiedRows.back().toStdString(), rows.back());
    EXPECT_EQ(copied, View().toPlainText());

    // Clearing removes the note row as well, so a fresh line stands alone.
    form.ClearLog();
    EXPECT_TRUE(form.LogLines().empty());
    form.AppendLog("fresh");
    EXPECT_EQ(form.LogLines(), std::vector<std::string>{"fresh"});
}

TEST_F(ClientLogTest, DraggingSelectsFromOnePlaceToAnotherAndCopyTakesJustThat)
{
    form.AppendLog("first row");
    form.AppendLog(Utf8ToSjis("二行目の文字"));
    form.AppendLog("third row");
    // Flushed before PointOf reads the view's row text to place the mouse.
    form.FlushLog();
    // Column 6 of "first row" is just after "first ", and column 5 of "third row" is just after
    // "third". So the selection is "row", the whole second row, and "third".
    Mouse(QEvent::MouseButtonPress, PointOf(0, 6), Qt::LeftButton);
    Mouse(QEvent::MouseMove, PointOf(2, 5), Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, PointOf(2, 5), Qt::NoButton);
    EXPECT_EQ(View().SelectedText(), QString::fromUtf8("row\n二行目の文字\nthird"));
    View().Copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("row\n二行目の文字\nthird"));

    // Shift+click moves the end; a double click takes the row.
    Mouse(QEvent::MouseButtonPress, PointOf(1, 2), Qt::LeftButton, Qt::ShiftModifier);
    Mouse(QEvent::MouseButtonRelease, PointOf(1, 2), Qt::NoButton, Qt::ShiftModifier);
    // The anchor stays at row 0, column 6, and the end moves to after the first two characters of
    // row 1.
    EXPECT_EQ(View().SelectedText(), QString::fromUtf8("row\n二行"));
    // A double click on row 2 selects the whole row, whatever column it hits.
    QMouseEvent twice(QEvent::MouseButtonDblClick, PointOf(2, 1), View().viewport()->mapToGlobal(PointOf(2, 1)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(View().viewport(), &twice);
    EXPECT_EQ(View().SelectedText(), QStringLiteral("third row"));
}

TEST_F(ClientLogTest, TheViewFollowsNewLinesAtTheBottomAndStaysWhereTheOperatorScrolled)
{
    AppendNumbered(0, 1000);
    form.FlushLog();
    ASSERT_TRUE(View().FollowsTail());
    // At the bottom, the top row plus the rows that fit in the viewport equals 1000. For example,
    // a 400-pixel viewport with 16-pixel spacing holds 25 rows, so TopRow would be 975.
    EXPECT_EQ(View().TopRow() + View().viewport()->height() / View().fontMetrics().lineSpacing(), 1000);

    // The wheel scrolls back; new lines then leave the rows on screen where they are.
    QWheelEvent up(QPointF(50, 50), View().viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(View().viewport(), &up);
    EXPECT_FALSE(View().FollowsTail());
    const QString top = View().LineText(View().TopRow());
    AppendNumbered(1000, 1500);
    form.FlushLog();
    // After 500 more lines, the same text must still be at the top, and the scroll bar must match
    // TopRow.
    EXPECT_EQ(View().LineText(View().TopRow()), top);
    EXPECT_EQ(View().verticalScrollBar()->value(), View().TopRow());

    // Ctrl+Home goes to row 0, and Ctrl+End returns to the bottom and resumes following.
    Key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(View().TopRow(), 0);
    Key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_TRUE(View().FollowsTail());
    AppendNumbered(1500, 1510);
    form.FlushLog();
    EXPECT_EQ(View().LineText(View().LineCount() - 1).toStdString(), "C>" + Numbered(1509));
    // Following again, the last row is the newest line and the scroll bar sits at its maximum.
    EXPECT_EQ(View().verticalScrollBar()->value(), View().verticalScrollBar()->maximum());
}

} // namespace
