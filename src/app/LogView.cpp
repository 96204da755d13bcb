/*
 * Shows the rows of a bounded log tail in a scroll area, preceded by a note row when older lines
 * were dropped and followed by pending rows. Rows map to absolute line numbers (LineOfRow,
 * RowOfLine), so the selection anchor and cursor and the top line while not following stay on the
 * same text as old lines drop; Place maps them back to rows. Appends only mark a view dirty and
 * queue it on a deque shared by every view, which a single-shot timer drains in time-boxed turns.
 * Each queued view gets Sync, which sets the scroll bars, and a repaint. paintEvent draws only the
 * rows on screen from the scroll bar values.
 */
#include "app/LogView.h"

#include "toolkit/QtText.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <deque>

namespace lantern {

namespace {

// Views waiting for a repaint turn, shared by every view; QPointer turns a deleted view into null,
// which RepaintTurn skips.
std::deque<QPointer<TLogView>>& ViewsToRepaint()
{
    static std::deque<QPointer<TLogView>> views;
    return views;
}

// True while a RepaintTurn timer is pending, so all views share one timer.
bool repaintTurnQueued = false;

// For example, 120 dropped lines give "== 120 older lines dropped".
std::string DroppedNote(std::uint64_t Dropped)
{
    return "== " + std::to_string(Dropped) + " older lines dropped";
}

// The column whose left edge lies nearest to X pixels from the start of Text.
qsizetype ColumnAt(const QFontMetricsF& Metrics, const QString& Text, qreal X)
{
    // Binary search on the width of each prefix; for example, with 10-pixel characters in "abc"
    // and X = 14, the search stops at 1, since "a" is 10 wide and "ab" is 20; 14 is nearer 10 than
    // 20, so the result is 1, while X = 16 gives 2.
    if (X <= 0)
        return 0;
    qsizetype low = 0;
    qsizetype high = Text.size();
    while (low < high) { // the last column whose left edge is not beyond X
        // Rounding up makes middle at least low + 1, so low always advances and the loop ends.
        const qsizetype middle = (low + high + 1) / 2;
        if (Metrics.horizontalAdvance(Text.left(middle)) <= X)
            low = middle;
        else
            high = middle - 1;
    }
    // X past the end of the text leaves low at the size, with no next edge to compare.
    if (low < Text.size()) {
        const qreal left = Metrics.horizontalAdvance(Text.left(low));
        const qreal right = Metrics.horizontalAdvance(Text.left(low + 1));
        if (X - left > right - X)
            ++low;
    }
    return low;
}

} // namespace

TLogView::TLogView(QWidget* Parent) : QAbstractScrollArea(Parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setBackgroundRole(QPalette::Base);
    viewport()->setCursor(Qt::IBeamCursor);
    // One step is one row, because the vertical value counts rows.
    verticalScrollBar()->setSingleStep(1);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int Value) { ScrollBarMoved(Value); });
    // A drop changes the note row and shifts every row, so it needs the same deferred repaint as
    // an append.
    tail_.OnDropped = [this] { Changed(); };
}

TLogView::~TLogView() = default;

void TLogView::AppendLine(std::string_view Prefix, std::string_view Line)
{
    tail_.Append(Prefix, Line);
    // The repaint happens at the next turn, not here, so bursts of appends cost one repaint.
    Changed();
}

void TLogView::SetPending(std::vector<std::string> Rows)
{
    // Removing rows when there are none would only queue a useless repaint.
    if (Rows.empty() && pending_.empty())
        return;
    pending_ = std::move(Rows);
    Changed();
}

void TLogView::Clear()
{
    tail_.Clear();
    pending_.clear();
    // Both become Line -1 and are equal, so no selection remains.
    anchor_ = cursor_ = TPosition{};
    selecting_ = false;
    follow_ = true;
    topLine_ = -1;
    widest_ = 0;
    Sync();
    viewport()->update();
}

qsizetype TLogView::LineCount() const
{
    // Note row (0 or 1), then the tail's lines, then the pending rows.
    return static_cast<qsizetype>(tail_.Count()) + NoteRows() + PendingRows();
}

std::string TLogView::LineBytes(qsizetype Row) const
{
    std::string bytes;
    AppendRowBytes(bytes, Row);
    return bytes;
}

void TLogView::AppendRowBytes(std::string& Out, qsizetype Row) const
{
    if (Row < NoteRows()) {
        Out += DroppedNote(tail_.Dropped());
        return;
    }
    const auto line = static_cast<std::size_t>(Row - NoteRows());
    if (line >= tail_.Count()) {
        Out += pending_[line - tail_.Count()];
        return;
    }
    const std::string_view bytes = tail_.Line(line);
    Out.append(bytes.data(), bytes.size());
}

QString TLogView::LineText(qsizetype Row) const
{
    return Decode(LineBytes(Row));
}

QString TLogView::Decode(std::string_view Bytes) const
{
    // The same bytes decode differently depending on utf8_, which changes only through
    // SetUtf8Rows.
    return utf8_ ? QString::fromUtf8(Bytes.data(), static_cast<qsizetype>(Bytes.size())) : ToQString(Bytes);
}

void TLogView::SetUtf8Rows(bool Utf8)
{
    utf8_ = Utf8;
    viewport()->update();
}

QString TLogView::toPlainText() const
{
    const qsizetype rows = LineCount();
    if (rows == 0)
        return QString();
    // The end column is the length of the last row, so the whole last row is included.
    return TextBetween(0, 0, rows - 1, LineText(rows - 1).size());
}

QString TLogView::TextBetween(qsizetype FromRow, qsizetype FromColumn, qsizetype ToRow, qsizetype ToColumn) const
{
    if (FromRow == ToRow)
        return LineText(FromRow).mid(FromColumn, ToColumn - FromColumn);
    // The first row is taken from FromColumn and the last row only up to ToColumn; no line feed
    // follows the last row.
    QString text = LineText(FromRow).mid(FromColumn);
    text += QLatin1Char('\n');
    // Whole rows in between are converted in one go: a line feed never joins two bytes of a
    // character, and one conversion of a whole log is far cheaper than one per row.
    std::string middle;
    for (qsizetype row = FromRow + 1; row < ToRow; ++row) {
        AppendRowBytes(middle, row);
        middle += '\n';
    }
    text += Decode(middle);
    text += LineText(ToRow).left(ToColumn);
    return text;
}

std::pair<qsizetype, qsizetype> TLogView::Place(const TPosition& Position) const
{
    // Line numbers count from the start of the log, so the oldest kept line's number equals the
    // dropped count.
    const auto first = static_cast<std::int64_t>(tail_.Dropped());
    if (Position.Line < first) {
        // The note row has line number first - 1 (see LineOfRow), so a position made on it keeps
        // its column; any older line reads as the start of row 0.
        if (NoteRows() > 0 && Position.Line == first - 1)
            return {0, Position.Column};
        return {0, 0};
    }
    return {RowOfLine(Position.Line), Position.Column};
}

QString TLogView::SelectedText() const
{
    if (!HasSelection() || LineCount() == 0)
        return QString();
    auto from = Place(anchor_);
    auto to = Place(cursor_);
    // Pairs compare by row and then by column, so a selection dragged upwards is put in order.
    if (to < from)
        std::swap(from, to);
    return TextBetween(from.first, from.second, to.first, to.second);
}

void TLogView::SelectAll()
{
    const qsizetype rows = LineCount();
    if (rows == 0)
        return;
    // With a note row, row 0 maps to line Dropped - 1, so the note is selected too.
    anchor_ = TPosition{LineOfRow(0), 0};
    cursor_ = TPosition{LineOfRow(rows - 1), LineText(rows - 1).size()};
    viewport()->update();
}

void TLogView::Copy()
{
    if (HasSelection())
        QGuiApplication::clipboard()->setText(SelectedText());
}

void TLogView::CopyToSelectionClipboard()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Only where a selection clipboard exists, as on X11; elsewhere nothing is copied.
    if (HasSelection() && clipboard->supportsSelection())
        clipboard->setText(SelectedText(), QClipboard::Selection);
}

int TLogView::RowHeight() const
{
    // At least 1, because FullRows and PositionAt divide by it.
    return std::max(1, fontMetrics().lineSpacing());
}

qsizetype TLogView::FullRows() const
{
    // Only rows that fit whole are counted; a partly visible row at the bottom is not.
    return std::max(1, viewport()->height() / RowHeight());
}

std::int64_t TLogView::LineOfRow(qsizetype Row) const
{
    return static_cast<std::int64_t>(tail_.Dropped()) + Row - NoteRows();
}

qsizetype TLogView::RowOfLine(std::int64_t Line) const
{
    const qsizetype row = static_cast<qsizetype>(Line - static_cast<std::int64_t>(tail_.Dropped())) + NoteRows();
    return std::clamp<qsizetype>(row, 0, std::max<qsizetype>(0, LineCount() - 1));
}

qsizetype TLogView::TopRow() const
{
    // With 100 rows and 20 that fit, the last top row is 80.
    const qsizetype lastTop = std::max<qsizetype>(0, LineCount() - FullRows());
    if (follow_)
        return lastTop;
    // topLine_ is absolute, so the same line stays at the top while older ones drop, until it is
    // dropped itself.
    return std::min(RowOfLine(topLine_), lastTop);
}

void TLogView::Changed()
{
    if (dirty_)
        return;
    dirty_ = true;
    // Queued only once until its turn clears dirty_.
    ViewsToRepaint().push_back(this);
    QueueRepaintTurn();
}

void TLogView::QueueRepaintTurn()
{
    if (repaintTurnQueued)
        return;
    repaintTurnQueued = true;
    QTimer::singleShot(RepaintIntervalMs, QCoreApplication::instance(), &TLogView::RepaintTurn);
}

void TLogView::RepaintTurn()
{
    // Cleared first, so a Changed during this turn, such as from paintEvent, queues a new turn.
    repaintTurnQueued = false;
    std::deque<QPointer<TLogView>>& views = ViewsToRepaint();
    QElapsedTimer turn;
    turn.start();
    // Stops after RepaintTurnMs and leaves the rest of the views for the next turn, so many
    // growing logs cannot stall the event loop.
    while (!views.empty() && turn.elapsed() < RepaintTurnMs) {
        const QPointer<TLogView> view = views.front();
        views.pop_front();
        if (!view)
            continue;
        // Cleared before painting, so a widening found by paintEvent queues this view again.
        view->dirty_ = false;
        view->Sync();
        // Hidden views still get their scroll bars synced; repaint paints at once instead of
        // queueing.
        if (view->isVisible())
            view->viewport()->repaint();
    }
    if (!views.empty())
        QueueRepaintTurn();
}

void TLogView::Sync()
{
    // setValue below emits valueChanged; the flag keeps ScrollBarMoved from treating it as the
    // operator's scroll.
    syncing_ = true;
    const qsizetype rows = FullRows();
    QScrollBar* vertical = verticalScrollBar();
    // The value is the top row, so the maximum is the top row that shows the last full page.
    vertical->setRange(0, static_cast<int>(std::max<qsizetype>(0, LineCount() - rows)));
    vertical->setPageStep(static_cast<int>(rows));
    vertical->setValue(static_cast<int>(TopRow()));
    QScrollBar* horizontal = horizontalScrollBar();
    // Horizontal values are pixels, limited by the widest row painted so far.
    horizontal->setRange(0, std::max(0, widest_ - viewport()->width()));
    horizontal->setPageStep(viewport()->width());
    horizontal->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 4));
    syncing_ = false;
}

void TLogView::ScrollBarMoved(int Value)
{
    if (syncing_)
        return;
    // Reaching the bottom turns following back on; any other position stops it and records the top
    // row's absolute line.
    follow_ = Value >= verticalScrollBar()->maximum();
    topLine_ = LineOfRow(Value);
    viewport()->update();
}

void TLogView::ScrollToRow(qsizetype Row)
{
    // Syncing first puts rows appended since the last turn into the range, so setValue is not
    // clamped to a stale maximum.
    Sync();
    verticalScrollBar()->setValue(static_cast<int>(std::max<qsizetype>(0, Row)));
}

void TLogView::scrollContentsBy(int Dx, int Dy)
{
    (void)Dx;
    (void)Dy;
    viewport()->update(); // rows are painted from the scroll bars' values
}

void TLogView::resizeEvent(QResizeEvent* Event)
{
    QAbstractScrollArea::resizeEvent(Event);
    // The number of full rows and the viewport width both feed the scroll bar ranges.
    Sync();
}

void TLogView::paintEvent(QPaintEvent* Event)
{
    (void)Event; // the viewport has filled its background already
    QPainter painter(viewport());
    const qsizetype rows = LineCount();
    const int height = RowHeight();
    const QFontMetricsF metrics(font());
    const qreal left = Margin - horizontalScrollBar()->value();
    // Unfocused views use the inactive colours; the focus handlers below repaint on each change.
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;

    auto from = Place(anchor_);
    auto to = Place(cursor_);
    if (to < from)
        std::swap(from, to);
    const bool selected = HasSelection() && rows > 0;

    int widest = widest_;
    const qsizetype top = TopRow();
    // Pending rows come last, so every row from this index on is pending.
    const qsizetype firstPending = rows - PendingRows();
    bool italic = false;
    // y is the row's top in pixels; the last row drawn may be cut off at the bottom.
    for (qsizetype row = top, y = 0; row < rows && y < viewport()->height(); ++row, y += height) {
        const QString text = LineText(row);
        const qreal baseline = y + metrics.ascent();
        widest = std::max(widest, static_cast<int>(std::ceil(metrics.horizontalAdvance(text))) + 2 * Margin);
        // The font is switched once; every row after the first pending row is pending too.
        if (row >= firstPending && !italic) {
            // What no line end has closed yet looks unfinished.
            QFont unfinished = font();
            unfinished.setItalic(true);
            painter.setFont(unfinished);
            italic = true;
        }
        // Pending rows outside the selection get the muted colour; selected pending rows use the
        // selection colours below.
        if (row >= firstPending && (!selected || row < from.first || row > to.first)) {
            painter.setPen(palette().color(group, QPalette::PlaceholderText));
            painter.drawText(QPointF(left, baseline), text);
            continue;
        }
        if (!selected || row < from.first || row > to.first) {
            painter.setPen(palette().color(group, QPalette::Text));
            painter.drawText(QPointF(left, baseline), text);
            continue;
        }
        // Before, inside and after the selection; a selected line break shows as a space.
        const qsizetype start = row == from.first ? std::min(from.second, text.size()) : 0;
        // Columns are clamped to this row's text, so a stored column past its end draws nothing
        // further; for "abcdef" selected from column 2 on, before is "ab" and inside is "cdef".
        const qsizetype end = row == to.first ? std::clamp(to.second, start, text.size()) : text.size();
        const QString before = text.left(start);
        const QString inside = text.mid(start, end - start);
        const qreal insideLeft = left + metrics.horizontalAdvance(before);
        qreal insideWidth = metrics.horizontalAdvance(inside);
        // The line break after every selected row except the last one is selected too, so the
        // highlight gets the width of a space.
        if (row < to.first)
            insideWidth += metrics.horizontalAdvance(QLatin1Char(' '));
        painter.setPen(palette().color(group, QPalette::Text));
        painter.drawText(QPointF(left, baseline), before);
        painter.fillRect(QRectF(insideLeft, y, insideWidth, height), palette().brush(group, QPalette::Highlight));
        painter.setPen(palette().color(group, QPalette::HighlightedText));
        painter.drawText(QPointF(insideLeft, baseline), inside);
        painter.setPen(palette().color(group, QPalette::Text));
        painter.drawText(QPointF(insideLeft + metrics.horizontalAdvance(inside), baseline), text.mid(end));
    }
    // widest_ only grows; the horizontal range is left to Sync at the next turn instead of
    // changing the scroll bars while painting.
    if (widest > widest_) {
        widest_ = widest;
        Changed(); // the horizontal range follows at the next turn
    }
}

TLogView::TPosition TLogView::PositionAt(const QPoint& Point) const
{
    const qsizetype rows = LineCount();
    if (rows == 0)
        return TPosition{};
    const int height = RowHeight();
    // Rounds down for points above the viewport: with y = -1 and height 15, (-1 - 15 + 1) / 15
    // gives -1, one row up, where -1 / 15 would give 0.
    const qsizetype offset = Point.y() < 0 ? (Point.y() - height + 1) / height : Point.y() / height;
    const qsizetype row = std::clamp<qsizetype>(TopRow() + offset, 0, rows - 1);
    const QString text = LineText(row);
    // x measured from the start of the row's text, moved by the horizontal scroll.
    const qreal x = Point.x() - Margin + horizontalScrollBar()->value();
    return TPosition{LineOfRow(row), ColumnAt(QFontMetricsF(font()), text, x)};
}

void TLogView::keyPressEvent(QKeyEvent* Event)
{
    if (Event == QKeySequence::SelectAll) {
        SelectAll();
    } else if (Event == QKeySequence::Copy) {
        Copy();
    } else if (Event->key() == Qt::Key_Home) {
        ScrollToRow(0);
    } else if (Event->key() == Qt::Key_End) {
        // Refreshes the maximum before it is read; reaching it turns following back on through
        // ScrollBarMoved.
        Sync();
        ScrollToRow(verticalScrollBar()->maximum());
    } else {
        // Unhandled keys go to the base class for arrows and page keys, and are not accepted here.
        QAbstractScrollArea::keyPressEvent(Event);
        return;
    }
    Event->accept();
}

void TLogView::mousePressEvent(QMouseEvent* Event)
{
    if (Event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(Event);
        return;
    }
    const TPosition at = PositionAt(Event->position().toPoint());
    cursor_ = at;
    // With Shift held, the old anchor stays and the selection is extended.
    if (!(Event->modifiers() & Qt::ShiftModifier))
        anchor_ = at;
    selecting_ = true;
    viewport()->update();
}

void TLogView::mouseMoveEvent(QMouseEvent* Event)
{
    // Only a drag that began with a left press in this view moves the cursor.
    if (!selecting_ || !(Event->buttons() & Qt::LeftButton))
        return;
    const QPoint at = Event->position().toPoint();
    // Dragging past the top or bottom edge scrolls a row at a time.
    if (at.y() < 0)
        ScrollToRow(TopRow() - 1);
    else if (at.y() >= viewport()->height())
        ScrollToRow(TopRow() + 1);
    // Read after any scrolling, so the position is on the new top row.
    cursor_ = PositionAt(at);
    viewport()->update();
}

void TLogView::mouseReleaseEvent(QMouseEvent* Event)
{
    if (Event->button() != Qt::LeftButton || !selecting_)
        return;
    selecting_ = false;
    // Finishing a drag puts the selection on the selection clipboard, where one exists.
    CopyToSelectionClipboard();
}

void TLogView::mouseDoubleClickEvent(QMouseEvent* Event)
{
    if (Event->button() != Qt::LeftButton || LineCount() == 0)
        return;
    // The whole row: in a log the line is the unit worth taking.
    const TPosition at = PositionAt(Event->position().toPoint());
    // Rows index the text and lines index the positions, so both are needed.
    const qsizetype row = Place(at).first;
    anchor_ = TPosition{at.Line, 0};
    cursor_ = TPosition{at.Line, LineText(row).size()};
    // A double click starts no drag, so a later move does not change this selection.
    selecting_ = false;
    viewport()->update();
    CopyToSelectionClipboard();
}

void TLogView::contextMenuEvent(QContextMenuEvent* Event)
{
    QMenu menu(this);
    // The menu exists only while exec runs; Copy is enabled only when there is a selection.
    QAction* copy = menu.addAction(tr("コピー(&C)"), this, [this] { Copy(); });
    copy->setEnabled(HasSelection());
    menu.addAction(tr("すべて選択(&A)"), this, [this] { SelectAll(); });
    menu.exec(Event->globalPos());
}

void TLogView::focusInEvent(QFocusEvent* Event)
{
    QAbstractScrollArea::focusInEvent(Event);
    viewport()->update(); // the selection's colours follow the focus
}

void TLogView::focusOutEvent(QFocusEvent* Event)
{
    QAbstractScrollArea::focusOutEvent(Event);
    // The inactive colours apply at once.
    viewport()->update();
}

} // namespace lantern
