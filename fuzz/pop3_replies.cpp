// The POP3 session reading a server's replies: status lines, LIST and UIDL bodies and their
// scan, multi-line bodies with dot-stuffing, over a fake stream.
//
// Input: a flags byte, then the server's replies separated by the two bytes 00 FF. Each
// command the session sends releases the next reply, as a server answers; a reply comes in
// pieces of 1 to 16 bytes (sizes drawn from the flags) or, in a second run, in reads as large as
// the session takes. The dialogue: a greeting, then in turn USER (a status line), LIST (a
// status line and a body that is scanned), RETR (a status line and a body) and DELE (a status
// line), until the replies run out. Flags 0x80 give RETR a tight limit (64 bytes).
//
// Properties: both runs log the same lines and read the same bodies, whatever the pieces; a
// body equals what the whole-buffer reading gives (find the "." line after a line feed, then
// drop the dot that follows each CR LF); a status line is one CR LF ended line; a positive one
// starts with "+OK"; a scanned listing entry is a number and a value without blanks; a reply
// is refused as too long only when it is longer than its limit; nothing read is left over.
#include "FuzzCheck.h"

#include "mail/Pop3Session.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace lantern;

namespace {

// Hands out the current reply only; each write (a command) moves to the next.
class FakeStream : public TPop3Transport {
public:
    void Reset(std::vector<std::string> replies, std::uint32_t seed, bool inPieces)
    {
        replies_ = std::move(replies);
        current_ = 0;
        state_ = seed * 2654435761u + 1;
        inPieces_ = inPieces;
    }

    bool Ready() override { return true; }
    std::size_t Read(char* buffer, std::size_t size) override
    {
        if (current_ >= replies_.size())
            return 0;
        std::string& reply = replies_[current_];
        std::size_t n = std::min(size, reply.size());
        if (inPieces_) {
            state_ = state_ * 1103515245u + 12345u;
            n = std::min<std::size_t>(n, 1 + (state_ >> 16) % 16);
        }
        reply.copy(buffer, n);
        reply.erase(0, n);
        return n;
    }
    void Write(const std::string&) override { ++current_; }
    bool RepliesLeft() const { return current_ + 1 < replies_.size(); }

private:
    std::vector<std::string> replies_;
    std::size_t current_ = 0;
    std::uint32_t state_ = 1;
    bool inPieces_ = false;
};

// The reading of a whole buffer at once that the stream must match.
std::string WholeBufferBody(std::string text, bool& ended)
{
    std::size_t terminator = std::string::npos;
    for (std::size_t at = text.find(".\r\n"); at != std::string::npos; at = text.find(".\r\n", at + 1))
        if (at == 0 || text[at - 1] == '\n') {
            terminator = at;
            break;
        }
    ended = terminator != std::string::npos;
    if (ended)
        text.resize(terminator);
    std::string body;
    std::size_t from = !text.empty() && text[0] == '.' ? 1 : 0;
    for (std::size_t mark; (mark = text.find("\r\n.", from)) != std::string::npos; from = mark + 3)
        body.append(text, from, mark + 2 - from);
    body.append(text, from, std::string::npos);
    return body;
}

struct Transcript {
    std::vector<std::string> lines; // logged lines, bodies and outcomes in order
    bool operator==(const Transcript&) const = default;
};

// One session serves every input: making one compiles its patterns, which would cost more
// than a whole dialogue.
FakeStream stream;
std::string buffer;
Transcript* current = nullptr;
TPop3Session session(stream, buffer, [](const std::string& line) { current->lines.push_back("log " + line); });

Transcript Converse(const std::vector<std::string>& replies, std::uint8_t flags, bool inPieces)
{
    stream.Reset(replies, flags, inPieces);
    buffer.clear();
    Transcript transcript;
    current = &transcript;
    const std::size_t retrLimit = flags & 0x80 ? 64 : 1 << 20;

    std::string line;
    auto status = [&] {
        const bool positive = session.ReceiveStatus(line);
        if (!line.empty()) {
            const std::size_t end = line.find("\r\n");
            FUZZ_CHECK(end == line.size() - 2);
        }
        FUZZ_CHECK(!positive || line.rfind("+OK", 0) == 0);
        transcript.lines.push_back(positive ? "positive" : "negative");
        return positive;
    };
    auto body = [&](std::size_t reply, std::size_t limit) {
        std::string data;
        // What the reply holds after its status line: the stream gives nothing else.
        const std::string& whole = replies[reply];
        const std::size_t start = whole.find("\r\n") + 2;
        bool ended = false;
        try {
            ended = session.ReceiveData(data, limit);
        } catch (const EPop3Error&) {
            FUZZ_CHECK(whole.size() - start > limit);
            transcript.lines.push_back("too long");
            buffer.clear();
            return std::string();
        }
        bool expectEnded = false;
        FUZZ_CHECK(data == WholeBufferBody(whole.substr(start), expectEnded));
        FUZZ_CHECK(ended == expectEnded);
        FUZZ_CHECK(buffer.empty());
        transcript.lines.push_back((ended ? "body " : "cut body ") + data);
        return data;
    };

    status(); // the greeting
    for (std::size_t turn = 0; stream.RepliesLeft(); ++turn) {
        const std::size_t reply = turn + 1;
        switch (turn % 4) {
        case 0:
            session.SendCommand("USER u\r\n");
            status();
            break;
        case 1: {
            session.SendCommand("LIST\r\n");
            if (!status())
                break;
            const std::string listing = body(reply, 1 << 20);
            session.ScanListing(listing, [&](const std::string& number, const std::string& value) {
                FUZZ_CHECK(!number.empty() && number.find_first_not_of("0123456789") == std::string::npos);
                FUZZ_CHECK(!value.empty());
                FUZZ_CHECK(value.find_first_of(" \t\r\n\f\v") == std::string::npos);
                transcript.lines.push_back("entry " + number + " " + value);
            });
            break;
        }
        case 2:
            session.SendCommand("RETR 1\r\n");
            if (status())
                body(reply, retrLimit);
            break;
        default:
            session.SendCommand("DELE 1\r\n");
            status();
            break;
        }
    }
    current = nullptr;
    return transcript;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t flags = data[0];
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<std::string> replies;
    std::size_t from = 0;
    for (std::size_t mark; (mark = input.find(std::string_view("\0\xff", 2), from)) != std::string_view::npos; from = mark + 2)
        replies.emplace_back(input.substr(from, mark - from));
    replies.emplace_back(input.substr(from));

    const Transcript pieces = Converse(replies, flags, true);
    const Transcript whole = Converse(replies, flags, false);
    // The tight limit depends on how much one read brings; only without it must the runs agree.
    if (!(flags & 0x80))
        FUZZ_CHECK(pieces == whole);
    return 0;
}
