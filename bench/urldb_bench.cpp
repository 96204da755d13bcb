// The URL database at volume: 1,000,000 adds, 100,000 finds and 1,000,000 pops on one file,
// each phase timed in CPU time (user + system). bench/urldb_bench.sh runs this beside Python's
// set + collections.deque doing the same in memory and prints the ratios.
// The URLs are the ones the script gives Python: "http://host<i % 997>.example/dir<i % 31>/page<i>.html".
#include "web/URLDatabase.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int Adds = 1'000'000;
constexpr int Finds = 100'000;

double CpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

const std::vector<std::string>& Urls()
{
    static const std::vector<std::string> urls = [] {
        std::vector<std::string> made;
        made.reserve(Adds);
        for (int i = 0; i < Adds; ++i)
            made.push_back("http://host" + std::to_string(i % 997) + ".example/dir" + std::to_string(i % 31) +
                           "/page" + std::to_string(i) + ".html");
        return made;
    }();
    return urls;
}

void BM_AddFindPop(benchmark::State& state)
{
    const auto& urls = Urls();
    const std::string path = "/tmp/lantern-urldb-bench-" + std::to_string(::getpid()) + ".db";
    for (auto _ : state) {
        std::remove(path.c_str());
        lantern::TURLDatabase db;
        if (!db.Open(path)) {
            state.SkipWithError("cannot open the database file");
            return;
        }
        const double start = CpuSeconds();
        for (const std::string& url : urls)
            db.Add(url);
        const double added = CpuSeconds();
        int found = 0;
        for (int i = 0; i < Finds; ++i) // spread over the whole file, as the script's
            found += db.Find(urls[static_cast<std::size_t>(i) * 7919 % Adds]) != nullptr;
        const double searched = CpuSeconds();
        std::string url;
        int popped = 0;
        while (db.Pop(url))
            ++popped;
        const double done = CpuSeconds();
        state.counters["add_ms"] = (added - start) * 1e3;
        state.counters["find_ms"] = (searched - added) * 1e3;
        state.counters["pop_ms"] = (done - searched) * 1e3;
        state.counters["found"] = found;
        state.counters["popped"] = popped;
        state.counters["pages"] = db.GetCount();
        state.counters["index_bytes_per_url"] = static_cast<double>(db.IndexMemory()) / Adds;
        db.Close();
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_AddFindPop)->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();

} // namespace

BENCHMARK_MAIN();
