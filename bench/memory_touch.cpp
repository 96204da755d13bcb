// Touches the given number of GiB once, a block at a time, and frees it again: the time this
// machine takes to hand a process that much fresh memory. 4096 shown windows need about 5 GiB
// of window surfaces, so this is the floor under the window benchmarks. (On a virtual machine
// it varies widely from run to run, as the host backs the memory anew.)
//
//   memory_touch [gib]        (defaults to 5)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

int main(int argc, char** argv)
{
    const long gib = argc >= 2 ? std::atol(argv[1]) : 5;
    constexpr std::size_t Block = 64u << 20;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<char[]>> blocks;
    for (std::size_t done = 0; done < static_cast<std::size_t>(gib) << 30; done += Block) {
        blocks.push_back(std::make_unique<char[]>(Block));
        std::memset(blocks.back().get(), 1, Block);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("total %.2f s to touch %ld GiB of fresh memory\n", took.count(), gib);
    return 0;
}
