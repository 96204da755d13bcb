// The mailbox with many messages: Restruct of a folder of 10,000 message files, Save of its
// index and Load of it, reported with the time per message (mail_bench.sh runs it).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "mail/MessageBox.h"
#include "platform/DateTime.h"
#include "platform/FileUtils.h"

using namespace lantern;

namespace {

constexpr int MessageCount = 10000;

// Builds message i so that its content varies with i. The relay name uses i % 7. Every third
// message (i % 3 == 0, e.g. 0, 3, 6) is multipart with a 2000-byte Base64 attachment. The rest are
// plain text with a 3000-byte body.
std::string Message(int i)
{
    std::string text = "Received: from relay" + std::to_string(i % 7) +
                       ".example.jp (relay.example.jp [192.0.2.1])\r\n\tby mx.example.jp; Tue, 11 Jun 2024 10:00:00 +0900\r\n"
                       "From: Sender " + std::to_string(i) + " <s@example.jp>\r\nTo: taro@example.jp\r\n"
                       "Subject: =?ISO-2022-JP?B?GyRCJEYkOSRIGyhC?= number " + std::to_string(i) +
                       "\r\nDate: Tue, 11 Jun 2024 09:59:00 +0900\r\nMIME-Version: 1.0\r\n";
    if (i % 3 == 0)
        text += "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nhello\r\n"
                "--b\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                std::string(2000, 'A') + "\r\n--b--\r\n";
    else
        text += "Content-Type: text/plain; charset=us-ascii\r\n\r\n" + std::string(3000, 'x') + "\r\n";
    return text;
}

// A folder of message files, made once per process and removed at its end.
const std::string& Folder()
{
    // The lambda runs once per process, on the first call from either benchmark, so both
    // benchmarks share one set of 10,000 files.
    static const std::string folder = [] {
        char pattern[] = "/tmp/lantern-mail-bench-XXXXXX";
        // mkdtemp fills in the XXXXXX of pattern in place. The trailing slash lets file names be
        // appended directly.
        const std::string made = std::string(::mkdtemp(pattern)) + "/";
        for (int i = 0; i < MessageCount; ++i) {
            const std::string path = made + "m" + std::to_string(i) + ".eml";
            std::ofstream(path, std::ios::binary) << Message(i);
            // 7919 shares no factor with 10,000, so (i * 7919) % 10000 is a different value for
            // each i. Each file therefore gets its own date, in an order unlike its number; e.g. i
            // = 2 gives step 5838 of 1/1440 each.
            FileSetDate(path, EncodeDate(2024, 1, 1) + ((i * 7919) % MessageCount) / 1440.0);
        }
        // Removes the whole folder at exit, including the index file the benchmarks write into it.
        std::atexit([] { std::filesystem::remove_all(Folder()); });
        return made;
    }();
    return folder;
}

void BM_Restruct(benchmark::State& state)
{
    TMessageBox box;
    box.Caption = "bench";
    box.Path = Folder() + "index";
    for (auto _ : state) {
        box.Restruct();
        benchmark::DoNotOptimize(box.GetCount());
    }
    // kIsIterationInvariantRate turns the count into messages per second over all iterations, and
    // kInvert turns that into seconds per message. For example, 10,000 messages times 3 iterations
    // in 6 s gives 5000/s, so 0.2 ms each.
    state.counters["messages"] = box.GetCount();
    state.counters["per_message"] = benchmark::Counter(static_cast<double>(box.GetCount()),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_Restruct)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SaveAndLoad(benchmark::State& state)
{
    TMessageBox box;
    box.Caption = "bench";
    box.Path = Folder() + "index";
    // Restruct runs once outside the timed loop, so the loop times only Save and a fresh Load of
    // the full index.
    box.Restruct();
    for (auto _ : state) {
        box.Save();
        // Each iteration loads into a new, empty box, so nothing from an earlier load is reused.
        TMessageBox loaded;
        loaded.LoadFromFile(box.Path);
        benchmark::DoNotOptimize(loaded.GetCount());
    }
    state.counters["per_message"] = benchmark::Counter(static_cast<double>(box.GetCount()),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_SaveAndLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
