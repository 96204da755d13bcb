#pragma once
// A read-only log of lines for the operator: keeps the raw bytes of its lines in a bounded
// tail (app/LogTail.h) and lays out only the lines on screen, so that a log of a hundred
// thousand lines costs no more to show, scroll or append to than a short one. Supports
// selecting with the mouse, Ctrl+A and Ctrl+C, the wheel and the keyboard, and follows the
// newest line while it is scrolled to the bottom.
//
// When older lines have gone to keep the bound, the first row says how many.
//
// Below the lines the view may show pending rows: what a client has sent that no line end has
// closed yet. They are not lines of the log: each SetPending replaces them, and they are drawn
// in italics in a muted colour, so that they read as unfinished.
#include "app/LogTail.h"

#include <QAbstractScrollArea>
#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lantern {

class TLogView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // A point in the log: a line by its number in the tail and a character in its row.
    struct TPosition {
        std::int64_t Line = -1; // below the oldest kept line: the first row
        qsizetype Column = 0;
        bool operator==(const TPosition&) const = default;
    };

    // Longest stretch a turn of repainting takes, and the pause between turns, in
    // milliseconds: a hundred logs that grow at once share them.
    static constexpr int RepaintTurnMs = 8;
    static constexpr int RepaintIntervalMs = 40;
    // Left and right margin of a row, in pixels.
    static constexpr int Margin = 4;

    explicit TLogView(QWidget* Parent = nullptr);
    ~TLogView() override;

    // Appends one row, Prefix followed by Line; neither holds a line break.
    void AppendLine(std::string_view Prefix, std::string_view Line);
    void AppendLine(std::string_view Line) { AppendLine(std::string_view(), Line); }
    // Forgets every line and the pending rows.
    void Clear();
    // Keeps only the newest lines (see TLogTail::KeepNewestChunk), for a log nobody sees.
    void KeepNewestChunk() { tail_.KeepNewestChunk(); }
    const TLogTail& Tail() const { return tail_; }
    // Replaces the pending rows (each as AppendLine would take it); none removes them.
    void SetPending(std::vector<std::string> Rows);
    void ClearPending() { SetPending({}); }
    qsizetype PendingRows() const { return static_cast<qsizetype>(pending_.size()); }
    bool IsPendingRow(qsizetype Row) const { return Row >= LineCount() - PendingRows() && Row < LineCount(); }
    // Rows hold UTF-8 instead of code page 932 (a client window shown in another mode).
    void SetUtf8Rows(bool Utf8);
    bool Utf8Rows() const { return utf8_; }

    // The rows shown: the note of dropped lines first when there is one, then the lines, then
    // the pending rows.
    qsizetype LineCount() const;
    std::string LineBytes(qsizetype Row) const; // code page 932
    QString LineText(qsizetype Row) const;
    // Every row, joined by line feeds.
    QString toPlainText() const;

    bool HasSelection() const { return !(anchor_ == cursor_); }
    QString SelectedText() const;
    void SelectAll();
    // Puts the selected text on the clipboard.
    void Copy();

    // The first row on screen, and whether the view keeps the newest line in sight.
    qsizetype TopRow() const;
    bool FollowsTail() const { return follow_; }
    // Brings the scroll bars up to date with the lines (appends do it at the next turn).
    void Sync();

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void scrollContentsBy(int Dx, int Dy) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void contextMenuEvent(QContextMenuEvent* Event) override;
    void focusInEvent(QFocusEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;

private:
    // Repaints the views whose lines changed, a few at a time (see RepaintTurnMs).
    static void RepaintTurn();
    static void QueueRepaintTurn();

    int RowHeight() const;
    qsizetype FullRows() const;
    qsizetype NoteRows() const { return tail_.Dropped() > 0 ? 1 : 0; }
    std::int64_t LineOfRow(qsizetype Row) const;
    qsizetype RowOfLine(std::int64_t Line) const;
    TPosition PositionAt(const QPoint& Point) const;
    // Row and column of a position as shown now (a dropped line reads as the start).
    std::pair<qsizetype, qsizetype> Place(const TPosition& Position) const;
    void ScrollToRow(qsizetype Row);
    void Changed();
    void ScrollBarMoved(int Value);
    void CopyToSelectionClipboard();
    // The text from one place to another (rows and columns as shown), rows joined by line feeds.
    QString TextBetween(qsizetype FromRow, qsizetype FromColumn, qsizetype ToRow, qsizetype ToColumn) const;
    void AppendRowBytes(std::string& Out, qsizetype Row) const;

    QString Decode(std::string_view Bytes) const;

    TLogTail tail_;
    std::vector<std::string> pending_;
    bool utf8_ = false;
    TPosition anchor_;
    TPosition cursor_;
    bool selecting_ = false;
    bool follow_ = true;       // scrolled to the bottom: new lines stay in sight
    std::int64_t topLine_ = -1; // the line at the top while not following
    int widest_ = 0;           // widest row painted so far, for the horizontal range
    bool syncing_ = false;     // the scroll bars are being set, not moved by the operator
    bool dirty_ = false;       // waiting for a repaint turn
};

} // namespace lantern
