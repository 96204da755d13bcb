/*
 * Exercises the message-queue and global-block layer: per-thread queues that exist only once their
 * thread has peeked, per-window queues owned by TMessageQueueWindow objects, and movable blocks
 * whose ownership can travel inside a posted message. QueueThread gives a test a second thread
 * whose queue lifetime it controls: the queue is made before the id is reported and goes when Join
 * ends the thread. GlobalBlocksInUse is sampled before and after each scenario to show that a
 * block a message owns is freed exactly once, whether the message is taken, discarded or dropped
 * with its queue. Posting a TGlobalBlock hands it over, while posting its bare handle as an LPARAM
 * does not.
 */
#include "platform/Messages.h"

#include "platform/EventWaits.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

namespace lantern {
namespace {

// A helper thread that creates its queue (or not), reports its id and then waits until told to
// end, so the test controls when the queue exists and when it goes.
class QueueThread {
public:
    // The constructor blocks on the promise until the new thread reports its id, so Id() is valid
    // on return and, with peek, the queue already exists; callers post immediately after
    // constructing.
    explicit QueueThread(bool peek)
    {
        thread_ = std::thread([this, peek] {
            if (peek) {
                MSG m;
                // A PM_NOREMOVE peek is what creates this thread's queue; without it posts to the
                // thread fail, as the first test checks.
                PeekMessage(m, 0, 0, 0, PM_NOREMOVE);
            }
            // Set only after the optional peek, so anyone who has the id can already post
            // successfully.
            idPromise_.set_value(GetCurrentThreadId());
            // The hour is only an upper bound; Join's Set ends the wait.
            stop_.Wait(std::chrono::hours(1));
            // drain_ is stored by Join before Set and read here after the wait, so the thread sees
            // the caller's choice; it is atomic because the two sides run on different threads.
            if (drain_) {
                MSG m;
                // Takes messages until the queue is empty; received_ is only read by the caller
                // after join, so it needs no lock.
                while (PeekMessage(m, HWND_THREAD_MESSAGES, 0, 0, PM_REMOVE))
                    received_.push_back(m);
            }
        });
        // get() waits for set_value in the thread body.
        id_ = idPromise_.get_future().get();
    }
    // Joining without draining leaves any queued messages to be dropped with the thread's queue,
    // which the block-ownership test relies on.
    ~QueueThread() { Join(false); }
    ThreadId Id() const { return id_; }
    // Ends the thread; with drain, it first takes every queued message.
    const std::vector<MSG>& Join(bool drain)
    {
        // The joinable check makes Join repeatable: a second call, or the destructor after an
        // explicit Join, just returns received_.
        if (thread_.joinable()) {
            drain_ = drain;
            stop_.Set();
            thread_.join();
        }
        return received_;
    }

private:
    std::promise<ThreadId> idPromise_;
    // Set by Join to end the thread's wait.
    test::Signal stop_;
    std::atomic<bool> drain_{false};
    std::vector<MSG> received_;
    ThreadId id_ = 0;
    std::thread thread_;
};

// A thread that never peeked has no queue, so the post is refused; after a peek one post is
// accepted and drained; once the thread has ended its id accepts no more posts.
TEST(ThreadQueue, ExistsOnlyAfterTheThreadPeekedAndGoesWithTheThread)
{
    QueueThread silent(false);
    EXPECT_FALSE(PostThreadMessage(silent.Id(), 2050, 0, 0));

    QueueThread peeked(true);
    EXPECT_TRUE(PostThreadMessage(peeked.Id(), 2050, 0, 0));
    EXPECT_EQ(peeked.Join(true).size(), 1u);
    EXPECT_FALSE(PostThreadMessage(peeked.Id(), 2050, 0, 0)) << "the thread has ended";
}

// Two senders post concurrently; how their messages interleave is free, but each sender's lParams
// must come out as 0, 1, 2 and so on.
TEST(ThreadQueue, KeepsPostingOrderPerThreadAcrossSenders)
{
    QueueThread target(true);
    constexpr int perSender = 200;
    auto send = [&](WPARAM sender) {
        for (int i = 0; i < perSender; ++i)
            ASSERT_TRUE(PostThreadMessage(target.Id(), 2050, sender, i));
    };
    std::thread a(send, 1), b(send, 2);
    a.join();
    b.join();
    const std::vector<MSG>& got = target.Join(true);
    ASSERT_EQ(got.size(), 2u * perSender);
    // Indexed by wParam, which is the sender number 1 or 2; slot 0 is unused. If sender 2's
    // messages with lParam 5 and 6 arrived swapped, next[2] would be 5 when 6 is seen and the
    // check fails.
    LPARAM next[3] = {0, 0, 0};
    for (const MSG& m : got) {
        EXPECT_EQ(m.message, 2050u);
        // Messages posted to a thread carry a zero hwnd.
        EXPECT_EQ(m.hwnd, 0u);
        EXPECT_EQ(m.lParam, next[m.wParam]++) << "sender " << m.wParam;
    }
}

TEST(ThreadQueue, NoRemoveLeavesTheMessageAndRangesFilter)
{
    MSG m;
    // The gtest thread is shared by every test in the file, so earlier posts may still be queued;
    // emptying it first makes the expected order exact.
    while (PeekMessage(m, 0, 0, 0, PM_REMOVE)) {} // this test thread's queue, now empty
    const ThreadId self = GetCurrentThreadId();
    ASSERT_TRUE(PostThreadMessage(self, 10, 1, 0));
    ASSERT_TRUE(PostThreadMessage(self, 20, 2, 0));

    // A PM_NOREMOVE peek reports the head (10) and leaves it queued.
    ASSERT_TRUE(PeekMessage(m, HWND_THREAD_MESSAGES, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, 10u);
    // The range 15..25 matches 20 only; 10 stays queued ahead of where 20 was.
    ASSERT_TRUE(PeekMessage(m, 0, 15, 25, PM_REMOVE)); // skips over 10
    EXPECT_EQ(m.message, 20u);
    // Nothing else falls in 15..25, although 10 is still queued.
    EXPECT_FALSE(PeekMessage(m, 0, 15, 25, PM_REMOVE));
    EXPECT_FALSE(PeekMessage(m, 12345, 0, 0, PM_REMOVE)) << "a window filter never matches thread messages";
    // A 0..0 range matches any message, so the remaining 10 is taken.
    ASSERT_TRUE(PeekMessage(m, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, 10u);
    EXPECT_EQ(m.wParam, 1u);
    EXPECT_FALSE(PeekMessage(m, 0, 0, 0, PM_REMOVE));
}

// Five threads are created and ended one after another, which gives an implementation a chance to
// reuse a freed id; all six ids, the gtest thread's included, must be distinct.
TEST(ThreadQueue, IdsAreNeverReused)
{
    std::vector<ThreadId> ids;
    for (int i = 0; i < 5; ++i) {
        QueueThread t(false);
        ids.push_back(t.Id());
    }
    ids.push_back(GetCurrentThreadId());
    for (std::size_t i = 0; i < ids.size(); ++i)
        for (std::size_t j = i + 1; j < ids.size(); ++j)
            EXPECT_NE(ids[i], ids[j]);
    EXPECT_NE(GetCurrentThreadId(), 0u);
}

// A message posted with a plain lParam that happens to be a block's handle does not own it: a
// queue that drops it must leave that block to its owner and free only the blocks it owns.
TEST(ThreadQueue, AnEndedThreadsQueueFreesExactlyTheBlocksItsMessagesOwn)
{
    // The count is taken as a baseline so the final check does not depend on blocks held
    // elsewhere.
    const std::size_t before = GlobalBlocksInUse();
    QueueThread target(true);
    TGlobalBlock posted = TGlobalBlock::Alloc(16);
    const HGLOBAL postedHandle = posted.Handle();
    TGlobalBlock kept = TGlobalBlock::Alloc(16);
    // Passing the TGlobalBlock itself moves ownership into the message, leaving posted empty.
    ASSERT_TRUE(PostThreadMessage(target.Id(), 2050, 0, posted));
    EXPECT_FALSE(posted) << "handed over";
    // The handle cast to LPARAM is only a number, so this message owns nothing.
    ASSERT_TRUE(PostThreadMessage(target.Id(), 2050, 0, static_cast<LPARAM>(kept.Handle())));
    // Ends the thread without taking its messages, so both are dropped with its queue.
    target.Join(false);
    // GlobalSize returns 0 for a freed handle, so this shows the owning message's block was freed.
    EXPECT_EQ(GlobalSize(postedHandle), 0u);
    EXPECT_EQ(GlobalSize(kept.Handle()), 16u) << "still its owner's";
    // Releasing kept must bring the count back to the baseline: the queue freed one block and did
    // not touch the other.
    kept.Reset();
    EXPECT_EQ(GlobalBlocksInUse(), before);
}

TEST(ThreadQueue, DiscardEmptiesTheQueueFreesBlocksAndKeepsTheQueue)
{
    MSG m;
    // The peek makes sure the gtest thread's queue exists, and the discard that follows removes
    // anything earlier tests left.
    PeekMessage(m, 0, 0, 0, PM_NOREMOVE);
    DiscardThreadMessages();
    const std::size_t before = GlobalBlocksInUse();
    const ThreadId self = GetCurrentThreadId();
    TGlobalBlock block = TGlobalBlock::Alloc(12);
    ASSERT_TRUE(PostThreadMessage(self, 2050, 0, block));
    ASSERT_TRUE(PostThreadMessage(self, 2050, 0, 0));
    // The return value is the number of messages removed; the one owning a block must have its
    // block freed as well.
    EXPECT_EQ(DiscardThreadMessages(), 2u);
    EXPECT_EQ(GlobalBlocksInUse(), before);
    EXPECT_FALSE(PeekMessage(m, 0, 0, 0, PM_REMOVE));
    EXPECT_TRUE(PostThreadMessage(self, 2050, 0, 0)) << "the queue is still there";
    // Leaves the queue empty for later tests on this thread.
    DiscardThreadMessages();
}

// MsgWaitForDescriptor with -1 waits on the queue alone; the result flags which source, message or
// descriptor, ended the wait.
TEST(ThreadQueue, MsgWaitEndsOnAPostAndOnTheDescriptorAndTracksTheQueue)
{
    DiscardThreadMessages();
    const ThreadId self = GetCurrentThreadId();
    // The waiter's kernel id is captured so the poster can tell when the wait is under way.
    std::thread poster([self, waiter = gettid()] {
        test::WaitUntilPolling(waiter); // the post arrives while the wait is under way
        PostThreadMessage(self, 2050, 1, 0);
    });
    TMsgWaitResult woken = MsgWaitForDescriptor(-1, 0, 60000); // a post ends a minute's wait
    poster.join();
    EXPECT_TRUE(woken.Message);
    EXPECT_FALSE(woken.Descriptor);
    // The wait does not remove the message, so a second wait returns at once.
    EXPECT_TRUE(MsgWaitForDescriptor(-1, 0, 60000).Message) << "still there: still signalled";
    ASSERT_TRUE(PostThreadMessage(self, 2050, 2, 0));
    MSG m;
    ASSERT_TRUE(PeekMessage(m, 0, 0, 0, PM_REMOVE));
    // A zero timeout only checks the current state without waiting.
    EXPECT_TRUE(MsgWaitForDescriptor(-1, 0, 0).Message) << "one of two taken";
    ASSERT_TRUE(PeekMessage(m, 0, 0, 0, PM_REMOVE));
    // Both posts taken: a 20 wait must end without a message.
    woken = MsgWaitForDescriptor(-1, 0, 20);
    EXPECT_FALSE(woken.Message) << "all taken: the wait times out";

    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    ASSERT_EQ(write(pipeEnds[1], "x", 1), 1);
    // One byte is readable on the pipe and the queue is empty, so only Descriptor is set.
    woken = MsgWaitForDescriptor(pipeEnds[0], POLLIN, 60000);
    EXPECT_TRUE(woken.Descriptor);
    EXPECT_FALSE(woken.Message);
    ASSERT_TRUE(PostThreadMessage(self, 2050, 3, 0));
    // Discard returns 1, the single post made since the queue was emptied.
    EXPECT_EQ(DiscardThreadMessages(), 1u);
    close(pipeEnds[1]);
    close(pipeEnds[0]);
    EXPECT_FALSE(MsgWaitForDescriptor(-1, 0, 0).Message) << "discarded: no longer signalled";
}

// Each TMessageQueueWindow has its own handle and queue: five posts to each window, kept in order
// per window and never seen by the other.
TEST(WindowQueue, KeepsOrderPerWindowAndFailsOnceTheWindowIsGone)
{
    auto window = std::make_unique<TMessageQueueWindow>();
    TMessageQueueWindow other;
    const HWND handle = window->Handle();
    ASSERT_NE(handle, 0u);
    ASSERT_NE(handle, other.Handle());
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(PostMessage(handle, 2049, i, 0));
        ASSERT_TRUE(PostMessage(other.Handle(), 2049, 100 + i, 0));
    }
    MSG m;
    // A PM_NOREMOVE peek reports the first message without taking it, so the removing loop still
    // starts at wParam 0.
    ASSERT_TRUE(window->Peek(m, PM_NOREMOVE));
    EXPECT_EQ(m.wParam, 0u);
    for (WPARAM i = 0; i < 5; ++i) {
        ASSERT_TRUE(window->Peek(m));
        EXPECT_EQ(m.wParam, i);
        EXPECT_EQ(m.hwnd, handle);
        EXPECT_EQ(m.message, 2049u);
    }
    EXPECT_FALSE(window->Peek(m));
    EXPECT_EQ(other.Count(), 5u);

    // Destroying the window invalidates its handle, so posts to it are refused from then on.
    window.reset();
    EXPECT_FALSE(PostMessage(handle, 2049, 0, 0));
    TMessageQueueWindow later;
    EXPECT_NE(later.Handle(), handle) << "handles are not reused";
    // The zero handle is never a window.
    EXPECT_FALSE(PostMessage(0, 2049, 0, 0));
}

// WaitMessage returns false after its timeout on an empty queue, and a post from another thread
// ends a 10000 wait with that message.
TEST(WindowQueue, WaitMessageSeesAPostFromAnotherThreadAndTimesOut)
{
    TMessageQueueWindow window;
    MSG m;
    EXPECT_FALSE(window.WaitMessage(m, 20));
    std::thread poster([h = window.Handle()] { PostMessage(h, 7, 8, 9); });
    ASSERT_TRUE(window.WaitMessage(m, 10000));
    poster.join();
    EXPECT_EQ(m.message, 7u);
    EXPECT_EQ(m.lParam, 9);
}

// Leaving the inner scope destroys the window with two queued messages; only the block handed over
// in the first message goes with it, so the count is one above the baseline, the one being kept.
TEST(WindowQueue, FailedPostLeavesTheBlockToTheSenderAndAGoneWindowFreesWhatItsMessagesOwn)
{
    const std::size_t before = GlobalBlocksInUse();
    TGlobalBlock kept = TGlobalBlock::Alloc(8);
    HWND gone;
    {
        TMessageQueueWindow window;
        gone = window.Handle();
        TGlobalBlock posted = TGlobalBlock::Alloc(8);
        ASSERT_TRUE(PostMessage(gone, 1, 0, posted));
        ASSERT_TRUE(PostMessage(gone, 1, 0, static_cast<LPARAM>(kept.Handle())));
    }
    EXPECT_EQ(GlobalBlocksInUse(), before + 1) << "the queued block went with the window";
    EXPECT_EQ(GlobalSize(kept.Handle()), 8u) << "a plain lParam is never taken for a block";

    TGlobalBlock block = TGlobalBlock::Alloc(8);
    // A post to a destroyed window fails, and the block must stay with the sender intact.
    EXPECT_FALSE(PostMessage(gone, 1, 0, block));
    ASSERT_TRUE(block) << "still the sender's";
    EXPECT_EQ(block.Size(), 8u);
}

// A peeked copy and a taken copy of the same message share one block; clearing the taken copy
// leaves the block alive, clearing the peeked copy, the last holder, frees it, and the count
// returns to the baseline because block itself was emptied by the post.
TEST(WindowQueue, EveryCopyOfAMessageSharesItsBlockUntilTheLastGoes)
{
    const std::size_t before = GlobalBlocksInUse();
    TMessageQueueWindow window;
    TGlobalBlock block = TGlobalBlock::Alloc(8);
    const HGLOBAL handle = block.Handle();
    ASSERT_TRUE(PostMessage(window.Handle(), 1, 0, block));
    MSG peeked, taken;
    ASSERT_TRUE(window.Peek(peeked, PM_NOREMOVE));
    ASSERT_TRUE(window.Peek(taken));
    EXPECT_EQ(taken.lParam, static_cast<LPARAM>(handle));
    ASSERT_NE(taken.Block, nullptr);
    EXPECT_EQ(taken.Block->Handle(), handle);
    taken = MSG();
    EXPECT_EQ(GlobalSize(handle), 8u) << "the peeked copy still holds it";
    peeked = MSG();
    EXPECT_EQ(GlobalBlocksInUse(), before);
}

// GMEM_ZEROINIT zero-fills the block; each GlobalUnlock undoes one GlobalLock and returns false
// once no lock is left; GlobalFree returns 0 on success and returns the handle it was given when
// it refuses it.
TEST(GlobalBlock, IsZeroFilledAndChecksEveryHandle)
{
    const std::size_t before = GlobalBlocksInUse();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 28);
    ASSERT_NE(block, 0u);
    EXPECT_EQ(GlobalSize(block), 28u);
    EXPECT_EQ(GlobalBlocksInUse(), before + 1);

    auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 28; ++i)
        EXPECT_EQ(bytes[i], 0) << i;
    std::memset(bytes, 0xAB, 28);
    EXPECT_TRUE(GlobalUnlock(block));
    EXPECT_FALSE(GlobalUnlock(block)) << "not locked any more";
    EXPECT_EQ(static_cast<unsigned char*>(GlobalLock(block))[27], 0xAB);
    GlobalUnlock(block);

    EXPECT_EQ(GlobalFree(block), 0u);
    EXPECT_EQ(GlobalBlocksInUse(), before);
    // A freed handle and numbers that never were handles are refused without touching memory.
    for (HGLOBAL bad : {block, HGLOBAL(0), HGLOBAL(1), HGLOBAL(0xdeadbeef), block + 1}) {
        EXPECT_EQ(GlobalLock(bad), nullptr) << bad;
        EXPECT_FALSE(GlobalUnlock(bad)) << bad;
        EXPECT_EQ(GlobalSize(bad), 0u) << bad;
        EXPECT_EQ(GlobalFree(bad), bad) << bad;
    }
}

// Freeing a block that someone still has locked must not take the memory from under them:
// the handle is invalid at once, the memory goes at the last unlock.
TEST(GlobalBlock, FreeingALockedBlockKeepsItsMemoryUntilTheLastUnlock)
{
    const std::size_t before = GlobalBlocksInUse();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 32);
    auto* first = static_cast<unsigned char*>(GlobalLock(block));
    auto* second = static_cast<unsigned char*>(GlobalLock(block));
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first, second);

    EXPECT_EQ(GlobalFree(block), 0u);
    EXPECT_EQ(GlobalLock(block), nullptr) << "the handle is gone";
    EXPECT_EQ(GlobalSize(block), 0u);
    EXPECT_EQ(GlobalFree(block), block) << "freed once only";
    std::memset(first, 0x5A, 32); // still the holders' memory
    EXPECT_EQ(GlobalBlocksInUse(), before + 1);

    EXPECT_TRUE(GlobalUnlock(block));
    EXPECT_EQ(second[31], 0x5A);
    EXPECT_EQ(GlobalBlocksInUse(), before + 1);
    EXPECT_TRUE(GlobalUnlock(block)) << "the last unlock releases it";
    EXPECT_EQ(GlobalBlocksInUse(), before);
    EXPECT_FALSE(GlobalUnlock(block));
}

// Moving a TGlobalBlock leaves the source empty and keeps the handle. Move-assigning over a locked
// block frees it, yet its memory stays while the TGlobalLock holds it, so the count is two above
// the baseline, old and new block; leaving the lock scope drops it to one, and leaving the outer
// scope frees the 4-byte block.
TEST(GlobalBlock, OwnerFreesOnceWhenItGoesAndMovesWithoutFreeing)
{
    const std::size_t before = GlobalBlocksInUse();
    {
        TGlobalBlock owner = TGlobalBlock::Alloc(20);
        ASSERT_TRUE(owner);
        EXPECT_EQ(owner.Size(), 20u);
        const HGLOBAL handle = owner.Handle();
        TGlobalBlock moved = std::move(owner);
        EXPECT_FALSE(owner);
        EXPECT_EQ(moved.Handle(), handle);
        {
            TGlobalLock lock(handle);
            ASSERT_NE(lock.Data(), nullptr);
            moved = TGlobalBlock::Alloc(4); // frees the first while it is locked here
            static_cast<unsigned char*>(lock.Data())[19] = 1;
            EXPECT_EQ(GlobalBlocksInUse(), before + 2);
        }
        EXPECT_EQ(GlobalBlocksInUse(), before + 1);
    }
    EXPECT_EQ(GlobalBlocksInUse(), before);
    // A TGlobalLock on a handle that was never allocated gives no data.
    EXPECT_EQ(TGlobalLock(HGLOBAL(12345)).Data(), nullptr);
}

// A zero-size block still gets a nonzero handle, and locking it gives a non-null pointer.
TEST(GlobalBlock, ZeroSizeBlockIsAValidHandle)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 0);
    ASSERT_NE(block, 0u);
    EXPECT_EQ(GlobalSize(block), 0u);
    EXPECT_NE(GlobalLock(block), nullptr);
    EXPECT_TRUE(GlobalUnlock(block));
    EXPECT_EQ(GlobalFree(block), 0u);
}

} // namespace
} // namespace lantern
