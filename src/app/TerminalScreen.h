#pragma once
// What the terminal mode writes. Lines are written once and stay ("permanent"). On a terminal
// the screen also keeps a few live rows at its foot: rows that are redrawn in place (a
// connection's bytes not yet ended by a line end) and, under them, the line the operator is
// typing (TLineEditor). Output is written above the live rows, which are then drawn again, so
// a half-typed command is never broken into. Elsewhere (a pipe, a file) only lines are
// written. No Qt.
#include <cstddef>
#include <map>
#include <string>

namespace lantern {

class TLineEditor;

class TTerminalScreen {
public:
    // Most live rows shown at once; more are summed up in one row.
    static constexpr std::size_t MaxLiveRows = 8;

    // Output: a descriptor, not owned. Live: the output is a terminal that understands the
    // usual cursor controls.
    TTerminalScreen(int Output, bool Live);
    ~TTerminalScreen();
    TTerminalScreen(const TTerminalScreen&) = delete;
    TTerminalScreen& operator=(const TTerminalScreen&) = delete;

    bool Live() const { return live_; }
    // The editor whose line is drawn last (null: none). Not owned.
    void SetEditor(TLineEditor* Editor);

    // Writes Text (one or more lines; a line feed is added when it has none at its end).
    void Print(const std::string& Text);
    // Live screens only: shows Row (cut to the terminal's width) as the live row of Key,
    // replacing the one it had; ClearRow takes it away.
    void SetRow(int Key, const std::string& Row);
    void ClearRow(int Key);

    // Writes and redraws at most once between BeginUpdate and EndUpdate (nested: the outer
    // pair), so a batch of lines costs one redraw of the live rows.
    void BeginUpdate();
    void EndUpdate();

    // The editor has just taken a line and moved to the row below it: the live rows and the
    // finished line are erased, and the line is written as output, after the rows above it.
    void LineEntered(const std::string& EchoedLine);
    // The editor is about to start a new prompt (after LineEntered): it is drawn again from now.
    void EditorResumed();

    // Erases the live rows and forgets the editor, before the program ends.
    void Finish();

    class TUpdate {
    public:
        explicit TUpdate(TTerminalScreen& Screen) : screen_(Screen) { screen_.BeginUpdate(); }
        ~TUpdate() { screen_.EndUpdate(); }
        TUpdate(const TUpdate&) = delete;
        TUpdate& operator=(const TUpdate&) = delete;

    private:
        TTerminalScreen& screen_;
    };

private:
    int Columns();
    void Hide();
    void Show();
    void Flush();

    int output_;
    bool live_;
    TLineEditor* editor_ = nullptr;
    bool editorShown_ = false;
    std::map<int, std::string> rows_;
    std::size_t rowsShown_ = 0; // live rows on the screen now, editor's not counted
    bool hidden_ = false;       // the live rows and the editor's line are erased for output
    int updates_ = 0;
    int columns_ = 0;
    std::string pending_; // written at the next Flush
    bool gone_ = false;   // the output cannot be written any more
};

} // namespace lantern
