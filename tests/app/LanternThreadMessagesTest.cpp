// The connection thread's messages as a window receives them, without a window: bytes that no
// line end has closed yet, lines ended by a bare LF, file transfers that report their progress
// and files that cannot be opened. A real client on loopback on one side, a plain message
// queue standing in for the main window on the other.
#include "app/ConnectionMessages.h"
#include "app/ConnectionPayloads.h"
#include "app/LanternThread.h"
#include "app/TransferProgress.h"
#include "net/InterThreadMessenger.h"
#include "net/Loopback.h"
#include "platform/Exception.h"
#include "platform/ServerSocket.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lantern {
namespace {

using test::Peer;

constexpr int WaitMs = 20000;

struct Posted {
    unsigned Kind = 0;
    unsigned long long Word = 0;
    bool Flag = false;
    std::string Bytes; // every byte of the text, zero bytes included
};

class LanternThreadMessagesTest : public ::testing::Test {
protected:
    LanternThreadMessagesTest()
    {
        server_.OnGetThread = [this](TServerSocket*, TServerClientWinSocket* socket, TServerClientThread*& thread) {
            thread = std::make_unique<TLanternThread>(false, socket, window_.Handle()).release(); // the server owns it
        };
        for (int attempt = 0; !server_.Active(); ++attempt) {
            server_.SetPort(test::FreePort());
            try {
                server_.Open();
            } catch (const ESocketError&) {
                if (attempt == 5)
                    throw;
            }
        }
    }
    ~LanternThreadMessagesTest() override
    {
        server_.Close();
        TLanternThread::LfEndsLine = false;
        TLanternThread::BatchLines = false;
    }

    // Connects a client and accepts it as window 5, as the main window would.
    void Connect()
    {
        client_ = std::make_unique<Peer>(test::ConnectTo(server_.LocalPort()));
        const std::optional<Posted> request = Next(KIND_CONNECT);
        ASSERT_TRUE(request);
        ASSERT_TRUE(connection_);
        connection_->SendText(5, true, std::string()); // handshake reply: window 5, accepted
    }

    // Waits for the next message of Kind, keeping the others (and answering for lines, so
    // that back-pressure never holds the thread).
    std::optional<Posted> Next(unsigned Kind, int waitMs = WaitMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            MSG message;
            if (!window_.WaitMessage(message, static_cast<int>(std::max<long long>(left.count(), 0))))
                return std::nullopt;
            TMessage carried{message.message, message.wParam, message.lParam, 0, message.Block};
            auto messenger = std::make_unique<TInterThreadMessenger>(WM_CONNECTION, TM_CONNECTION, carried,
                                                                     window_.Handle(), true);
            Posted posted{static_cast<unsigned>(message.wParam) & KIND_MASK, message.wParam, messenger->Flag,
                          messenger->Data && messenger->Length > 0
                              ? std::string(messenger->Data.get(), static_cast<std::size_t>(messenger->Length) - 1)
                              : std::string()};
            if (posted.Kind == KIND_CONNECT)
                connection_ = std::move(messenger); // the way back to this connection's thread
            else if (posted.Kind == KIND_LINE)
                Request(REQUEST_LINES_TAKEN, true, "1");
            else if (posted.Kind == KIND_LINES)
                if (const auto lines = TLineBatch::Decode(posted.Bytes))
                    Request(REQUEST_LINES_TAKEN, true, EncodeCount(lines->size()));
            seen_.push_back(posted);
            if (posted.Kind == Kind)
                return posted;
        }
    }
    void Request(unsigned Word, bool Flag, const std::string& Text)
    {
        connection_->SendText(static_cast<int>(Word), Flag, Text);
    }
    std::vector<Posted> Seen(unsigned Kind) const
    {
        std::vector<Posted> kept;
        for (const Posted& posted : seen_)
            if (posted.Kind == Kind)
                kept.push_back(posted);
        return kept;
    }
    static std::string TempPath(const std::string& name)
    {
        return (std::filesystem::temp_directory_path()
                / ("lantern-messages-" + std::to_string(::getpid()) + "-" + name))
            .string();
    }

    TMessageQueueWindow window_;
    TServerSocket server_;
    std::unique_ptr<TInterThreadMessenger> connection_; // to the thread, for window 5
    std::unique_ptr<Peer> client_;
    std::vector<Posted> seen_;
};

TEST_F(LanternThreadMessagesTest, BytesWithoutALineEndAreShownAsPendingThenTheLineReplacesThem)
{
    Connect();
    client_->Send(std::string("USER a\0\x01", 8)); // no line end: a binary client, or nc without -C
    const std::optional<Posted> pending = Next(KIND_PENDING);
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->Bytes, std::string("USER a\0\x01", 8));
    EXPECT_TRUE(pending->Flag); // every byte is in it
    EXPECT_EQ(pending->Word & INDEX_MASK, 5u);

    client_->Send("x\r\nnext");
    const std::optional<Posted> line = Next(KIND_LINE);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->Bytes, std::string("USER a\0\x01x", 9));
    EXPECT_EQ(LineEndLength(line->Word), 2u);
    // What follows the line waits for its own quiet moment.
    const std::optional<Posted> after = Next(KIND_PENDING);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->Bytes, "next");
}

TEST_F(LanternThreadMessagesTest, AClientThatTricklesGetsItsBytesShownBoundedInSizeAndRate)
{
    Connect();
    // One byte every 100 ms never leaves a quiet moment, yet the bytes are shown as they grow.
    const auto start = std::chrono::steady_clock::now();
    // Until a few rows have come (a loaded machine may take longer), at most 6 s.
    for (int sent = 0; sent < 60 && (sent < 12 || Seen(KIND_PENDING).size() < 3); ++sent) {
        client_->Send("t");
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the trickle is the point
        while (Next(KIND_PENDING, 0)) {
        }
    }
    const auto took = std::chrono::steady_clock::now() - start;
    const std::vector<Posted> rows = Seen(KIND_PENDING);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_LE(rows.size(), static_cast<std::size_t>(took / std::chrono::milliseconds(TLanternThread::PendingQuiet)) + 1);
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_GT(rows[i].Bytes.size(), rows[i - 1].Bytes.size());

    // However much piles up, a row carries at most PENDING_SHOW_LIMIT bytes and says so.
    client_->Send(std::string(PENDING_SHOW_LIMIT, 'h'));
    std::optional<Posted> big;
    while ((big = Next(KIND_PENDING)) && big->Flag) {
    }
    ASSERT_TRUE(big);
    EXPECT_EQ(big->Bytes.size(), PENDING_SHOW_LIMIT);
    EXPECT_EQ(big->Bytes.substr(0, 12), std::string(12, 't')); // the trickle's bytes first
    EXPECT_TRUE(Seen(KIND_LINE).empty());
}

TEST_F(LanternThreadMessagesTest, WithLfEndingLinesABareLfEndsALineAndItsCrIsDropped)
{
    TLanternThread::LfEndsLine = true;
    Connect();
    client_->Send("one\ntwo\r\nthree");
    const std::optional<Posted> one = Next(KIND_LINE);
    const std::optional<Posted> two = Next(KIND_LINE);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->Bytes, "one");
    EXPECT_EQ(LineEndLength(one->Word), 1u);
    EXPECT_EQ(two->Bytes, "two");
    EXPECT_EQ(LineEndLength(two->Word), 2u);
    const std::optional<Posted> rest = Next(KIND_PENDING);
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->Bytes, "three");
    client_->Send("\n");
    const std::optional<Posted> three = Next(KIND_LINE);
    ASSERT_TRUE(three);
    EXPECT_EQ(three->Bytes, "three");
}

TEST_F(LanternThreadMessagesTest, FilesThatCannotBeOpenedOrCreatedAreReportedAndTheConnectionGoesOn)
{
    Connect();
    const std::string missing = TempPath("no-such-file");
    const std::string folder = std::filesystem::temp_directory_path().string();
    const std::string uncreatable = TempPath("no-such-folder") + "/x.bin";
    const struct {
        unsigned Word;
        std::string Text;
        std::string Name;
    } cases[] = {
        {REQUEST_SEND_FILE, missing, missing},
        {REQUEST_SEND_FILE, folder, folder},
        {REQUEST_RECEIVE_FILE, "10\r\n" + uncreatable, uncreatable},
    };
    for (const auto& request : cases) {
        Request(request.Word, true, request.Text);
        const std::optional<Posted> report = Next(KIND_REPORT);
        ASSERT_TRUE(report) << request.Text;
        EXPECT_FALSE(report->Flag);
        const TRequestReport decoded = TRequestReport::Decode(report->Bytes);
        EXPECT_EQ(decoded.Word, request.Word) << report->Bytes;
        EXPECT_EQ(decoded.Sent, 0) << report->Bytes;
        EXPECT_EQ(decoded.Total, std::nullopt) << report->Bytes;
        EXPECT_EQ(decoded.FileName, request.Name) << report->Bytes;
    }
    // Still connected: a reply goes out and a line comes in.
    Request(REQUEST_SEND_LINE, true, "still here");
    EXPECT_EQ(client_->Receive(12), "still here\r\n");
    client_->Send("yes\r\n");
    const std::optional<Posted> line = Next(KIND_LINE);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->Bytes, "yes");
    EXPECT_TRUE(Seen(KIND_DISCONNECT).empty());
}

TEST_F(LanternThreadMessagesTest, AFileSendToASlowReaderReportsProgressThenItsEnd)
{
    const std::string path = TempPath("big.bin");
    constexpr std::int64_t size = 32 << 20; // more than the socket buffers hold
    {
        std::ofstream file(path, std::ios::binary);
        file.seekp(size - 1);
        file.put('z');
    }
    Connect();
    Request(REQUEST_SEND_FILE, true, path);
    // The client reads nothing until the send has said how far it got.
    const std::optional<Posted> first = Next(KIND_PROGRESS);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->Flag);
    const std::optional<TTransferProgress> under = TTransferProgress::Decode(first->Bytes);
    ASSERT_TRUE(under);
    EXPECT_EQ(under->Word, REQUEST_SEND_FILE);
    EXPECT_EQ(under->Total, size);
    EXPECT_EQ(under->FileName, path);
    EXPECT_LT(under->Done, size);

    EXPECT_EQ(client_->Receive(static_cast<std::size_t>(size), WaitMs).size(), static_cast<std::size_t>(size));
    std::optional<Posted> last;
    while ((last = Next(KIND_PROGRESS)) && !last->Flag) {
    }
    ASSERT_TRUE(last);
    const std::optional<TTransferProgress> done = TTransferProgress::Decode(last->Bytes);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->Done, size);
    EXPECT_EQ(done->DoneLine(), "== OK Send File: " + path + " (33554432 byte)");
    std::filesystem::remove(path);
}

TEST_F(LanternThreadMessagesTest, AReceiveReportsProgressWhileBytesComeThenItsEnd)
{
    const std::string path = TempPath("received.bin");
    Connect();
    Request(REQUEST_RECEIVE_FILE, true, "4000\r\n" + path);
    // The first report says the receive has begun.
    const std::optional<Posted> begun = Next(KIND_PROGRESS);
    ASSERT_TRUE(begun);
    EXPECT_EQ(TTransferProgress::Decode(begun->Bytes)->Done, 0);
    std::optional<Posted> progress;
    for (int sent = 0; sent < 30 && !progress; ++sent) {
        client_->Send(std::string(100, 'r'));
        progress = Next(KIND_PROGRESS, 50); // a slow sender: a report is awaited before more bytes
    }
    ASSERT_TRUE(progress);
    EXPECT_FALSE(progress->Flag);
    const std::optional<TTransferProgress> under = TTransferProgress::Decode(progress->Bytes);
    ASSERT_TRUE(under);
    EXPECT_EQ(under->Word, REQUEST_RECEIVE_FILE);
    EXPECT_EQ(under->Total, 4000);
    EXPECT_GT(under->Done, 0);
    EXPECT_LT(under->Done, 4000);

    client_->Send(std::string(4000, 'r') + "after\r\n");
    std::optional<Posted> last;
    while ((last = Next(KIND_PROGRESS)) && !last->Flag) {
    }
    ASSERT_TRUE(last);
    EXPECT_EQ(TTransferProgress::Decode(last->Bytes)->Done, 4000);
    const std::optional<Posted> line = Next(KIND_LINE);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->Bytes.substr(line->Bytes.size() - 5), "after");
    EXPECT_EQ(std::filesystem::file_size(path), 4000u);

    // A client that closes before the count is reached: the bytes it sent are kept, and the
    // receive is reported as cut short, not as done.
    Request(REQUEST_RECEIVE_FILE, true, "4000\r\n" + path);
    ASSERT_TRUE(Next(KIND_PROGRESS));
    client_->Send(std::string(1000, 's'));
    client_->Close();
    const std::optional<Posted> report = Next(KIND_REPORT);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->Bytes, std::to_string(REQUEST_RECEIVE_FILE) + "\r\n1000\r\n4000\r\nthe client closed the connection\r\n" + path);
    EXPECT_EQ(std::filesystem::file_size(path), 1000u);
    std::filesystem::remove(path);
}

// With batches on, lines read at one go come as KIND_LINES, in order and with their line ends,
// and a batch keeps its bounds whatever the client sends: a flood of one-byte lines, and a
// line of a whole read buffer without an end, which goes alone as KIND_LINE.
TEST_F(LanternThreadMessagesTest, LinesTravelInBatchesThatKeepTheirBounds)
{
    TLanternThread::BatchLines = true;
    Connect();
    constexpr int floodLines = 300000;
    const std::string unended(TSocketHelper::ReadBufferLimit, 'u');
    std::thread sender([&] {
        std::string flood = "one\r\n\r\nthree\r\n";
        for (int i = 0; i < floodLines; ++i)
            flood += std::to_string(i) + "\r\n";
        client_->Send(flood); // blocks while the thread holds back: back-pressure at work
        client_->Send(unended);
        ::shutdown(client_->Fd(), SHUT_WR);
    });
    std::vector<std::string> lines;
    std::vector<unsigned> ends;
    std::size_t batches = 0;
    bool bounded = true;
    while (lines.size() < static_cast<std::size_t>(floodLines) + 3) {
        const std::optional<Posted> batch = Next(KIND_LINES);
        if (!batch)
            break;
        const auto decoded = TLineBatch::Decode(batch->Bytes);
        ASSERT_TRUE(decoded);
        ++batches;
        bounded = bounded && decoded->size() <= LINE_BATCH_COUNT && batch->Bytes.size() <= LINE_BATCH_BYTES;
        for (const TLineBatch::TLine& line : *decoded) {
            lines.emplace_back(line.Text);
            ends.push_back(line.LineEnd);
        }
    }
    const std::optional<Posted> whole = Next(KIND_LINE);
    sender.join();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(floodLines) + 3);
    EXPECT_TRUE(bounded);
    EXPECT_LT(batches, lines.size() / 8) << "lines read at one go must share their messages";
    EXPECT_EQ(lines[0], "one");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "three");
    bool inOrder = std::all_of(ends.begin(), ends.end(), [](unsigned end) { return end == 2; });
    for (int i = 0; i < floodLines && inOrder; ++i)
        inOrder = lines[static_cast<std::size_t>(i) + 3] == std::to_string(i);
    EXPECT_TRUE(inOrder);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->Bytes, unended);
    EXPECT_EQ(LineEndLength(whole->Word), 0u);
    EXPECT_TRUE(Next(KIND_DISCONNECT));
}

} // namespace
} // namespace lantern

