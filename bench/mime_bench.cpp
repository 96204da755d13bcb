// Transfer decoding and digests at volume: MD5 of a large file read piece by piece, as md5sum
// reads it, and Base64 decoding of a large wrapped text into its bytes.
// The inputs are files named by LANTERN_BENCH_MD5_FILE and LANTERN_BENCH_BASE64_FILE;
// bench/mime_bench.sh makes them, runs this and the coreutils tools, and prints the ratios.
#include "mail/Md5digest.h"
#include "mime/Base64dec.h"
#include "platform/Stream.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

using lantern::MD5_CTX;
using lantern::ReadFileText;
using lantern::TBase64Decode;
using lantern::TMD5Digest;

namespace {

std::string InputFile(const char* variable)
{
    const char* name = std::getenv(variable);
    if (!name)
        throw std::runtime_error(std::string(variable) + " is not set");
    return name;
}

// The file through the MD5 routines in 64 KiB reads, as a caller digests what does not fit in
// one text.
std::string DigestOfFile(const std::string& name)
{
    const int fd = ::open(name.c_str(), O_RDONLY);
    if (fd < 0)
        throw std::runtime_error("cannot open " + name);
    MD5_CTX context;
    TMD5Digest::MD5Init(&context);
    std::vector<std::uint8_t> block(64 * 1024);
    for (ssize_t n; (n = ::read(fd, block.data(), block.size())) > 0;)
        TMD5Digest::MD5Update(&context, block.data(), static_cast<std::uint32_t>(n));
    ::close(fd);
    std::uint8_t digest[16];
    TMD5Digest::MD5Final(digest, &context);
    return std::string(reinterpret_cast<char*>(digest), 16);
}

void BM_MD5File(benchmark::State& state)
{
    const std::string name = InputFile("LANTERN_BENCH_MD5_FILE");
    for (auto _ : state)
        benchmark::DoNotOptimize(DigestOfFile(name));
}
BENCHMARK(BM_MD5File)->Unit(benchmark::kMillisecond)->Iterations(1);

// Reading the text and decoding it, as base64 -d reads it and writes the bytes out; the
// decoded bytes are used where the decoder holds them.
void BM_Base64DecodeFile(benchmark::State& state)
{
    const std::string name = InputFile("LANTERN_BENCH_BASE64_FILE");
    for (auto _ : state) {
        const std::string text = ReadFileText(name);
        TBase64Decode decoder;
        decoder.Create(text);
        benchmark::DoNotOptimize(decoder.Data[decoder.Size / 2]);
    }
}
BENCHMARK(BM_Base64DecodeFile)->Unit(benchmark::kMillisecond)->Iterations(1);

// The decoding alone, on a text already in memory.
void BM_Base64Decode(benchmark::State& state)
{
    const std::string text = ReadFileText(InputFile("LANTERN_BENCH_BASE64_FILE"));
    TBase64Decode decoder;
    for (auto _ : state) {
        decoder.Create(text);
        benchmark::DoNotOptimize(decoder.Data[decoder.Size / 2]);
    }
}
BENCHMARK(BM_Base64Decode)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
