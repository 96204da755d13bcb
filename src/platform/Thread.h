#pragma once
// Worker threads with a suspended start, a cooperative termination request and calls onto the
// main (window) thread. Threads run on pthreads so that each can have a small stack: the
// server runs one thread per connection, thousands at a time.
#include "platform/Exception.h"
#include "platform/Messages.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace lantern {

// A thread that cannot be started (no resources left).
class EThread : public Exception { using Exception::Exception; };

class TThreadRef;

// A thread never runs before its object is complete: the constructor does not start it, and
// Execute begins only at Start, called by whoever owns the object, or by CreateThread (below)
// for a thread that owns itself.
class TThread {
public:
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    static constexpr std::size_t DefaultStackSize = 4 << 20; // instrumented frames are larger
#else
    static constexpr std::size_t DefaultStackSize = 1 << 20;
#endif

    // CreateSuspended false asks the creator to start the thread as soon as the object is
    // complete (CreateThread does); the constructor itself never starts it.
    explicit TThread(bool CreateSuspended);
    // A running thread is asked to terminate and waited for. A subclass whose Execute uses
    // its own members must do that in its own destructor (Terminate, WaitFor), as they are
    // gone by the time this one runs; a thread made by CreateThread frees itself only after
    // Execute has returned.
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts the thread; does nothing once it has started. Throws EThread when the system
    // cannot create the thread.
    void Start();
    void Resume() { Start(); }
    bool CreateSuspended() const { return createSuspended_; }

    // Asks Execute to stop: it sets Terminated, which Execute polls, and calls TerminatedSet.
    void Terminate();
    bool Terminated() const { return terminated_.load(); }

    // A thread made by CreateThread owns its object and frees it once Execute has returned;
    // CreateThread sets this. An object with another owner (a unique_ptr, a member, a local)
    // is never deleted by its thread, whatever this says.
    bool FreeOnTerminate() const { return freeOnTerminate_.load(); }
    void SetFreeOnTerminate(bool value) { freeOnTerminate_ = value; }

    // Stack size for the thread, set before it starts.
    void SetStackSize(std::size_t bytes) { stackSize_ = bytes; }

    // Waits until Execute has returned and returns ReturnValue. On the main thread it keeps
    // serving Synchronize calls meanwhile, so a thread that synchronises cannot deadlock it.
    // Returns at once for a thread that never started, or when called by the thread itself.
    int WaitFor();

    ThreadId ThreadID() const { return id_; }
    bool Started() const { return started_; }
    bool Finished() const;
    int ReturnValue() const { return returnValue_; }
    // The exception that escaped Execute, if any.
    std::exception_ptr FatalException() const { return fatalException_; }

    // Runs call on the main thread and waits for it; an exception it throws is rethrown here.
    // On the main thread itself the call runs directly.
    static void Synchronize(const std::function<void()>& call);

    // TThread objects whose thread is running now, process-wide.
    static int RunningCount();

protected:
    virtual void Execute() = 0;
    // Called by Terminate on the terminating thread; a subclass wakes its waits here. It runs
    // while the object cannot go away (a thread that frees itself waits for it to return),
    // so it may touch members; it must be short and must not wait for the thread.
    virtual void TerminatedSet() {}
    void SetReturnValue(int value) { returnValue_ = value; }

private:
    friend class TThreadRef;
    struct TLifetime;

    static void* ThreadProc(void* self);
    void TerminateLocked();

    const ThreadId id_;
    const bool createSuspended_;
    std::size_t stackSize_ = DefaultStackSize;
    pthread_t handle_{};
    bool started_ = false;
    bool joined_ = false;
    bool ownsItself_ = false; // made by CreateThread: its thread frees it
    std::atomic<bool> terminated_{false};
    std::atomic<bool> freeOnTerminate_{false};
    int returnValue_ = 0;
    std::exception_ptr fatalException_;
    const std::shared_ptr<TLifetime> life_; // shared with the thread and every TThreadRef
};

// A handle to a thread that owns itself (made by CreateThread). It stays valid after the
// thread has ended and freed its object: Terminate then does nothing, WaitFor returns at
// once. A thread made suspended and never started is freed when its last handle goes.
class TThreadRef {
public:
    TThreadRef() = default;
    explicit operator bool() const { return life_ != nullptr; }

    // Starts a thread made suspended; does nothing once it has started. Throws EThread.
    void Start();
    // Asks the thread to end (TThread::Terminate) if its object is still there.
    void Terminate();
    // Waits until Execute has returned and the object is gone, serving Synchronize on the
    // main thread meanwhile; returns Execute's ReturnValue. Returns at once for a thread that
    // never started.
    int WaitFor();
    bool Finished() const;
    ThreadId ThreadID() const;

    // Takes over a thread object so that it owns itself, and starts it unless it was made
    // suspended. CreateThread is the usual way in.
    static TThreadRef Adopt(std::unique_ptr<TThread> Thread);

private:
    struct TUnstarted;
    std::shared_ptr<TThread::TLifetime> life_;
    std::shared_ptr<TUnstarted> unstarted_; // owns a suspended object until it starts
};

// Makes a thread that owns itself: constructs T from Args, then starts it unless it was made
// suspended; the thread frees the object once Execute has returned.
template <typename T, typename... Args>
TThreadRef CreateThread(Args&&... args)
{
    return TThreadRef::Adopt(std::make_unique<T>(std::forward<Args>(args)...));
}

// ---- the main thread and its queue of synchronised calls ----------------------------------
// The main thread is the one that loaded the library, unless SetMainThread names another.
void SetMainThread();
bool IsMainThread();
// Runs the pending Synchronize calls on the main thread; with a time-out it first waits up to
// that long for one to arrive. True when a call ran. Does nothing on another thread.
bool CheckSynchronize(int timeoutMs = 0);
// Called (on the synchronising thread) whenever a call is queued, so that a window toolkit can
// schedule CheckSynchronize in its event loop.
void SetWakeMainThread(std::function<void()> hook);

// Raises the soft limit of open files as far as the hard limit allows; returns the soft limit
// now in force. The program calls it at start-up, since every connection holds a descriptor.
long RaiseOpenFileLimit();

} // namespace lantern
