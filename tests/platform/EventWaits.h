#pragma once
// Test helpers that wait for the event a test means: another thread blocked in its wait, a
// word from another thread, a file grown to a size.
#include <poll.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace lantern::test {

// Waits up to ten seconds until the thread with kernel id tid is inside poll() (the system
// call every wait of the library ends in), so that an event can be made to arrive while it
// waits rather than before it began.
inline bool WaitUntilPolling(pid_t tid)
{
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        long number = -1;
        std::ifstream(path) >> number;
        if (number == SYS_poll || number == SYS_ppoll)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
}

// A one-way signal between threads: Set once, waited for with a bound.
class Signal {
public:
    void Set()
    {
        std::lock_guard lock(mutex_);
        set_ = true;
        changed_.notify_all();
    }
    bool IsSet() const
    {
        std::lock_guard lock(mutex_);
        return set_;
    }
    bool Wait(std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return set_; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};

// Watches an existing file for writes.
class FileWatch {
public:
    explicit FileWatch(const std::string& path) : path_(path), fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        inotify_add_watch(fd_, path.c_str(), IN_MODIFY);
    }
    ~FileWatch() { ::close(fd_); }
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Waits up to ten seconds until the file holds at least size bytes; returns its size then.
    std::uintmax_t WaitForSize(std::uintmax_t size)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            std::error_code error;
            const std::uintmax_t now = std::filesystem::file_size(path_, error);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()).count();
            if ((!error && now >= size) || left <= 0)
                return error ? 0 : now;
            pollfd written{fd_, POLLIN, 0};
            ::poll(&written, 1, static_cast<int>(left));
            char events[4096];
            while (::read(fd_, events, sizeof events) > 0) {}
        }
    }

private:
    std::string path_;
    int fd_;
};

} // namespace lantern::test
