// Web retrieval benchmarks.
//   web_bench get URL FILE   one GET of URL into FILE (bench/web_bench.sh times it against curl)
//   web_bench [benchmark flags]   the harvester's page scan on generated pages of 1 and 10 MB,
//                                 10,000 links and five keywords per MB; the scan should be linear.
#include "platform/Stream.h"
#include "platform/SysUtils.h"
#include "web/HttpSpyObj.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

using namespace lantern;

namespace {

int GetToFile(const std::string& url, const std::string& fileName)
{
    THttpSocket http;
    bool failed = false;
    http.OnAbortSession = [&](THttpSocket*) { failed = true; };
    TFileStream file(fileName, fmCreate);
    http.Get(url, nullptr, &file);
    if (failed || http.Status != 200) {
        std::fprintf(stderr, "GET %s failed: status %d, error %d\n", url.c_str(), http.Status, http.ErrorCode);
        return 1;
    }
    return 0;
}

// About 100 bytes per link: links of every kind the resolution knows, text with the keywords.
std::string MakePage(int megabytes)
{
    const std::string word = Utf8ToSjis("日本語");
    std::string page = "<html><body>\n";
    page.reserve(static_cast<std::size_t>(megabytes) * 1048576 + 4096);
    for (int i = 0; page.size() < static_cast<std::size_t>(megabytes) * 1048576; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 4) {
        case 0: page += "<p>alpha <a href=\"doc/" + n + ".html\">Beta " + word + "</a> gamma</p>\n"; break;
        case 1: page += "<p>delta <a href=\"../up/" + n + ".html#s\">" + word + " alpha</a></p>\n"; break;
        case 2: page += "<p><img src=\"/img/" + n + ".png\" alt=\"beta\"> epsilon alpha gamma</p>\n"; break;
        default: page += "<p><A HREF=\"http://other.example/x/./" + n + "?q=1\">BETA</A> text</p>\n"; break;
        }
    }
    return page + "</body></html>\n";
}

void BM_HarvestPage(benchmark::State& state)
{
    const std::string page = MakePage(static_cast<int>(state.range(0)));
    THttpSpyObj spy;
    for (const char* keyword : {"alpha", "i/beta", "r/gam+a", "delta", ""})
        spy.Add(keyword[0] ? keyword : Utf8ToSjis("日本語"));
    int links = 0;
    for (auto _ : state) {
        spy.SetURL("http://bench.example/a/b/page.html");
        TStringStream body(page);
        spy.Http.AttachStream(&body);
        spy.EndSession(&spy.Http);
        links = spy.Count() + spy.Images.Count();
    }
    state.counters["links"] = links;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_HarvestPage)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "get")
        return GetToFile(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
