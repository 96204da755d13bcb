/*
 * Checks TInterThreadMessenger, which carries a wParam, a flag and a byte payload between a window
 * and a worker thread in a global memory block posted with the message. On the sending side, Send
 * or SendText fill Flag, Length and Data and post a message that carries the block. On the
 * receiving side, a messenger built from a dispatched TMessage takes the block over, frees it, and
 * learns the sending thread and its connection token; a thread-side messenger uses Query to find
 * its own message and Receive to read it. The tests check the block layout byte by byte, which
 * side frees each block, refusal of posts to a gone thread or an outdated token, and that foreign
 * thread messages are dropped along with their blocks.
 */
#include "net/InterThreadMessenger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Thread.h"

namespace lantern {
namespace {

constexpr std::uint32_t WM_CONNECTION = 2049;
constexpr std::uint32_t TM_CONNECTION = 2050;

// A thread whose body is given as a function.
class TFunctionThread : public TThread {
public:
    explicit TFunctionThread(std::function<void(TThread*)> body) : TThread(true), body_(std::move(body)) {}
    // Waiting here keeps the body from outliving the test locals it captures by reference, even
    // when an assertion leaves the test early.
    ~TFunctionThread() override { WaitFor(); }
protected:
    // Passes the thread itself to the body, so the body can hand it to a messenger as its thread.
    void Execute() override { body_(this); }
private:
    std::function<void(TThread*)> body_;
};

// The bytes of a block still queued, copied out without freeing it.
std::vector<unsigned char> BlockBytes(HGLOBAL block)
{
    // GlobalSize is the whole block, padding included, which the size checks compare.
    std::vector<unsigned char> bytes(GlobalSize(block));
    const void* data = GlobalLock(block);
    EXPECT_NE(data, nullptr);
    std::memcpy(bytes.data(), data, bytes.size());
    GlobalUnlock(block);
    return bytes;
}

std::uint32_t Int32At(const std::vector<unsigned char>& bytes, std::size_t at)
{
    // Reads a little-endian 32-bit number. The top byte is widened to uint32 before the shift,
    // because a byte promoted to int and shifted by 24 can reach the sign bit. For example, bytes
    // 06 00 00 00 read as 6.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

TEST(InterThreadMessengerTest, ConstructionLeavesNoData)
{
    // No thread and no window, so nothing can be posted; only the initial values are checked.
    TInterThreadMessenger messenger(WM_CONNECTION, TM_CONNECTION, nullptr, 0, false);
    EXPECT_FALSE(messenger.Flag);
    EXPECT_EQ(messenger.Length, 0);
    EXPECT_EQ(messenger.Data, nullptr);
}

struct BlockCase {
    std::string payload;
    bool asText;
    bool flag;
    // The expected GlobalSize of the posted block.
    std::size_t blockSize;
};

class MessengerBlockTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(MessengerBlockTest, BlockLayoutAndSize)
{
    const BlockCase& c = GetParam();
    TMessageQueueWindow window;
    TInterThreadMessenger sender(WM_CONNECTION, TM_CONNECTION, nullptr, window.Handle(), false);
    // The wParam must come back unchanged in message.wParam.
    bool posted = c.asText ? sender.SendText(0x12345678, c.flag, c.payload)
                           : sender.Send(0x12345678, c.flag, c.payload.data(), static_cast<int>(c.payload.size()));
    ASSERT_TRUE(posted);

    MSG message;
    ASSERT_TRUE(window.Peek(message));
    EXPECT_EQ(message.message, WM_CONNECTION);
    EXPECT_EQ(message.wParam, 0x12345678u);
    HGLOBAL block = static_cast<HGLOBAL>(message.lParam);
    std::vector<unsigned char> bytes = BlockBytes(block);

    // SendText sends the text with a terminating zero byte, so its data is one byte longer than
    // the payload.
    std::string data = c.asText ? c.payload + std::string(1, '\0') : c.payload;
    ASSERT_EQ(bytes.size(), c.blockSize);
    // Also compared with BlockSize, so the listed sizes pin that function down for these lengths.
    EXPECT_EQ(bytes.size(), static_cast<std::size_t>(TInterThreadMessenger::BlockSize(static_cast<int>(data.size()))));
    // Layout as checked: the flag in byte 4, zeros in bytes 5 to 7, the data length as a 32-bit
    // little-endian number at offset 8, the data from offset 12, and zero bytes to the end.
    EXPECT_EQ(bytes[4], c.flag ? 1 : 0);
    EXPECT_EQ(bytes[5] | bytes[6] | bytes[7], 0);
    EXPECT_EQ(Int32At(bytes, 8), data.size());
    EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 12 + static_cast<long>(data.size())), data);
    for (std::size_t i = 12 + data.size(); i < bytes.size(); ++i)
        EXPECT_EQ(bytes[i], 0) << "offset " << i;

    // The receiver takes the block over and frees it.
    std::size_t blocksBefore = GlobalBlocksInUse();
    TMessage dispatched{message.message, message.wParam, message.lParam, 0, message.Block};
    // The window-side form takes the block during construction and frees it: the count drops by
    // one and GlobalLock on the old handle fails, yet Flag, Length and Data stay readable.
    TInterThreadMessenger receiver(WM_CONNECTION, TM_CONNECTION, dispatched, window.Handle(), true);
    EXPECT_EQ(GlobalBlocksInUse(), blocksBefore - 1);
    EXPECT_EQ(GlobalLock(block), nullptr);
    EXPECT_EQ(receiver.Flag, c.flag);
    ASSERT_EQ(receiver.Length, static_cast<int>(data.size()));
    EXPECT_EQ(std::string(receiver.Data.get(), data.size()), data);
    if (c.asText) {
        // DataText gives the payload without the zero byte that SendText added.
        EXPECT_EQ(receiver.DataText(), c.payload);
    }
}

// The listed sizes fit 12 header bytes plus the data length rounded up to the next multiple of
// eight strictly above it: 0 or 7 data bytes give 20, and 8 give 28. The last case shows that Send
// counts an embedded zero byte as data.
INSTANTIATE_TEST_SUITE_P(Sizes, MessengerBlockTest, ::testing::Values(
    BlockCase{"", true, false, 20},                   // the empty text travels as one zero byte
    BlockCase{"", false, true, 20},
    BlockCase{"1234567", false, false, 20},
    BlockCase{"12345678", false, true, 28},
    BlockCase{"123456", true, true, 20},              // 6 + zero byte = 7
    BlockCase{"1234567", true, false, 28},            // 7 + zero byte = 8
    BlockCase{std::string("a\0b", 3), false, true, 20}));

TEST(InterThreadMessengerTest, ARecordWithoutItsBlockIsOnlyRead)
{
    TMessageQueueWindow window;
    TInterThreadMessenger sender(WM_CONNECTION, TM_CONNECTION, nullptr, window.Handle(), false);
    ASSERT_TRUE(sender.SendText(1, true, "kept"));
    const std::size_t blocksBefore = GlobalBlocksInUse();
    {
        // This MSG lives only in this scope; the expectations show that its end, not the reader's,
        // frees the block.
        MSG message;
        ASSERT_TRUE(window.Peek(message));
        // A null Block means the record does not own the block, so the reader only reads it.
        TMessage bare{message.message, message.wParam, message.lParam, 0, nullptr}; // the handle alone
        TInterThreadMessenger reader(WM_CONNECTION, TM_CONNECTION, bare, window.Handle(), true);
        EXPECT_EQ(reader.DataText(), "kept");
        EXPECT_EQ(GlobalBlocksInUse(), blocksBefore) << "the message still owns its block";
    }
    EXPECT_EQ(GlobalBlocksInUse(), blocksBefore - 1) << "and it went with the message";
}

TEST(InterThreadMessengerTest, FailedPostKeepsSentValuesAndFreesBlock)
{
    HWND gone;
    {
        TMessageQueueWindow window;
        // The handle keeps its value after the window is destroyed at the brace, so posting to it
        // fails.
        gone = window.Handle();
    }
    std::size_t blocksBefore = GlobalBlocksInUse();
    TInterThreadMessenger sender(WM_CONNECTION, TM_CONNECTION, nullptr, gone, false);
    // After the failed post, Flag, Length (5 characters plus the zero byte makes 6) and Data still
    // hold what was sent, and the block made for the post is freed.
    EXPECT_FALSE(sender.SendText(1, true, "hello"));
    EXPECT_TRUE(sender.Flag);
    EXPECT_EQ(sender.Length, 6);
    EXPECT_STREQ(sender.Data.get(), "hello");
    EXPECT_EQ(GlobalBlocksInUse(), blocksBefore);

    // The same to a thread that has no messenger (and so no known identifier).
    TInterThreadMessenger toThread(WM_CONNECTION, TM_CONNECTION, nullptr, 0, true);
    // "x" plus its zero byte gives Length 2, though nothing was posted.
    EXPECT_FALSE(toThread.SendText(1, false, "x"));
    EXPECT_EQ(toThread.Length, 2);
    EXPECT_EQ(GlobalBlocksInUse(), blocksBefore);
}

// Thread-side behaviour runs on a fresh thread, so its queue holds only what the test posts.
TEST(InterThreadMessengerTest, QueryTakesOnlyItsOwnIdentifier)
{
    bool windowSideQuery = true, foreignQuery = true, ownQuery = false, emptyQuery = true;
    bool foreignStillQueued = false, foreignBlockFreed = false;
    std::string received;
    TFunctionThread worker([&](TThread* self) {
        MSG peek;
        PeekMessage(peek, 0, 0, 0, PM_NOREMOVE); // make the queue
        ThreadId me = GetCurrentThreadId();
        // Both messengers name this thread; the last argument picks the thread-side form (false)
        // or the window-side form (true).
        TInterThreadMessenger worker(WM_CONNECTION, TM_CONNECTION, self, 0, false);
        TInterThreadMessenger windowSide(WM_CONNECTION, TM_CONNECTION, self, 0, true);

        const std::size_t blocksBefore = GlobalBlocksInUse();
        TGlobalBlock foreignBlock = TGlobalBlock::Alloc(8);
        // A message with another identifier, carrying a real block, is posted before any
        // connection message.
        ASSERT_TRUE(PostThreadMessage(me, 999, 0, foreignBlock));
        MSG message;
        // The window-side form finds nothing to take from the thread queue, and it leaves message
        // 999 queued, as foreignStillQueued confirms.
        windowSideQuery = windowSide.Query(message);
        foreignStillQueued = PeekMessage(message, HWND_THREAD_MESSAGES, 0, 0, PM_NOREMOVE) && message.message == 999;

        // The window-side form posts to the thread it names, which is this one.
        ASSERT_TRUE(windowSide.SendText(7, true, "reply")); // reaches this thread's queue
        foreignQuery = worker.Query(message);                // takes and loses 999
        // The second Query reaches the reply, since the foreign message is already gone.
        ownQuery = worker.Query(message);
        if (ownQuery) {
            worker.Receive(message);
            received = worker.DataText();
        }
        // Both blocks are gone by here: 999's was freed when Query dropped the message, and the
        // reply's when Receive read it.
        foreignBlockFreed = GlobalBlocksInUse() == blocksBefore; // the reply's went in Receive
        // The queue is empty now, so Query returns false.
        emptyQuery = worker.Query(message);
    });
    worker.Start();
    worker.WaitFor();
    EXPECT_FALSE(windowSideQuery);
    EXPECT_TRUE(foreignStillQueued);
    EXPECT_FALSE(foreignQuery);
    EXPECT_TRUE(foreignBlockFreed) << "a lost message's block goes with it";
    EXPECT_TRUE(ownQuery);
    EXPECT_EQ(received, "reply");
    EXPECT_FALSE(emptyQuery);
}

TEST(InterThreadMessengerTest, ReceiveFormsAndThreadReference)
{
    TMessageQueueWindow window;
    std::atomic<bool> replied{false};
    std::string reply;
    bool replyFlag = false;
    // Starts as a non-null sentinel, so a null written by Receive would show.
    TThread* threadAfterReceive = reinterpret_cast<TThread*>(1);
    TFunctionThread worker([&](TThread* self) {
        MSG message;
        PeekMessage(message, 0, 0, 0, PM_NOREMOVE);
        TInterThreadMessenger messenger(WM_CONNECTION, TM_CONNECTION, self, window.Handle(), false);
        messenger.SendText(0x00010002, false, "hello");
        // Waits at most ten seconds for something on this thread's queue, then takes the reply
        // only if Query finds a message with this messenger's identifier.
        if (MsgWaitForDescriptor(-1, 0, 10000).Message && messenger.Query(message))
            messenger.Receive(message);
        reply = messenger.DataText();
        replyFlag = messenger.Flag;
        threadAfterReceive = messenger.Thread;
        replied = true;
    });
    worker.Start();

    MSG message;
    ASSERT_TRUE(window.WaitMessage(message, 10000));
    TMessage dispatched{message.message, message.wParam, message.lParam, 0, message.Block};
    // Built with the identifier that arrived; this form sets Thread from the record.
    TInterThreadMessenger windowSide(message.message, TM_CONNECTION, dispatched, window.Handle(), true);
    EXPECT_EQ(windowSide.Thread, &worker);       // the TMessage form learns the sender
    EXPECT_EQ(windowSide.DataText(), "hello");
    // The wParam passes through with both halves unchanged.
    EXPECT_EQ(dispatched.WParam, 0x00010002u);
    EXPECT_TRUE(windowSide.SendText(3, true, "answer"));
    worker.WaitFor();

    EXPECT_TRUE(replied);
    EXPECT_EQ(reply, "answer");
    EXPECT_TRUE(replyFlag);
    EXPECT_EQ(threadAfterReceive, &worker);      // the MSG form leaves Thread alone
}

TEST(InterThreadMessengerTest, ThreadGoneLeavesNoDanglingReference)
{
    TMessageQueueWindow window;
    {
        // The worker and its messenger are destroyed before the window reads the message.
        TFunctionThread worker([&](TThread* self) {
            TInterThreadMessenger messenger(WM_CONNECTION, TM_CONNECTION, self, window.Handle(), false);
            messenger.SendText(0, false, "last words");
        });
        worker.Start();
        worker.WaitFor();
    }
    MSG message;
    ASSERT_TRUE(window.WaitMessage(message, 10000));
    TMessage dispatched{message.message, message.wParam, message.lParam, 0, message.Block};
    TInterThreadMessenger windowSide(message.message, TM_CONNECTION, dispatched, window.Handle(), true);
    EXPECT_EQ(windowSide.DataText(), "last words");
    // The sender is destroyed, so the record resolves to no thread, and a reply is refused instead
    // of being posted.
    EXPECT_EQ(windowSide.Thread, nullptr);
    EXPECT_FALSE(windowSide.SendText(0, false, "too late"));
}

// A thread that serves one connection after another renews its token for each: a window that
// kept the token of an earlier connection reaches nothing, the current one reaches the thread.
TEST(InterThreadMessengerTest, ATokenNamesOneConnectionOfItsThread)
{
    TMessageQueueWindow window;
    TConnectionToken first, second;
    bool earlierReaches = true, currentReaches = false;
    std::string received;
    TFunctionThread worker([&](TThread* self) {
        MSG message;
        PeekMessage(message, 0, 0, 0, PM_NOREMOVE);
        TInterThreadMessenger messenger(WM_CONNECTION, TM_CONNECTION, self, window.Handle(), false);
        // Posts an empty text with the flag set and returns the Connection that the window side
        // reads from that post, which is the token of the connection current when it was posted.
        const auto connectionOfAPost = [&] {
            messenger.SendText(0, true, "");
            MSG posted;
            if (!window.WaitMessage(posted, 10000))
                return TConnectionToken();
            TMessage dispatched{posted.message, posted.wParam, posted.lParam, 0, posted.Block};
            TInterThreadMessenger windowSide(WM_CONNECTION, TM_CONNECTION, dispatched, window.Handle(), true);
            return windowSide.Connection;
        };
        first = connectionOfAPost();
        // Renew gives the thread a new token, and later posts carry that token.
        messenger.Renew(); // the next connection
        second = connectionOfAPost();
        // Built from tokens alone, the way a window that kept a token would reply later.
        TInterThreadMessenger toFirst(WM_CONNECTION, TM_CONNECTION, first, window.Handle(), true);
        TInterThreadMessenger toSecond(WM_CONNECTION, TM_CONNECTION, second, window.Handle(), true);
        earlierReaches = toFirst.SendText(1, true, "earlier");
        currentReaches = toSecond.SendText(2, true, "current");
        // Only the reply sent to the current token is in the queue.
        if (messenger.Query(message)) {
            messenger.Receive(message);
            received = messenger.DataText();
        }
    });
    worker.Start();
    worker.WaitFor();
    // Both tokens are set, and they differ.
    EXPECT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_FALSE(earlierReaches);
    EXPECT_TRUE(currentReaches);
    EXPECT_EQ(received, "current");
}

TEST(InterThreadMessengerTest, UnknownBlockIsIgnored)
{
    TInterThreadMessenger receiver(WM_CONNECTION, TM_CONNECTION, nullptr, 0, false);
    receiver.Flag = true;
    MSG message;
    // Not a block this messenger knows, yet Receive still returns true and leaves Flag and Length
    // as they were.
    message.lParam = 123456789;
    EXPECT_TRUE(receiver.Receive(message));
    EXPECT_TRUE(receiver.Flag);
    EXPECT_EQ(receiver.Length, 0);
}

} // namespace
} // namespace lantern
