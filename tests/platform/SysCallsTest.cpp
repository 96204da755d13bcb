#include "platform/SysCalls.h"

#include "platform/Messages.h"
#include "platform/WinSocketStream.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>

namespace lantern {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::atomic<int> interruptions{0};
std::atomic<int> signalsLeft{0};
timer_t rainTimer{};

// Counts; stops the timer after a bounded number, so that a wait which restarts its whole
// time-out on every signal ends too (late) instead of hanging the test.
void CountInterruption(int)
{
    ++interruptions;
    if (--signalsLeft == 0) {
        const itimerspec stop{};
        timer_settime(rainTimer, 0, &stop, nullptr);
    }
}

// Sends SIGUSR1 to the calling thread every few milliseconds, for about three seconds at most;
// the handler is installed without SA_RESTART, so every signal interrupts the wait in progress.
class SignalRain {
public:
    static constexpr auto Period = 3ms;
    static constexpr int Count = 1000;

    SignalRain()
    {
        signalsLeft = Count;
        struct sigaction action {};
        action.sa_handler = CountInterruption;
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, &previous_);
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = SIGUSR1;
        event._sigev_un._tid = gettid();
        created_ = timer_create(CLOCK_MONOTONIC, &event, &rainTimer) == 0;
        const timespec period{0, std::chrono::nanoseconds(Period).count()};
        const itimerspec every{period, period};
        if (created_)
            timer_settime(rainTimer, 0, &every, nullptr);
    }
    ~SignalRain()
    {
        if (created_)
            timer_delete(rainTimer);
        // A signal already raised is delivered before the handler goes.
        sigset_t pending;
        sigemptyset(&pending);
        sigaddset(&pending, SIGUSR1);
        const timespec none{0, 0};
        pthread_sigmask(SIG_BLOCK, &pending, nullptr);
        while (sigtimedwait(&pending, nullptr, &none) == SIGUSR1) {}
        sigaction(SIGUSR1, &previous_, nullptr);
        pthread_sigmask(SIG_UNBLOCK, &pending, nullptr);
    }
    SignalRain(const SignalRain&) = delete;
    SignalRain& operator=(const SignalRain&) = delete;
    bool Raining() const { return created_; }

private:
    struct sigaction previous_ {};
    bool created_ = false;
};

// The socket of one end of a socket pair.
class TPairSocket : public TCustomWinSocket {
public:
    explicit TPairSocket(int fd) { Attach(fd); }
};

// Each wait watches a descriptor on which nothing ever comes, for WaitMs.
struct WaitCase {
    const char* name;
    std::function<void(int silent)> wait;
};

constexpr int WaitMs = 300;

class InterruptedWaitTest : public ::testing::TestWithParam<WaitCase> {};

TEST_P(InterruptedWaitTest, EndsAtItsDeadlineWhateverSignalsCome)
{
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    TPairSocket near(ends[0]); // closes ends[0]
    Clock::duration took{};
    int signals = 0;
    {
        SignalRain rain;
        ASSERT_TRUE(rain.Raining());
        const int before = interruptions;
        const auto start = Clock::now();
        GetParam().wait(ends[0]);
        took = Clock::now() - start;
        signals = interruptions - before;
    }
    close(ends[1]);
    EXPECT_GT(signals, 5) << "the wait was interrupted again and again";
    EXPECT_GE(took, std::chrono::milliseconds(WaitMs)) << "not ended early";
    EXPECT_LT(took, 2s) << "not stretched by the retries";
}

INSTANTIATE_TEST_SUITE_P(Waits, InterruptedWaitTest, ::testing::Values(
    WaitCase{"PollWithin", [](int fd) {
        pollfd watch{fd, POLLIN, 0};
        EXPECT_EQ(PollWithin(&watch, 1, WaitMs), 0);
    }},
    WaitCase{"PollUntil", [](int fd) {
        pollfd watch{fd, POLLIN, 0};
        EXPECT_EQ(PollUntil(&watch, 1, Clock::now() + std::chrono::milliseconds(WaitMs)), 0);
    }},
    WaitCase{"SocketStreamWaitForData", [](int fd) {
        TPairSocket socket(dup(fd));
        TWinSocketStream stream(socket, WaitMs);
        EXPECT_FALSE(stream.WaitForData(WaitMs));
    }},
    WaitCase{"SocketStreamRead", [](int fd) {
        TPairSocket socket(dup(fd));
        TWinSocketStream stream(socket, WaitMs);
        char byte;
        EXPECT_EQ(stream.Read(&byte, 1), 0);
    }},
    WaitCase{"MsgWaitForDescriptor", [](int fd) {
        DiscardThreadMessages();
        const TMsgWaitResult woken = MsgWaitForDescriptor(fd, POLLIN, WaitMs);
        EXPECT_FALSE(woken.Message);
        EXPECT_FALSE(woken.Descriptor);
    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RetryInterrupted, RepeatsOnlyWhileTheCallIsInterrupted)
{
    int calls = 0;
    const int result = RetryInterrupted([&] {
        ++calls;
        errno = calls < 3 ? EINTR : EBADF;
        return -1;
    });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(RetryInterrupted([] { errno = EINTR; return 7; }), 7) << "a success is never repeated";
}

} // namespace
} // namespace lantern
