#include "app/UpstreamLink.h"

#include "platform/SysCalls.h"
#include "platform/SysUtils.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace lantern {

namespace {

// One address within the time left; the socket, or why not in Error.
TDescriptor ConnectTo(const addrinfo& Address, TDeadline Deadline, std::string& Error)
{
    TDescriptor socket(::socket(Address.ai_family, Address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, Address.ai_protocol));
    if (!socket) {
        Error = SysErrorMessage(errno);
        return {};
    }
    if (::connect(socket.Get(), Address.ai_addr, Address.ai_addrlen) != 0 && errno != EINPROGRESS) {
        Error = SysErrorMessage(errno);
        return {};
    }
    pollfd wait{socket.Get(), POLLOUT, 0};
    if (PollUntil(&wait, 1, Deadline) <= 0) {
        Error = "no answer in time";
        return {};
    }
    int failure = 0;
    socklen_t size = sizeof failure;
    getsockopt(socket.Get(), SOL_SOCKET, SO_ERROR, &failure, &size);
    if (failure != 0) {
        Error = SysErrorMessage(failure);
        return {};
    }
    return socket;
}

} // namespace

std::unique_ptr<TUpstreamLink> TUpstreamLink::Open(const TRelayTarget& Target, int TimeoutMs, TSink Sink, std::string& Error)
{
    TRelayTarget::TAddresses found;
    if (Error = Target.Resolve(found); !Error.empty())
        return nullptr;
    const TDeadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    for (const addrinfo* address = found.First; address != nullptr; address = address->ai_next) {
        if (TDescriptor socket = ConnectTo(*address, deadline, Error))
            return std::unique_ptr<TUpstreamLink>(new TUpstreamLink(std::move(socket), std::move(Sink)));
    }
    return nullptr;
}

TUpstreamLink::TUpstreamLink(TDescriptor Socket, TSink Sink)
    : socket_(std::move(Socket)), wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), sink_(std::move(Sink))
{
    thread_ = std::thread([this] { Run(); });
}

TUpstreamLink::~TUpstreamLink()
{
    {
        const std::lock_guard hold(mutex_);
        stopping_ = true;
    }
    Wake();
    thread_.join();
}

void TUpstreamLink::Send(std::string_view Bytes)
{
    if (Bytes.empty())
        return;
    std::size_t before = 0;
    {
        const std::lock_guard hold(mutex_);
        queued_.append(Bytes);
        if (unsent_.load() + Bytes.size() > MaxQueued)
            backlogTold_ = true; // before the count grows: the link's thread sees both
        before = unsent_.fetch_add(Bytes.size());
    }
    // With bytes unsent already the link's thread is writing, and takes these next.
    if (before == 0)
        Wake();
}

bool TUpstreamLink::Backlogged() const
{
    return unsent_.load(std::memory_order_relaxed) > MaxQueued;
}

void TUpstreamLink::Consumed(std::size_t Bytes)
{
    {
        const std::lock_guard hold(mutex_);
        inFlight_ -= std::min(Bytes, inFlight_);
    }
    Wake();
}

void TUpstreamLink::Wake()
{
    const std::uint64_t one = 1;
    (void)!::write(wake_.Get(), &one, sizeof one);
}

void TUpstreamLink::Run()
{
    std::string chunk(ReadChunk, '\0');
    // What is being written, taken from queued_ whole, so that the caller's Send never waits
    // for a write to the server.
    std::string sending;
    std::size_t sendingAt = 0;
    bool reading = true; // the server has not ended its side
    for (;;) {
        bool roomToRead = false;
        {
            const std::lock_guard hold(mutex_);
            if (stopping_)
                return;
            if (sendingAt == sending.size() && !queued_.empty()) {
                sending.clear();
                sendingAt = 0;
                std::swap(sending, queued_); // the emptied buffer is queued_'s next
            }
            roomToRead = reading && inFlight_ < MaxInFlight;
        }
        const bool writing = sendingAt < sending.size();
        pollfd waits[2] = {{wake_.Get(), POLLIN, 0},
                           {socket_.Get(), static_cast<short>((roomToRead ? POLLIN : 0) | (writing ? POLLOUT : 0)), 0}};
        if (PollWithin(waits, 2, -1) < 0)
            return;
        if (waits[0].revents & POLLIN) {
            std::uint64_t count = 0;
            (void)!::read(wake_.Get(), &count, sizeof count);
        }
        const short ready = waits[1].revents;
        if (writing && (ready & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t sent = ::send(socket_.Get(), sending.data() + sendingAt, sending.size() - sendingAt, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0 && errno != EAGAIN && errno != EINTR) {
                sink_(true, SysErrorMessage(errno));
                return;
            }
            if (sent > 0) {
                sendingAt += static_cast<std::size_t>(sent);
                const std::size_t left = unsent_.fetch_sub(static_cast<std::size_t>(sent)) - static_cast<std::size_t>(sent);
                if (left <= MaxQueued / 2 && backlogTold_.exchange(false))
                    sink_(false, std::string());
            }
        }
        if (roomToRead && (ready & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t read = ::recv(socket_.Get(), chunk.data(), chunk.size(), MSG_DONTWAIT);
            if (read > 0) {
                {
                    const std::lock_guard hold(mutex_);
                    inFlight_ += static_cast<std::size_t>(read);
                }
                sink_(false, chunk.substr(0, static_cast<std::size_t>(read)));
            } else if (read == 0 || (errno != EAGAIN && errno != EINTR)) {
                sink_(true, read == 0 ? std::string() : SysErrorMessage(errno));
                return;
            }
        }
    }
}

} // namespace lantern
