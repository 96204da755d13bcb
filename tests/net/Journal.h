#pragma once
// What connection threads report to a test: entries in order, waited for with a bound.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Thread.h"

namespace lantern::test {

class Journal {
public:
    void Add(const std::string& entry)
    {
        // Notified under the lock: a waiter that returns may destroy the journal at once.
        std::lock_guard lock(mutex_);
        entries_.push_back(entry);
        changed_.notify_all();
    }
    std::vector<std::string> Entries() const
    {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    // Waits until an entry equal to entry is there; serves Synchronize meanwhile, as a main
    // thread must while connection threads may report through it.
    bool WaitFor(const std::string& entry, int waitMs = 10000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                for (const std::string& e : entries_)
                    if (e == entry)
                        return true;
                if (std::chrono::steady_clock::now() >= deadline)
                    return false;
                changed_.wait_for(lock, std::chrono::milliseconds(5));
            }
            CheckSynchronize();
        }
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> entries_;
};

// "A|b|c": a list's items joined, to compare in one expectation.
template <typename List>
std::string Joined(const List& list)
{
    std::string joined;
    for (int i = 0; i < list.Count(); ++i)
        joined += (i ? "|" : "") + list[i];
    return joined;
}

} // namespace lantern::test
