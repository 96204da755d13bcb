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
#include <mutex>

namespace lantern {

// A thread that cannot be started (no resources left).
class EThread : public Exception { using Exception::Exception; };

class TThread {
public:
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    static constexpr std::size_t DefaultStackSize = 4 << 20; // instrumented frames are larger
#else
    static constexpr std::size_t DefaultStackSize = 1 << 20;
#endif

    // Not suspended: the thread starts at once (so Execute may run before a subclass's
    // constructor has finished: subclasses that set members first pass true and call Start).
    explicit TThread(bool createSuspended);
    // A running thread is asked to terminate and waited for. A subclass whose Execute uses
    // its own members must do that in its own destructor (Terminate, WaitFor), as they are
    // gone by the time this one runs.
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts a thread created suspended; does nothing once it has started. Throws EThread
    // when the system cannot create the thread.
    void Start();
    void Resume() { Start(); }

    // Asks Execute to stop: it sets Terminated, which Execute polls.
    void Terminate();
    bool Terminated() const { return terminated_.load(); }

    // When set, the object deletes itself after Execute returns. Nobody may then hold on to it:
    // no WaitFor, no delete.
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
    bool Finished() const { return finished_.load(); }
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
    // Called by Terminate on the terminating thread; a subclass wakes its waits here.
    virtual void TerminatedSet() {}
    void SetReturnValue(int value) { returnValue_ = value; }

private:
    static void* ThreadProc(void* self);
    void MarkFinished();

    const ThreadId id_;
    std::size_t stackSize_ = DefaultStackSize;
    pthread_t handle_{};
    bool started_ = false;
    bool joined_ = false;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> freeOnTerminate_{false};
    std::atomic<bool> finished_{false};
    int returnValue_ = 0;
    std::exception_ptr fatalException_;
    std::mutex mutex_;
    std::condition_variable finishedChanged_;
};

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
