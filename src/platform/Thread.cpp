#include "platform/Thread.h"

#include "platform/ProcessWide.h"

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
    static TProcessWide<SyncQueue> queue;
    return queue.Get();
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

// What outlives the object: the thread itself and every TThreadRef hold it.
struct TThread::TLifetime {
    // Held while Start creates the thread, while Terminate reaches the object, and while a
    // thread lets go of its object: a termination request and the object's end never overlap.
    std::mutex mutex;
    std::condition_variable ended;
    TThread* object = nullptr;       // null once the object is gone
    ThreadId id = 0;
    bool started = false;
    std::atomic<bool> finished{false}; // Execute has returned (and an object that owns itself is gone)
    int returnValue = 0;
};

TThread::TThread(bool CreateSuspended)
    : id_(ReserveThreadId()), createSuspended_(CreateSuspended), life_(std::make_shared<TLifetime>())
{
    life_->object = this;
    life_->id = id_;
}

TThread::~TThread()
{
    if (started_ && GetCurrentThreadId() != id_) {
        Terminate();
        WaitFor();
        if (!joined_) {
            pthread_join(handle_, nullptr);
            joined_ = true;
        }
    }
    // Freeing itself on its own thread, the thread has let go already (and detached).
    std::lock_guard lock(life_->mutex);
    life_->object = nullptr;
}

void TThread::Start()
{
    std::unique_lock gate(life_->mutex); // the new thread waits for it before it runs
    if (started_)
        return;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (stackSize_ != 0)
        pthread_attr_setstacksize(&attributes, stackSize_);
    ++runningThreads;
    const int error = pthread_create(&handle_, &attributes, &TThread::ThreadProc, this);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        --runningThreads;
        throw EThread(std::string("cannot create a thread: ") + std::strerror(error));
    }
    started_ = true;
    life_->started = true;
}

void TThread::Terminate()
{
    std::lock_guard lock(life_->mutex);
    TerminateLocked();
}

void TThread::TerminateLocked()
{
    terminated_ = true;
    TerminatedSet();
}

bool TThread::Finished() const
{
    return life_->finished.load();
}

void* TThread::ThreadProc(void* arg)
{
    auto* self = static_cast<TThread*>(arg);
    const std::shared_ptr<TLifetime> life = self->life_; // outlives the object
    { std::lock_guard gate(life->mutex); } // Start has finished its bookkeeping
    AdoptThreadId(life->id);
    try {
        if (!self->Terminated())
            self->Execute();
    } catch (...) {
        self->fatalException_ = std::current_exception();
    }
    std::unique_ptr<TThread> ownObject;
    {
        std::lock_guard lock(life->mutex);
        life->returnValue = self->returnValue_;
        if (self->ownsItself_) {
            life->object = nullptr; // no termination request reaches it from here on
            ownObject.reset(self);
            pthread_detach(pthread_self());
        } else {
            --runningThreads;
            life->finished = true; // from here on the owner may delete the object
        }
    }
    if (ownObject) {
        ownObject.reset();
        --runningThreads;
        std::lock_guard lock(life->mutex);
        life->finished = true;
    }
    life->ended.notify_all();
    // Wake a main thread that waits for threads while it serves Synchronize.
    { std::lock_guard lock(Sync().mutex); }
    Sync().pending.notify_all();
    return nullptr;
}

namespace {

// Waits until life's thread has finished; serves Synchronize meanwhile on the main thread.
template <typename Lifetime>
void WaitUntilFinished(Lifetime& life)
{
    if (IsMainThread()) {
        ServeSynchronizeUntil([&life] { return life.finished.load(); });
    } else {
        std::unique_lock lock(life.mutex);
        life.ended.wait(lock, [&life] { return life.finished.load(); });
    }
}

} // namespace

int TThread::WaitFor()
{
    if (!started_ || GetCurrentThreadId() == id_)
        return returnValue_;
    WaitUntilFinished(*life_);
    return returnValue_;
}

// ---- TThreadRef -----------------------------------------------------------------------

// A suspended object that owns itself is held here until it starts.
struct TThreadRef::TUnstarted {
    std::shared_ptr<TThread::TLifetime> life;
    std::unique_ptr<TThread> object;

    ~TUnstarted()
    {
        if (!object)
            return;
        // Never started: nobody else can reach it once the last handle goes.
        std::lock_guard lock(life->mutex);
        life->object = nullptr;
    }
};

TThreadRef TThreadRef::Adopt(std::unique_ptr<TThread> Thread)
{
    TThreadRef ref;
    Thread->ownsItself_ = true;
    Thread->SetFreeOnTerminate(true);
    ref.life_ = Thread->life_;
    ref.unstarted_ = std::make_shared<TUnstarted>();
    ref.unstarted_->life = ref.life_;
    const bool start = !Thread->CreateSuspended();
    ref.unstarted_->object = std::move(Thread);
    if (start)
        ref.Start();
    return ref;
}

void TThreadRef::Start()
{
    if (!unstarted_)
        return;
    std::unique_ptr<TThread> object;
    {
        std::lock_guard lock(life_->mutex);
        object = std::move(unstarted_->object);
    }
    if (!object)
        return; // started through another handle
    try {
        object->Start();
    } catch (...) {
        std::lock_guard lock(life_->mutex);
        unstarted_->object = std::move(object); // still suspended, still owned here
        throw;
    }
    (void)object.release(); // the running thread owns it now
}

void TThreadRef::Terminate()
{
    if (!life_)
        return;
    std::lock_guard lock(life_->mutex);
    if (life_->object != nullptr)
        life_->object->TerminateLocked();
}

int TThreadRef::WaitFor()
{
    if (!life_ || GetCurrentThreadId() == life_->id)
        return 0;
    {
        std::lock_guard lock(life_->mutex);
        if (!life_->started)
            return 0;
    }
    WaitUntilFinished(*life_);
    return life_->returnValue;
}

bool TThreadRef::Finished() const
{
    return life_ && life_->finished.load();
}

ThreadId TThreadRef::ThreadID() const
{
    return life_ ? life_->id : 0;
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
