/*
 * Exercises TServerSocket in its threaded mode against real loopback connections. The fixture
 * installs an OnGetThread handler that builds a TRecordingThread for each connection the server
 * wants a thread for; each such thread appends what it saw to seen_ under mutex_, sends "ok\n" and
 * serves until the peer closes or the server terminates it, throwing through fail_ when the peer
 * sends a byte and fail_ is set. Tests connect through the test helpers, read the greeting to know
 * a connection is being served, and then check ports, addresses, thread caching, exception
 * display, and that closing leaves no thread behind compared with the count taken in SetUp.
 */
#include "platform/ServerSocket.h"

#include "platform/LoopbackSupport.h"
#include "platform/WinSocketStream.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <chrono>
#include <mutex>
#include <vector>

namespace lantern {
namespace {

using namespace std::chrono_literals;
using test::Fd;
using test::WaitUntil;

// What a connection thread saw of one connection.
struct Seen {
    // Compared across connections to show that a cached thread object is reused.
    const TServerClientThread* thread = nullptr;
    // Also used as a target for a late thread message.
    ThreadId threadId = 0;
    std::string remoteAddress, remoteHost;
    int remotePort = 0, localPort = 0;
    bool queuedMessage = false; // a thread message was waiting when the connection began
};

// Records each connection, answers "ok\n" and waits for the peer to close. With a message it
// throws that instead, once the peer has sent a byte.
class TRecordingThread : public TServerClientThread {
public:
    // mutex and seen refer into the fixture; fail is copied, so the thread keeps the fail_ in
    // force when the server asked for it.
    TRecordingThread(TServerClientWinSocket* socket, std::mutex& mutex, std::vector<Seen>& seen,
                     std::function<void()> fail = nullptr)
        : TServerClientThread(false, socket), mutex_(mutex), seen_(seen), fail_(std::move(fail))
    {
    }

protected:
    void ClientExecute() override
    {
        // Runs once for each connection the thread serves, which is more than once for a cached
        // thread.
        TServerClientWinSocket& socket = *ClientSocket();
        MSG queued;
        // A reused cached thread must find its queue empty here, so queuedMessage shows whether a
        // message meant for an earlier connection leaked into this one.
        const bool waiting = PeekMessage(queued, 0, 0, 0, PM_NOREMOVE); // also makes the queue
        {
            std::lock_guard lock(mutex_);
            // Recorded under the lock because SeenSoFar copies the list from the test thread.
            seen_.push_back({this, ThreadID(), socket.RemoteAddress(), socket.RemoteHost(), socket.RemotePort(),
                             socket.LocalPort(), waiting});
        }
        TWinSocketStream stream(socket, 100);
        stream.Write("ok\n", 3);
        char byte;
        // Waiting in bounded slices lets Terminated() be checked regularly, so a deactivation ends
        // this loop even while the peer stays connected.
        while (!Terminated()) {
            if (stream.WaitForData(100)) {
                // Data was reported but nothing read: the peer has closed, and returning hands the
                // thread back to the server.
                if (stream.Read(&byte, 1) == 0)
                    return; // peer closed
                // Any byte from the peer triggers fail_ when one is set; its exception leaves
                // ClientExecute for the server to handle.
                if (fail_)
                    fail_();
            }
        }
    }

private:
    std::mutex& mutex_;
    std::vector<Seen>& seen_;
    std::function<void()> fail_;
};

class ServerSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A runtime may start threads of its own with the first thread of the process (a
        // sanitizer's background thread): let it, before counting.
        std::thread([] {}).join();
        // Baseline for ExpectNoThreadBehind, taken after the throwaway thread so any thread a
        // runtime starts alongside it is already counted.
        baselineThreads_ = test::ProcessThreadCount();
        server_.OnGetThread = [this](TServerSocket* sender, TServerClientWinSocket* socket,
                                     TServerClientThread*& thread) {
            EXPECT_EQ(sender, &server_);
            ++getThreadCalls_;
            // fail_ is read when the connection arrives, so a test must set it before connecting.
            thread = new TRecordingThread(socket, mutex_, seen_, fail_); // the server takes it over
        };
    }

    // Reads the greeting, so the connection is known to be served.
    static void ExpectGreeting(const Fd& peer)
    {
        char reply[3] = {};
        // MSG_WAITALL gathers all 3 bytes even if they arrive in pieces.
        ASSERT_EQ(recv(peer.Get(), reply, 3, MSG_WAITALL), 3);
        EXPECT_EQ(std::string(reply, 3), "ok\n");
    }

    std::vector<Seen> SeenSoFar()
    {
        std::lock_guard lock(mutex_);
        // Returns a copy so callers inspect it without holding the lock while connection threads
        // keep appending.
        return seen_;
    }

    void ExpectNoThreadBehind()
    {
        EXPECT_EQ(server_.ActiveThreads(), 0);
        EXPECT_EQ(server_.ActiveConnections(), 0);
        EXPECT_EQ(TThread::RunningCount(), 0);
        // The process thread count can lag behind a thread's exit, so it is polled rather than
        // read once.
        EXPECT_TRUE(WaitUntil([&] { return test::ProcessThreadCount() == baselineThreads_; }))
            << test::ProcessThreadCount() << " threads, " << baselineThreads_ << " before";
    }

    int baselineThreads_ = 0;
    std::mutex mutex_;
    std::vector<Seen> seen_;
    std::function<void()> fail_;
    std::atomic<int> getThreadCalls_{0};
    // Declared last, so it is destroyed first, before seen_, mutex_ and fail_, which its
    // connection threads use.
    TServerSocket server_;
};

TEST_F(ServerSocketTest, PortOutsideTheRangeRaisesAndStaysInactive)
{
    // 0, negative and above-65535 ports are all refused by Open, and the socket stays inactive
    // after each.
    for (int port : {0, -1, 65536, 70000, 99999, 65536 + 80}) {
        server_.SetPort(port);
        EXPECT_THROW(server_.Open(), ESocketError) << port;
        EXPECT_FALSE(server_.Active()) << port;
    }
    server_.SetPort(test::FreePort());
    server_.SetServerType(stNonBlocking);
    // With stNonBlocking, Open raises even on a free port.
    EXPECT_THROW(server_.Open(), ESocketError);
}

TEST_F(ServerSocketTest, BusyPortRaisesAnErrorTheCallerCanCatch)
{
    test::OpenOnFreePort(server_);
    TServerSocket second;
    // A second server on a port already in use must fail while the first stays active.
    second.SetPort(server_.Port());
    EXPECT_THROW(second.Open(), ESocketError);
    EXPECT_FALSE(second.Active());
    EXPECT_TRUE(server_.Active());

    int port = 0;
    Fd v4Only = test::Listen("127.0.0.1", port); // an IPv4 listener elsewhere blocks the port too
    ASSERT_GE(v4Only.Get(), 0);
    second.SetPort(port);
    // SetActive(true) opens like Open and raises the same error.
    EXPECT_THROW(second.SetActive(true), ESocketError);
    EXPECT_FALSE(second.Active());
}

// Every descriptor of this process, by number.
std::set<int> OpenDescriptors()
{
    // The names in /proc/self/fd are the descriptor numbers.
    std::set<int> open;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        open.insert(std::stoi(entry.path().filename().string()));
    return open;
}

// An Open that fails part-way, after the listener was made (no descriptor is left for the
// wake pipe), leaves nothing open and the socket inactive; it opens once descriptors are back.
TEST_F(ServerSocketTest, OpenThatFailsPartWayLeavesNothingOpenAndNothingActive)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' own checks need descriptors, which this test takes away";
#endif
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // Fill every free number up to the highest descriptor in use, and allow one more only.
    std::vector<Fd> filler;
    // Every number from 0 up to highest gets filled, so the only number the limit set below leaves
    // usable is highest + 1.
    const int highest = *OpenDescriptors().rbegin();
    for (;;) {
        Fd next(dup(0));
        ASSERT_GE(next.Get(), 0);
        // dup returns the lowest free number, so a result above highest means every lower gap is
        // filled; that descriptor is released when next goes out of scope at the break.
        if (next.Get() > highest)
            break; // that one stays free: the listener takes it
        filler.push_back(std::move(next));
    }
    const std::set<int> before = OpenDescriptors();
    rlimit oneLeft = limit;
    // A limit of highest + 2 allows numbers up to highest + 1 only. With highest 9, say, 0..9 are
    // in use, the limit is 11, the listener takes 10 and the wake pipe finds nothing left.
    oneLeft.rlim_cur = static_cast<rlim_t>(highest + 2);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &oneLeft), 0);
    server_.SetPort(test::FreePort());
    EXPECT_THROW(server_.Open(), ESocketError);
    const std::set<int> after = OpenDescriptors();
    // The limit is restored right after the failed Open, before any further check can end the test
    // early.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(after, before) << "the listener went with the failed open";
    EXPECT_FALSE(server_.Active());
    EXPECT_EQ(server_.LocalPort(), 0);

    // Releasing the fillers gives the descriptors back, so the retry on the same port must
    // succeed.
    filler.clear();
    server_.Open(); // the same port: nothing holds it
    EXPECT_TRUE(server_.Active());
    EXPECT_EQ(server_.LocalPort(), server_.Port());
    Fd peer = test::Connect("127.0.0.1", server_.Port());
    ExpectGreeting(peer);
    server_.Close();
    EXPECT_EQ(server_.LocalPort(), 0);
    ExpectNoThreadBehind();
}

TEST_F(ServerSocketTest, AcceptsIPv4AndIPv6PeersAndShowsIPv4AsDottedQuad)
{
    test::OpenOnFreePort(server_);
    EXPECT_EQ(server_.LocalPort(), server_.Port());
    // host is where to connect, from an optional source address, address what RemoteAddress must
    // show, named whether RemoteHost must be non-empty.
    struct Case { const char* host; const char* from; const char* address; bool named; };
    const Case cases[] = {
        {"127.0.0.1", "", "127.0.0.1", true},
        {"::1", "", "::1", true}, // the loopback's name, where the hosts file names 127.0.0.1 only
        {"127.0.0.1", "127.0.0.2", "127.0.0.2", false}, // an address without a name
    };
    std::vector<Fd> peers;
    for (const Case& c : cases) {
        peers.push_back(test::Connect(c.host, server_.Port(), c.from));
        ASSERT_GE(peers.back().Get(), 0) << c.host;
        ExpectGreeting(peers.back());
    }
    const std::vector<Seen> seen = SeenSoFar();
    ASSERT_EQ(seen.size(), std::size(cases));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        // The peer's own port, read on the client side, must equal the RemotePort the server saw.
        getsockname(peers[i].Get(), reinterpret_cast<sockaddr*>(&local), &length);
        // The family decides whether the port sits in sockaddr_in6 or sockaddr_in.
        const int peerPort = ntohs(local.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(local).sin6_port
                                                               : reinterpret_cast<sockaddr_in&>(local).sin_port);
        EXPECT_EQ(seen[i].remoteAddress, cases[i].address);
        EXPECT_EQ(seen[i].remotePort, peerPort) << cases[i].address;
        EXPECT_EQ(seen[i].localPort, server_.Port()) << cases[i].address;
        if (cases[i].named) {
            EXPECT_FALSE(seen[i].remoteHost.empty()) << cases[i].address << " has a name";
        }
    }
    EXPECT_EQ(seen[2].remoteHost, "") << "no name: empty";
}

TEST_F(ServerSocketTest, AHostNameListensOnItsAddressesAloneAndANameThatDoesNotResolveRaises)
{
    server_.SetBindAddress("localhost");
    test::OpenOnFreePort(server_);
    Fd peer = test::Connect("127.0.0.1", server_.LocalPort(), "");
    ASSERT_GE(peer.Get(), 0);
    ExpectGreeting(peer);
    EXPECT_LT(test::Connect("127.0.0.2", server_.LocalPort(), "").Get(), 0) << "not an address of localhost";
    server_.Close();

    TServerSocket unknown;
    unknown.SetBindAddress("no-such-host.invalid");
    unknown.SetPort(test::FreePort());
    try {
        unknown.Open();
        ADD_FAILURE() << "opened";
    } catch (const ESocketError& error) {
        // The error names the host that did not resolve.
        EXPECT_NE(std::string(error.what()).find("no-such-host.invalid"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(unknown.Active());
}

TEST_F(ServerSocketTest, DeactivationWithLiveConnectionsReturnsPromptlyAndLeavesNoThread)
{
    server_.OnGetThread = nullptr; // the default thread: waits for its peer
    test::OpenOnFreePort(server_);
    std::vector<Fd> peers;
    // Alternates IPv4 and IPv6 peers that never close, so eight default threads stay busy.
    for (int i = 0; i < 8; ++i)
        peers.push_back(test::Connect(i % 2 ? "::1" : "127.0.0.1", server_.Port()));
    ASSERT_TRUE(WaitUntil([&] { return server_.ActiveConnections() == 8; }));
    EXPECT_EQ(server_.ActiveThreads(), 8);

    const auto start = std::chrono::steady_clock::now();
    // Deactivation must end all eight connections within 5 s although no peer closed, and close
    // each server side so every peer reads end of stream.
    server_.SetActive(false);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_FALSE(server_.Active());
    ExpectNoThreadBehind();
    for (const Fd& peer : peers) {
        char byte;
        EXPECT_EQ(recv(peer.Get(), &byte, 1, 0), 0) << "the server side is closed";
    }
    EXPECT_EQ(test::Connect("127.0.0.1", server_.Port()).Get(), -1) << "nobody listens any more";

    // The same server object must open again after a deactivation.
    test::OpenOnFreePort(server_); // and it can be opened again
    Fd again = test::Connect("127.0.0.1", server_.Port());
    EXPECT_TRUE(WaitUntil([&] { return server_.ActiveConnections() == 1; }));
    server_.Close();
    ExpectNoThreadBehind();
}

TEST_F(ServerSocketTest, CachedThreadServesTheNextConnection)
{
    test::OpenOnFreePort(server_);
    {
        Fd first = test::Connect("127.0.0.1", server_.Port());
        ExpectGreeting(first);
    }
    // After the first peer closes its thread goes to the cache rather than ending.
    ASSERT_TRUE(WaitUntil([&] { return server_.IdleThreads() == 1; }));
    EXPECT_EQ(server_.ActiveConnections(), 0) << "the finished connection's socket is gone";
    // A late message for the first connection must not reach the second one.
    const std::size_t blocks = GlobalBlocksInUse();
    TGlobalBlock late = TGlobalBlock::Alloc(20);
    // The late message goes to the cached thread's id; the second connection must start with it
    // gone and its 20-byte block freed.
    ASSERT_TRUE(PostThreadMessage(SeenSoFar()[0].threadId, 2050, 0, late));
    Fd second = test::Connect("::1", server_.Port());
    ExpectGreeting(second);
    EXPECT_EQ(GlobalBlocksInUse(), blocks) << "the late message's block was freed";

    const std::vector<Seen> seen = SeenSoFar();
    ASSERT_EQ(seen.size(), 2u);
    // The server reuses the cached thread without calling OnGetThread again, so the same object
    // and the same id serve the second peer.
    EXPECT_EQ(getThreadCalls_, 1) << "the cached thread was used, no new one asked for";
    EXPECT_EQ(seen[1].thread, seen[0].thread);
    EXPECT_EQ(seen[1].threadId, seen[0].threadId);
    EXPECT_EQ(seen[1].remoteAddress, "::1");
    EXPECT_FALSE(seen[1].queuedMessage);
    server_.Close();
    ExpectNoThreadBehind();
}

TEST_F(ServerSocketTest, WithoutACacheEachConnectionGetsANewThreadAndEndedOnesAreFreed)
{
    // With a cache size of 0 every connection needs a new thread from OnGetThread, and no thread
    // is kept idle.
    server_.SetThreadCacheSize(0);
    test::OpenOnFreePort(server_);
    for (int i = 0; i < 3; ++i) {
        Fd peer = test::Connect("127.0.0.1", server_.Port());
        ExpectGreeting(peer);
    }
    EXPECT_EQ(getThreadCalls_, 3);
    // The accept thread frees ended threads at least once a second.
    EXPECT_TRUE(WaitUntil([&] { return server_.ActiveThreads() == 0; }));
    EXPECT_EQ(server_.IdleThreads(), 0);
    const std::vector<Seen> seen = SeenSoFar();
    ASSERT_EQ(seen.size(), 3u);
    // Distinct ids show each connection ran on a new thread.
    EXPECT_NE(seen[0].threadId, seen[1].threadId);
    EXPECT_NE(seen[1].threadId, seen[2].threadId);
}

TEST_F(ServerSocketTest, ExceptionInAConnectionIsShownOnTheMainThreadEvenWhileDeactivating)
{
    struct Case { const char* name; std::function<void()> fail; bool shown; };
    // Exception and std::exception are each shown once, on the main thread; EAbort is not shown at
    // all.
    const Case cases[] = {
        {"Exception", [] { throw Exception("cannot open the file"); }, true},
        {"std::exception", [] { throw std::runtime_error("bad"); }, true},
        {"EAbort", [] { throw EAbort("quiet"); }, false},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, bool>> shown; // message, on the main thread
        SetExceptionDisplay([&](const std::string& message) { shown.push_back({message, IsMainThread()}); });
        std::atomic<bool> throwing{false};
        // Set before connecting, since the recording thread takes its copy when the server asks
        // for it.
        fail_ = [&] {
            throwing = true;
            c.fail();
        };
        test::OpenOnFreePort(server_);
        Fd peer = test::Connect("127.0.0.1", server_.Port());
        ExpectGreeting(peer);
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; the byte is what triggers fail_.
        ASSERT_EQ(send(peer.Get(), "x", 1, MSG_NOSIGNAL), 1);
        // The thread throws and synchronises; the deactivation must serve that call.
        ASSERT_TRUE(WaitUntil([&] { return throwing.load(); }));
        server_.Close();
        SetExceptionDisplay(nullptr);
        if (c.shown) {
            ASSERT_EQ(shown.size(), 1u) << c.name;
            EXPECT_TRUE(shown[0].second) << c.name;
        } else {
            EXPECT_TRUE(shown.empty()) << c.name;
        }
        // Checked on each round because the next round reopens the same server.
        ExpectNoThreadBehind();
    }
}

TEST_F(ServerSocketTest, ExceptionIsShownThroughCheckSynchronizeWhileTheServerRuns)
{
    std::vector<std::string> shown;
    SetExceptionDisplay([&](const std::string& message) { shown.push_back(message); });
    fail_ = [] { throw Exception("disk full"); };
    test::OpenOnFreePort(server_);
    Fd peer = test::Connect("127.0.0.1", server_.Port());
    ExpectGreeting(peer);
    ASSERT_EQ(send(peer.Get(), "x", 1, MSG_NOSIGNAL), 1);
    // While the server runs, the main thread must call CheckSynchronize for the display to run; up
    // to 200 calls of 50 each are allowed.
    for (int i = 0; i < 200 && shown.empty(); ++i)
        CheckSynchronize(50);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "disk full");
    char byte;
    // After the exception the failed connection is closed and its thread goes back to the cache.
    EXPECT_EQ(recv(peer.Get(), &byte, 1, 0), 0) << "the failed connection is closed";
    ASSERT_TRUE(WaitUntil([&] { return server_.IdleThreads() == 1; })) << "and its thread is cached";
    server_.Close();
    SetExceptionDisplay(nullptr);
}

TEST_F(ServerSocketTest, FailingGetThreadDropsThatConnectionOnlyAndIsShown)
{
    std::vector<std::string> shown;
    SetExceptionDisplay([&](const std::string& message) { shown.push_back(message); });
    auto recording = server_.OnGetThread;
    // A handler that throws loses that one connection; the error is shown through CheckSynchronize
    // and the listener keeps accepting.
    server_.OnGetThread = [](TServerSocket*, TServerClientWinSocket*, TServerClientThread*&) {
        throw EThread("no thread for you");
    };
    test::OpenOnFreePort(server_);
    Fd refused = test::Connect("127.0.0.1", server_.Port());
    for (int i = 0; i < 200 && shown.empty(); ++i)
        CheckSynchronize(50);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "no thread for you");
    char byte;
    EXPECT_EQ(recv(refused.Get(), &byte, 1, 0), 0) << "that connection is closed";

    // The fixture's recording handler is restored so the next connection is served normally.
    server_.OnGetThread = recording; // the listener still accepts
    Fd served = test::Connect("127.0.0.1", server_.Port());
    ExpectGreeting(served);
    server_.Close();
    SetExceptionDisplay(nullptr);
    ExpectNoThreadBehind();
}

} // namespace
} // namespace lantern
