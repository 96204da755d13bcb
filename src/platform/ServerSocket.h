#pragma once
// The listening socket in thread-blocking mode: every accepted connection is served by a thread
// of its own, taken from a cache of idle threads or made by the OnGetThread event.
//
// Ownership: the listening socket owns every connection thread it was handed (through
// OnGetThread or by default) and frees it when the thread has ended, or at deactivation after
// waiting for it. A thread's FreeOnTerminate is therefore ignored here: the socket frees it.
// Each connection thread owns the socket of the connection it serves and destroys it when
// ClientExecute returns.
#include "platform/Descriptor.h"
#include "platform/Thread.h"
#include "platform/WinSocket.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace lantern {

enum TServerType { stNonBlocking, stThreadBlocking };

class TServerSocket;

class TServerClientThread : public TThread {
public:
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    static constexpr std::size_t ConnectionStackSize = 1 << 20;
#else
    static constexpr std::size_t ConnectionStackSize = 256 << 10; // thousands of connections fit
#endif

    // socket is the connection the thread is made for (ClientSocket shows it from here on).
    // The thread starts when the listening socket hands that connection over, whatever
    // createSuspended says (no thread starts in its constructor).
    TServerClientThread(bool createSuspended, TServerClientWinSocket* socket);
    ~TServerClientThread() override;

    // The connection being served; null between connections.
    TServerClientWinSocket* ClientSocket() const { return clientSocket_.load(); }
    TServerSocket* ServerSocket() const { return server_; }

protected:
    // Serves one connection. By default it waits until the peer closes or the thread is
    // terminated, discarding what arrives.
    virtual void ClientExecute();
    // Called inside the handler of an exception that escaped ClientExecute: shows it through
    // ShowException on the main thread (Synchronize); EAbort stays silent.
    virtual void HandleException();

    // Waits for a connection, empties the thread's message queue (what is left there was meant
    // for the previous connection), serves it, destroys its socket and then either goes back to
    // the listening socket's cache or ends.
    void Execute() final;
    void TerminatedSet() override;

private:
    friend class TServerSocket;
    void AssignConnection(std::unique_ptr<TServerClientWinSocket> socket, TServerSocket* server);
    bool WaitForConnection();
    void EndConnection();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::unique_ptr<TServerClientWinSocket> connection_;
    std::atomic<TServerClientWinSocket*> clientSocket_;
    TServerSocket* server_ = nullptr; // not owned
};

class TServerSocket {
public:
    // Fired on the accept thread when no cached thread is idle. A handler that leaves
    // SocketThread null gets a default TServerClientThread. The listening socket takes over
    // the thread it returns.
    using TGetThreadEvent = std::function<void(TServerSocket* Sender, TServerClientWinSocket* ClientSocket,
                                               TServerClientThread*& SocketThread)>;

    TServerSocket();
    ~TServerSocket(); // deactivates
    TServerSocket(const TServerSocket&) = delete;
    TServerSocket& operator=(const TServerSocket&) = delete;

    int Port() const { return port_; }
    void SetPort(int port) { port_ = port; } // checked when the socket is opened
    // A numeric IPv4 or IPv6 address to listen on alone, or a host name whose every address
    // is listened on; empty (the default): every address.
    const std::string& BindAddress() const { return bindAddress_; }
    void SetBindAddress(const std::string& address) { bindAddress_ = address; }
    TServerType ServerType() const { return serverType_; }
    void SetServerType(TServerType type) { serverType_ = type; }
    int ThreadCacheSize() const;
    void SetThreadCacheSize(int size);
    TGetThreadEvent OnGetThread;

    // Listens on every local address, IPv4 and IPv6, of Port and accepts in a thread of its
    // own. Throws ESocketError when it cannot (a port outside 1 to 65535, a port in use, no
    // permission, no descriptor or thread left) and stays inactive, with nothing left open.
    void Open();
    // Stops accepting, shuts every accepted connection down, terminates and waits for every
    // connection thread (serving Synchronize meanwhile when called on the main thread) and
    // frees them. Called on another thread than the main one, it relies on the main thread
    // serving Synchronize for threads that synchronise.
    void Close();
    bool Active() const { return active_.load(); }
    void SetActive(bool active) { active ? Open() : Close(); }

    // The port actually listened on while active, 0 otherwise.
    int LocalPort() const;
    int ActiveConnections() const;
    int ActiveThreads() const;
    int IdleThreads() const;

private:
    friend class TServerClientWinSocket;
    friend class TServerClientThread;
    class TAcceptThread;

    void ClientSocketCreated(TServerClientWinSocket* socket);
    void ClientSocketDestroyed(TServerClientWinSocket* socket);
    bool ReturnToCache(TServerClientThread* thread);

    void AcceptConnections(const TThread& acceptThread, const std::vector<TDescriptor>& listeners, int wake);
    void ServeConnection(int fd);
    TServerClientThread* TakeIdleThread();
    TServerClientThread* GetThread(TServerClientWinSocket* socket);
    void FreeEndedThreads();

    int port_ = 0;
    TServerType serverType_ = stThreadBlocking;
    std::atomic<bool> active_{false};
    std::atomic<int> localPort_{0};
    std::string bindAddress_;
    TDescriptor wakeWrite_; // wakes the accept thread, which owns the listener and the read end
    std::unique_ptr<TAcceptThread> acceptThread_;

    mutable std::mutex mutex_; // guards what follows: reached from the accept and connection threads
    int threadCacheSize_ = 10;
    bool accepting_ = false;
    std::vector<std::unique_ptr<TServerClientThread>> threads_;
    std::vector<TServerClientThread*> idle_;
    std::unordered_set<TServerClientWinSocket*> sockets_;
};

} // namespace lantern
