/*
 * Implements the session by sharing the caller's buffer. Commands are checked for line breaks and
 * zero bytes, then written after the buffer is cleared. Status lines are built from transport
 * reads appended to the buffer until a CR LF shows up. Multi-line replies pass through an
 * Unstuffer into a sink, and the buffer keeps only bytes not yet decided. Because sending clears
 * the buffer, a reply must be read fully before the next command goes out.
 */
#include "mail/Pop3Session.h"

#include "platform/SysUtils.h"

namespace lantern {

namespace {

// Every byte up to 32 counts as trailing space, so "+OK ready\r\n" is logged as "+OK ready".
std::string TrimRight(const std::string& text)
{
    std::size_t end = text.size();
    while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    return text.substr(0, end);
}

bool HoldsLineBreakOrZero(std::string_view text)
{
    // The explicit length of 3 keeps the zero byte in the set; a plain literal would end before
    // it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Undoes dot-stuffing over the pieces of a reply as they come, remembering across pieces where
// the last line stood, so that a "." line, a doubled dot or a CR LF split between two reads is
// read as if it had come whole.
class Unstuffer {
public:
    explicit Unstuffer(TPop3DataSink& sink) : sink_(sink) {}

    // Passes on what can be decided in text and returns how many of its bytes were used; the
    // rest (at most the start of a "." line) waits for more. With final, nothing waits.
    std::size_t Take(std::string_view text, bool final)
    {
        std::size_t at = 0;
        while (at < text.size()) {
            // A full stop only matters at a line start. If the line is ".\r\n" the data ends; if
            // the line is "..x" after CR LF, one dot is skipped.
            if (atLineStart_ && text[at] == '.') {
                const std::string_view rest = text.substr(at, 3);
                if (rest == ".\r\n") {
                    ended_ = true;
                    return at + 3;
                }
                // A piece ending in "." or ".\r" returns early without consuming it, so the next
                // read decides whether it is the terminator.
                if (!final && std::string_view(".\r\n").substr(0, rest.size()) == rest)
                    return at; // could still be the terminator
                if (afterCrLf_) {
                    ++at; // the doubled dot
                    last_ = '.';
                }
            }
            atLineStart_ = false;
            // Skipping a doubled dot can use up the last byte of the piece.
            if (at >= text.size())
                break;
            const std::size_t feed = text.find('\n', at);
            const std::size_t end = feed == std::string_view::npos ? text.size() : feed + 1;
            sink_.Put(text.substr(at, end - at));
            if (feed != std::string_view::npos) {
                // When the LF is the first byte of this piece, the byte before it came in the last
                // piece. For "a\r" then "\n..b", last_ is '\r', so the dot pair is still undone.
                const char before = feed > at ? text[feed - 1] : last_;
                atLineStart_ = true;
                afterCrLf_ = before == '\r';
            }
            last_ = text[end - 1];
            at = end;
        }
        return at;
    }
    bool Ended() const { return ended_; }

private:
    TPop3DataSink& sink_;
    // The reply's first line counts as following a CR LF: its doubled dot goes too.
    bool atLineStart_ = true;
    bool afterCrLf_ = true;
    char last_ = '\n';
    bool ended_ = false;
};

class StringSink : public TPop3DataSink {
public:
    explicit StringSink(std::string& text) : text_(text) {}
    void Put(std::string_view bytes) override { text_.append(bytes); }

private:
    std::string& text_;
};

} // namespace

TPop3Session::TPop3Session(TPop3Transport& transport, std::string& buffer, LineLogger log)
    : transport_(transport), buffer_(buffer), log_(std::move(log)), status_("^(\\+OK|\\-ERR)[s]*(.*)\\r\\n", 0),
      listingLine_("^([0-9]+)[\\s]+([\\S]+)", reMultiline)
{
    status_.Study(0);
    listingLine_.Study(0);
}

// ---- Sending

bool TPop3Session::SendCommand(const std::string& command)
{
    // Only one final CR LF is exempt: "USER x\r\n" passes, while "USER x\ry\r\n" throws, naming
    // "USER" in the message.
    const std::size_t body = command.size() >= 2 && command.compare(command.size() - 2, 2, "\r\n") == 0
                                 ? command.size() - 2 : command.size();
    if (HoldsLineBreakOrZero(std::string_view(command).substr(0, body)))
        throw EPop3Error("Command refused: an argument of " + command.substr(0, command.find(' ')) +
                         " holds CR, LF or a zero byte");
    return Transmit(TrimRight(command), command);
}

bool TPop3Session::SendPassword(const std::string& password)
{
    if (HoldsLineBreakOrZero(password))
        throw EPop3Error("Command refused: the password holds CR, LF or a zero byte");
    return Transmit("PASS " + std::string(password.size(), '*'), "PASS " + password + "\r\n");
}

bool TPop3Session::Transmit(const std::string& logged, const std::string& bytes)
{
    buffer_.clear(); // unread input is discarded before every command
    if (!transport_.Ready())
        return false;
    log_(logged);
    transport_.Write(bytes);
    return true;
}

// ---- Receiving

bool TPop3Session::Receive()
{
    if (!transport_.Ready())
        return false;
    char chunk[ReadSize];
    // The transport may wait here up to its own time-out; 0 stands for both time-out and close.
    const std::size_t got = transport_.Read(chunk, ReadSize);
    if (got == 0)
        return false;
    buffer_.append(chunk, got);
    return true;
}

bool TPop3Session::ReceiveLine(std::string& line)
{
    line.clear();
    std::size_t from = 0;
    for (;;) {
        const std::size_t end = buffer_.find("\r\n", from);
        if (end != std::string::npos) {
            line = buffer_.substr(0, end + 2);
            buffer_.erase(0, end + 2);
            log_(TrimRight(line));
            return true;
        }
        // The check runs only while no CR LF has been found, so a complete line longer than the
        // bound is still accepted.
        if (buffer_.size() > MaxStatusLine)
            throw EPop3Error("Reply line longer than " + IntToStr(static_cast<long long>(MaxStatusLine)) + " bytes");
        // The search restarts one byte back, so a CR at the end of one read pairs with an LF at
        // the start of the next without rescanning the whole buffer.
        from = buffer_.empty() ? 0 : buffer_.size() - 1;
        if (!Receive())
            return false;
    }
}

bool TPop3Session::ReceiveStatus(std::string& line)
{
    return ReceiveLine(line) && IsPositive(line);
}

bool TPop3Session::IsPositive(const std::string& line)
{
    // Captures[1] is the "+OK" or "-ERR" alternative; a line that does not match the pattern
    // counts as negative.
    return status_.Execute(line, 0) && status_.Captures[1] == "+OK";
}

bool TPop3Session::ReceiveData(TPop3DataSink& sink, std::size_t limit)
{
    Unstuffer unstuffer(sink);
    std::size_t taken = 0;
    for (;;) {
        // Take leaves behind at most the start of a possible "." line, which stays in the buffer
        // for the next round.
        const std::size_t used = unstuffer.Take(buffer_, false);
        taken += used;
        buffer_.erase(0, used);
        if (unstuffer.Ended()) {
            buffer_.clear();
            return true;
        }
        // The limit counts wire bytes, including stuffed dots and line ends, plus whatever is
        // still pending.
        if (taken + buffer_.size() > limit)
            throw EPop3Error("Reply longer than " + IntToStr(static_cast<long long>(limit)) + " bytes");
        if (!Receive()) {
            // When the connection ends, a held-back "." or ".\r" is passed on as data.
            unstuffer.Take(buffer_, true);
            buffer_.clear();
            return false;
        }
    }
}

bool TPop3Session::ReceiveData(std::string& body, std::size_t limit)
{
    body.clear();
    StringSink sink(body);
    return ReceiveData(sink, limit);
}

void TPop3Session::ScanListing(const std::string& body,
                               const std::function<void(const std::string&, const std::string&)>& take)
{
    std::size_t at = 0;
    // For "1 120\r\n2 300\r\n", take gets ("1","120"), then ("2","300"). Skipping the whitespace
    // after each match puts at on the next line's first byte for the anchored pattern.
    while (listingLine_.ExecuteAt(body, at)) {
        take(listingLine_.Captures[1], listingLine_.Captures[2]);
        at = listingLine_.MatchEnd();
        while (at < body.size() && static_cast<unsigned char>(body[at]) <= 32)
            ++at;
    }
}

} // namespace lantern
