#pragma once
// The line the operator types in the terminal mode, edited with libedit: the cursor keys, Up
// and Down through earlier lines, and a prompt that output from the connections can be
// printed above. It reads without blocking the session: the session calls Read whenever its
// input is readable, so connections keep being served while a line is half typed. Only for an
// input and output that are terminals. No Qt.
#include <cstdio>
#include <memory>
#include <string>

struct editline;
struct history;

namespace lantern {

class TLineEditor {
public:
    // Raises Exception when the terminal cannot be edited; its message is UTF-8, for the terminal.
    TLineEditor(int Input, int Output, std::string Prompt);
    ~TLineEditor(); // gives the terminal back in the mode it was found in
    TLineEditor(const TLineEditor&) = delete;
    TLineEditor& operator=(const TLineEditor&) = delete;

    enum class TResult {
        Editing, // the line is not finished yet
        Line,    // a line was entered: it is in Line, and the prompt is gone until Resume
        End,     // the end of the input (Ctrl-D on an empty line, or the terminal went away)
    };
    // Takes what the input holds (call it when the input is readable).
    TResult Read(std::string& Line);
    // Draws the prompt for the next line once the entered one has been dealt with.
    void Resume();

    // The row of the cursor below the prompt's first row, for a terminal Columns wide.
    int CursorRow(int Columns) const;
    // How many rows the prompt and the whole typed text take.
    int Rows(int Columns) const;
    // Draws the prompt and the typed text again from the start of the cursor's row, after the
    // caller has erased them and written above.
    void Redraw();
    // Tells the editor the terminal's width has changed.
    void Resize();

private:
    std::size_t WidthUpTo(bool WholeLine) const;

    std::string prompt_;
    std::unique_ptr<FILE, int (*)(FILE*)> in_;
    std::unique_ptr<FILE, int (*)(FILE*)> out_;
    std::unique_ptr<FILE, int (*)(FILE*)> err_;
    editline* editor_ = nullptr;
    history* history_ = nullptr;
};

} // namespace lantern
