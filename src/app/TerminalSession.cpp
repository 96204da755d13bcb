/*
 * Runs the listening server from a console. Connection threads post WM_CONNECTION messages into a
 * mutex-guarded queue and poke an eventfd. One thread, in Run, loops on Serve: it polls that
 * eventfd and the input, drains the queue, writes throttled rows that are due and trims freed
 * memory. Each message is routed by kind to a slot in connections_ whose index the thread was
 * given when it asked to connect; a non-null Token marks the slot open. Typed lines go through
 * Command, which parses them and posts requests back to the thread through Post, recording each in
 * the connection's ledger.
 */
#include "app/TerminalSession.h"

#include "app/HexInput.h"
#include "app/RequestReport.h"

#include "app/ConnectionMessages.h"
#include "app/ConnectionPayloads.h"
#include "app/LanternThread.h"
#include "app/LineEditor.h"
#include "app/TerminalText.h"
#include "app/TransferProgress.h"
#include "platform/Exception.h"
#include "platform/StringList.h"
#include "platform/SysCalls.h"
#include "platform/SysUtils.h"
#include "platform/Thread.h"
#include "platform/Translate.h"

#include <malloc.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace lantern {

namespace {

// Local wall-clock time as hh:mm:ss for a connection's Since; localtime_r fills a local tm rather
// than a shared static one, and 16 bytes hold the eight characters and the terminator.
std::string ClockNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

// Digits only, at most nine of them, so std::stoi in Find cannot overflow: 999999999 still fits an
// int. Empty text is never a number.
bool IsNumber(const std::string& Text)
{
    return !Text.empty() && Text.size() <= 9 && Text.find_first_not_of("0123456789") == std::string::npos;
}

// A terminal that understands cursor movement: rows can be redrawn in place there.
bool IsCapableTerminal(int Descriptor)
{
    // An unset, empty or "dumb" TERM, or an output that is not a tty, means rows can only be
    // appended, never redrawn.
    const char* type = std::getenv("TERM");
    return isatty(Descriptor) && type != nullptr && *type != '\0' && std::string_view(type) != "dumb";
}

// The first word of Text and the rest after one blank.
std::pair<std::string, std::string> SplitWord(const std::string& Text)
{
    // Without a blank the whole text is the word and the rest is empty; "3 hi there" gives "3" and
    // "hi there". Only one blank is taken, so "3  x" leaves " x" as the rest.
    const std::size_t blank = Text.find(' ');
    return {Text.substr(0, blank), blank == std::string::npos ? std::string() : Text.substr(blank + 1)};
}

// Marks the row of bytes that no line end has closed yet.
const char* const PendingMarker = "C\u2026";

// Marked with LANTERN_TRANSLATE_NOOP so the text can be collected for translation; :help
// translates it when it is printed.
const char* const CommandHelp = LANTERN_TRANSLATE_NOOP(
    "lantern::TTerminalSession",
    "commands:\n"
    "  n text                 reply \"text\" to connection n (n alone: a bare CR LF)\n"
    "  :hex n HEX             send hex bytes exactly, e.g. :hex 1 48 49 0D 0A\n"
    "  :send n FILE           send the file's bytes to connection n (~/ is home)\n"
    "  :receive n COUNT FILE  write the next COUNT bytes connection n sends into FILE\n"
    "  :mode MODE             show clients' bytes as text, utf8, latin1, escaped or hex\n"
    "  :list                  the open connections\n"
    "  :close n               disconnect connection n\n"
    "  :starttls n [text]     reply \"text\" (if any), then start TLS on connection n\n"
    "  :upstream n text       relaying: send \"text\" to connection n's server instead\n"
    "  :hold n client|server [off]  relaying: hold that side's lines (off: let all go on)\n"
    "  :release n ID          relaying: let held line ID (as U3 or C1) go on as it came\n"
    "  :edit n ID text        relaying: send \"text\" on in place of held line ID\n"
    "  :drop n ID             relaying: held line ID never reaches the other side\n"
    "  :help                  this list\n"
    "  :quit                  stop listening and end every connection (or Ctrl-D)\n");

// The message when ProgramNameOfTyped cannot turn a typed file name into a program name; the name
// comes from the operator and is made printable first.
std::string UnnamableFile(const std::string& File)
{
    return FillArgs(TranslateText("lantern::TTerminalSession",
                                  "cannot name the file \"%1\": a character in it has no code page 932 form"),
                    {PrintableText(File)});
}

} // namespace

// inputOpen_ starts as ReadCommands, so a headless session never polls its input. Members are
// built in declaration order, so wake_ and screen_ exist before server_ and handle_.
TTerminalSession::TTerminalSession(int Input, int Output, bool ReadCommands)
    : input_(Input), output_(Output), readCommands_(ReadCommands), inputOpen_(ReadCommands),
      wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), screen_(Output, IsCapableTerminal(Output))
{
    // Without the eventfd nothing could wake Serve, so construction fails.
    if (!wake_) {
        // An exception's message is code page 932, as the system's reason is.
        const std::string reason = SysErrorMessage(errno);
        throw Exception(FillArgs(Utf8ToSjis(TranslateText("lantern::TTerminalSession", "cannot make an event descriptor: %1")),
                                 {reason}));
    }
    // Blocking server type: each client is served by its own thread, which OnGetThread supplies.
    server_.SetServerType(stThreadBlocking);
    // Each thread is given handle_'s handle as the place to post to. The lambda runs only when a
    // client connects after Open, by which time handle_ is set below.
    server_.OnGetThread = [this](TServerSocket*, TServerClientWinSocket* ClientSocket, TServerClientThread*& Thread) {
        // The listening socket takes the thread over and frees it when it has ended.
        Thread = std::make_unique<TLanternThread>(false, ClientSocket, handle_->Handle()).release();
    };
    // Made last, so no thread can post before the queue and eventfd exist.
    handle_.emplace(*this);
}

TTerminalSession::~TTerminalSession()
{
    // The server closes first and ends every connection thread, so none posts to the handle that
    // is reset next.
    server_.Close();
    handle_.reset();
    screen_.Finish();
}

void TTerminalSession::Open(int Port, const std::string& BindAddress)
{
    // Port and address must be set before Open. The port printed is the one LocalPort reports, not
    // the argument.
    server_.SetPort(Port);
    server_.SetBindAddress(BindAddress);
    server_.Open();
    // Whole sentences, so that a translation can word each as its language wants; the
    // address is %1 and the port %2 in each.
    std::string text;
    // An empty BindAddress means every address; that text has no %1, so FillArgs leaves
    // BindAddress unused.
    if (BindAddress.empty())
        text = readCommands_ ? TranslateText("lantern::TTerminalSession",
                                             "listening on every address, port %2; type \"n text\" to reply to connection n, "
                                             ":help for more")
                             : TranslateText("lantern::TTerminalSession",
                                             "listening on every address, port %2; no commands are read: SIGINT or SIGTERM "
                                             "stops it");
    else
        text = readCommands_ ? TranslateText("lantern::TTerminalSession",
                                             "listening on %1, port %2; type \"n text\" to reply to connection n, :help for more")
                             : TranslateText("lantern::TTerminalSession",
                                             "listening on %1, port %2; no commands are read: SIGINT or SIGTERM stops it");
    Print("lantern: " + FillArgs(text, {BindAddress, std::to_string(server_.LocalPort())}));
}

void TTerminalSession::Wake()
{
    // An eventfd adds each 8-byte write to its counter and one read in Serve clears it, so many
    // wakes before a poll cost one pass. The result is ignored: a write that fails on a full
    // counter still leaves the descriptor readable.
    const std::uint64_t one = 1;
    (void)!write(wake_.Get(), &one, sizeof one);
}

void TTerminalSession::RequestStop()
{
    // Only an atomic store and a write(), which is async-signal-safe, so a signal handler may call
    // it.
    stopRequested_ = true;
    Wake();
}

void TTerminalSession::Enqueue(const MSG& Message)
{
    {
        // Only the push is under the lock. Waking after the push means Serve cannot drain the
        // queue before this message is in it and then sleep past it.
        std::lock_guard lock(queueMutex_);
        queue_.push_back(Message);
    }
    Wake();
}

void TTerminalSession::Run()
{
    // Connection threads that report an error synchronise with this thread, which serves
    // them between commands.
    SetMainThread();
    // The wake hook lets a thread that waits on this one poke the eventfd, so CheckSynchronize in
    // Serve runs its call promptly.
    SetWakeMainThread([this] { Wake(); });
    // The program's messages are code page 932; the terminal reads UTF-8.
    SetExceptionDisplay([this](const std::string& Message) { Print("lantern: " + PrintableText(SjisToUtf8(Message))); });
    // The line editor is used only with commands read, a live screen and a terminal on the input;
    // if it cannot be made, ReadPlain reads the lines instead.
    if (inputOpen_ && screen_.Live() && isatty(input_)) {
        try {
            editor_ = std::make_unique<TLineEditor>(input_, output_, Prompt);
            screen_.SetEditor(editor_.get());
        } catch (const std::exception& error) {
            Print("lantern: " + FillArgs(TranslateText("lantern::TTerminalSession", "%1; lines are read as they are typed"),
                                         {error.what()}));
        }
    }
    // Serve(-1) has no limit of its own; it waits only as long as WriteDue and GiveBackFreed
    // allow.
    while (Serve(-1)) {
    }
    screen_.Finish();
    editor_.reset(); // the terminal's own modes again before the last lines
    Close();
    // The hooks are cleared only after Close, so the threads ending inside it can still wake and
    // synchronise with this thread.
    SetWakeMainThread(nullptr);
    SetExceptionDisplay(nullptr);
}

bool TTerminalSession::Serve(int TimeoutMs)
{
    // A stop asked for before this call skips polling altogether.
    if (stopRequested_)
        return false;
    // The wait is the shortest of TimeoutMs and the two deadlines, where -1 means none: TimeoutMs
    // -1, WriteDue 300 and GiveBackFreed -1 give 300 ms; TimeoutMs 50 with WriteDue 300 gives 50.
    int timeout = TimeoutMs;
    for (const int due : {WriteDue(), GiveBackFreed()})
        if (due >= 0)
            timeout = timeout < 0 ? due : std::min(timeout, due);
    // poll ignores a negative descriptor, so with the input closed or never read only the eventfd
    // is watched.
    pollfd watch[2] = {{wake_.Get(), POLLIN, 0}, {inputOpen_ ? input_ : -1, POLLIN, 0}};
    // A failed poll ends serving.
    if (PollWithin(watch, 2, timeout) < 0)
        return false;
    // The eventfd is nonblocking, so this read returns at once when something else woke the poll;
    // the count itself is not needed.
    std::uint64_t count;
    (void)!read(wake_.Get(), &count, sizeof count);
    // These steps run on every pass, whatever woke the poll, so due rows and trims are handled on
    // timeouts too.
    CheckSynchronize();
    DeliverMessages();
    WriteDue();
    GiveBackFreed();
    // Input is read after every posted message is shown, and not at all once a stop is pending;
    // revents may carry POLLHUP or POLLERR as well as POLLIN.
    if (watch[1].revents != 0 && !stopRequested_)
        ReadInput(watch[1].revents);
    return !stopRequested_;
}

void TTerminalSession::ReadInput(short Events)
{
    if (editor_)
        ReadEditor(Events);
    else
        ReadPlain();
}

void TTerminalSession::ReadEditor(short Events)
{
    std::string line;
    // Anything without POLLIN, such as a hangup or an error, counts as the end of input, as Ctrl-D
    // does.
    const TLineEditor::TResult result =
        (Events & POLLIN) != 0 ? editor_->Read(line) : TLineEditor::TResult::End; // the terminal hung up
    if (result == TLineEditor::TResult::End) {
        inputOpen_ = false;
        stopRequested_ = true; // Ctrl-D, as :quit
        return;
    }
    // Other results mean the editor took the keys but no line is complete yet.
    if (result != TLineEditor::TResult::Line)
        return;
    // The entered line is written to the output with its prompt, so the scrollback shows what was
    // typed.
    screen_.LineEntered(Prompt + line);
    if (!Command(line)) {
        stopRequested_ = true;
        return;
    }
    // After the command's output the editor's line is drawn again for the next one.
    screen_.EditorResumed();
    editor_->Resume();
}

void TTerminalSession::ReadPlain()
{
    char chunk[4096];
    // The read is retried when a signal interrupts it; 0 or an error means the input has ended.
    const ssize_t got = RetryInterrupted([&] { return read(input_, chunk, sizeof chunk); });
    if (got <= 0) {
        inputOpen_ = false;
        if (isatty(input_)) {
            stopRequested_ = true; // Ctrl-D at a terminal: the operator is done
        } else {
            // A fake server run from a script, nohup or a service: it keeps serving.
            Print("lantern: " + TranslateText("lantern::TTerminalSession", "the input has ended; serving until SIGINT or SIGTERM"));
        }
        return;
    }
    // Input gathers in typed_ until a line feed: the chunk "ab\r\ncd" runs "ab", with the CR
    // stripped, and keeps "cd" for the next read.
    typed_.append(chunk, static_cast<std::size_t>(got));
    for (std::size_t end; (end = typed_.find('\n')) != std::string::npos;) {
        std::string line = typed_.substr(0, end);
        typed_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // After :quit, the lines behind it in the same chunk are left in typed_ and never run.
        if (!Command(line)) {
            stopRequested_ = true;
            return;
        }
    }
}

void TTerminalSession::Close()
{
    Print("lantern: " + TranslateText("lantern::TTerminalSession", "stopping"));
    server_.Close(); // every connection is shut down and its thread has ended
    DeliverMessages(); // their end notices
    Print("lantern: " + TranslateText("lantern::TTerminalSession", "stopped"));
}

void TTerminalSession::DeliverMessages()
{
    // The queue is swapped out under the lock, so threads can go on posting while the taken
    // messages are handled.
    std::deque<MSG> taken;
    {
        std::lock_guard lock(queueMutex_);
        taken.swap(queue_);
    }
    TTerminalScreen::TUpdate update(screen_);
    for (MSG& posted : taken) {
        // The posted Block moves into the TMessage for the messenger to read; messages other than
        // WM_CONNECTION are dropped.
        TMessage message{posted.message, posted.wParam, posted.lParam, 0, std::move(posted.Block)};
        if (message.Msg == WM_CONNECTION)
            Handle(message);
    }
    // After the batch, each connection is told how many of its lines were shown.
    ReportLinesTaken();
}

void TTerminalSession::Handle(TMessage& Message)
{
    // WParam carries the kind in its KIND_MASK bits and the connection's slot index in its
    // INDEX_MASK bits.
    const unsigned kind = Message.WParam & KIND_MASK;
    const int index = static_cast<int>(Message.WParam & INDEX_MASK);
    if (kind == KIND_CONNECT) {
        ConnectionRequest(Message);
        return;
    }
    if (kind == KIND_DISCONNECT) {
        ConnectionEnd(Message, index);
        return;
    }
    TInterThreadMessenger messenger(WM_CONNECTION, TM_CONNECTION, Message, handle_->Handle(), true);
    // A slot past the end or a freed slot belongs to a connection already ended here, so its
    // message is dropped.
    if (index >= static_cast<int>(connections_.size()) || !connections_[static_cast<std::size_t>(index)].Token)
        return;
    // The bytes below are Length less one, clamped at zero, so a Length of 0 gives an empty view
    // rather than a negative size.
    TConnection& connection = connections_[static_cast<std::size_t>(index)];
    // The bytes as sent, zero bytes included: the terminal shows them escaped.
    const std::string_view bytes(messenger.Data.get(),
                                 messenger.Data ? static_cast<std::size_t>(std::max(messenger.Length - 1, 0)) : 0);
    switch (kind) {
    case KIND_LINE:
        // The line replaces the connection's row of bytes not yet ended.
        screen_.ClearRow(connection.Number);
        // Dropping a waiting pending row keeps WriteDue from later printing bytes this line
        // already shows.
        connection.Pending.Waiting.reset();
        Print(RowsFor(connection, "C>", bytes));
        // Counted for ReportLinesTaken, which posts the total once the batch is done.
        ++connection.LinesTaken;
        break;
    case KIND_LINES:
        // A batch that does not decode is ignored whole.
        if (const auto lines = TLineBatch::Decode(bytes)) {
            screen_.ClearRow(connection.Number);
            connection.Pending.Waiting.reset();
            for (const TLineBatch::TLine& line : *lines)
                Print(RowsFor(connection, "C>", line.Text));
            connection.LinesTaken += lines->size();
        }
        break;
    case KIND_UPSTREAM:
        if (const auto lines = TLineBatch::Decode(bytes)) {
            for (const TLineBatch::TLine& line : *lines)
                Print(RowsFor(connection, "U>", line.Text));
            connection.LinesTaken += lines->size(); // counted with the client's lines, as the thread counts them
        }
        break;
    case KIND_HELD:
        if (const std::optional<THeldNotice> held = THeldNotice::Decode(bytes)) {
            // Held lines are numbered upward from FirstId, each row tagged with its side's letter,
            // as "HELD C3>", the form :release, :edit and :drop take.
            std::uint64_t id = held->FirstId;
            for (const TLineBatch::TLine& line : TLineBatch::Decode(held->Batch).value_or(std::vector<TLineBatch::TLine>()))
                Print(RowsFor(connection, "HELD " + std::string(1, static_cast<char>(held->Side)) + std::to_string(id++) + ">", line.Text));
        }
        break;
    case KIND_PENDING:
        // Flag says whether these are all the bytes waiting; without it " (more not shown)" is
        // added.
        ShowPending(connection, bytes, messenger.Flag);
        break;
    case KIND_PROGRESS:
        ShowProgress(connection, messenger.DataText(), messenger.Flag);
        break;
    case KIND_AUTO_REPLY:
        Print(RowsFor(connection, "S>", messenger.DataText()));
        break;
    case KIND_PEER_FINISHED:
        PrintFor(connection, PEER_FINISHED_LINE);
        break;
    case KIND_REPORT:
        PrintReport(connection, RequestReportLine(messenger.DataText()));
        break;
    case KIND_NOTE:
        PrintFor(connection, messenger.DataText());
        break;
    default:
        break; // a finished receive is told by its progress
    }
}

void TTerminalSession::ShowPending(TConnection& Connection, std::string_view Bytes, bool Whole)
{
    const std::string more = Whole ? std::string() : " " + TranslateText("lantern::TTerminalSession", "(more not shown)");
    // On a live terminal only the first display row is shown, with " ..." when the bytes wrap to
    // more rows; each newer notice overwrites it, so it needs no throttling.
    if (screen_.Live()) {
        // One row, redrawn in place until the line ends.
        const std::vector<std::string> rows = TerminalRows(mode_, Bytes);
        const std::string tail = rows.size() > 1 ? " ..." : more;
        screen_.SetRow(Connection.Number,
                       "[" + std::to_string(Connection.Number) + "] " + PendingMarker + rows.front() + tail);
        return;
    }
    // Elsewhere rows are appended, so they go through Offer and appear at most once per
    // RepeatInterval.
    Offer(Connection, Connection.Pending, RowsFor(Connection, PendingMarker, Bytes, more));
}

void TTerminalSession::ShowProgress(TConnection& Connection, const std::string& Text, bool Done)
{
    const std::optional<TTransferProgress> progress = TTransferProgress::Decode(Text);
    // A progress text that does not decode shows nothing.
    if (!progress)
        return;
    // The final line prints at once and drops any waiting progress, so a stale progress line never
    // follows it.
    if (Done) {
        Connection.Progress.Waiting.reset();
        PrintFor(Connection, PrintableText(SjisToUtf8(progress->DoneLine())));
        return;
    }
    Offer(Connection, Connection.Progress,
          "[" + std::to_string(Connection.Number) + "] " + PrintableText(SjisToUtf8(progress->ProgressText())));
}

// Text prints now if nothing printed yet or RepeatInterval has passed; otherwise it replaces what
// waits, so only the newest waits. Notices at 0, 200 and 700 ms: the first prints, the second is
// lost, and WriteDue prints the third at 1000 ms.
void TTerminalSession::Offer(TConnection&, TThrottled& Throttled, std::string Text)
{
    const TClock::time_point now = TClock::now();
    if (Throttled.Last && now - *Throttled.Last < RepeatInterval) {
        Throttled.Waiting = std::move(Text);
        return;
    }
    Throttled.Last = now;
    Throttled.Waiting.reset();
    Print(Text);
}

int TTerminalSession::WriteDue()
{
    const TClock::time_point now = TClock::now();
    std::optional<TClock::duration> next;
    TTerminalScreen::TUpdate update(screen_);
    for (TConnection& connection : connections_) {
        for (TThrottled* throttled : {&connection.Pending, &connection.Progress}) {
            if (!throttled->Waiting)
                continue;
            // Offer sets Waiting only after Last has a value, and ConnectionEnd clears both, so
            // Last is set here.
            const TClock::time_point due = *throttled->Last + RepeatInterval;
            if (due <= now) {
                Print(*throttled->Waiting);
                throttled->Waiting.reset();
                throttled->Last = now;
            } else if (!next || due - now < *next) {
                next = due - now;
            }
        }
    }
    if (!next)
        return -1;
    // Rounded up so the poll does not wake before anything is due: 200.3 ms gives 201.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*next).count());
}

int TTerminalSession::GiveBackFreed()
{
    // Only the first ConnectionEnd after a trim sets trimDue_, so a burst of ends costs one
    // malloc_trim.
    if (!trimDue_)
        return -1;
    const TClock::time_point now = TClock::now();
    if (now < *trimDue_)
        return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*trimDue_ - now).count());
    trimDue_.reset();
    // Returns free heap memory to the system, keeping no padding at the top of the heap.
    malloc_trim(0);
    return -1;
}

void TTerminalSession::ConnectionRequest(TMessage& Message)
{
    TInterThreadMessenger messenger(WM_CONNECTION, TM_CONNECTION, Message, handle_->Handle(), true);
    if (messenger.Thread == nullptr)
        return; // the thread ended before its request was read
    const TConnectPayload peer = TConnectPayload::Decode(messenger.DataText());
    const std::string& address = peer.Address;
    const std::string& host = peer.Host;
    // The lowest free slot is reused; the thread is told the slot's index, not the Number.
    std::size_t index = 0;
    while (index < connections_.size() && connections_[index].Token)
        ++index;
    if (index == connections_.size()) {
        // With no free slot and MAX_CLIENT_FORMS slots in use, the thread gets a refusal: index 0
        // with Flag false.
        if (connections_.size() >= static_cast<std::size_t>(MAX_CLIENT_FORMS)) {
            messenger.SendText(0, false, std::string());
            return;
        }
        connections_.emplace_back();
    }
    TConnection& connection = connections_[index];
    // A reused slot gets a new Number, so a number typed for an ended connection never reaches a
    // newer one.
    connection = TConnection{nextNumber_++, messenger.Connection, host + " [" + address + "]", ClockNow(), 0, {}, {}, {}};
    PrintFor(connection, "== BEG " + Printable(connection.Caption) + " " + std::string(20, '='));
    // Acceptance is Flag true with the slot index, which tags the thread's later messages.
    messenger.SendText(static_cast<int>(index), true, std::string());
}

void TTerminalSession::ConnectionEnd(TMessage& Message, int Index)
{
    TInterThreadMessenger messenger(WM_CONNECTION, TM_CONNECTION, Message, handle_->Handle(), true);
    if (!messenger.Flag || Index >= static_cast<int>(connections_.size()))
        return; // a refused connection was never shown
    TConnection& connection = connections_[static_cast<std::size_t>(Index)];
    if (!connection.Token)
        return;
    // The live pending row is cleared first, so the end line is not drawn beside a stale row.
    screen_.ClearRow(connection.Number);
    // Requests that reached the thread after it had collected its queue for the last time.
    if (const std::optional<std::size_t> taken = DecodeCount(messenger.DataText()))
        for (const std::string& line : connection.Requests.Ended(*taken))
            PrintReport(connection, line);
    PrintFor(connection, "== END " + Printable(connection.Caption) + " " + std::string(20, '='));
    if (!trimDue_)
        trimDue_ = TClock::now() + TrimDelay; // the thread frees the connection's buffers after this notice
    // A null Token frees the slot; the counters and throttles are reset so WriteDue prints nothing
    // left over from it.
    connection.Token = nullptr;
    connection.LinesTaken = 0;
    connection.Pending = {};
    connection.Progress = {};
}

void TTerminalSession::ReportLinesTaken()
{
    for (TConnection& connection : connections_) {
        // Only open connections with new lines are posted to, but every slot's count is zeroed.
        if (connection.Token && connection.LinesTaken > 0)
            Post(connection, REQUEST_LINES_TAKEN, true, EncodeCount(connection.LinesTaken));
        connection.LinesTaken = 0;
    }
}

bool TTerminalSession::Command(const std::string& Line)
{
    const auto [head, rest] = SplitWord(Line);
    if (Line.empty())
        return true;
    if (head == ":quit" || head == ":q")
        return false;
    if (head == ":help") {
        Print("lantern: " + TranslateText("lantern::TTerminalSession", CommandHelp));
        return true;
    }
    if (head == ":list") {
        bool any = false;
        for (const TConnection& connection : connections_) {
            if (!connection.Token)
                continue;
            any = true;
            PrintFor(connection, FillArgs(TranslateText("lantern::TTerminalSession", "%1 since %2"),
                                          {Printable(connection.Caption), connection.Since}));
        }
        if (!any)
            Print("lantern: " + TranslateText("lantern::TTerminalSession", "no connections"));
        return true;
    }
    if (head == ":mode") {
        if (const std::optional<TDisplayMode> mode = TerminalModeFromName(rest)) {
            mode_ = *mode;
            Print("lantern: " + FillArgs(TranslateText("lantern::TTerminalSession", "showing clients' bytes as %1"), {rest}));
        } else {
            Print("lantern: " + FillArgs(TranslateText("lantern::TTerminalSession", "usage: :mode %1"), {TerminalModeNames()}));
        }
        return true;
    }
    // These commands print their own usage; an unknown number is reported by Find.
    if (head == ":hold" || head == ":release" || head == ":edit" || head == ":drop") {
        const auto [number, arguments] = SplitWord(rest);
        if (TConnection* connection = Find(number))
            Hold(*connection, head, arguments);
        return true;
    }
    if (head == ":close" || head == ":send" || head == ":receive" || head == ":hex" || head == ":starttls" || head == ":upstream") {
        const auto [number, arguments] = SplitWord(rest);
        TConnection* connection = Find(number);
        if (connection == nullptr)
            return true;
        if (head == ":close") {
            // A send-line request with Flag false is what this code posts to have the connection
            // closed.
            Post(*connection, REQUEST_SEND_LINE, false, std::string());
            PrintFor(*connection, TranslateText("lantern::TTerminalSession", "closing"));
        } else if (head == ":send") {
            SendFile(*connection, arguments);
        } else if (head == ":receive") {
            ReceiveFile(*connection, arguments);
        } else if (head == ":upstream") {
            if (Post(*connection, REQUEST_SEND_UPSTREAM, true, arguments))
                PrintFor(*connection, "O>" + Printable(arguments));
        } else if (head == ":starttls") {
            // The text is echoed only when there is some; the request is posted either way.
            if (Post(*connection, REQUEST_START_TLS, true, arguments) && !arguments.empty())
                PrintFor(*connection, "S>" + Printable(arguments));
        } else {
            SendHex(*connection, arguments);
        }
        return true;
    }
    // A bare number replies rest to that connection; "3" alone posts an empty line.
    if (IsNumber(head)) {
        if (TConnection* connection = Find(head)) {
            if (Post(*connection, REQUEST_SEND_LINE, true, rest))
                PrintFor(*connection, "S>" + Printable(rest));
        }
        return true;
    }
    Print("lantern: "
          + FillArgs(TranslateText("lantern::TTerminalSession", "\"%1\" is not a command; :help lists the commands"),
                     {Printable(head)}));
    return true;
}

void TTerminalSession::Hold(TConnection& Connection, const std::string& Command, const std::string& Arguments)
{
    const auto [what, text] = SplitWord(Arguments);
    if (Command == ":hold") {
        // "client" or "server" alone turns holding on; a trailing "off" turns it off, carried in
        // the request as false.
        if ((what != "client" && what != "server") || (text != "" && text != "off")) {
            Print("lantern: " + TranslateText("lantern::TTerminalSession", "usage: :hold n client|server [off]"));
            return;
        }
        Post(Connection, REQUEST_HOLD, true, THoldRequest{what == "client" ? THoldSide::Client : THoldSide::Server, text.empty()}.Encode());
        return; // the connection tells what it holds
    }
    using TAction = TReleaseRequest::TAction;
    const TAction action = Command == ":edit" ? TAction::Edit : Command == ":drop" ? TAction::Drop : TAction::Release;
    std::uint64_t id = 0;
    const bool named = what.size() >= 2 && (what[0] == 'C' || what[0] == 'U')
        && std::from_chars(what.data() + 1, what.data() + what.size(), id).ptr == what.data() + what.size();
    // Only :edit takes text after the ID.
    if (!named || (action != TAction::Edit && !text.empty())) {
        Print("lantern: " + FillArgs(TranslateText("lantern::TTerminalSession", "usage: %1 n ID (ID as the HELD row shows it, e.g. U3)"), {Command}));
        return;
    }
    const THoldSide side = what[0] == 'C' ? THoldSide::Client : THoldSide::Server;
    if (Post(Connection, REQUEST_RELEASE, true, TReleaseRequest{side, id, action, action == TAction::Edit ? text : std::string()}.Encode())
        && action == TAction::Edit)
        PrintFor(Connection, (side == THoldSide::Client ? "O>" : "S>") + Printable(text));
}

void TTerminalSession::SendFile(TConnection& Connection, const std::string& Typed)
{
    if (Typed.empty()) {
        Print("lantern: " + TranslateText("lantern::TTerminalSession", "usage: :send n FILE"));
        return;
    }
    // A leading ~/ becomes the home directory before the name is converted.
    const std::string file = ExpandHome(Typed);
    // Names inside the program are code page 932, as the windows give them.
    const std::optional<std::string> name = ProgramNameOfTyped(file);
    if (!name) {
        Print("lantern: " + UnnamableFile(file));
        return;
    }
    if (Post(Connection, REQUEST_SEND_FILE, true, *name))
        PrintFor(Connection, "S>Send File: " + Printable(file));
}

void TTerminalSession::ReceiveFile(TConnection& Connection, const std::string& Arguments)
{
    const auto [countText, typed] = SplitWord(Arguments);
    int count = 0;
    // Digits are checked first, so signs and blanks are refused whatever TryStrToInt accepts;
    // counts from 1 to INT_MAX pass.
    if (typed.empty() || countText.find_first_not_of("0123456789") != std::string::npos || !TryStrToInt(countText, count)
        || count <= 0) {
        Print("lantern: "
              + FillArgs(TranslateText("lantern::TTerminalSession",
                                       "usage: :receive n COUNT FILE (COUNT a number of bytes from 1 to %1)"),
                         {std::to_string(INT_MAX)}));
        return;
    }
    const std::string file = ExpandHome(typed);
    const std::optional<std::string> name = ProgramNameOfTyped(file);
    if (!name) {
        Print("lantern: " + UnnamableFile(file));
        return;
    }
    // A failed post has already printed Post's own report.
    if (!Post(Connection, REQUEST_RECEIVE_FILE, true, TReceiveRequest{count, *name}.Encode()))
        return;
    PrintFor(Connection, FillArgs(TranslateText("lantern::TTerminalSession", "receiving %1 byte into %2"),
                                  {std::to_string(count), Printable(file)}));
}

void TTerminalSession::SendHex(TConnection& Connection, const std::string& Hex)
{
    std::string bytes;
    std::string error;
    if (!ParseHexBytes(Hex, bytes, error)) {
        // The reason is code page 932, as the windows show it.
        Print("lantern: "
              + FillArgs(TranslateText("lantern::TTerminalSession", "bad hex: %1 (usage: :hex n 48 49 0D 0A)"),
                         {Printable(SjisToUtf8(error))}));
        return;
    }
    // The bytes sent are echoed in the current display mode, as clients' bytes are.
    if (Post(Connection, REQUEST_SEND_BYTES, true, bytes))
        Print(RowsFor(Connection, "S>", bytes));
}

TTerminalSession::TConnection* TTerminalSession::Find(const std::string& NumberText)
{
    // Only open connections match, so a closed connection's number gets the same message as one
    // never used.
    if (IsNumber(NumberText)) {
        const int number = std::stoi(NumberText);
        for (TConnection& connection : connections_)
            if (connection.Token && connection.Number == number)
                return &connection;
    }
    Print("lantern: "
          + FillArgs(TranslateText("lantern::TTerminalSession", "no open connection \"%1\" (:list shows them)"),
                     {Printable(NumberText)}));
    return nullptr;
}

bool TTerminalSession::Post(TConnection& Connection, unsigned Word, bool Flag, const std::string& Text)
{
    // A messenger built from the token posts straight to that connection's thread.
    TInterThreadMessenger messenger(WM_CONNECTION, TM_CONNECTION, Connection.Token, handle_->Handle(), true);
    if (messenger.SendText(static_cast<int>(Word), Flag, Text)) {
        // Each posted request goes into the ledger, so ConnectionEnd can report those the thread
        // never took.
        Connection.Requests.Posted(Word, Flag, Text);
        return true;
    }
    // Only named requests get an error line; others fail without one.
    if (IsNamedRequest(Word, Flag))
        PrintReport(Connection, RequestReportLine(TRequestReport::NotCarriedOut(Word, Text, "not connected")));
    return false;
}

void TTerminalSession::PrintReport(const TConnection& Connection, const std::string& Line)
{
    // Reasons and file names are code page 932 inside the program.
    PrintFor(Connection, PrintableText(SjisToUtf8(Line)));
}

std::string TTerminalSession::RowsFor(const TConnection& Connection, std::string_view Marker, std::string_view Bytes,
                                      std::string_view Suffix) const
{
    const std::string number = "[" + std::to_string(Connection.Number) + "] ";
    const std::vector<std::string> rows = TerminalRows(mode_, Bytes);
    std::string text;
    // Marker "C>" and rows "ab" and "cd" for connection 2 give "[2] C>ab\n[2]   cd\n", with Suffix
    // placed just before the last line feed.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Rows after the first stand under it: every marker is two columns wide.
        text += number + (i == 0 ? std::string(Marker) : std::string(2, ' ')) + rows[i];
        text += i + 1 == rows.size() ? std::string(Suffix) + "\n" : "\n";
    }
    return text;
}

void TTerminalSession::PrintFor(const TConnection& Connection, const std::string& Text)
{
    Print("[" + std::to_string(Connection.Number) + "] " + Text);
}

void TTerminalSession::Print(const std::string& Line)
{
    // Every line goes through the screen, which keeps the editor's line below the output on a live
    // terminal.
    screen_.Print(Line);
}

std::string TTerminalSession::Printable(std::string_view Text)
{
    return PrintableText(Text);
}

} // namespace lantern
