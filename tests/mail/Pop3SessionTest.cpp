// The POP3 session alone, over a scripted transport that hands its bytes over in the pieces a
// test chooses: multi-line replies split at every point, the bounds, the status lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/Pop3Session.h"

namespace lantern {
namespace {

// Each Read gives at most one piece (or what is left of it); then the connection has ended.
class ScriptedTransport : public TPop3Transport {
public:
    explicit ScriptedTransport(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {}
    bool Ready() override { return true; }
    std::size_t Read(char* buffer, std::size_t size) override
    {
        if (next_ >= pieces_.size())
            return 0;
        std::string& piece = pieces_[next_];
        const std::size_t n = std::min(size, piece.size());
        piece.copy(buffer, n);
        piece.erase(0, n);
        if (piece.empty())
            ++next_;
        return n;
    }
    void Write(const std::string& bytes) override { written += bytes; }
    std::string written;

private:
    std::vector<std::string> pieces_;
    std::size_t next_ = 0;
};

struct Received {
    bool ended;
    std::string data;
    std::string left; // the session's buffer afterwards
};

Received ReceiveIn(std::vector<std::string> pieces, std::size_t limit = 1 << 20)
{
    ScriptedTransport transport(std::move(pieces));
    std::string buffer;
    TPop3Session session(transport, buffer, [](const std::string&) {});
    Received result;
    result.ended = session.ReceiveData(result.data, limit);
    result.left = buffer;
    return result;
}

// Every way of cutting text in two, and one byte a read.
std::vector<std::vector<std::string>> Splits(const std::string& text)
{
    std::vector<std::vector<std::string>> splits;
    for (std::size_t at = 1; at < text.size(); ++at)
        splits.push_back({text.substr(0, at), text.substr(at)});
    std::vector<std::string> bytes;
    for (char c : text)
        bytes.emplace_back(1, c);
    splits.push_back(bytes);
    return splits;
}

TEST(Pop3Session, DotStuffingIsUndoneWhereverTheReadsSplitTheReply)
{
    struct Case {
        const char* reply;
        bool ended;
        const char* data;
    };
    const Case cases[] = {
        {"line\r\n.\r\n", true, "line\r\n"},
        {".\r\n", true, ""},
        {"..dot first\r\n.\r\n", true, ".dot first\r\n"},
        {"a\r\n..\r\n.\r\n", true, "a\r\n.\r\n"},
        {"a\r\n...\r\n.x\r\n.\r\n", true, "a\r\n..\r\nx\r\n"},
        {"a.\r\nb. .\r\n.\r\n", true, "a.\r\nb. .\r\n"},
        {"a\r\n\r\n.\r\n", true, "a\r\n\r\n"},
        // After a bare line feed a "." line still ends the reply, but a dot is not undoubled.
        {"a\n.b\r\n.\r\n", true, "a\n.b\r\n"},
        {"a\n.\r\n", true, "a\n"},
        {"a\r\n.\r\nafter the end\r\n", true, "a\r\n"},
        {"a\r\n.\rb\r\n.\r\n", true, "a\r\n\rb\r\n"},
        {"a\r\n.\r", false, "a\r\n\r"},
        {"a\r\n..", false, "a\r\n."},
        {"no end\r\n", false, "no end\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        for (const auto& pieces : Splits(c.reply)) {
            const Received got = ReceiveIn(pieces);
            ASSERT_EQ(got.ended, c.ended) << pieces.size() << " pieces, first " << pieces[0].size();
            ASSERT_EQ(got.data, c.data) << pieces.size() << " pieces, first " << pieces[0].size();
            ASSERT_EQ(got.left, "");
        }
    }
}

TEST(Pop3Session, ReplyPastItsLimitEndsTheDialogue)
{
    const std::string reply = std::string(100, 'x') + "\r\n.\r\n";
    EXPECT_TRUE(ReceiveIn({reply}, reply.size()).ended) << "a limit as large as the reply holds";
    EXPECT_THROW(ReceiveIn({reply.substr(0, 60), reply.substr(60)}, 50), EPop3Error);
    // In many small reads the bound still holds: nothing is kept whole to be measured later.
    std::vector<std::string> endless(2000, std::string(100, 'y') + "\r\n");
    EXPECT_THROW(ReceiveIn(endless, 64 * 1024), EPop3Error);
}

TEST(Pop3Session, StatusLinesAndCommands)
{
    ScriptedTransport transport({"+OK ready\r", "\n-ERR no\r\n+OKAY\r\n", std::string(70000, 'x')});
    std::string buffer;
    std::vector<std::string> log;
    TPop3Session session(transport, buffer, [&log](const std::string& line) { log.push_back(line); });
    std::string line;
    EXPECT_TRUE(session.ReceiveStatus(line));
    EXPECT_EQ(line, "+OK ready\r\n");
    EXPECT_FALSE(session.ReceiveStatus(line));
    EXPECT_EQ(line, "-ERR no\r\n");
    EXPECT_TRUE(session.ReceiveStatus(line)) << "as the client has always read it";
    EXPECT_THROW(session.ReceiveLine(line), EPop3Error);

    EXPECT_TRUE(session.SendCommand("USER u\r\n"));
    EXPECT_TRUE(session.SendPassword("secret"));
    EXPECT_EQ(transport.written, "USER u\r\nPASS secret\r\n");
    EXPECT_THROW(session.SendCommand("USER u\r\nDELE 1\r\n"), EPop3Error);
    EXPECT_THROW(session.SendPassword(std::string("a\0b", 3)), EPop3Error);
    EXPECT_EQ(transport.written, "USER u\r\nPASS secret\r\n");
    EXPECT_EQ(log, (std::vector<std::string>{"+OK ready", "-ERR no", "+OKAY", "USER u", "PASS ******"}));
}

} // namespace
} // namespace lantern
