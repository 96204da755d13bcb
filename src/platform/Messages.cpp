#include "platform/Messages.h"

#include "platform/ProcessWide.h"
#include "platform/SysCalls.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <new>
#include <shared_mutex>
#include <unordered_map>

namespace lantern {

namespace {

std::uint32_t TickCount()
{
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// ---- message blocks -------------------------------------------------------------------
// Handles carry a tag in their top bits and a counter below that is never reused, so a
// stale handle, or a number that never was a handle, is recognised and refused.
constexpr HGLOBAL BlockTag = HGLOBAL(0x4C4E) << (sizeof(HGLOBAL) * 8 - 16);

struct Block {
    std::unique_ptr<unsigned char[]> memory;
    std::size_t size = 0;
    unsigned locks = 0;
    bool freed = false; // freed while locked: the handle is invalid, the memory goes at the last unlock
};

// Every message of every connection passes through here, from a hundred threads at once: the
// blocks are spread over shards by handle, each with a lock of its own, so that posting threads
// and the window thread seldom wait for each other.
struct BlockTable {
    std::mutex mutex;
    std::unordered_map<HGLOBAL, Block> blocks;
};

constexpr std::size_t BlockShards = 16;

struct BlockShardSet {
    std::array<BlockTable, BlockShards> shards;
    std::atomic<HGLOBAL> next{1};
};

BlockShardSet& AllBlocks()
{
    static TProcessWide<BlockShardSet> set;
    return set.Get();
}

// The shard that holds (or would hold) handle.
BlockTable& Blocks(HGLOBAL handle)
{
    return AllBlocks().shards[handle % BlockShards];
}

// The block of a valid handle, or null.
Block* FindBlock(BlockTable& table, HGLOBAL handle)
{
    auto found = table.blocks.find(handle);
    return found == table.blocks.end() || found->second.freed ? nullptr : &found->second;
}

// ---- windows --------------------------------------------------------------------------
struct WindowTable {
    std::shared_mutex mutex;
    std::unordered_map<HWND, IWindowMessageSink*> sinks;
    HWND next = 1;
};

WindowTable& Windows()
{
    static TProcessWide<WindowTable> table;
    return table.Get();
}

// ---- thread queues --------------------------------------------------------------------
struct ThreadQueue {
    std::mutex mutex;
    std::deque<MSG> messages;
    bool closed = false; // the thread has ended: posts fail from now on
    // An eventfd, made when the thread first waits on it: readable exactly while messages
    // is not empty. Changed only under mutex, on the queue's empty/non-empty transitions.
    int signal = -1;

    ThreadQueue() = default;
    ThreadQueue(const ThreadQueue&) = delete;
    ThreadQueue& operator=(const ThreadQueue&) = delete;
    ~ThreadQueue()
    {
        if (signal >= 0)
            close(signal);
    }
    void Push(MSG&& message)
    {
        messages.push_back(std::move(message));
        if (messages.size() == 1 && signal >= 0) {
            const std::uint64_t one = 1;
            (void)!write(signal, &one, sizeof one);
        }
    }
    void Erase(std::deque<MSG>::iterator it)
    {
        messages.erase(it);
        LowerIfEmpty();
    }
    void LowerIfEmpty()
    {
        if (messages.empty() && signal >= 0) {
            std::uint64_t count;
            (void)!read(signal, &count, sizeof count); // non-blocking: resets the count
        }
    }
};

struct ThreadTable {
    std::mutex mutex;
    std::unordered_map<ThreadId, std::shared_ptr<ThreadQueue>> queues;
};

ThreadTable& Threads()
{
    static TProcessWide<ThreadTable> table;
    return table.Get();
}

std::atomic<ThreadId> nextThreadId{1};
thread_local ThreadId currentThreadId = 0;

// Owns the calling thread's queue; its destructor runs when the thread ends.
struct QueueOwner {
    std::shared_ptr<ThreadQueue> queue;
    ThreadId id = 0;

    ~QueueOwner()
    {
        if (!queue)
            return;
        {
            std::lock_guard lock(Threads().mutex);
            Threads().queues.erase(id);
        }
        std::deque<MSG> left; // goes outside the lock, with the blocks its messages own
        std::lock_guard lock(queue->mutex);
        queue->closed = true;
        left.swap(queue->messages);
    }
};

thread_local QueueOwner ownQueue;

ThreadQueue& CurrentThreadQueue()
{
    if (!ownQueue.queue) {
        ownQueue.id = GetCurrentThreadId();
        ownQueue.queue = std::make_shared<ThreadQueue>();
        std::lock_guard lock(Threads().mutex);
        Threads().queues[ownQueue.id] = ownQueue.queue;
    }
    return *ownQueue.queue;
}

bool InRange(std::uint32_t message, std::uint32_t first, std::uint32_t last)
{
    return (first == 0 && last == 0) || (first <= message && message <= last);
}

} // namespace

// ---- message blocks -------------------------------------------------------------------

HGLOBAL GlobalAlloc(unsigned /*flags: every block is zero-filled*/, std::size_t bytes)
{
    Block block;
    block.memory.reset(new (std::nothrow) unsigned char[bytes == 0 ? 1 : bytes]());
    if (!block.memory)
        return 0;
    block.size = bytes;
    const HGLOBAL handle = BlockTag | AllBlocks().next.fetch_add(1);
    BlockTable& table = Blocks(handle);
    std::lock_guard lock(table.mutex);
    table.blocks.emplace(handle, std::move(block));
    return handle;
}

void* GlobalLock(HGLOBAL handle)
{
    BlockTable& table = Blocks(handle);
    std::lock_guard lock(table.mutex);
    Block* block = FindBlock(table, handle);
    if (block == nullptr)
        return nullptr;
    ++block->locks;
    return block->memory.get();
}

bool GlobalUnlock(HGLOBAL handle)
{
    std::unique_ptr<unsigned char[]> memory; // released outside the lock
    BlockTable& table = Blocks(handle);
    std::lock_guard lock(table.mutex);
    // A block freed while locked is still found here: its holders unlock it.
    auto found = table.blocks.find(handle);
    if (found == table.blocks.end() || found->second.locks == 0)
        return false;
    if (--found->second.locks == 0 && found->second.freed) {
        memory = std::move(found->second.memory);
        table.blocks.erase(found);
    }
    return true;
}

HGLOBAL GlobalFree(HGLOBAL handle)
{
    std::unique_ptr<unsigned char[]> memory; // released outside the lock
    BlockTable& table = Blocks(handle);
    std::lock_guard lock(table.mutex);
    auto found = table.blocks.find(handle);
    if (found == table.blocks.end() || found->second.freed)
        return handle;
    if (found->second.locks > 0) {
        found->second.freed = true; // the last GlobalUnlock releases the memory
        return 0;
    }
    memory = std::move(found->second.memory);
    table.blocks.erase(found);
    return 0;
}

std::size_t GlobalSize(HGLOBAL handle)
{
    BlockTable& table = Blocks(handle);
    std::lock_guard lock(table.mutex);
    const Block* block = FindBlock(table, handle);
    return block == nullptr ? 0 : block->size;
}

std::size_t GlobalBlocksInUse()
{
    std::size_t count = 0;
    for (BlockTable& table : AllBlocks().shards) {
        std::lock_guard lock(table.mutex);
        count += table.blocks.size();
    }
    return count;
}

TGlobalBlock TGlobalBlock::Alloc(std::size_t Bytes)
{
    return TGlobalBlock(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, Bytes));
}

TGlobalBlock& TGlobalBlock::operator=(TGlobalBlock&& other) noexcept
{
    if (this != &other) {
        Reset();
        handle_ = other.handle_;
        other.handle_ = 0;
    }
    return *this;
}

void TGlobalBlock::Reset()
{
    if (handle_ != 0)
        GlobalFree(handle_);
    handle_ = 0;
}

// ---- windows --------------------------------------------------------------------------

TWindowHandle::TWindowHandle(IWindowMessageSink& sink)
{
    WindowTable& table = Windows();
    std::unique_lock lock(table.mutex);
    handle_ = table.next++;
    if (table.next == HWND_THREAD_MESSAGES)
        table.next = 1; // four billion windows later; never hand out the thread filter
    table.sinks.emplace(handle_, &sink);
}

TWindowHandle::~TWindowHandle()
{
    WindowTable& table = Windows();
    std::unique_lock lock(table.mutex); // waits for a post that is delivering to this sink
    table.sinks.erase(handle_);
}

namespace {

MSG MakeMessage(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam)
{
    MSG made;
    made.hwnd = window;
    made.message = message;
    made.wParam = wParam;
    made.lParam = lParam;
    made.time = TickCount();
    return made;
}

// Moves Block into a message record that shares it from here on.
void HandOver(MSG& message, TGlobalBlock& Block)
{
    message.lParam = static_cast<LPARAM>(Block.Handle());
    message.Block = std::make_shared<TGlobalBlock>(std::move(Block));
}

bool Post(HWND window, MSG&& message, TGlobalBlock* Block)
{
    WindowTable& table = Windows();
    std::shared_lock lock(table.mutex);
    auto found = table.sinks.find(window);
    if (found == table.sinks.end())
        return false;
    if (Block != nullptr)
        HandOver(message, *Block);
    found->second->Enqueue(message);
    return true;
}

} // namespace

bool PostMessage(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam)
{
    return Post(window, MakeMessage(window, message, wParam, lParam), nullptr);
}

bool PostMessage(HWND window, std::uint32_t message, WPARAM wParam, TGlobalBlock& Block)
{
    return Post(window, MakeMessage(window, message, wParam, 0), &Block);
}

// ---- threads --------------------------------------------------------------------------

ThreadId GetCurrentThreadId()
{
    if (currentThreadId == 0)
        currentThreadId = ReserveThreadId();
    return currentThreadId;
}

ThreadId ReserveThreadId()
{
    return nextThreadId.fetch_add(1);
}

void AdoptThreadId(ThreadId id)
{
    currentThreadId = id;
}

namespace {

bool PostToThread(ThreadId thread, MSG&& message, TGlobalBlock* Block)
{
    std::shared_ptr<ThreadQueue> queue;
    {
        ThreadTable& table = Threads();
        std::lock_guard lock(table.mutex);
        auto found = table.queues.find(thread);
        if (found == table.queues.end())
            return false;
        queue = found->second;
    }
    std::lock_guard lock(queue->mutex);
    if (queue->closed)
        return false;
    if (Block != nullptr)
        HandOver(message, *Block);
    queue->Push(std::move(message));
    return true;
}

} // namespace

bool PostThreadMessage(ThreadId thread, std::uint32_t message, WPARAM wParam, LPARAM lParam)
{
    return PostToThread(thread, MakeMessage(0, message, wParam, lParam), nullptr);
}

bool PostThreadMessage(ThreadId thread, std::uint32_t message, WPARAM wParam, TGlobalBlock& Block)
{
    return PostToThread(thread, MakeMessage(0, message, wParam, 0), &Block);
}

bool PeekMessage(MSG& message, HWND filter, std::uint32_t first, std::uint32_t last, unsigned remove)
{
    ThreadQueue& queue = CurrentThreadQueue();
    if (filter != 0 && filter != HWND_THREAD_MESSAGES)
        return false; // window messages are delivered by their sinks, not from this queue
    std::lock_guard lock(queue.mutex);
    for (auto it = queue.messages.begin(); it != queue.messages.end(); ++it) {
        if (!InRange(it->message, first, last))
            continue;
        if (remove & PM_REMOVE) {
            message = std::move(*it); // with the block it owns
            queue.Erase(it);
        } else {
            message = *it;
        }
        return true;
    }
    return false;
}

std::size_t DiscardThreadMessages()
{
    if (!ownQueue.queue)
        return 0; // no queue, nothing posted
    std::deque<MSG> dropped; // goes outside the lock, with the blocks its messages own
    std::lock_guard lock(ownQueue.queue->mutex);
    dropped.swap(ownQueue.queue->messages);
    ownQueue.queue->LowerIfEmpty();
    return dropped.size();
}

TMsgWaitResult MsgWaitForDescriptor(int Descriptor, short Events, int Milliseconds)
{
    ThreadQueue& queue = CurrentThreadQueue();
    int signal;
    {
        std::lock_guard lock(queue.mutex);
        if (queue.signal < 0)
            queue.signal = eventfd(queue.messages.empty() ? 0 : 1, EFD_NONBLOCK | EFD_CLOEXEC);
        signal = queue.signal; // -1 when no descriptor was left: poll skips it
    }
    pollfd watch[2] = {{signal, POLLIN, 0}, {Descriptor, Events, 0}};
    const int ready = PollWithin(watch, 2, std::max(0, Milliseconds));
    TMsgWaitResult result;
    if (ready <= 0)
        return result;
    result.Message = watch[0].revents != 0;
    result.Descriptor = watch[1].revents != 0;
    return result;
}

// ---- a headless window ----------------------------------------------------------------

TMessageQueueWindow::TMessageQueueWindow()
{
    handle_.emplace(*this);
}

TMessageQueueWindow::~TMessageQueueWindow()
{
    handle_.reset(); // then the queue goes, with the blocks its messages own
}

bool TMessageQueueWindow::Peek(MSG& message, unsigned remove)
{
    std::lock_guard lock(mutex_);
    if (queue_.empty())
        return false;
    if (remove & PM_REMOVE) {
        message = std::move(queue_.front());
        queue_.pop_front();
    } else {
        message = queue_.front();
    }
    return true;
}

bool TMessageQueueWindow::WaitMessage(MSG& message, int timeoutMs)
{
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !queue_.empty(); }))
        return false;
    message = std::move(queue_.front());
    queue_.pop_front();
    return true;
}

std::size_t TMessageQueueWindow::Count() const
{
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void TMessageQueueWindow::Enqueue(const MSG& message)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(message);
    }
    arrived_.notify_all();
}

} // namespace lantern
