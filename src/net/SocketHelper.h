#pragma once
// Reads and writes one connected blocking socket for its connection thread: cuts CR LF lines,
// dot-terminated blocks and fixed-length byte streams out of what the peer sends, runs the
// dialogue loop that hands each unit to the owner's events, and writes commands, blocks,
// streams and raw bytes. Optionally keeps a transcript file of the dialogue.
//
// Memory bounds:
// - The read buffer holds at most ReadBufferLimit (1 MiB) bytes of an unfinished line or
//   block, plus one read. A peer that sends that much without a line or block end gets what
//   has piled up delivered as one unit (the first ReadBufferLimit bytes, without terminator),
//   and the dialogue goes on with the rest; nothing is dropped.
// - A stream receive writes its bytes to the target as they arrive, so its size does not
//   matter for memory. Bytes after the last one of the stream stay buffered for the next unit.
// - With a ReceiveMode that delivers nothing (none of the rm... values), reading pauses once the buffer
//   holds ReadBufferLimit bytes; the peer is then held back by the connection itself.
//
// Sends go on as long as the peer takes bytes now and then, however slowly; they give up on a
// connection error, when the owner says so (OnSendWait), or after SendStallLimit without any
// progress, and then tell the caller how many bytes went out and why the rest did not.
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace lantern {

class TCustomWinSocket;
class TWinSocketStream;
class TStream;
class TFileStream;
class TTlsContext;
class TTlsSession;

// Received bytes not yet delivered, oldest first. Taking a unit moves a start offset instead
// of shifting the rest; the space in front is reclaimed now and then. A terminator search
// resumes where the last unsuccessful one stopped, so a long unit is scanned once.
class TReadBuffer {
public:
    const char* Data() const { return bytes_.data() + start_; }
    std::size_t Size() const { return bytes_.size() - start_; }
    bool Empty() const { return Size() == 0; }
    void Append(const char* bytes, std::size_t count);
    // Offset of the first occurrence of Pattern from the start, or npos.
    std::size_t Find(std::string_view Pattern);
    // Removes and returns the first Count bytes.
    std::string Take(std::size_t Count);
    void Drop(std::size_t Count);
    void Clear();

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

private:
    std::string bytes_;
    std::size_t start_ = 0;
    std::string scanPattern_;
    std::size_t scanFrom_ = 0; // absolute index before which Pattern does not start
};

// What Execute reads as one unit (ReceiveMode). The numbers are kept: subclasses and their
// callers set and test them as numbers.
enum TReceiveMode : std::uint8_t {
    rmCommand = 1, // a line, up to CR LF
    rmBlock = 2,   // everything up to BlockTerminator
    rmStream = 3,  // ReceiveSize bytes into the receive target
};

class TSocketHelper {
public:
    using TConnectEvent = std::function<void(TSocketHelper* Sender, bool& Accept)>;
    using TNotifyEvent = std::function<void(TSocketHelper* Sender)>;
    using TReceivedEvent = std::function<void(TSocketHelper* Sender, std::string& Text)>;
    using TSendWaitEvent = std::function<void(TSocketHelper* Sender, bool& Abort)>;

    static constexpr std::size_t ReadBufferLimit = 1 << 20;
    // Largest single read from the socket.
    static constexpr int ReadChunk = 64 * 1024;
    static constexpr int SocketTimeout = 3000; // milliseconds, for every read
    // A send goes on while the peer takes bytes now and then; it gives up after this many
    // milliseconds without a single byte going out.
    static constexpr int SendStallLimit = 60000;
    // How often a send that waits for the peer asks OnSendWait whether to go on, at least.
    static constexpr int SendWaitTick = 1000;
    static constexpr int DataWait = 50;        // milliseconds without data before idling, by default

    // Socket must not be null and must outlive the helper.
    explicit TSocketHelper(TCustomWinSocket* Socket);
    virtual ~TSocketHelper();
    TSocketHelper(const TSocketHelper&) = delete;
    TSocketHelper& operator=(const TSocketHelper&) = delete;

    // Block encoding, replaceable by subclasses.
    virtual int BlockTermination(const std::string& Text) const;
    virtual void EncodeBlock(std::string& Out, const std::string& In);
    virtual void DecodeBlock(std::string& Out, const std::string& In);
    virtual void PrepareNextBlock(int Position, std::string& Text) const;

    // Runs the dialogue until the connection is over and every buffered unit is delivered.
    void Execute();

    // Lines.
    bool ReceiveCommand(std::string& Line);
    bool ReceiveWait();
    bool ReadStream(int& Count);
    bool ReadBufferStr(std::string& Line, bool All);
    static const char* MemStr(const void* Buffer, std::string_view Pattern, int Length);
    bool BufferRemaining() const;
    // True when the read buffer already holds the next line (or a unit cut at its bound), so
    // that it is taken without reading: an owner may gather lines until this goes false.
    bool LineWaiting();
    // The sends return true when every byte went out. Otherwise SendError says why and
    // SentCount how many bytes did; the failure is also written to the transcript.
    bool SendBuffer(const void* Buffer, int Count);
    bool SendCommand(const std::string& Command);
    // Transcript. Login raises EFCreateError when the file cannot be created.
    void Login(const std::string& FileName);
    void Logout();
    void Loging(std::string_view Text) const;
    std::string GetHost() const;
    std::string GetAddress() const;

    // Blocks.
    bool ReceiveBlock(std::string& Text);
    bool ReadBufferBlock(std::string& Block, bool All);
    bool SendBlock(const std::string& Text);

    // TLS. StartTls runs the server's side of the handshake (at most TimeoutMs); from then on
    // every read and write of the connection goes through the session in Tls. False, with
    // Error saying why, when the handshake fails; the connection is then closed.
    bool StartTls(const TTlsContext& Context, int TimeoutMs, std::string& Error);
    // Drops what the peer has sent and nobody has taken yet, in the read buffer and in the
    // socket at this moment; returns how many bytes that was. Before a STARTTLS handshake,
    // whatever the client sent before the server's go-ahead must not be read as protected.
    std::size_t DiscardUnread();

    // Streams. OpenReceiveStream raises EFCreateError when the file cannot be created.
    void OpenReceiveStream(int Size, const std::string& FileName);
    void CloseReceiveStream();
    bool ReceiveStream();
    bool ReadBufferStream(TStream* Target, int Count, bool All);
    bool SendStream(TStream* Source);

    TConnectEvent OnConnect;
    TConnectEvent OnDisconnect;
    TNotifyEvent OnIdle;
    TReceivedEvent OnReceived;
    TCustomWinSocket* Socket;                 // not owned
    std::unique_ptr<TFileStream> LogStream;
    std::uint8_t ReceiveMode = rmCommand;
    std::string LastCommand;
    std::string RawText;
    std::string BlockTerminator{"\r\n.\r\n"};
    std::int32_t ReceiveSize = 0;
    std::string ReceiveFileName;
    std::unique_ptr<TStream> ReceiveTarget;
    std::unique_ptr<TWinSocketStream> SocketStream;
    std::unique_ptr<TTlsSession> Tls; // null while the connection is plain
    std::string LastBlock;
    TReadBuffer ReadBuffer;
    // Milliseconds the dialogue waits for data before it idles. Read at every wait, so an
    // owner may shorten it while it waits for something of its own.
    int IdleWait = DataWait;
    // A bare LF ends a line as well as CR LF (a CR before it is still dropped from the line),
    // for peers that end their lines so. Off, only CR LF ends a line.
    bool LfEndsLine = false;
    // Called after a read whose bytes completed no unit: part of a line or block, or bytes of
    // a stream receive that is not over. The handler may look at ReadBuffer, not take from it.
    TNotifyEvent OnReadPartial;
    // Called after every read that brought bytes, before they are taken as units: the handler
    // may take whole units off ReadBuffer's front itself (a relay that passes them on unseen).
    TNotifyEvent OnRead;
    // Bytes taken by the current stream receive so far (OpenReceiveStream starts it at 0); it
    // keeps its value after the receive is over.
    std::int64_t StreamReceived = 0;
    // Set by an owner whose idle handler takes its thread's messages: a message posted to the
    // dialogue's thread then ends the wait at once (except in a stream receive, which never
    // idles), so the owner can wait long without answering late.
    bool WakeOnThreadMessages = false;
    // Called while a send waits for the peer to take more bytes: when a message reaches the
    // thread (with WakeOnThreadMessages), and at least every SendWaitTick milliseconds. Set
    // Abort to give the send up. With WakeOnThreadMessages the handler must take the thread's
    // messages off its queue, or the wait ends at once again.
    TSendWaitEvent OnSendWait;
    // Milliseconds without progress after which a send gives up (SendStallLimit by default).
    int SendStall = SendStallLimit;
    // Asked when the peer ends its sending side (a read finds the end of the stream): true
    // keeps the connection for sending, as a client that shuts down writing and waits for
    // the answer needs. Reading then stops, PeerFinished is set and OnPeerFinished fires
    // once, after the last unit the peer sent; the dialogue goes on idling until the socket is closed, shut down or fails.
    // Unset, the end of the stream closes the connection.
    std::function<bool()> KeepHalfOpen;
    TNotifyEvent OnPeerFinished;
    bool PeerFinished = false;
    // The bytes that the last send put on the wire.
    std::int64_t SentCount = 0;
    // Why the last send stopped short; empty when every byte went out.
    std::string SendError;

private:
    bool FillAndTake(const std::function<bool(bool All)>& Take);
    bool TakeTerminated(std::string& Unit, std::string_view Terminator, bool All);
    bool TakeStreamBytes(bool All);
    bool PauseWhileFull();
    bool WaitForData();
    // The peer's end of stream: closes the socket, or keeps it half open (KeepHalfOpen).
    void PeerEnded();
    bool WaitAfterPeerFinished();
    void CloseSocket();
    bool SocketConnected() const;
    void WriteToTarget(std::size_t Count);
    void BeginSend();
    bool WriteBytes(const char* Bytes, std::size_t Count);
    bool WaitToWrite(int Descriptor, short Events = POLLOUT);
    bool ReadTls(int& Count);
    bool SendFailed(const std::string& Why);
    bool SendFile(TFileStream& Source);
    bool SendStreamCopy(TStream& Source, std::int64_t Count);
    void LogError(const std::string& Message) const;

    std::unique_ptr<char[]> readChunk_;
    bool peerFinishedTold_ = false;
    std::int64_t receivedCount_ = 0; // bytes of the current stream receive already written
    std::chrono::steady_clock::time_point lastProgress_; // of the send in progress
};

} // namespace lantern
