/*
 * Adapts a socket to the stream interface. Each Read waits up to the stream's time-out for
 * readability and then makes one recv. Write repeats a wait-then-send step until every byte is
 * out. The descriptor is fetched again from the socket on every step, so a socket closed elsewhere
 * shows as -1: reads report the end and writes throw.
 */
#include "platform/WinSocketStream.h"

#include "platform/Exception.h"
#include "platform/Messages.h"
#include "platform/SysCalls.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace lantern {

namespace {

// poll() for one event; returns poll's result (0 on time-out).
int WaitFor(int fd, short events, int milliseconds)
{
    pollfd waiting{fd, events, 0};
    // A negative wait never reaches PollWithin; it becomes 0, a check that returns at once.
    return PollWithin(&waiting, 1, std::max(0, milliseconds));
}

[[noreturn]] void ThrowSocketError(const char* what, int error)
{
    throw ESocketError(std::string(what) + ": " + std::strerror(error));
}

} // namespace

TWinSocketStream::TWinSocketStream(TCustomWinSocket& socket, int timeoutMs)
    : socket_(socket), timeoutMs_(timeoutMs)
{
}

bool TWinSocketStream::WaitForData(int milliseconds)
{
    const int fd = socket_.SocketHandle();
    // A closed socket reports ready, so the caller goes on to Read, which then returns 0 as the
    // end.
    if (fd < 0)
        return true;
    const int ready = WaitFor(fd, POLLIN, milliseconds);
    if (ready < 0)
        ThrowSocketError("wait for data", errno);
    return ready > 0; // POLLHUP and POLLERR count: the read that follows reports them
}

bool TWinSocketStream::WaitForDataOrMessage(int milliseconds)
{
    const int fd = socket_.SocketHandle();
    if (fd < 0)
        return true;
    // Data first: a message waiting beside it is taken at the next idle moment.
    return MsgWaitForDescriptor(fd, POLLIN, milliseconds).Descriptor;
}

int64_t TWinSocketStream::Read(void* buffer, int64_t count)
{
    const int fd = socket_.SocketHandle();
    if (fd < 0 || count <= 0)
        return 0;
    if (!WaitForData(timeoutMs_))
        return 0;
    const ssize_t received = RetryInterrupted(
        [&] { return recv(fd, buffer, static_cast<size_t>(std::min<int64_t>(count, INT_MAX)), 0); });
    if (received < 0) {
        // EAGAIN after a successful wait is treated as nothing having arrived: 0, with the socket
        // left open.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        ThrowSocketError("receive", errno);
    }
    return received;
}

int64_t TWinSocketStream::Write(const void* buffer, int64_t count)
{
    const auto* bytes = static_cast<const char*>(buffer);
    // A count of 0 or less sends nothing and returns count as given.
    for (int64_t sent = 0; sent < count;) {
        const int fd = socket_.SocketHandle();
        if (fd < 0)
            throw ESocketError("send: the socket is closed");
        const int ready = WaitFor(fd, POLLOUT, timeoutMs_);
        if (ready < 0)
            ThrowSocketError("send", errno);
        if (ready == 0)
            throw ESocketError("send: timed out");
        // MSG_DONTWAIT: a blocking send of a large block would wait beyond the time-out.
        const ssize_t n = RetryInterrupted([&] {
            // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE and throw, rather than
            // raising SIGPIPE.
            return send(fd, bytes + sent, static_cast<size_t>(std::min<int64_t>(count - sent, INT_MAX)),
                        MSG_NOSIGNAL | MSG_DONTWAIT);
        });
        if (n < 0) {
            // The buffer filled between the wait and the send, so the loop goes back to wait
            // again, once more bounded by the time-out.
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            ThrowSocketError("send", errno);
        }
        sent += n;
    }
    return count;
}

int64_t TWinSocketStream::Seek(int64_t, TSeekOrigin)
{
    // Always 0, whatever offset and origin are given.
    return 0;
}

void TWinSocketStream::SetSize(int64_t)
{
}

} // namespace lantern
