#pragma once
// System calls that a signal may interrupt (EINTR). A wait with a time-out is retried with the
// time that is left, so signals neither stretch it nor end it early; every other call is
// simply repeated.
#include <poll.h>

#include <cerrno>
#include <chrono>

namespace lantern {

using TDeadline = std::chrono::steady_clock::time_point;

// poll() until one of the descriptors is ready, an error occurs or Deadline has passed.
// Returns poll's result (0 at the deadline); never fails with EINTR.
int PollUntil(pollfd* Descriptors, nfds_t Count, TDeadline Deadline);
// The same with a time-out in milliseconds from now; a negative time-out waits without end.
int PollWithin(pollfd* Descriptors, nfds_t Count, int Milliseconds);

// Calls Call again while it fails with EINTR (returns -1 with errno EINTR); returns its
// last result. For calls that do not wait with a time-out of their own.
template <typename Call>
auto RetryInterrupted(Call call) -> decltype(call())
{
    for (;;) {
        const auto result = call();
        if (!(result == -1 && errno == EINTR))
            return result;
    }
}

} // namespace lantern
