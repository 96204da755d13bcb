#include "app/TerminalSession.h"

#include "app/ConnectionMessages.h"
#include "app/LanternThread.h"
#include "platform/Exception.h"
#include "platform/StringList.h"
#include "platform/SysCalls.h"
#include "platform/SysUtils.h"
#include "platform/Thread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>

namespace lantern {

namespace {

std::string ClockNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

bool IsNumber(const std::string& Text)
{
    return !Text.empty() && Text.size() <= 9 && Text.find_first_not_of("0123456789") == std::string::npos;
}

const char* const CommandHelp =
    "  n text        reply \"text\" to connection n (n alone sends a bare CR LF)\n"
    "  :list         the open connections\n"
    "  :close n      disconnect connection n\n"
    "  :send n FILE  send the file's bytes to connection n\n"
    "  :quit         stop listening and end every connection (Ctrl-D does the same)\n";

} // namespace

TTerminalSession::TTerminalSession(int Input, int Output)
    : input_(Input), output_(Output), wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (!wake_)
        throw Exception("cannot make an event descriptor: " + SysErrorMessage(errno));
    server_.SetServerType(stThreadBlocking);
    server_.OnGetThread = [this](TServerSocket*, TServerClientWinSocket* ClientSocket, TServerClientThread*& Thread) {
        // The listening socket takes the thread over and frees it when it has ended.
        Thread = std::make_unique<TLanternThread>(false, ClientSocket, handle_->Handle()).release();
    };
    handle_.emplace(*this);
}

TTerminalSession::~TTerminalSession()
{
    server_.Close();
    handle_.reset();
}

void TTerminalSession::Open(int Port, const std::string& BindAddress)
{
    server_.SetPort(Port);
    server_.SetBindAddress(BindAddress);
    server_.Open();
    Print("lantern: listening on " + (BindAddress.empty() ? std::string("every address") : BindAddress) + ", port "
          + std::to_string(server_.LocalPort()) + "; type \"n text\" to reply to connection n, :help for more");
}

void TTerminalSession::Wake()
{
    const std::uint64_t one = 1;
    (void)!write(wake_.Get(), &one, sizeof one);
}

void TTerminalSession::RequestStop()
{
    stopRequested_ = true;
    Wake();
}

void TTerminalSession::Enqueue(const MSG& Message)
{
    {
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
    SetWakeMainThread([this] { Wake(); });
    // The program's messages are code page 932; the terminal reads UTF-8.
    SetExceptionDisplay([this](const std::string& Message) { Print("lantern: " + SjisToUtf8(Message)); });
    bool inputOpen = true;
    while (!stopRequested_) {
        pollfd watch[2] = {{wake_.Get(), POLLIN, 0}, {inputOpen ? input_ : -1, POLLIN, 0}};
        if (PollWithin(watch, 2, -1) < 0)
            break;
        std::uint64_t count;
        (void)!read(wake_.Get(), &count, sizeof count);
        CheckSynchronize();
        DeliverMessages();
        if (watch[1].revents == 0)
            continue;
        char chunk[4096];
        const ssize_t got = RetryInterrupted([&] { return read(input_, chunk, sizeof chunk); });
        if (got <= 0) {
            inputOpen = false; // Ctrl-D, or the input went away
            break;
        }
        typed_.append(chunk, static_cast<std::size_t>(got));
        for (std::size_t end; (end = typed_.find('\n')) != std::string::npos;) {
            std::string line = typed_.substr(0, end);
            typed_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!Command(line)) {
                stopRequested_ = true;
                break;
            }
        }
    }
    Stop();
    SetWakeMainThread(nullptr);
    SetExceptionDisplay(nullptr);
}

void TTerminalSession::Stop()
{
    Print("lantern: stopping");
    server_.Close(); // every connection is shut down and its thread has ended
    DeliverMessages(); // their end notices
    Print("lantern: stopped");
}

void TTerminalSession::DeliverMessages()
{
    std::deque<MSG> taken;
    {
        std::lock_guard lock(queueMutex_);
        taken.swap(queue_);
    }
    for (MSG& posted : taken) {
        TMessage message{posted.message, posted.wParam, posted.lParam, 0, std::move(posted.Block)};
        if (message.Msg == WM_CONNECTION)
            Handle(message);
    }
    ReportLinesTaken();
}

void TTerminalSession::Handle(TMessage& Message)
{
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
    if (index >= static_cast<int>(connections_.size()) || !connections_[static_cast<std::size_t>(index)].Token)
        return;
    TConnection& connection = connections_[static_cast<std::size_t>(index)];
    const std::string text = messenger.DataText();
    switch (kind) {
    case KIND_LINE: {
        // The whole line, zero bytes included: the terminal shows them escaped.
        const std::size_t length = messenger.Data ? static_cast<std::size_t>(std::max(messenger.Length - 1, 0)) : 0;
        PrintFor(connection, "C>" + Printable(std::string_view(messenger.Data.get(), length)));
        ++connection.LinesTaken;
        break;
    }
    case KIND_AUTO_REPLY:
        PrintFor(connection, "S>" + Printable(text));
        break;
    case KIND_PEER_FINISHED:
        PrintFor(connection, PEER_FINISHED_LINE);
        break;
    case KIND_REPORT: {
        TStringList fields;
        fields.SetText(text);
        PrintFor(connection, "== ERR not carried out: " + (fields.Count() > 3 ? fields[3] : std::string()));
        break;
    }
    default:
        break; // a finished receive shows nothing
    }
}

void TTerminalSession::ConnectionRequest(TMessage& Message)
{
    TInterThreadMessenger messenger(WM_CONNECTION, TM_CONNECTION, Message, handle_->Handle(), true);
    if (messenger.Thread == nullptr)
        return; // the thread ended before its request was read
    TStringList lines;
    lines.SetText(messenger.DataText());
    const std::string address = lines.Count() > 0 ? lines[0] : std::string();
    const std::string host = lines.Count() > 1 ? lines[1] : std::string();
    std::size_t index = 0;
    while (index < connections_.size() && connections_[index].Token)
        ++index;
    if (index == connections_.size()) {
        if (connections_.size() >= static_cast<std::size_t>(MAX_CLIENT_FORMS)) {
            messenger.SendText(0, false, std::string());
            return;
        }
        connections_.emplace_back();
    }
    TConnection& connection = connections_[index];
    connection = TConnection{nextNumber_++, messenger.Connection, host + " [" + address + "]", ClockNow(), 0};
    PrintFor(connection, "== BEG " + Printable(connection.Caption) + " " + std::string(20, '='));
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
    PrintFor(connection, "== END " + Printable(connection.Caption) + " " + std::string(20, '='));
    connection.Token = nullptr;
    connection.LinesTaken = 0;
}

void TTerminalSession::ReportLinesTaken()
{
    for (TConnection& connection : connections_) {
        if (connection.Token && connection.LinesTaken > 0)
            Post(connection, REQUEST_LINES_TAKEN, true, std::to_string(connection.LinesTaken));
        connection.LinesTaken = 0;
    }
}

bool TTerminalSession::Command(const std::string& Line)
{
    const std::size_t blank = Line.find(' ');
    const std::string head = Line.substr(0, blank);
    const std::string rest = blank == std::string::npos ? std::string() : Line.substr(blank + 1);
    if (Line.empty())
        return true;
    if (head == ":quit" || head == ":q")
        return false;
    if (head == ":help") {
        Print(CommandHelp);
        return true;
    }
    if (head == ":list") {
        bool any = false;
        for (const TConnection& connection : connections_) {
            if (!connection.Token)
                continue;
            any = true;
            PrintFor(connection, Printable(connection.Caption) + " since " + connection.Since);
        }
        if (!any)
            Print("lantern: no connections");
        return true;
    }
    if (head == ":close" || head == ":send") {
        const std::size_t gap = rest.find(' ');
        const std::string number = rest.substr(0, gap);
        TConnection* connection = Find(number);
        if (connection == nullptr)
            return true;
        if (head == ":close") {
            Post(*connection, REQUEST_SEND_LINE, false, std::string());
            PrintFor(*connection, "closing");
        } else if (gap == std::string::npos || rest.substr(gap + 1).empty()) {
            Print("lantern: usage: :send n FILE");
        } else {
            const std::string file = rest.substr(gap + 1);
            // Names inside the program are code page 932, as the windows give them.
            Post(*connection, REQUEST_SEND_FILE, true, Utf8ToSjis(file));
            PrintFor(*connection, "S>Send File: " + file);
        }
        return true;
    }
    if (IsNumber(head)) {
        if (TConnection* connection = Find(head)) {
            Post(*connection, REQUEST_SEND_LINE, true, rest);
            PrintFor(*connection, "S>" + Printable(rest));
        }
        return true;
    }
    Print("lantern: type \"n text\" to reply to connection n; commands:\n" + std::string(CommandHelp));
    return true;
}

TTerminalSession::TConnection* TTerminalSession::Find(const std::string& NumberText)
{
    if (IsNumber(NumberText)) {
        const int number = std::stoi(NumberText);
        for (TConnection& connection : connections_)
            if (connection.Token && connection.Number == number)
                return &connection;
    }
    Print("lantern: no open connection \"" + Printable(NumberText) + "\" (:list shows them)");
    return nullptr;
}

void TTerminalSession::Post(TConnection& Connection, unsigned Word, bool Flag, const std::string& Text)
{
    TInterThreadMessenger messenger(WM_CONNECTION, TM_CONNECTION, Connection.Token, handle_->Handle(), true);
    messenger.SendText(static_cast<int>(Word), Flag, Text);
}

void TTerminalSession::PrintFor(const TConnection& Connection, const std::string& Text)
{
    Print("[" + std::to_string(Connection.Number) + "] " + Text);
}

void TTerminalSession::Print(const std::string& Line)
{
    std::string text = Line;
    if (text.empty() || text.back() != '\n')
        text += '\n';
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t now = RetryInterrupted([&] { return write(output_, text.data() + written, text.size() - written); });
        if (now <= 0)
            return; // the terminal has gone; serving goes on until the input ends too
        written += static_cast<std::size_t>(now);
    }
}

std::string TTerminalSession::Printable(std::string_view Text)
{
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(Text.size());
    for (const char c : Text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            out += c;
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

} // namespace lantern
