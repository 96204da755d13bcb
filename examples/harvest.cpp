// lantern-harvest: fetches one web page over HTTP/1.0 and prints the absolute URLs of its links
// and images and how often each keyword occurs in its text.
//
//   lantern-harvest URL [KEYWORD...]
//
// A keyword is searched literally; "i/word" ignores case, "r/pattern" is a regular expression
// (flags may be combined: "ri/..."). Keywords given in UTF-8 are converted to Shift_JIS, the
// text the page is converted to; the output is UTF-8 again.
#include "platform/SysUtils.h"
#include "web/HttpSpyObj.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace lantern;

namespace {

void PrintList(const char* title, const TStringList& list)
{
    std::printf("%s (%d)\n", title, list.Count());
    for (int i = 0; i < list.Count(); ++i)
        std::printf("  %s\n", SjisToUtf8(list[i]).c_str());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("lantern-harvest %s\n", LANTERN_VERSION);
        return 0;
    }
    const bool help = argc == 2 && std::strcmp(argv[1], "--help") == 0;
    if (argc < 2 || help) {
        std::fprintf(help ? stdout : stderr, "usage: %s URL [KEYWORD...]\n", argv[0]);
        return help ? 0 : 2;
    }
    THttpSpyObj spy;
    for (int i = 2; i < argc; ++i)
        spy.Add(Utf8ToSjis(argv[i]));

    int status = 1;
    spy.OnEnd = [&](THttpSpyObj*, int, THttpSocket* http) {
        std::printf("%s: status %d, %lld bytes\n", spy.URL.c_str(), http->Status, static_cast<long long>(http->Received));
        status = 0;
    };
    spy.OnAbort = [&](THttpSpyObj*, int hit, THttpSocket* http) {
        std::fprintf(stderr, "%s: no page to scan (status %d %s)\n", spy.URL.c_str(), hit, http->Reason.c_str());
    };
    spy.OnError = [&](THttpSpyObj*, int, THttpSocket* http) {
        std::fprintf(stderr, "%s: transfer failed (phase %d): %s\n", spy.URL.c_str(), static_cast<int>(http->ErrorEvent),
                     http->ErrorCode ? SjisToUtf8(SysErrorMessage(http->ErrorCode)).c_str() : "malformed URL or busy");
    };
    spy.Execute(argv[1], nullptr);
    if (status != 0)
        return status;

    PrintList("links", spy.Links);
    PrintList("images", spy.Images);
    std::printf("keyword hits (%d)\n", spy.Hits.Count());
    for (int i = 0; i < spy.Hits.Count(); ++i)
        std::printf("  %s\n", SjisToUtf8(spy.Hits[i]).c_str());
    return 0;
}
