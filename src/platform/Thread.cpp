#include "platform/Thread.h"

#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <algorithm>
#include <deque>

namespace lantern {

namespace {

std::atomic<int> runningThreads{0};
std::atomic<ThreadId> mainThread{GetCurrentThreadId()};

// One pending Synchronize call; it lives on the stack of the thread that waits for it.
struct SyncRequest {
    const std::function<void()>* call = nullptr;
    std::exception_ptr error;
    bool done = false;
};

struct SyncQueue {
    std::mutex mutex;
    std::condition_variable pending; // a call was queued, or a thread ended
    std::condition_variable served;  // a call has run
    std::deque<SyncRequest*> requests;
    std::function<void()> wakeMainThread;
};

SyncQueue& Sync()
{
    static SyncQueue queue;
    return queue;
}

void RunRequests(std::unique_lock<std::mutex>& lock)
{
    SyncQueue& sync = Sync();
    while (!sync.requests.empty()) {
        SyncRequest* request = sync.requests.front();
        sync.requests.pop_front();
        lock.unlock();
        try {
            (*request->call)();
        } catch (...) {
            request->error = std::current_exception();
        }
        lock.lock();
        request->done = true;
        sync.served.notify_all();
    }
}

// Serves Synchronize calls on the main thread until done() holds. A thread that ends
// notifies `pending`, so done() is looked at again as soon as it may have changed.
template <typename Done>
void ServeSynchronizeUntil(Done done)
{
    SyncQueue& sync = Sync();
    std::unique_lock lock(sync.mutex);
    for (;;) {
        RunRequests(lock);
        if (done())
            return;
        sync.pending.wait_for(lock, std::chrono::seconds(1));
    }
}

} // namespace

// ---- TThread --------------------------------------------------------------------------

TThread::TThread(bool createSuspended) : id_(ReserveThreadId())
{
    if (!createSuspended)
        Start();
}

TThread::~TThread()
{
    if (!started_ || GetCurrentThreadId() == id_)
        return; // never ran, or freeing itself on its own thread (already detached)
    Terminate();
    WaitFor();
    if (!joined_) {
        pthread_join(handle_, nullptr);
        joined_ = true;
    }
}

void TThread::Start()
{
    if (started_)
        return;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (stackSize_ != 0)
        pthread_attr_setstacksize(&attributes, stackSize_);
    ++runningThreads;
    // The new thread waits for this lock before it runs, so a thread that frees itself
    // cannot be gone before its handle and state are stored here.
    std::unique_lock gate(mutex_);
    const int error = pthread_create(&handle_, &attributes, &TThread::ThreadProc, this);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        --runningThreads;
        throw EThread(std::string("cannot create a thread: ") + std::strerror(error));
    }
    started_ = true;
}

void TThread::Terminate()
{
    terminated_ = true;
    TerminatedSet();
}

void* TThread::ThreadProc(void* arg)
{
    auto* self = static_cast<TThread*>(arg);
    { std::lock_guard gate(self->mutex_); } // Start has finished its bookkeeping
    AdoptThreadId(self->id_);
    try {
        if (!self->Terminated())
            self->Execute();
    } catch (...) {
        self->fatalException_ = std::current_exception();
    }
    if (self->FreeOnTerminate()) {
        pthread_detach(pthread_self());
        delete self;
        --runningThreads;
    } else {
        --runningThreads;
        self->MarkFinished(); // from here on the owner may delete the object
    }
    // Wake a main thread that waits for threads while it serves Synchronize.
    { std::lock_guard lock(Sync().mutex); }
    Sync().pending.notify_all();
    return nullptr;
}

void TThread::MarkFinished()
{
    std::lock_guard lock(mutex_);
    finished_ = true;
    finishedChanged_.notify_all();
}

int TThread::WaitFor()
{
    if (!started_ || GetCurrentThreadId() == id_)
        return returnValue_;
    if (IsMainThread()) {
        ServeSynchronizeUntil([this] { return finished_.load(); });
    } else {
        std::unique_lock lock(mutex_);
        finishedChanged_.wait(lock, [this] { return finished_.load(); });
    }
    return returnValue_;
}

int TThread::RunningCount()
{
    return runningThreads.load();
}

void TThread::Synchronize(const std::function<void()>& call)
{
    if (IsMainThread()) {
        call();
        return;
    }
    SyncQueue& sync = Sync();
    SyncRequest request;
    request.call = &call;
    std::function<void()> wake;
    {
        std::lock_guard lock(sync.mutex);
        sync.requests.push_back(&request);
        wake = sync.wakeMainThread;
    }
    sync.pending.notify_all();
    if (wake)
        wake();
    std::unique_lock lock(sync.mutex);
    sync.served.wait(lock, [&] { return request.done; });
    if (request.error)
        std::rethrow_exception(request.error);
}

// ---- the main thread ------------------------------------------------------------------

void SetMainThread()
{
    mainThread = GetCurrentThreadId();
}

bool IsMainThread()
{
    return GetCurrentThreadId() == mainThread.load();
}

bool CheckSynchronize(int timeoutMs)
{
    if (!IsMainThread())
        return false;
    SyncQueue& sync = Sync();
    std::unique_lock lock(sync.mutex);
    if (timeoutMs > 0)
        sync.pending.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !sync.requests.empty(); });
    if (sync.requests.empty())
        return false;
    RunRequests(lock);
    return true;
}

void SetWakeMainThread(std::function<void()> hook)
{
    std::lock_guard lock(Sync().mutex);
    Sync().wakeMainThread = std::move(hook);
}

long RaiseOpenFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return -1;
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        // An unlimited hard limit is still bounded by the kernel's own ceiling.
        for (rlim_t ceiling : {limit.rlim_max, rlim_t(1) << 20, rlim_t(65536)}) {
            raised.rlim_cur = std::min(ceiling, limit.rlim_max);
            if (raised.rlim_cur > limit.rlim_cur && setrlimit(RLIMIT_NOFILE, &raised) == 0)
                break;
        }
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    return static_cast<long>(limit.rlim_cur);
}

} // namespace lantern
