/*
 * Implements the EINTR-safe poll waits: PollWithin turns a time-out into a steady-clock deadline,
 * and PollUntil recomputes what is left before each retry.
 */
#include "platform/SysCalls.h"

#include <algorithm>
#include <climits>

namespace lantern {

int PollUntil(pollfd* Descriptors, nfds_t Count, TDeadline Deadline)
{
    using namespace std::chrono;
    for (;;) {
        // Rounded up: a wait never ends before the deadline.
        const auto left = ceil<milliseconds>(Deadline - steady_clock::now()).count();
        // A deadline already passed clamps to 0, which polls once without waiting; a remainder
        // beyond int is capped at INT_MAX.
        const int timeout = static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
        const int ready = ::poll(Descriptors, Count, timeout);
        if (ready >= 0 || errno != EINTR)
            return ready;
    }
}

int PollWithin(pollfd* Descriptors, nfds_t Count, int Milliseconds)
{
    if (Milliseconds < 0)
        return RetryInterrupted([&] { return ::poll(Descriptors, Count, -1); });
    return PollUntil(Descriptors, Count, std::chrono::steady_clock::now() + std::chrono::milliseconds(Milliseconds));
}

} // namespace lantern
