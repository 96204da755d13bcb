/*
 * Rounds a block inward to the whole 2 MiB stretches it contains and asks the kernel for huge
 * pages there; ResizeForFill gives the same advice for the tail a string grows by, before that
 * tail is filled.
 */
#include "platform/HugePages.h"

#include <sys/mman.h>

#include <cstdint>

namespace lantern {

void AdviseHugePages(void* data, std::size_t size)
{
    constexpr std::uintptr_t hugePage = std::uintptr_t{2} << 20;
    const auto first = reinterpret_cast<std::uintptr_t>(data);
    // Example: first 0x1000 and size 0x500000 give start 0x200000 and end 0x400000.
    const std::uintptr_t start = (first + hugePage - 1) & ~(hugePage - 1);
    const std::uintptr_t end = (first + size) & ~(hugePage - 1);
    // Advice only: a refusal leaves ordinary pages, which work the same.
    if (end > start)
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

void ResizeForFill(std::string& text, std::size_t size)
{
    if (size > text.capacity()) {
        text.reserve(size);
        AdviseHugePages(text.data() + text.size(), size - text.size());
    }
    text.resize(size);
}

} // namespace lantern
