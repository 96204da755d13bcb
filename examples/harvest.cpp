// lantern-harvest: fetches one web page over HTTP/1.0 and prints the absolute URLs of its links
// and images and how often each keyword occurs in its text.
//
//   lantern-harvest URL [KEYWORD...]
//
// A keyword is searched literally; "i/word" ignores case, "r/pattern" is a regular expression
// (flags may be combined: "ri/..."). Keywords given in UTF-8 are converted to Shift_JIS, the
// text the page is converted to; the output is UTF-8 again.
#include "platform/SysUtils.h"
#include "platform/Translate.h"
#include "toolkit/Language.h"
#include "web/HttpSpyObj.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace lantern;

namespace {

void PrintList(const std::string& title, const TStringList& list)
{
    std::printf("%s (%d)\n", title.c_str(), list.Count());
    for (int i = 0; i < list.Count(); ++i)
        std::printf("  %s\n", SjisToUtf8(list[i]).c_str());
}

// Why the URL cannot be fetched, before trying: the transfer would answer an unsupported
// scheme, a bad port and a malformed URL alike. Empty for a URL worth trying.
std::string UrlProblem(const std::string& url)
{
    const std::size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos || schemeEnd == 0)
        return TranslateText("lantern-harvest", "not a URL; write http://HOST[:PORT]/PATH");
    const std::string scheme = url.substr(0, schemeEnd);
    if (!SameText(scheme, "http"))
        return FillArgs(TranslateText("lantern-harvest", "the scheme %1 is not supported; only http is"), {scheme});
    const std::string authority = url.substr(schemeEnd + 3, url.find_first_of("/?#", schemeEnd + 3) - schemeEnd - 3);
    const std::size_t colon = authority.rfind(':');
    const bool bracketed = authority.find(']') != std::string::npos && authority.rfind(']') > colon;
    const std::string host = colon == std::string::npos || bracketed ? authority : authority.substr(0, colon);
    if (host.empty())
        return TranslateText("lantern-harvest", "the URL names no host");
    if (colon != std::string::npos && !bracketed) {
        const std::string port = authority.substr(colon + 1);
        int number = 0;
        if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos || !TryStrToInt(port, number)
            || number < 1 || number > 65535)
            return FillArgs(TranslateText("lantern-harvest", "the port \"%1\" is not a number from 1 to 65535"), {port});
    }
    return std::string();
}

} // namespace

int main(int argc, char** argv)
{
    // Messages in the operator's language (LANTERN_LANG, then the locale), as the program's.
    const TCatalogue catalogue(LanguageFromEnvironment());
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("lantern-harvest %s\n", LANTERN_VERSION);
        return 0;
    }
    const bool help = argc == 2 && std::strcmp(argv[1], "--help") == 0;
    if (argc < 2 || help) {
        const std::string usage = TranslateText("lantern-harvest", "usage: %1 URL [KEYWORD...]");
        std::fprintf(help ? stdout : stderr, "%s\n", FillArgs(usage, {argv[0]}).c_str());
        return help ? 0 : 2;
    }
    if (const std::string problem = UrlProblem(argv[1]); !problem.empty()) {
        std::fprintf(stderr, "%s: %s\n", argv[1], problem.c_str());
        return 2;
    }
    THttpSpyObj spy;
    for (int i = 2; i < argc; ++i)
        spy.Add(Utf8ToSjis(argv[i]));

    int status = 1;
    spy.OnEnd = [&](THttpSpyObj*, int, THttpSocket* http) {
        const std::string done = TranslateText("lantern-harvest", "%1: status %2, %3 bytes");
        std::printf("%s\n", FillArgs(done, {spy.URL, std::to_string(http->Status), std::to_string(http->Received)}).c_str());
        status = 0;
    };
    spy.OnAbort = [&](THttpSpyObj*, int hit, THttpSocket* http) {
        const std::string why = TranslateText("lantern-harvest", "%1: no page to scan (status %2 %3)");
        std::fprintf(stderr, "%s\n", FillArgs(why, {spy.URL, std::to_string(hit), http->Reason}).c_str());
    };
    spy.OnError = [&](THttpSpyObj*, int, THttpSocket* http) {
        const std::string reason = http->ErrorCode ? SjisToUtf8(SysErrorMessage(http->ErrorCode))
                                                   : TranslateText("lantern-harvest", "malformed URL or busy");
        const std::string why = TranslateText("lantern-harvest", "%1: transfer failed (phase %2): %3");
        std::fprintf(stderr, "%s\n",
                     FillArgs(why, {spy.URL, std::to_string(static_cast<int>(http->ErrorEvent)), reason}).c_str());
    };
    spy.Execute(argv[1], nullptr);
    if (status != 0)
        return status;

    PrintList(TranslateText("lantern-harvest", "links"), spy.Links);
    PrintList(TranslateText("lantern-harvest", "images"), spy.Images);
    PrintList(TranslateText("lantern-harvest", "keyword hits"), spy.Hits);
    return 0;
}
