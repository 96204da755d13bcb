#pragma once
// A table that every thread of the process may reach until the process is gone. It is built on
// first use and never destroyed: a thread that frees itself may end while the process exits,
// after main has returned, and must still find the tables it unregisters from.
#include <new>
#include <utility>

namespace lantern {

template <typename T>
class TProcessWide {
public:
    template <typename... Args>
    explicit TProcessWide(Args&&... args)
    {
        ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
    }
    ~TProcessWide() = default; // T is left in place on purpose
    TProcessWide(const TProcessWide&) = delete;
    TProcessWide& operator=(const TProcessWide&) = delete;

    T& Get() { return *std::launder(reinterpret_cast<T*>(storage_)); }

private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

} // namespace lantern
