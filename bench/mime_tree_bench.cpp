// MIME parsing at volume: every message of a mail folder parsed into both trees (the stored
// message's part tree, which decodes every body as it parses, and the POP3-side entity with
// every body decoded), and synthetic messages of 1, 4 and 16 MiB with many parts and a long
// header. The folder is LANTERN_BENCH_MAIL (default: the test suite's tests/data/eml).
// bench/mime_tree_bench.sh runs this, Python's email package and GMime on the same files.
#include "mime/MimeMessage.h"
#include "mime/MultipartMessage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr std::size_t MiB = 1024 * 1024;

std::string MailFolder()
{
    if (const char* folder = std::getenv("LANTERN_BENCH_MAIL"))
        return folder;
    std::string source = __FILE__;
    return source.substr(0, source.rfind('/')) + "/../tests/data/eml";
}

const std::vector<std::string>& Corpus()
{
    static const std::vector<std::string> texts = [] {
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(MailFolder()))
            if (entry.is_regular_file() && entry.path().filename() != "MANIFEST.txt")
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        std::vector<std::string> result;
        for (const fs::path& file : files) {
            std::ifstream in(file, std::ios::binary);
            result.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return result;
    }();
    return texts;
}

// Every leaf's body decoded, as the peers do (Python's get_content on every leaf, GMime's
// decoded content of every leaf part). A container's body is its parts' raw text, which no
// reader of the message decodes as a whole.
std::size_t DecodeEverything(lantern::TMimeMessage& entity)
{
    if (entity.GetCount() == 0)
        return entity.DecodeBody(false).size();
    std::size_t bytes = 0;
    for (int i = 0; i < entity.GetCount(); ++i)
        bytes += DecodeEverything(*entity.GetParts(i));
    return bytes;
}

std::size_t ParseBoth(const std::string& text, lantern::TMultipartMessage& stored, lantern::TMimeAnalyze& analyser)
{
    stored.Create(text);
    lantern::TMimeMessage entity("bench", 1, "uid", static_cast<int>(text.size()), true);
    entity.Create(text, &analyser);
    return DecodeEverything(entity) + static_cast<std::size_t>(stored.Size);
}

// The corpus runs are timed as the peers time theirs: one pass over the folder per
// repetition, and the best pass counts.
double Fastest(const std::vector<double>& times)
{
    return *std::min_element(times.begin(), times.end());
}

void CorpusPasses(benchmark::internal::Benchmark* bench)
{
    bench->Iterations(1)->Repetitions(30)->ComputeStatistics("min", Fastest)->Unit(benchmark::kMillisecond);
}

// The synthetic messages: several runs of many passes each, the fastest run counting, so
// that a neighbour's burst on a shared machine weighs on neither size.
void SyntheticRuns(benchmark::internal::Benchmark* bench)
{
    bench->MinTime(0.3)->Repetitions(7)->ComputeStatistics("min", Fastest)->Unit(benchmark::kMillisecond);
}

void BM_CorpusBothTrees(benchmark::State& state)
{
    const std::vector<std::string>& texts = Corpus();
    lantern::TMultipartMessage stored;
    lantern::TMimeAnalyze analyser;
    std::size_t bytes = 0;
    for (const std::string& text : texts)
        bytes += text.size();
    for (auto _ : state)
        for (const std::string& text : texts)
            benchmark::DoNotOptimize(ParseBoth(text, stored, analyser));
    state.counters["messages"] = static_cast<double>(texts.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_CorpusBothTrees)->Apply(CorpusPasses);

// Each tree alone, to see where the time goes.
void BM_CorpusStoredTree(benchmark::State& state)
{
    lantern::TMultipartMessage stored;
    for (auto _ : state)
        for (const std::string& text : Corpus()) {
            stored.Create(text);
            benchmark::DoNotOptimize(stored.Size);
        }
}
BENCHMARK(BM_CorpusStoredTree)->Apply(CorpusPasses);

void BM_CorpusPop3Tree(benchmark::State& state)
{
    lantern::TMimeAnalyze analyser;
    for (auto _ : state)
        for (const std::string& text : Corpus()) {
            lantern::TMimeMessage entity("bench", 1, "uid", static_cast<int>(text.size()), true);
            entity.Create(text, &analyser);
            benchmark::DoNotOptimize(DecodeEverything(entity));
        }
}
BENCHMARK(BM_CorpusPop3Tree)->Apply(CorpusPasses);

// A message of about the size: one header field per 64 bytes for its first eighth, then
// parts of about 2 KiB, text in quoted-printable and data in Base64 by turns.
std::string SyntheticMessage(std::size_t size)
{
    std::string text = "Subject: =?ISO-2022-JP?B?GyRCRnxLXBsoQg==?= synthetic\r\n"
                       "Received: from a (b [192.0.2.1]) by c with ESMTP; Tue, 4 Mar 2003 10:20:30 +0900\r\n"
                       "Date: Tue, 4 Mar 2003 10:20:30 +0900\r\n";
    for (int n = 0; text.size() < size / 8; ++n)
        text += "X-Field-" + std::to_string(n) + ": some value of a long header block, number "
                + std::to_string(n) + "\r\n";
    text += "Content-Type: multipart/mixed; boundary=\"=_part_boundary\"\r\n\r\npreamble\r\n";
    const std::string line = "The quick brown fox jumps over the lazy dog=2C again and again=\r\n";
    const std::string base64Line = "VGhlIHF1aWNrIGJyb3duIGZveCBqdW1wcyBvdmVyIHRoZSBsYXp5IGRvZy4gVGhlIHF1aWNr\r\n";
    for (int n = 0; text.size() < size; ++n) {
        text += "--=_part_boundary\r\n";
        if (n % 2 == 0) {
            text += "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
            for (int i = 0; i < 30; ++i)
                text += line;
        } else {
            text += "Content-Type: application/octet-stream; name=\"part" + std::to_string(n)
                    + ".bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
            for (int i = 0; i < 26; ++i)
                text += base64Line;
        }
        text += "\r\n";
    }
    text += "--=_part_boundary--\r\n";
    return text;
}

void BM_SyntheticBothTrees(benchmark::State& state)
{
    const std::string text = SyntheticMessage(static_cast<std::size_t>(state.range(0)) * MiB);
    lantern::TMultipartMessage stored;
    lantern::TMimeAnalyze analyser;
    for (auto _ : state)
        benchmark::DoNotOptimize(ParseBoth(text, stored, analyser));
    stored.Create(text);
    state.counters["parts"] = static_cast<double>(stored.Root->GetCount());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SyntheticBothTrees)->Arg(1)->Arg(4)->Arg(16)->Apply(SyntheticRuns);

void BM_SyntheticStoredTree(benchmark::State& state)
{
    const std::string text = SyntheticMessage(static_cast<std::size_t>(state.range(0)) * MiB);
    lantern::TMultipartMessage stored;
    for (auto _ : state) {
        stored.Create(text);
        benchmark::DoNotOptimize(stored.Size);
    }
}
BENCHMARK(BM_SyntheticStoredTree)->Arg(1)->Arg(16)->Apply(SyntheticRuns);

void BM_SyntheticPop3Tree(benchmark::State& state)
{
    const std::string text = SyntheticMessage(static_cast<std::size_t>(state.range(0)) * MiB);
    lantern::TMimeAnalyze analyser;
    for (auto _ : state) {
        lantern::TMimeMessage entity("bench", 1, "uid", static_cast<int>(text.size()), true);
        entity.Create(text, &analyser);
        benchmark::DoNotOptimize(DecodeEverything(entity));
    }
}
BENCHMARK(BM_SyntheticPop3Tree)->Arg(1)->Arg(16)->Apply(SyntheticRuns);

} // namespace

// With LANTERN_BENCH_WRITE_SYNTHETIC set to a folder, writes the synthetic messages there
// (synthetic-1.eml, -4, -16) for a peer to parse, and runs nothing.
int main(int argc, char** argv)
{
    if (const char* folder = std::getenv("LANTERN_BENCH_WRITE_SYNTHETIC")) {
        for (int size : {1, 4, 16}) {
            std::ofstream out(fs::path(folder) / ("synthetic-" + std::to_string(size) + ".eml"), std::ios::binary);
            out << SyntheticMessage(static_cast<std::size_t>(size) * MiB);
            if (!out)
                return 1;
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
