/*
 * Listens for TCP connections and runs each one on a thread of its own. Open makes the listening
 * descriptors and a wake pipe, then starts an accept thread that polls them. Each accepted
 * descriptor becomes a client socket, handed to an idle cached thread or to a new one, which
 * OnGetThread may supply. The thread list, idle cache, live sockets and accepting flag are shared
 * under mutex_. Close stops accepting first, then terminates and shuts down every connection, then
 * waits for every thread.
 */
#include "platform/ServerSocket.h"

#include "platform/Exception.h"
#include "platform/SysCalls.h"
#include "platform/SysUtils.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace lantern {

namespace {

// Carries the system error code along with a message naming the port, the failed step and the
// error text.
[[noreturn]] void ThrowListenError(int port, const char* step, int error)
{
    throw ESocketError("cannot listen on port " + std::to_string(port) + " (" + step + "): " + SysErrorMessage(error),
                       error);
}

// Dual stack on "::" so that IPv4 peers come in too; plain IPv4 when the host has no IPv6.
// Returns the descriptor, or none with errno set and *step naming what failed.
TDescriptor ListenOn(int family, int port, const char** step, const std::string& bindAddress = std::string())
{
    TDescriptor listener(socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener) {
        *step = "socket";
        return listener;
    }
    const int fd = listener.Get();
    const int on = 1, off = 0;
    // SO_REUSEADDR lets a restarted server bind the port again while old connections to it are
    // still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_storage address{};
    socklen_t length;
    if (family == AF_INET6) {
        // One IPv6 address only listens on that address alone.
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, bindAddress.empty() ? &off : &on, sizeof off);
        auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
        v6.sin6_family = AF_INET6;
        v6.sin6_addr = in6addr_any;
        if (!bindAddress.empty())
            inet_pton(AF_INET6, bindAddress.c_str(), &v6.sin6_addr);
        // Ports travel in network byte order; port 0 would let the kernel pick one, which
        // BoundPort then reads back.
        v6.sin6_port = htons(static_cast<std::uint16_t>(port));
        length = sizeof v6;
    } else {
        auto& v4 = reinterpret_cast<sockaddr_in&>(address);
        v4.sin_family = AF_INET;
        v4.sin_addr.s_addr = htonl(INADDR_ANY);
        if (!bindAddress.empty())
            inet_pton(AF_INET, bindAddress.c_str(), &v4.sin_addr);
        v4.sin_port = htons(static_cast<std::uint16_t>(port));
        length = sizeof v4;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        *step = "bind";
    } else if (listen(fd, SOMAXCONN) != 0) {
        *step = "listen";
    } else {
        return listener;
    }
    // Reset closes the descriptor, which may change errno, so errno is restored and the caller
    // reads the bind or listen error.
    const int error = errno;
    listener.Reset();
    errno = error;
    return listener;
}

// The port the kernel actually bound, for either family; 0 when getsockname fails.
int BoundPort(int fd)
{
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return 0;
    return local.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(local).sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in&>(local).sin_port);
}

// The numeric addresses a bind address stands for: itself when it is one, else every address
// of that host name, each once, in the resolver's order.
std::vector<std::pair<int, std::string>> BindAddresses(const std::string& bindAddress)
{
    addrinfo hints{};
    // With the family left open, both IPv4 and IPv6 addresses come back, and fixing the socket
    // type avoids one entry per protocol for each.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int failed = getaddrinfo(bindAddress.c_str(), nullptr, &hints, &found); failed != 0)
        throw ESocketError("cannot listen on \"" + bindAddress + "\": " + gai_strerror(failed), EINVAL);
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(found, &freeaddrinfo);
    std::vector<std::pair<int, std::string>> addresses;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        char text[NI_MAXHOST];
        // Entries of other families, or entries that cannot be written back as numeric text, are
        // skipped.
        if ((entry->ai_family != AF_INET && entry->ai_family != AF_INET6)
            || getnameinfo(entry->ai_addr, entry->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        std::pair<int, std::string> address{entry->ai_family, text};
        // A linear search keeps only the first occurrence of each family and address pair, so the
        // resolver's order holds and no address is bound twice.
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
            addresses.push_back(std::move(address));
    }
    return addresses;
}

// With a bind address, opens one listener per resolved address and throws at the first that fails;
// the listeners already made close as the vector unwinds. Without one, opens a single dual-stack
// listener.
std::vector<TDescriptor> OpenListeners(int port, const std::string& bindAddress)
{
    const char* step = "";
    std::vector<TDescriptor> listeners;
    if (!bindAddress.empty()) {
        for (const auto& [family, address] : BindAddresses(bindAddress)) {
            TDescriptor listener = ListenOn(family, port, &step, address);
            if (!listener)
                ThrowListenError(port, step, errno);
            // The kernel's choice for the first listener becomes the port for each later one.
            if (port == 0)
                port = BoundPort(listener.Get()); // every address on the same port
            listeners.push_back(std::move(listener));
        }
        return listeners;
    }
    TDescriptor listener = ListenOn(AF_INET6, port, &step);
    // These errors mean the host cannot make or bind an IPv6 socket, so plain IPv4 on every
    // address is tried instead.
    if (!listener && (errno == EAFNOSUPPORT || errno == EADDRNOTAVAIL || errno == EPROTONOSUPPORT))
        listener = ListenOn(AF_INET, port, &step);
    if (!listener)
        ThrowListenError(port, step, errno);
    listeners.push_back(std::move(listener));
    return listeners;
}

} // namespace

// ---- TServerClientThread --------------------------------------------------------------

TServerClientThread::TServerClientThread(bool createSuspended, TServerClientWinSocket* socket)
    : TThread(createSuspended), clientSocket_(socket)
{
    SetStackSize(ConnectionStackSize);
}

// Terminates and joins before the members go, so Execute never runs on a destroyed object.
TServerClientThread::~TServerClientThread()
{
    Terminate();
    WaitFor();
}

// Stores the connection under the lock that WaitForConnection waits with, then wakes it;
// clientSocket_ now points into the owned socket.
void TServerClientThread::AssignConnection(std::unique_ptr<TServerClientWinSocket> socket, TServerSocket* server)
{
    {
        std::lock_guard lock(mutex_);
        server_ = server;
        connection_ = std::move(socket);
        clientSocket_ = connection_.get();
    }
    changed_.notify_all();
}

// Taking and dropping the lock before notifying means a waiter that has just found Terminated
// false is already asleep in wait, so it cannot miss this wake-up.
void TServerClientThread::TerminatedSet()
{
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
}

bool TServerClientThread::WaitForConnection()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return connection_ || Terminated(); });
    // Terminated wins over a waiting connection: false is returned, and that connection is ended
    // by the EndConnection after the loop.
    return connection_ && !Terminated();
}

void TServerClientThread::EndConnection()
{
    std::unique_ptr<TServerClientWinSocket> finished;
    {
        std::lock_guard lock(mutex_);
        finished = std::move(connection_);
        clientSocket_ = nullptr;
    }
    // finished goes here: the descriptor is closed and the listening socket forgets it
}

void TServerClientThread::Execute()
{
    while (WaitForConnection()) {
        // Messages still queued were meant for the previous connection.
        DiscardThreadMessages();
        try {
            ClientExecute();
        } catch (...) {
            try {
                HandleException();
            } catch (...) {
                // the display itself failed: nothing more can be shown
            }
        }
        EndConnection();
        // The loop stops when the thread is terminated or the server declines it, because it is
        // closing or its idle cache is full; otherwise the thread sleeps in WaitForConnection
        // until the next assignment.
        if (Terminated() || !server_->ReturnToCache(this))
            break;
    }
    EndConnection(); // a connection handed over just as the thread was terminated
    SetFreeOnTerminate(false); // the listening socket frees this object
}

// Default work: reads and drops whatever the peer sends until the peer closes, an error occurs,
// the socket is gone or the thread is terminated.
void TServerClientThread::ClientExecute()
{
    char discard[4096];
    while (!Terminated()) {
        const int fd = ClientSocket() ? ClientSocket()->SocketHandle() : -1;
        if (fd < 0)
            return;
        pollfd waiting{fd, POLLIN, 0};
        // The 100 ms poll bounds how long a terminated thread keeps running here.
        const int ready = PollWithin(&waiting, 1, 100);
        if (ready < 0)
            return;
        // recv returns 0 when the peer has closed and a negative value on error; either one ends
        // the connection.
        if (ready > 0 && recv(fd, discard, sizeof discard, 0) <= 0)
            return;
    }
}

void TServerClientThread::HandleException()
{
    // Rethrowing the current exception lets the catch clauses sort it by type; when this is called
    // outside a handler there is nothing to report.
    const std::exception_ptr error = std::current_exception();
    if (!error)
        return;
    try {
        std::rethrow_exception(error);
    } catch (const EAbort&) {
        // silent by design
    } catch (const std::exception& shown) {
        Synchronize([&shown] { ShowException(shown); });
    } catch (...) {
        const Exception unknown("unknown error in a connection thread");
        Synchronize([&unknown] { ShowException(unknown); });
    }
}

// ---- the accept thread ----------------------------------------------------------------

// Owns the listening descriptor and the read end of the wake pipe; they close after the
// thread has ended.
class TServerSocket::TAcceptThread : public TThread {
public:
    TAcceptThread(TServerSocket& server, std::vector<TDescriptor> listeners, TDescriptor wake)
        : TThread(true), server_(server), listeners_(std::move(listeners)), wake_(std::move(wake))
    {
    }
    ~TAcceptThread() override
    {
        Terminate();
        WaitFor();
    }

protected:
    void Execute() override { server_.AcceptConnections(*this, listeners_, wake_.Get()); }

private:
    TServerSocket& server_;
    std::vector<TDescriptor> listeners_;
    TDescriptor wake_;
};

// ---- TServerSocket --------------------------------------------------------------------

TServerSocket::TServerSocket() = default;

TServerSocket::~TServerSocket()
{
    Close();
}

int TServerSocket::ThreadCacheSize() const
{
    std::lock_guard lock(mutex_);
    return threadCacheSize_;
}

void TServerSocket::SetThreadCacheSize(int size)
{
    std::lock_guard lock(mutex_);
    // Negative sizes become 0, which caches no thread: every connection thread then ends after one
    // connection.
    threadCacheSize_ = std::max(0, size);
}

void TServerSocket::Open()
{
    if (active_)
        return;
    if (serverType_ != stThreadBlocking)
        throw ESocketError("only the thread-blocking server type is supported");
    if (port_ < 1 || port_ > 65535)
        throw ESocketError("port " + std::to_string(port_) + " is outside 1 to 65535", EINVAL);
    // Everything is made first and owned here, so a step that fails leaves nothing open and
    // nothing changed.
    std::vector<TDescriptor> listeners = OpenListeners(port_, bindAddress_);
    // Close writes one byte to this pipe to end the accept thread's poll at once.
    int wake[2];
    if (pipe2(wake, O_CLOEXEC) != 0)
        ThrowListenError(port_, "pipe", errno);
    TDescriptor wakeRead(wake[0]);
    TDescriptor wakeWrite(wake[1]);
    // All listeners were bound to port_, so the first one's port stands for all of them.
    const int localPort = BoundPort(listeners.front().Get());
    auto acceptThread = std::make_unique<TAcceptThread>(*this, std::move(listeners), std::move(wakeRead));
    {
        std::lock_guard lock(mutex_);
        // Set before any connection thread can exist, so ReturnToCache accepts threads from the
        // first connection on.
        accepting_ = true;
    }
    try {
        // If Start fails, acceptThread's destructor joins it as this scope ends, and the listeners
        // and both pipe ends close.
        acceptThread->Start();
    } catch (const EThread& error) {
        std::lock_guard lock(mutex_);
        accepting_ = false;
        throw ESocketError(error.what());
    }
    acceptThread_ = std::move(acceptThread);
    wakeWrite_ = std::move(wakeWrite);
    localPort_ = localPort;
    active_ = true;
}

void TServerSocket::Close()
{
    if (!active_)
        return;
    {
        std::lock_guard lock(mutex_);
        accepting_ = false; // no thread goes back to the cache from here on
    }
    // 1. Stop accepting; the listening descriptor closes with the accept thread.
    if (acceptThread_) {
        acceptThread_->Terminate();
        // The byte makes the wake descriptor readable, so the accept thread's poll returns now
        // instead of after up to a second.
        const char wake = 1;
        (void)!write(wakeWrite_.Get(), &wake, 1);
        acceptThread_->WaitFor();
        // Destroying the thread closes the listening descriptors and the pipe's read end.
        acceptThread_.reset();
    }
    wakeWrite_.Reset();
    localPort_ = 0;
    // 2. Terminate every connection thread, then shut every connection down, so that waits
    // and reads blocked in connection threads return and find their thread terminated.
    std::vector<std::unique_ptr<TServerClientThread>> threads;
    {
        std::lock_guard lock(mutex_);
        // The list moves out under the lock; idle_ is cleared because its pointers point into that
        // list.
        threads.swap(threads_);
        idle_.clear();
        for (auto& thread : threads)
            thread->Terminate();
        // Shutting down every live socket wakes connection threads blocked in poll or recv on it.
        for (TServerClientWinSocket* socket : sockets_)
            socket->Shutdown();
    }
    // 3. Wait for every connection thread and free them.
    for (auto& thread : threads)
        thread->WaitFor();
    threads.clear();
    active_ = false;
}

int TServerSocket::LocalPort() const
{
    return localPort_.load();
}

int TServerSocket::ActiveConnections() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(sockets_.size());
}

int TServerSocket::ActiveThreads() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(threads_.size());
}

int TServerSocket::IdleThreads() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(idle_.size());
}

void TServerSocket::ClientSocketCreated(TServerClientWinSocket* socket)
{
    std::lock_guard lock(mutex_);
    sockets_.insert(socket);
}

void TServerSocket::ClientSocketDestroyed(TServerClientWinSocket* socket)
{
    std::lock_guard lock(mutex_);
    sockets_.erase(socket);
}

bool TServerSocket::ReturnToCache(TServerClientThread* thread)
{
    std::lock_guard lock(mutex_);
    // Example: with a cache size of 4 and 4 idle threads, a fifth returning thread is refused and
    // ends; a cached thread stays owned by threads_.
    if (!accepting_ || static_cast<int>(idle_.size()) >= threadCacheSize_)
        return false;
    idle_.push_back(thread);
    return true;
}

void TServerSocket::AcceptConnections(const TThread& acceptThread, const std::vector<TDescriptor>& listeners,
                                      int wake)
{
    // Entry 0 is the wake pipe; the rest are the listeners in order.
    std::vector<pollfd> waiting{{wake, POLLIN, 0}};
    for (const TDescriptor& listener : listeners)
        waiting.push_back({listener.Get(), POLLIN, 0});
    while (!acceptThread.Terminated()) {
        for (pollfd& entry : waiting)
            entry.revents = 0;
        const int ready = PollWithin(waiting.data(), static_cast<nfds_t>(waiting.size()), 1000);
        // Runs on every turn, so ended connection threads are freed within about a second.
        FreeEndedThreads();
        // A readable wake pipe is never drained, so once it is woken every poll returns at once
        // until the loop sees Terminated.
        if (ready <= 0 || waiting[0].revents != 0)
            continue;
        for (std::size_t i = 1; i < waiting.size(); ++i) {
            if (waiting[i].revents == 0)
                continue;
            const int fd = accept4(waiting[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                ServeConnection(fd);
            } else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: the peer stays queued; wait a little instead of spinning.
                pollfd woken{wake, POLLIN, 0};
                // Polling the wake pipe rather than sleeping lets Close still end this pause at
                // once.
                PollWithin(&woken, 1, 100);
            }
        }
    }
}

void TServerSocket::ServeConnection(int fd)
{
    auto socket = std::make_unique<TServerClientWinSocket>(fd, this);
    // A cached idle thread is preferred; a new thread is made only when none is idle.
    TServerClientThread* thread = TakeIdleThread();
    if (!thread)
        thread = GetThread(socket.get());
    if (!thread)
        return; // the connection is closed with its socket
    thread->AssignConnection(std::move(socket), this);
    try {
        thread->Start();
    } catch (const EThread&) {
        // No thread for it: drop this connection (its socket goes with the thread object).
        std::unique_ptr<TServerClientThread> unstarted;
        // unstarted is declared before the lock, so the thread object and its connection are
        // destroyed after the lock is released.
        std::lock_guard lock(mutex_);
        auto found = std::find_if(threads_.begin(), threads_.end(), [thread](auto& t) { return t.get() == thread; });
        if (found != threads_.end()) {
            unstarted = std::move(*found);
            threads_.erase(found);
        }
    }
}

TServerClientThread* TServerSocket::TakeIdleThread()
{
    std::lock_guard lock(mutex_);
    if (idle_.empty())
        return nullptr;
    TServerClientThread* thread = idle_.back();
    idle_.pop_back();
    return thread;
}

TServerClientThread* TServerSocket::GetThread(TServerClientWinSocket* socket)
{
    std::unique_ptr<TServerClientThread> thread;
    try {
        TServerClientThread* made = nullptr;
        if (OnGetThread)
            OnGetThread(this, socket, made);
        thread.reset(made);
        if (!thread)
            thread = std::make_unique<TServerClientThread>(false, socket);
    } catch (...) {
        // A handler that fails leaves this connection without a thread: report it, drop it.
        try {
            // Rethrown only to tell a std::exception, which is shown, from anything else, which is
            // dropped.
            throw;
        } catch (const std::exception& error) {
            TThread::Synchronize([&error] { ShowException(error); });
        } catch (...) {
        }
        return nullptr;
    }
    thread->SetFreeOnTerminate(false); // this socket frees it
    TServerClientThread* served = thread.get();
    std::lock_guard lock(mutex_);
    threads_.push_back(std::move(thread));
    return served;
}

void TServerSocket::FreeEndedThreads()
{
    std::vector<std::unique_ptr<TServerClientThread>> ended;
    {
        std::lock_guard lock(mutex_);
        // stable_partition keeps running threads at the front in their order and moves finished
        // ones to the tail.
        auto firstEnded = std::stable_partition(threads_.begin(), threads_.end(),
                                                [](auto& thread) { return !thread->Finished(); });
        std::move(firstEnded, threads_.end(), std::back_inserter(ended));
        threads_.erase(firstEnded, threads_.end());
    }
    // ended goes here: each thread is joined and freed outside the lock
}

} // namespace lantern
