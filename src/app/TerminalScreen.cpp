/*
 * Keeps the terminal mode's output in order with the live rows and the line editor. Each write
 * first hides the live rows (Hide), appends its text to pending_, then redraws them (Show), which
 * flushes; BeginUpdate and EndUpdate defer that redraw. Everything goes through pending_ and
 * Flush, which stops writing once the output fails.
 */
#include "app/TerminalScreen.h"

#include "app/LineEditor.h"
#include "app/TerminalText.h"
#include "platform/SysCalls.h"
#include "platform/Translate.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace lantern {

namespace {

constexpr int FallbackColumns = 80;

std::string CursorUp(int Rows)
{
    return Rows > 0 ? "\033[" + std::to_string(Rows) + "A" : std::string();
}

} // namespace

TTerminalScreen::TTerminalScreen(int Output, bool Live) : output_(Output), live_(Live) {}

TTerminalScreen::~TTerminalScreen()
{
    // Pending text is written even when the owner never calls Finish.
    Flush();
}

void TTerminalScreen::SetEditor(TLineEditor* Editor)
{
    editor_ = Editor;
    editorShown_ = live_ && Editor != nullptr; // a new editor has drawn its prompt already
}

int TTerminalScreen::Columns()
{
    winsize size{};
    // A failed query, as on a pipe, or a width of 0 gives 80 columns; a change after the first
    // query also tells the editor to Resize.
    const int columns = ioctl(output_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : FallbackColumns;
    if (columns != columns_ && columns_ != 0 && editor_ != nullptr)
        editor_->Resize();
    columns_ = columns;
    return columns;
}

void TTerminalScreen::Hide()
{
    if (!live_ || hidden_)
        return;
    // Rows to climb: the live rows plus the row the editor's cursor sits on within its wrapped
    // line; the escape then erases from there to the end of the screen.
    const int rows = static_cast<int>(rowsShown_) + (editorShown_ ? editor_->CursorRow(Columns()) : 0);
    pending_ += '\r';
    pending_ += CursorUp(rows); // appended apart: GCC 12 warns of "\r" + a temporary here
    pending_ += "\033[J";
    rowsShown_ = 0;
    hidden_ = true;
}

void TTerminalScreen::Show()
{
    if (!live_ || !hidden_) {
        Flush();
        return;
    }
    // Rows are cut one column short of the terminal width, to at least 1 column.
    const std::size_t width = static_cast<std::size_t>(std::max(Columns() - 1, 1));
    std::size_t shown = 0;
    for (const auto& [key, row] : rows_) {
        // Example: with 10 rows and MaxLiveRows 8, seven rows are drawn, then the eighth place
        // reads "... and 3 more".
        if (shown + 1 == MaxLiveRows && rows_.size() > MaxLiveRows) {
            const std::string more = std::to_string(rows_.size() - shown);
            pending_ += FitToColumns(FillArgs(TranslateText("lantern::TTerminalScreen", "... and %1 more"), {more}), width) + "\n";
            ++shown;
            break;
        }
        pending_ += FitToColumns(row, width) + "\n";
        ++shown;
    }
    rowsShown_ = shown;
    hidden_ = false;
    Flush();
    if (editorShown_)
        editor_->Redraw();
}

void TTerminalScreen::Print(const std::string& Text)
{
    Hide();
    pending_ += Text;
    if (Text.empty() || Text.back() != '\n')
        pending_ += '\n';
    // Inside an update the redraw waits for EndUpdate, so the text stays in pending_ until then.
    if (updates_ == 0)
        Show();
}

void TTerminalScreen::SetRow(int Key, const std::string& Row)
{
    if (!live_)
        return;
    Hide();
    rows_[Key] = Row;
    if (updates_ == 0)
        Show();
}

void TTerminalScreen::ClearRow(int Key)
{
    if (!rows_.contains(Key))
        return;
    Hide();
    rows_.erase(Key);
    if (updates_ == 0)
        Show();
}

void TTerminalScreen::BeginUpdate()
{
    ++updates_;
}

void TTerminalScreen::EndUpdate()
{
    if (--updates_ == 0)
        Show();
}

void TTerminalScreen::LineEntered(const std::string& EchoedLine)
{
    if (!live_)
        return;
    // The cursor is on the row below the finished line, which the editor no longer draws.
    const int columns = Columns();
    // Example: a 100-column echo on an 80-column terminal took 100/80 + 1 = 2 rows.
    const int lineRows = static_cast<int>(DisplayWidth(EchoedLine) / static_cast<std::size_t>(columns)) + 1;
    if (!hidden_) {
        pending_ += '\r';
        pending_ += CursorUp(static_cast<int>(rowsShown_) + lineRows);
        pending_ += "\033[J";
    }
    rowsShown_ = 0;
    hidden_ = true;
    editorShown_ = false;
    pending_ += EchoedLine + "\n";
    if (updates_ == 0)
        Show();
}

void TTerminalScreen::EditorResumed()
{
    Flush();
    editorShown_ = live_ && editor_ != nullptr;
}

void TTerminalScreen::Finish()
{
    Hide();
    rows_.clear();
    editor_ = nullptr;
    editorShown_ = false;
    hidden_ = false;
    Flush();
}

void TTerminalScreen::Flush()
{
    for (std::size_t written = 0; !gone_ && written < pending_.size();) {
        // Partial writes continue from where they stopped; a result of 0 or an error ends all
        // writing, and the unwritten text is dropped.
        const ssize_t now =
            RetryInterrupted([&] { return write(output_, pending_.data() + written, pending_.size() - written); });
        if (now <= 0)
            gone_ = true; // the terminal has gone; serving goes on without it
        else
            written += static_cast<std::size_t>(now);
    }
    pending_.clear();
}

} // namespace lantern
