/*
 * Checks how TThread behaves: suspended starts, stopping a polling loop, keeping an exception
 * thrown by Execute, threads that free themselves, small stacks, Synchronize calls served on the
 * main thread, and raising the open file limit. TLambdaThread runs a test lambda as its Execute,
 * and Gate holds many such threads alive at the same time. Several tests expect
 * TThread::RunningCount() to be zero at their start or end, so each test must leave no thread
 * running behind it.
 */
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>
#include <functional>
#include <stdexcept>
#include <thread>

namespace lantern {
namespace {

using namespace std::chrono_literals;

// Runs a given body as its Execute.
class TLambdaThread : public TThread {
public:
    // Always passes true to the base constructor and starts the thread only after body_ is set, so
    // Execute never runs before there is a body to call.
    explicit TLambdaThread(std::function<void(TLambdaThread&)> body, bool suspended = true)
        : TThread(true), body_(std::move(body))
    {
        if (!suspended)
            Start();
    }
    ~TLambdaThread() override
    {
        // Terminate comes before WaitFor so that a body polling Terminated() leaves its loop;
        // without it the destructor would wait forever, and body_ is never destroyed while the
        // thread still uses it.
        Terminate();
        WaitFor();
    }
    using TThread::SetReturnValue;

protected:
    // Passes the thread itself in, so a body can poll Terminated() or call SetReturnValue.
    void Execute() override { body_(*this); }

private:
    std::function<void(TLambdaThread&)> body_;
};

// Threads that check in, and wait until the test lets them go.
class Gate {
public:
    // One condition variable serves both waits: the notify wakes WaitForArrivals, and the thread
    // then blocks until Open sets open_.
    void CheckIn()
    {
        std::unique_lock lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    // Returns false if count threads have not arrived within 60 seconds, so a stuck test fails
    // instead of hanging.
    bool WaitForArrivals(int count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 60s, [&] { return arrived_ >= count; });
    }
    void Open()
    {
        // open_ is set under the mutex so that a thread about to wait in CheckIn cannot miss the
        // wake-up.
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0;
    bool open_ = false;
};

TEST(Thread, SuspendedThreadRunsOnlyAfterStartAndWaitForReturnsItsValue)
{
    std::atomic<bool> ran{false};
    ThreadId seenId = 0;
    TLambdaThread thread([&](TLambdaThread& self) {
        seenId = GetCurrentThreadId();
        ran = true;
        self.SetReturnValue(42);
    });
    EXPECT_FALSE(thread.Started());
    EXPECT_EQ(TThread::RunningCount(), 0) << "no thread exists to run the body";
    EXPECT_EQ(thread.WaitFor(), 0) << "a thread that never started is not waited for";

    thread.Start();
    // The second Start must do nothing; a second run would call the body again.
    thread.Start(); // once only
    EXPECT_EQ(thread.WaitFor(), 42);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(thread.Finished());
    EXPECT_EQ(seenId, thread.ThreadID()) << "the id the object reports is the thread's own";
    EXPECT_NE(thread.ThreadID(), GetCurrentThreadId());
}

TEST(Thread, TerminateEndsAPollingLoopAndDestructionWaits)
{
    std::atomic<int> loops{0};
    {
        std::promise<void> looping;
        TLambdaThread thread([&](TLambdaThread& self) {
            looping.set_value();
            while (!self.Terminated()) {
                ++loops;
                std::this_thread::sleep_for(1ms); // the pace of the polling loop under test
            }
        }, false);
        // Waiting for the body to run guarantees the thread is live before RunningCount is
        // checked.
        ASSERT_EQ(looping.get_future().wait_for(10s), std::future_status::ready);
        EXPECT_FALSE(thread.Terminated());
        EXPECT_EQ(TThread::RunningCount(), 1);
    } // destructor terminates and waits
    EXPECT_EQ(TThread::RunningCount(), 0);
}

TEST(Thread, ExceptionFromExecuteIsKept)
{
    TLambdaThread thread([](TLambdaThread&) { throw std::runtime_error("boom"); }, false);
    // WaitFor returns normally; the thrown exception is kept as an exception_ptr instead of
    // leaving the thread.
    thread.WaitFor();
    ASSERT_TRUE(thread.FatalException());
    EXPECT_THROW(std::rethrow_exception(thread.FatalException()), std::runtime_error);
}

// The constructor never starts the thread, whatever CreateSuspended says: Execute would run
// before the subclass is built. CreateThread starts it once the whole object is there.
TEST(Thread, ConstructorNeverStartsAndCreateThreadStartsTheCompleteObject)
{
    struct Seen {
        std::mutex mutex;
        std::string ran;
        bool destroyed = false;
    };
    class TBase : public TThread {
    public:
        // Passes false (not suspended), yet the constructor still does not start the thread, as
        // the next lines check.
        explicit TBase(Seen& seen) : TThread(false), seen_(seen) {}
        ~TBase() override
        {
            std::lock_guard lock(seen_.mutex);
            seen_.destroyed = true;
        }
    protected:
        void Execute() override { Record("base"); }
        void Record(const std::string& what)
        {
            std::lock_guard lock(seen_.mutex);
            seen_.ran = what;
        }
        Seen& seen_;
    };
    class TDerived : public TBase {
    public:
        explicit TDerived(Seen& seen) : TBase(seen), word_("derived") {}
    protected:
        void Execute() override { Record(word_); }
    private:
        std::string word_;
    };

    Seen direct;
    {
        TDerived thread(direct);
        EXPECT_FALSE(thread.Started()) << "created not suspended, yet not started by its constructor";
        EXPECT_FALSE(thread.CreateSuspended());
        EXPECT_EQ(TThread::RunningCount(), 0);
        thread.Start();
        thread.WaitFor();
    }
    EXPECT_EQ(direct.ran, "derived");

    Seen owned;
    // CreateThread builds the whole TDerived and only then starts it, so Execute is the derived
    // one; the returned TThreadRef is what the test waits on, while the thread frees its own
    // object.
    TThreadRef ref = CreateThread<TDerived>(owned);
    ref.WaitFor();
    EXPECT_EQ(owned.ran, "derived");
    EXPECT_TRUE(owned.destroyed) << "a thread that owns itself frees itself";
}

TEST(Thread, ThreadsThatOwnThemselvesAreFreedAfterExecute)
{
    static std::atomic<int> destroyed;
    destroyed = 0;
    class TSelfFreeing : public TThread {
    public:
        TSelfFreeing() : TThread(false) {}
        ~TSelfFreeing() override { ++destroyed; }
    protected:
        void Execute() override { SetReturnValue(7); }
    };
    // Threads that end at once used to be freed before Start had stored their state;
    // many of them in a row make that use-after-free visible to the address sanitizer.
    constexpr int count = 200;
    // The refs are kept so that each thread's return value can still be read after the thread has
    // freed itself.
    std::vector<TThreadRef> threads;
    for (int i = 0; i < count; ++i)
        threads.push_back(CreateThread<TSelfFreeing>());
    for (TThreadRef& thread : threads)
        EXPECT_EQ(thread.WaitFor(), 7);
    EXPECT_EQ(destroyed, count);
    EXPECT_EQ(TThread::RunningCount(), 0);
}

TEST(Thread, SmallStacksLetManyThreadsRunAtOnce)
{
    // 512 threads with 256 KiB stacks come to 128 MiB of stack, all held at once by the gate.
    constexpr int count = 512;
    Gate gate;
    std::vector<std::unique_ptr<TLambdaThread>> threads;
    for (int i = 0; i < count; ++i) {
        threads.push_back(std::make_unique<TLambdaThread>([&](TLambdaThread&) { gate.CheckIn(); }));
        threads.back()->SetStackSize(256 * 1024);
        threads.back()->Start();
    }
    EXPECT_TRUE(gate.WaitForArrivals(count)) << "all of them run at once";
    // Open must come before clear: the destructors wait for their threads, which stay blocked in
    // CheckIn until the gate opens.
    gate.Open();
    threads.clear();
    EXPECT_EQ(TThread::RunningCount(), 0);
}

TEST(Synchronize, RunsOnTheMainThreadServedByCheckSynchronizeAndRethrows)
{
    ASSERT_TRUE(IsMainThread());
    EXPECT_FALSE(CheckSynchronize(0)) << "nothing pending";

    std::atomic<int> wakes{0};
    // The callback counts how often a queued Synchronize call asks to wake the main thread; the
    // two calls below should give two wakes.
    SetWakeMainThread([&] { ++wakes; });
    ThreadId ranOn = 0;
    std::atomic<bool> caught{false};
    TLambdaThread thread([&](TLambdaThread&) {
        EXPECT_FALSE(IsMainThread());
        EXPECT_FALSE(CheckSynchronize(0)) << "only the main thread serves calls";
        TThread::Synchronize([&] { ranOn = GetCurrentThreadId(); });
        try {
            TThread::Synchronize([] { throw EAbort("stop"); });
        } catch (const EAbort&) {
            caught = true;
        }
    }, false);
    int served = 0;
    // Serves at most 200 waits of 50 ms each, about ten seconds, and stops once both calls have
    // been served.
    for (int i = 0; i < 200 && served < 2; ++i)
        served += CheckSynchronize(50) ? 1 : 0;
    thread.WaitFor();
    SetWakeMainThread(nullptr);
    EXPECT_EQ(ranOn, GetCurrentThreadId());
    EXPECT_TRUE(caught) << "the exception reaches the synchronising thread";
    EXPECT_EQ(wakes, 2);
}

TEST(Synchronize, WaitForOnTheMainThreadServesCallsInsteadOfDeadlocking)
{
    bool ranOnMain = false;
    TLambdaThread thread([&](TLambdaThread&) {
        TThread::Synchronize([&] { ranOnMain = IsMainThread(); });
    }, false);
    // The body blocks in Synchronize until the main thread runs its call, so this WaitFor must
    // serve queued calls while it waits.
    thread.WaitFor(); // would never return if it did not serve the call
    EXPECT_TRUE(ranOnMain);
}

TEST(Synchronize, CheckSynchronizeTimesOutWhenNothingComes)
{
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(CheckSynchronize(30));
    // 25 ms rather than 30 leaves room for timer granularity.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 25ms);
}

TEST(OpenFileLimit, SoftLimitIsRaisedToTheHardLimit)
{
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    rlimit lowered = limit;
    // Lowers the soft limit to at most 256, without going above the hard limit, so that raising it
    // has room to show. For example, with a hard limit of 4096 the soft limit becomes 256 and
    // should then be raised back to 4096.
    lowered.rlim_cur = std::min<rlim_t>(limit.rlim_max, 256);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const long now = RaiseOpenFileLimit();
    rlimit after{};
    getrlimit(RLIMIT_NOFILE, &after);
    EXPECT_EQ(now, static_cast<long>(after.rlim_cur));
    // An unlimited hard limit has no fixed number to compare against, so only the growth is
    // checked below.
    if (limit.rlim_max != RLIM_INFINITY) {
        EXPECT_EQ(after.rlim_cur, limit.rlim_max);
    }
    EXPECT_GT(after.rlim_cur, lowered.rlim_cur);
}

} // namespace
} // namespace lantern
