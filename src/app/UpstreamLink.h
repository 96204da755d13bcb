#pragma once
// A relayed connection's other side: the connection to the real server, with a thread of its
// own that reads what the server sends and writes what is queued for it, so that the
// connection thread never blocks on it. What the server sends goes to a sink (on the link's
// thread) a chunk at a time, and no more than MaxInFlight bytes are handed over and not yet
// passed on (Consumed): a server that floods a slow client stops being read. With a TLS
// target the link's thread reads and writes through the session, which it alone uses.
#include "app/RelayTarget.h"
#include "net/TlsSession.h"
#include "platform/Descriptor.h"
#include "platform/SysCalls.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace lantern {

class TUpstreamLink {
public:
    static constexpr std::size_t ReadChunk = 64u << 10;
    static constexpr std::size_t MaxInFlight = 256u << 10; // handed to the sink, not yet consumed
    static constexpr std::size_t MaxQueued = 256u << 10;   // queued for the server: Backlogged beyond

    // Bytes from the server (Ended false), or its end (Ended true, Bytes says why; empty: the
    // server closed the connection). Also told, with no bytes, when a backlog has cleared.
    // Bytes are the link's own until the sink returns.
    using TSink = std::function<void(bool Ended, std::string_view Bytes)>;

    // Connects within TimeoutMs (the TLS handshake too, for a TLS target) and starts reading.
    // Null, with Error saying why, when the server cannot be reached or its TLS fails
    // ("TLS handshake: " and the reason).
    static std::unique_ptr<TUpstreamLink> Open(const TRelayTarget& Target, int TimeoutMs, TSink Sink, std::string& Error);
    ~TUpstreamLink(); // closes the connection and ends the thread; what is queued is dropped
    // The client has gone: what is queued goes to the server, then the client's end, within
    // TimeoutMs at most; nothing more is handed to the sink.
    void Finish(int TimeoutMs);
    TUpstreamLink(const TUpstreamLink&) = delete;
    TUpstreamLink& operator=(const TUpstreamLink&) = delete;

    // Queues Bytes for the server; never waits.
    void Send(std::string_view Bytes);
    // The client has finished sending and stays for the answers: once what is queued has
    // gone, the server hears the end of the client's side too, and is still read.
    void EndSending();
    // More than MaxQueued bytes wait for the server: the caller stops reading its client.
    bool Backlogged() const;
    // Bytes of what the sink was given have been passed on: the link may read that much more.
    void Consumed(std::size_t Bytes);

    // What the TLS handshake agreed ("TLSv1.3 TLS_AES_256_GCM_SHA384"); empty for plain TCP.
    const std::string& TlsAgreed() const { return tlsAgreed_; }

    // Whether an accepted connection is one of this process's own links: a relay that leads
    // back to its own listener, which relaying again would repeat without end.
    static bool IsOwnLink(int AcceptedSocket);

    // The two ends of a link as IsOwnLink compares them: (this side, the server's side).
    using TEnds = std::pair<std::string, std::string>;

private:
    TUpstreamLink(TDescriptor Socket, TEnds Ends, std::unique_ptr<TTlsSession> Tls, TSink Sink);
    void Run();
    void Drain(TDeadline Deadline, std::string Unsent);
    void Wake();
    // One read or write of the server's connection, plain or through the session: a count of
    // bytes, or TTlsSession::Closed (read only), Again or Failed with Error saying why.
    long Receive(char* Buffer, std::size_t Count, std::string& Error);
    long Transmit(const char* Bytes, std::size_t Count, std::string& Error);

    TDescriptor socket_;
    std::unique_ptr<TTlsSession> tls_; // null: plain TCP
    std::string tlsAgreed_;
    short readWaits_;  // the poll events a read that got nothing waits for
    short writeWaits_; // the same for a write
    TEnds ends_;       // known to IsOwnLink while the link lasts
    TDescriptor wake_; // an eventfd
    TSink sink_;
    mutable std::mutex mutex_;
    std::string queued_;          // for the server, oldest first, not yet taken to be written
    // Bytes for the server not yet written: queued_ and what the link's thread has taken of
    // it. Read without the lock, as the caller asks before each line whether it may go on.
    std::atomic<std::size_t> unsent_{0};
    std::size_t inFlight_ = 0;    // given to the sink, not yet consumed
    std::atomic<bool> backlogTold_{false}; // the caller was backlogged: tell it when that clears
    bool stopping_ = false;
    bool endSending_ = false; // EndSending: the end goes once the queue is empty
    std::optional<TDeadline> finishBy_; // the client has gone: the queue is written out by then
    std::thread thread_;
};

} // namespace lantern
