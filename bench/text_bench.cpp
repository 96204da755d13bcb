// Text services at volume: Japanese conversion of 16 MiB texts, and walking every match of a
// pattern through 1, 4 and 16 MiB the way the library's parsers walk texts.
// The sample texts are the test suite's (tests/data/ja), repeated to size; LANTERN_BENCH_DATA
// names another folder. bench/text_bench.sh runs this and iconv(1) and prints the ratios.
#include "text/JapanCode.h"
#include "text/RegexpObj.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace {

constexpr size_t MiB = 1024 * 1024;

std::string DataFolder()
{
    if (const char* folder = std::getenv("LANTERN_BENCH_DATA"))
        return folder;
    std::string source = __FILE__;
    return source.substr(0, source.rfind('/')) + "/../tests/data/ja";
}

std::string ReadSample(const std::string& name)
{
    std::ifstream in(DataFolder() + "/" + name, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + name);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whole copies of the sample up to the size, so every escape sequence stays whole.
std::string RepeatToSize(const std::string& sample, size_t size)
{
    std::string text;
    text.reserve(size + sample.size());
    while (text.size() + sample.size() <= size)
        text += sample;
    return text;
}

const std::string& Text(const char* name)
{
    static std::string euc = RepeatToSize(ReadSample("rashomon-euc-jp.txt"), 16 * MiB);
    static std::string jis = RepeatToSize(ReadSample("rashomon-iso-2022-jp.txt"), 16 * MiB);
    return std::string(name) == "euc" ? euc : jis;
}

// A page of Japanese text with a link or an image every few hundred bytes.
std::string Page(size_t size)
{
    std::string prose = ReadSample("rashomon-shift-jis.txt");
    std::string text;
    text.reserve(size + 512);
    for (size_t at = 0, n = 0; text.size() < size; ++n) {
        size_t take = 240;
        if (at + take > prose.size())
            at = 0;
        text.append(prose, at, take);
        at += take;
        text += n % 3 ? "<A HREF=\"page-" + std::to_string(n) + ".html\">next</A>\r\n"
                      : "<img src=\"figure" + std::to_string(n) + ".png\" alt=\"\">\r\n";
    }
    text.resize(size);
    return text;
}

void SetBytes(benchmark::State& state, size_t bytes)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_ConvertEuc16M(benchmark::State& state)
{
    const std::string& text = Text("euc");
    lantern::TJapanCode japan;
    for (auto _ : state)
        benchmark::DoNotOptimize(japan.Convert(text));
    SetBytes(state, text.size());
}
BENCHMARK(BM_ConvertEuc16M)->Unit(benchmark::kMillisecond);

void BM_ConvertJis16M(benchmark::State& state)
{
    const std::string& text = Text("jis");
    lantern::TJapanCode japan;
    for (auto _ : state)
        benchmark::DoNotOptimize(japan.Convert(text));
    SetBytes(state, text.size());
}
BENCHMARK(BM_ConvertJis16M)->Unit(benchmark::kMillisecond);

const char* const tagPattern = "<(a|frame|iframe|base|img)[\\s]+([^<>]+)>";

// Every tag of a page, walked as the harvester walks it: each match's groups are read and
// the walk goes on after the match.
void BM_ScanTags(benchmark::State& state)
{
    std::string page = Page(static_cast<size_t>(state.range(0)) * MiB);
    lantern::TRegexpObj tag(tagPattern, 3);
    tag.Study(0);
    size_t found = 0;
    for (auto _ : state) {
        found = 0;
        size_t pos = 0;
        while (tag.ExecuteAt(page, pos)) {
            found += tag.Captures[2].size() > 0;
            pos = tag.MatchEnd();
        }
    }
    state.counters["matches"] = static_cast<double>(found);
    SetBytes(state, page.size());
}
BENCHMARK(BM_ScanTags)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// The same walk by executing again on PostMatch, for comparison (quadratic: small sizes only).
void BM_ScanTagsPostMatch(benchmark::State& state)
{
    std::string page = Page(static_cast<size_t>(state.range(0)) * 1024);
    lantern::TRegexpObj tag(tagPattern, 3);
    tag.Study(0);
    for (auto _ : state) {
        std::string rest = page;
        while (tag.Execute(rest, 0))
            rest = tag.PostMatch;
    }
    SetBytes(state, page.size());
}
BENCHMARK(BM_ScanTagsPostMatch)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
