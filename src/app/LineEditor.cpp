#include "app/LineEditor.h"

#include "app/TerminalText.h"
#include "platform/Exception.h"
#include "platform/Translate.h"

#include <histedit.h>
#include <unistd.h>

namespace lantern {

namespace {

constexpr int HistorySize = 500;
constexpr char EndOfInput = 0x04; // Ctrl-D

FILE* OpenStream(int Descriptor, const char* Mode)
{
    const int copy = dup(Descriptor);
    FILE* stream = copy < 0 ? nullptr : fdopen(copy, Mode);
    if (stream == nullptr) {
        if (copy >= 0)
            close(copy);
        throw Exception(TranslateText("lantern::TLineEditor", "cannot use the terminal for editing"));
    }
    return stream;
}

char* PromptOf(EditLine* Editor)
{
    void* data = nullptr;
    el_get(Editor, EL_CLIENTDATA, &data);
    return const_cast<char*>(static_cast<const std::string*>(data)->c_str());
}

} // namespace

TLineEditor::TLineEditor(int Input, int Output, std::string Prompt)
    : prompt_(std::move(Prompt)), in_(OpenStream(Input, "r"), &fclose), out_(OpenStream(Output, "w"), &fclose),
      err_(OpenStream(Output, "w"), &fclose)
{
    editor_ = el_init_fd("lantern", in_.get(), out_.get(), err_.get(), fileno(in_.get()), fileno(out_.get()),
                         fileno(err_.get()));
    history_ = history_init();
    if (editor_ == nullptr || history_ == nullptr) {
        if (editor_ != nullptr)
            el_end(editor_);
        if (history_ != nullptr)
            history_end(history_);
        throw Exception(TranslateText("lantern::TLineEditor", "cannot start the line editor"));
    }
    HistEvent event;
    history(history_, &event, H_SETSIZE, HistorySize);
    history(history_, &event, H_SETUNIQUE, 1);
    el_set(editor_, EL_CLIENTDATA, &prompt_);
    el_set(editor_, EL_EDITOR, "emacs");
    el_set(editor_, EL_PROMPT, &PromptOf);
    el_set(editor_, EL_HIST, history, history_);
    // The session has its own handlers for SIGINT and SIGTERM; the editor installs none.
    el_set(editor_, EL_SIGNAL, 0);
    el_source(editor_, nullptr); // the operator's ~/.editrc, as other programs read it
    // One character at a time: el_gets returns after each, with the line so far.
    el_set(editor_, EL_UNBUFFERED, 1);
}

TLineEditor::~TLineEditor()
{
    el_end(editor_); // restores the terminal's modes
    history_end(history_);
}

TLineEditor::TResult TLineEditor::Read(std::string& Line)
{
    int count = 0;
    const char* text = el_gets(editor_, &count);
    if (text == nullptr)
        return count == 0 ? TResult::End : TResult::Editing;
    // Unbuffered, the editor hands the end of the input on as a line of one Ctrl-D.
    if (count == 1 && text[0] == EndOfInput)
        return TResult::End;
    if (count <= 0 || text[count - 1] != '\n')
        return TResult::Editing;
    Line.assign(text, static_cast<std::size_t>(count - 1));
    // Leaving the unbuffered mode ends the line and gives the terminal its usual modes back
    // while the line is carried out; Resume starts the next one.
    el_set(editor_, EL_UNBUFFERED, 0);
    if (!Line.empty()) {
        HistEvent event;
        history(history_, &event, H_ENTER, Line.c_str());
    }
    return TResult::Line;
}

void TLineEditor::Resume()
{
    el_set(editor_, EL_UNBUFFERED, 1);
}

std::size_t TLineEditor::WidthUpTo(bool WholeLine) const
{
    const LineInfo* line = el_line(editor_);
    const char* end = WholeLine ? line->lastchar : line->cursor;
    return DisplayWidth(prompt_) + DisplayWidth(std::string_view(line->buffer, static_cast<std::size_t>(end - line->buffer)));
}

int TLineEditor::CursorRow(int Columns) const
{
    return Columns > 0 ? static_cast<int>(WidthUpTo(false) / static_cast<std::size_t>(Columns)) : 0;
}

int TLineEditor::Rows(int Columns) const
{
    return Columns > 0 ? static_cast<int>(WidthUpTo(true) / static_cast<std::size_t>(Columns)) + 1 : 1;
}

void TLineEditor::Redraw()
{
    el_set(editor_, EL_REFRESH);
}

void TLineEditor::Resize()
{
    el_resize(editor_);
}

} // namespace lantern
