#pragma once
// Posted messages between threads and windows, and the movable memory blocks that carry
// their data. Every window and every thread that has peeked has its own ordered queue;
// posting never blocks. The queues lock internally; callers take no locks.
//
// Ownership of a block travels with the message: a block posted through its owner
// (TGlobalBlock) belongs to the message from then on, and every copy of the message record
// shares it. The receiver takes it out of the record (TInterThreadMessenger's Receive does);
// otherwise it is freed when the last copy of the record goes, whether the message was
// delivered, discarded, or dropped with its queue. A number posted as a plain lParam is never
// taken for a block.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace lantern {

using HWND = std::uint32_t;       // 0 is no window
using HGLOBAL = std::uintptr_t;   // 0 is no block
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using ThreadId = std::uint32_t;   // never reused within a process

// ---- message blocks -------------------------------------------------------------------
constexpr unsigned GMEM_MOVEABLE = 0x02;
constexpr unsigned GMEM_ZEROINIT = 0x40;
// Returns 0 when no memory is left. Handles are checked: a stale or unknown handle never
// reaches memory.
HGLOBAL GlobalAlloc(unsigned flags, std::size_t bytes);
void* GlobalLock(HGLOBAL block);      // nullptr for an unknown or freed handle
bool GlobalUnlock(HGLOBAL block);
// 0 on success, the handle when it was unknown. The handle is invalid from here on; a block
// that is still locked keeps its memory until its last GlobalUnlock, so a lock holder never
// finds the memory gone under it.
HGLOBAL GlobalFree(HGLOBAL block);
std::size_t GlobalSize(HGLOBAL block); // 0 for an unknown handle
// Blocks whose memory is in use in the process (freed but still locked ones included), for
// leak checks.
std::size_t GlobalBlocksInUse();

// Owns one message block and frees it when it goes. Move-only: posting the block with a
// message hands it over (PostMessage, PostThreadMessage).
class TGlobalBlock {
public:
    TGlobalBlock() = default;
    // A new zero-filled block of Bytes; empty when no memory is left.
    static TGlobalBlock Alloc(std::size_t Bytes);
    ~TGlobalBlock() { Reset(); }
    TGlobalBlock(TGlobalBlock&& other) noexcept : handle_(other.handle_) { other.handle_ = 0; }
    TGlobalBlock& operator=(TGlobalBlock&& other) noexcept;
    TGlobalBlock(const TGlobalBlock&) = delete;
    TGlobalBlock& operator=(const TGlobalBlock&) = delete;

    HGLOBAL Handle() const { return handle_; }
    explicit operator bool() const { return handle_ != 0; }
    std::size_t Size() const { return GlobalSize(handle_); }
    // Frees the block now.
    void Reset();

private:
    explicit TGlobalBlock(HGLOBAL handle) : handle_(handle) {}
    HGLOBAL handle_ = 0;
};

// Keeps a block locked while it lives.
class TGlobalLock {
public:
    explicit TGlobalLock(HGLOBAL block) : block_(block), data_(GlobalLock(block)) {}
    ~TGlobalLock() { if (data_) GlobalUnlock(block_); }
    TGlobalLock(const TGlobalLock&) = delete;
    TGlobalLock& operator=(const TGlobalLock&) = delete;
    // The block's bytes; nullptr when the handle is no block (nothing is locked then).
    void* Data() const { return data_; }

private:
    HGLOBAL block_;
    void* data_;
};

struct MSG {
    HWND hwnd = 0;
    std::uint32_t message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::uint32_t time = 0;
    struct { int x = 0, y = 0; } pt;
    // The block the message carries (lParam is its handle), shared by every copy of the
    // record; null for a message posted with a plain lParam.
    std::shared_ptr<TGlobalBlock> Block;
};

// A message as a window's handler receives it; Block as in MSG.
struct TMessage {
    std::uint32_t Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
    std::shared_ptr<TGlobalBlock> Block;
};

// ---- windows --------------------------------------------------------------------------
// What a window does with a message posted to it: queue it for its own thread.
// Enqueue is called from any thread and must not block for long.
class IWindowMessageSink {
public:
    virtual void Enqueue(const MSG& message) = 0;
protected:
    ~IWindowMessageSink() = default;
};

// A window handle: registers a sink for the lifetime of this object. Once it is destroyed,
// posting to the handle fails (and the sender keeps ownership of the block).
class TWindowHandle {
public:
    explicit TWindowHandle(IWindowMessageSink& sink);
    ~TWindowHandle();
    TWindowHandle(const TWindowHandle&) = delete;
    TWindowHandle& operator=(const TWindowHandle&) = delete;
    HWND Handle() const { return handle_; }
private:
    HWND handle_;
};

// Posts to a window's sink, in posting order per window. False when the window is gone.
// The sink's Enqueue runs under the window table's lock: it must not post or create windows.
bool PostMessage(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam);
// Posts Block with the message, its handle as lParam. When the post succeeds the message owns
// the block and Block is left empty; when it fails Block is still the caller's.
bool PostMessage(HWND window, std::uint32_t message, WPARAM wParam, TGlobalBlock& Block);

// ---- threads --------------------------------------------------------------------------
constexpr HWND HWND_THREAD_MESSAGES = static_cast<HWND>(-1); // PeekMessage: the thread's own messages
constexpr unsigned PM_NOREMOVE = 0;
constexpr unsigned PM_REMOVE = 1;

ThreadId GetCurrentThreadId();
// Posts to a thread's own queue. False when that thread has no queue (it never peeked, or ended).
bool PostThreadMessage(ThreadId thread, std::uint32_t message, WPARAM wParam, LPARAM lParam);
// Posts Block with the message, handed over as with PostMessage.
bool PostThreadMessage(ThreadId thread, std::uint32_t message, WPARAM wParam, TGlobalBlock& Block);
// Looks at the calling thread's queue, creating it on first use. The queue goes away when the
// thread ends. Filter 0 and HWND_THREAD_MESSAGES both mean the thread's queue; message range
// 0..0 means every message. Never blocks.
bool PeekMessage(MSG& message, HWND filter, std::uint32_t first, std::uint32_t last, unsigned remove);
// Empties the calling thread's queue, freeing the blocks its messages own; returns how many
// messages went. A thread that serves one connection after another starts each one clean.
std::size_t DiscardThreadMessages();

// What ended a wait of MsgWaitForDescriptor; both may be set.
struct TMsgWaitResult {
    bool Message = false;    // the calling thread's queue holds a message
    bool Descriptor = false; // the descriptor reported Events, a hang-up or an error
};
// Waits up to Milliseconds for a message to the calling thread and for Descriptor (negative:
// none) at once, so that a thread blocked on a socket still answers its messages at once.
// Creates the queue like PeekMessage. Where the process is out of descriptors the wait still
// ends on the descriptor or the time-out, and the caller finds its messages then; a failed
// poll reads as a time-out.
TMsgWaitResult MsgWaitForDescriptor(int Descriptor, short Events, int Milliseconds);

// For the thread class: an id handed out before the thread runs, adopted by the new thread as
// its first step so that GetCurrentThreadId on it returns the same number.
ThreadId ReserveThreadId();
void AdoptThreadId(ThreadId id);

// ---- a headless window ----------------------------------------------------------------
// A window without a window toolkit: it only queues what is posted to it, for code that runs
// headless and for tests. Blocks that queued messages own are freed with it.
class TMessageQueueWindow : public IWindowMessageSink {
public:
    TMessageQueueWindow();
    ~TMessageQueueWindow();
    TMessageQueueWindow(const TMessageQueueWindow&) = delete;
    TMessageQueueWindow& operator=(const TMessageQueueWindow&) = delete;

    HWND Handle() const { return handle_->Handle(); }
    // Takes (or with PM_NOREMOVE only copies) the oldest message; false when there is none.
    bool Peek(MSG& message, unsigned remove = PM_REMOVE);
    // Like Peek with PM_REMOVE, but waits up to timeoutMs for a message to arrive.
    bool WaitMessage(MSG& message, int timeoutMs);
    std::size_t Count() const;
    void Enqueue(const MSG& message) override;

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<MSG> queue_;
    std::optional<TWindowHandle> handle_; // reset first on destruction, so no post races it
};

} // namespace lantern
