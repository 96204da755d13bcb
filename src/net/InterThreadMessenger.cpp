/*
 * Implements the messenger. A process-wide registry hands out 32-bit tokens for worker threads and
 * maps them back to thread objects under one mutex, since worker and window threads use it at
 * once. Send packs the token, the flag and the data into a movable block and posts it to a window
 * or a thread; ReadBlock unpacks one and, on the window side, resolves the token back to a thread.
 * Worker-side messengers register in the constructor, swap tokens in Renew and unregister in the
 * destructor, so a lookup by a stale token finds nothing.
 */
#include "net/InterThreadMessenger.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/ProcessWide.h"
#include "platform/Thread.h"

namespace lantern {

namespace {

// Thread objects known by their worker-side messengers, by token and by address.
class ThreadRegistry {
public:
    std::uint32_t Register(TThread* thread)
    {
        std::lock_guard lock(mutex_);
        // Zero means "no token" throughout, so when the counter wraps to zero it is skipped and
        // the token becomes 1.
        std::uint32_t token = ++lastToken_;
        if (token == 0)
            token = ++lastToken_;
        byToken_[token] = thread;
        // After Renew the thread maps to its new token here, while the old token still maps to the
        // thread in byToken_ until it is unregistered.
        byThread_[thread] = token;
        return token;
    }
    void Unregister(std::uint32_t token)
    {
        std::lock_guard lock(mutex_);
        auto found = byToken_.find(token);
        if (found == byToken_.end())
            return;
        auto back = byThread_.find(found->second);
        // The reverse entry is erased only if it still holds this token, so unregistering the old
        // token after Renew keeps the thread's new one.
        if (back != byThread_.end() && back->second == token)
            byThread_.erase(back);
        byToken_.erase(found);
    }
    TThread* Find(std::uint32_t token)
    {
        std::lock_guard lock(mutex_);
        auto found = byToken_.find(token);
        return found == byToken_.end() ? nullptr : found->second;
    }
    std::uint32_t TokenOf(TThread* thread)
    {
        std::lock_guard lock(mutex_);
        auto found = byThread_.find(thread);
        return found == byThread_.end() ? 0 : found->second;
    }
    // The identifier of the thread that registered token, while the token is current.
    ThreadId IdOfToken(std::uint32_t token)
    {
        std::lock_guard lock(mutex_);
        auto found = byToken_.find(token);
        // Only a registered token's thread is dereferenced; an unknown token gives 0.
        return found == byToken_.end() ? 0 : found->second->ThreadID();
    }
    // The thread's identifier, read only while the thread object is known to be alive.
    ThreadId IdOf(TThread* thread)
    {
        std::lock_guard lock(mutex_);
        if (thread == nullptr || !byThread_.contains(thread))
            return 0;
        return thread->ThreadID();
    }

private:
    std::mutex mutex_;
    std::uint32_t lastToken_ = 0;
    std::unordered_map<std::uint32_t, TThread*> byToken_;
    std::unordered_map<TThread*, std::uint32_t> byThread_;
};

ThreadRegistry& Registry()
{
    // A function-local static, created once on first use from whichever thread gets there first.
    static TProcessWide<ThreadRegistry> registry;
    return registry.Get();
}

void PutInt32(unsigned char* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint32_t GetInt32(const unsigned char* at)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(at[i]) << (8 * i);
    return value;
}

} // namespace

TInterThreadMessenger::TInterThreadMessenger(std::uint32_t WindowMessage, std::uint32_t ThreadMessage,
                                             TThread* Thread, HWND Window, bool ToThread)
    : WindowMessage(WindowMessage), ThreadMessage(ThreadMessage), Thread(Thread), Window(Window),
      ToThread(ToThread)
{
    // Only the worker side registers; a window-side messenger sends by Connection or Thread
    // without owning a token.
    if (!ToThread && Thread != nullptr)
        registeredToken_ = Registry().Register(Thread);
}

TInterThreadMessenger::TInterThreadMessenger(std::uint32_t WindowMessage, std::uint32_t ThreadMessage,
                                             const TMessage& Message, HWND Window, bool ToThread)
    : WindowMessage(WindowMessage), ThreadMessage(ThreadMessage), Thread(nullptr), Window(Window),
      ToThread(ToThread)
{
    // This Receive overload reads the sender's token from the block and sets Connection and Thread
    // from it.
    Receive(Message);
}

TInterThreadMessenger::TInterThreadMessenger(std::uint32_t WindowMessage, std::uint32_t ThreadMessage,
                                             TConnectionToken Connection, HWND Window, bool ToThread)
    : WindowMessage(WindowMessage), ThreadMessage(ThreadMessage), Thread(nullptr), Window(Window),
      ToThread(ToThread), Connection(Connection)
{
}

void TInterThreadMessenger::Renew()
{
    // A messenger that never registered has nothing to renew.
    if (registeredToken_ == 0)
        return;
    // The new token first: the thread stays reachable by address throughout.
    const std::uint32_t previous = registeredToken_;
    registeredToken_ = Registry().Register(Thread);
    Registry().Unregister(previous);
}

TInterThreadMessenger::~TInterThreadMessenger()
{
    if (registeredToken_ != 0)
        Registry().Unregister(registeredToken_);
}

void TInterThreadMessenger::SetData(const void* Buffer, int Count)
{
    Length = Count;
    // Data is allocated even for zero bytes, and a negative Count is stored as zero bytes.
    Data = std::make_unique<char[]>(static_cast<std::size_t>(Count > 0 ? Count : 0));
    if (Count > 0)
        std::memcpy(Data.get(), Buffer, static_cast<std::size_t>(Count));
}

bool TInterThreadMessenger::Send(int WParam, bool Flag, const void* Buffer, int Count)
{
    // A negative count becomes 0, so the block still carries the token and the flag.
    if (Count < 0)
        Count = 0;
    this->Flag = Flag;
    SetData(Buffer, Count);

    // Freed with this owner on every path where it is not posted.
    TGlobalBlock block = TGlobalBlock::Alloc(static_cast<std::size_t>(BlockSize(Count)));
    if (!block)
        return false;
    {
        TGlobalLock lock(block.Handle());
        auto* bytes = static_cast<unsigned char*>(lock.Data());
        if (bytes == nullptr)
            return false;
        // Token order: this messenger's own registration first, then the window's connection, then
        // whatever token the registry holds for Thread (0 when it has none).
        PutInt32(bytes, registeredToken_ != 0 ? registeredToken_
                    : Connection          ? Connection.Value()
                                          : Registry().TokenOf(Thread));
        bytes[4] = Flag ? 1 : 0;
        PutInt32(bytes + 8, static_cast<std::uint32_t>(Count));
        if (Count > 0)
            std::memcpy(bytes + BlockHeaderSize, Data.get(), static_cast<std::size_t>(Count));
    }
    // A successful post hands the block over to the message.
    return ToThread
        ? PostThreadMessage(Connection ? Registry().IdOfToken(Connection.Value()) : Registry().IdOf(Thread),
                            ThreadMessage, static_cast<WPARAM>(WParam), block)
        : PostMessage(Window, WindowMessage, static_cast<WPARAM>(WParam), block);
}

bool TInterThreadMessenger::SendText(int WParam, bool Flag, const std::string& Text)
{
    return Send(WParam, Flag, Text.c_str(), static_cast<int>(Text.size()) + 1);
}

bool TInterThreadMessenger::Query(MSG& Message)
{
    // Only a worker-side messenger reads its own thread's queue.
    if (ToThread)
        return false;
    // Any thread message is removed from the queue, but only one carrying ThreadMessage counts as
    // taken.
    if (!PeekMessage(Message, HWND_THREAD_MESSAGES, 0, 0, PM_REMOVE))
        return false;
    return Message.message == ThreadMessage;
}

bool TInterThreadMessenger::ReadBlock(HGLOBAL Block, const std::shared_ptr<TGlobalBlock>& Carried, bool TakeThread)
{
    // The block the message owns is taken over here and freed on every path.
    TGlobalBlock owned;
    // The block is taken over only when the record carries this very handle; otherwise it is only
    // read and stays with its owner.
    if (Carried && Carried->Handle() == Block)
        owned = std::move(*Carried);
    TGlobalLock lock(Block);
    const auto* bytes = static_cast<const unsigned char*>(lock.Data());
    // A block that cannot be locked still returns true, with Flag and Data left as they were.
    if (bytes == nullptr)
        return true;
    // Never read past the block, whatever its count field says.
    std::size_t size = GlobalSize(Block);
    std::int32_t count = static_cast<std::int32_t>(GetInt32(bytes + 8));
    // Example: a 20-byte block whose count field says 100 has only 8 bytes after the header, so
    // count becomes 0 and Data ends up empty.
    if (count < 0 || size < BlockHeaderSize || static_cast<std::size_t>(count) > size - BlockHeaderSize)
        count = 0;
    if (TakeThread) {
        // A token whose worker has since unregistered gives a null Thread, while Connection keeps
        // the token, so later sends to it find no thread.
        Connection = TConnectionToken(GetInt32(bytes));
        Thread = Registry().Find(Connection.Value());
    }
    Flag = bytes[4] != 0;
    SetData(bytes + BlockHeaderSize, count);
    return true;
}

bool TInterThreadMessenger::Receive(const MSG& Message)
{
    // The worker-side overload keeps its own Thread; the window-side one below also takes the
    // sender from the block.
    return ReadBlock(static_cast<HGLOBAL>(Message.lParam), Message.Block, false);
}

bool TInterThreadMessenger::Receive(const TMessage& Message)
{
    return ReadBlock(static_cast<HGLOBAL>(Message.LParam), Message.Block, true);
}

std::string TInterThreadMessenger::DataText() const
{
    if (!Data)
        return {};
    // strnlen stops at the first zero byte but never past Length, so data without a terminator
    // still yields a bounded text.
    return std::string(Data.get(), ::strnlen(Data.get(), static_cast<std::size_t>(Length)));
}

} // namespace lantern
