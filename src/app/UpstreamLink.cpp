#include "app/UpstreamLink.h"

#include "net/TlsClientContext.h"
#include "platform/SysCalls.h"
#include "platform/SysUtils.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netdb.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>

namespace lantern {

namespace {

// The ends of every link of this process. A listener of this process that takes a connection
// from one of them sees the same two ends the other way round.
std::mutex ownLinksLock;
std::multiset<TUpstreamLink::TEnds> ownLinks;

// An address and port as bytes: an IPv4 address mapped into IPv6 as the IPv4 one, and an
// unspecified address as the loopback one a connection to it reaches. Empty if not IP.
std::string EndOf(const sockaddr* Address)
{
    const auto bytes = [](const void* Data, std::size_t Size) { return std::string(static_cast<const char*>(Data), Size); };
    if (Address->sa_family == AF_INET) {
        sockaddr_in end;
        std::memcpy(&end, Address, sizeof end);
        if (end.sin_addr.s_addr == htonl(INADDR_ANY))
            end.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return bytes(&end.sin_addr, 4) + bytes(&end.sin_port, 2);
    }
    if (Address->sa_family == AF_INET6) {
        sockaddr_in6 end;
        std::memcpy(&end, Address, sizeof end);
        if (IN6_IS_ADDR_V4MAPPED(&end.sin6_addr))
            return bytes(end.sin6_addr.s6_addr + 12, 4) + bytes(&end.sin6_port, 2);
        if (IN6_IS_ADDR_UNSPECIFIED(&end.sin6_addr))
            end.sin6_addr = in6addr_loopback;
        return bytes(&end.sin6_addr, 16) + bytes(&end.sin6_port, 2);
    }
    return {};
}

std::string EndOf(int Socket, int (*Query)(int, sockaddr*, socklen_t*))
{
    sockaddr_storage end{};
    socklen_t size = sizeof end;
    return Query(Socket, reinterpret_cast<sockaddr*>(&end), &size) == 0 ? EndOf(reinterpret_cast<sockaddr*>(&end)) : std::string();
}

void Forget(const TUpstreamLink::TEnds& Ends)
{
    const std::lock_guard hold(ownLinksLock);
    if (const auto found = ownLinks.find(Ends); found != ownLinks.end())
        ownLinks.erase(found);
}

// One address within the time left; the socket, or why not in Error. Its ends are known to
// IsOwnLink from before the server can take the connection; the caller forgets them.
TDescriptor ConnectTo(const addrinfo& Address, TDeadline Deadline, TUpstreamLink::TEnds& Ends, std::string& Error)
{
    TDescriptor socket(::socket(Address.ai_family, Address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, Address.ai_protocol));
    if (!socket) {
        Error = SysErrorMessage(errno);
        return {};
    }
    {
        // Held over the connect (which does not wait): a listener of this process that takes
        // the connection at once still finds its ends.
        const std::lock_guard hold(ownLinksLock);
        if (::connect(socket.Get(), Address.ai_addr, Address.ai_addrlen) != 0 && errno != EINPROGRESS) {
            Error = SysErrorMessage(errno);
            return {};
        }
        Ends = {EndOf(socket.Get(), ::getsockname), EndOf(Address.ai_addr)};
        ownLinks.insert(Ends);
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

// The client's side of the handshake on a connected socket, within what is left of the
// connect's time.
std::unique_ptr<TTlsSession> StartTls(const TTlsClientContext& Context, int Socket, const std::string& Host, TDeadline Deadline,
                                      std::string& Error)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now()).count();
    std::unique_ptr<TTlsSession> session = TTlsSession::Connect(Context, Socket, Host, static_cast<int>(std::max<long long>(left, 1)), Error);
    if (!session)
        Error = "TLS handshake: " + Error;
    return session;
}

} // namespace

bool TUpstreamLink::IsOwnLink(int AcceptedSocket)
{
    const TEnds ends{EndOf(AcceptedSocket, ::getpeername), EndOf(AcceptedSocket, ::getsockname)};
    if (ends.first.empty() || ends.second.empty())
        return false;
    const std::lock_guard hold(ownLinksLock);
    return ownLinks.count(ends) > 0;
}

std::unique_ptr<TUpstreamLink> TUpstreamLink::Open(const TRelayTarget& Target, int TimeoutMs, TSink Sink, std::string& Error)
{
    TRelayTarget::TAddresses found;
    if (Error = Target.Resolve(found); !Error.empty())
        return nullptr;
    const TDeadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    for (const addrinfo* address = found.First; address != nullptr; address = address->ai_next) {
        TEnds ends;
        TDescriptor socket = ConnectTo(*address, deadline, ends, Error);
        std::unique_ptr<TTlsSession> tls;
        if (socket && Target.Tls) {
            // A server reached whose TLS fails fails as a whole: its other addresses are the same server.
            tls = StartTls(*Target.Tls, socket.Get(), Target.Host, deadline, Error);
            if (!tls) {
                Forget(ends);
                return nullptr;
            }
        }
        if (socket)
            return std::unique_ptr<TUpstreamLink>(new TUpstreamLink(std::move(socket), std::move(ends), std::move(tls), std::move(Sink)));
        Forget(ends);
    }
    return nullptr;
}

TUpstreamLink::TUpstreamLink(TDescriptor Socket, TEnds Ends, std::unique_ptr<TTlsSession> Tls, TSink Sink)
    : socket_(std::move(Socket)), tls_(std::move(Tls)), tlsAgreed_(tls_ ? tls_->Agreed() : std::string()),
      readWaits_(POLLIN), writeWaits_(POLLOUT), ends_(std::move(Ends)), wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      sink_(std::move(Sink))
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
    if (thread_.joinable())
        thread_.join();
    Forget(ends_);
}

void TUpstreamLink::Finish(int TimeoutMs)
{
    {
        const std::lock_guard hold(mutex_);
        finishBy_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    }
    Wake();
    thread_.join();
}

// What the server sends meanwhile is read and dropped: bytes left unread would turn the close
// into a reset, which throws away what the system has not yet sent. A TLS session's closing
// alert goes after the last bytes; from then on the session is done with, and what comes is
// dropped unread.
void TUpstreamLink::Drain(TDeadline Deadline, std::string Unsent)
{
    std::string queued = std::move(Unsent);
    {
        const std::lock_guard hold(mutex_);
        queued += queued_;
        queued_.clear();
    }
    std::size_t written = 0;
    bool ended = false;       // the client's end has gone after its bytes
    bool serverEnded = false; // nothing more to read
    char scrap[16384];
    for (;;) {
        if (!ended && written == queued.size() && (!tls_ || tls_->Shutdown())) {
            ::shutdown(socket_.Get(), SHUT_WR);
            ended = true;
        }
        int unsent = 0;
        if (ended && (serverEnded || ::ioctl(socket_.Get(), SIOCOUTQ, &unsent) != 0 || unsent == 0))
            return; // the server has it all, or will: nothing unread can reset the connection
        const TDeadline now = std::chrono::steady_clock::now();
        if (now >= Deadline)
            return;
        const bool throughSession = tls_ && !ended;
        const short readEvents = throughSession ? readWaits_ : POLLIN;
        // Written out, a session may still wait for room for its alert.
        const short writeEvents = ended ? 0 : written < queued.size() ? writeWaits_ : POLLOUT;
        pollfd wait{socket_.Get(), static_cast<short>((serverEnded ? 0 : readEvents) | writeEvents), 0};
        // Once all is written, nothing signals that the system has sent it: looked at again shortly.
        if (PollUntil(&wait, 1, ended ? std::min(Deadline, now + std::chrono::milliseconds(10)) : Deadline) < 0)
            return;
        if (wait.revents & (readEvents | POLLHUP | POLLERR)) {
            std::string why;
            const long read = throughSession ? Receive(scrap, sizeof scrap, why) : ::recv(socket_.Get(), scrap, sizeof scrap, MSG_DONTWAIT);
            if (read == 0)
                serverEnded = true;
            else if (throughSession ? read == TTlsSession::Failed : read < 0 && errno != EAGAIN && errno != EINTR)
                return;
        }
        if (!ended && written < queued.size() && (wait.revents & writeEvents)) {
            std::string why;
            const long sent = Transmit(queued.data() + written, queued.size() - written, why);
            if (sent == TTlsSession::Failed)
                return;
            if (sent > 0)
                written += static_cast<std::size_t>(sent);
        }
    }
}

void TUpstreamLink::Send(std::string_view Bytes)
{
    // Straight to the server while nothing waits before these bytes: the link's thread writes
    // nothing then, and a plain socket may be written by one thread while another reads it
    // (a session may not). What the socket does not take at once is queued as ever; a
    // failure is left to the link's own write to find and report.
    if (!tls_ && unsent_.load() == 0) {
        const ssize_t sent = ::send(socket_.Get(), Bytes.data(), Bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0)
            Bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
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

long TUpstreamLink::Receive(char* Buffer, std::size_t Count, std::string& Error)
{
    if (tls_) {
        const long read = tls_->Read(Buffer, Count);
        readWaits_ = read == TTlsSession::Again ? tls_->WaitEvents() : POLLIN;
        if (read == TTlsSession::Failed)
            Error = tls_->Error();
        return read;
    }
    const ssize_t read = ::recv(socket_.Get(), Buffer, Count, MSG_DONTWAIT);
    if (read >= 0)
        return read;
    if (errno == EAGAIN || errno == EINTR)
        return TTlsSession::Again;
    Error = SysErrorMessage(errno);
    return TTlsSession::Failed;
}

long TUpstreamLink::Transmit(const char* Bytes, std::size_t Count, std::string& Error)
{
    if (tls_) {
        const long sent = tls_->Write(Bytes, Count);
        writeWaits_ = sent == TTlsSession::Again ? tls_->WaitEvents() : POLLOUT;
        if (sent == TTlsSession::Closed) { // nothing can be sent any more: not a write to try again
            Error = "the server closed the connection";
            return TTlsSession::Failed;
        }
        if (sent == TTlsSession::Failed)
            Error = tls_->Error();
        return sent;
    }
    const ssize_t sent = ::send(socket_.Get(), Bytes, Count, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0)
        return sent;
    if (errno == EAGAIN || errno == EINTR)
        return TTlsSession::Again;
    Error = SysErrorMessage(errno);
    return TTlsSession::Failed;
}

void TUpstreamLink::EndSending()
{
    {
        const std::lock_guard hold(mutex_);
        endSending_ = true;
    }
    Wake();
}

void TUpstreamLink::Run()
{
    std::string chunk(ReadChunk, '\0');
    bool ended = false; // the client's end has gone to the server
    // What is being written, taken from queued_ whole, so that the caller's Send never waits
    // for a write to the server.
    std::string sending;
    std::size_t sendingAt = 0;
    bool reading = true; // the server has not ended its side
    for (;;) {
        bool roomToRead = false;
        bool endNow = false;
        std::optional<TDeadline> finishBy;
        {
            const std::lock_guard hold(mutex_);
            if (stopping_)
                return;
            finishBy = finishBy_;
            if (!finishBy && sendingAt == sending.size() && !queued_.empty()) {
                sending.clear();
                sendingAt = 0;
                std::swap(sending, queued_); // the emptied buffer is queued_'s next
            }
            roomToRead = reading && inFlight_ < MaxInFlight;
            endNow = endSending_ && !ended && sendingAt == sending.size() && queued_.empty();
        }
        // A session's closing alert may find no room yet: it is tried again once there is.
        if (endNow && (!tls_ || tls_->Shutdown())) {
            ::shutdown(socket_.Get(), SHUT_WR);
            ended = true;
            endNow = false;
        }
        if (finishBy) {
            Drain(*finishBy, sending.substr(sendingAt)); // what is half written goes first
            return;
        }
        const bool writing = sendingAt < sending.size() || endNow;
        // Records the session has read already are not seen by a wait on the socket.
        const bool buffered = roomToRead && tls_ && tls_->Pending();
        pollfd waits[2] = {{wake_.Get(), POLLIN, 0},
                           {socket_.Get(), static_cast<short>((roomToRead ? readWaits_ : 0) | (writing ? writeWaits_ : 0)), 0}};
        if (PollWithin(waits, 2, buffered ? 0 : -1) < 0)
            return;
        if (waits[0].revents & POLLIN) {
            std::uint64_t count = 0;
            (void)!::read(wake_.Get(), &count, sizeof count);
        }
        const short ready = waits[1].revents;
        if (writing && !endNow && (ready & (writeWaits_ | POLLERR | POLLHUP))) {
            std::string why;
            const long sent = Transmit(sending.data() + sendingAt, sending.size() - sendingAt, why);
            if (sent == TTlsSession::Failed) {
                sink_(true, why);
                return;
            }
            if (sent > 0) {
                sendingAt += static_cast<std::size_t>(sent);
                const std::size_t left = unsent_.fetch_sub(static_cast<std::size_t>(sent)) - static_cast<std::size_t>(sent);
                if (left <= MaxQueued / 2 && backlogTold_.exchange(false))
                    sink_(false, std::string());
            }
        }
        if (roomToRead && (buffered || (ready & (readWaits_ | POLLHUP | POLLERR)))) {
            std::string why;
            const long read = Receive(chunk.data(), chunk.size(), why);
            if (read > 0) {
                {
                    const std::lock_guard hold(mutex_);
                    inFlight_ += static_cast<std::size_t>(read);
                }
                sink_(false, std::string_view(chunk.data(), static_cast<std::size_t>(read)));
            } else if (read == TTlsSession::Closed || read == TTlsSession::Failed) {
                sink_(true, why);
                return;
            }
        }
    }
}

} // namespace lantern
