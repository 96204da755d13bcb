// The harvester's page scan: tag extraction, link resolution and keyword counting on any page.
//
// Input: a flags byte, then the page URL up to the first line feed, then up to five keywords
// separated by tabs up to the next line feed, then the page. Keywords are searched literally
// (flags bit 0x01: ignoring case), so that no fuzzed pattern can backtrack for long.
//
// Properties: the scan ends with one OnEnd whose count is that of Hits; every link and image
// starts with "http://" in some case and resolves to itself again (the normalisation is stable);
// Items agrees with Links; progress never goes back and ends at its total; every Hits line is a
// positive count, a tab and a keyword as added.
#include "FuzzCheck.h"

#include "platform/Stream.h"
#include "platform/SysUtils.h"
#include "web/HttpSpyObj.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using lantern::THttpSocket;
using lantern::THttpSpyObj;

namespace {

std::string_view TakeLine(std::string_view& rest)
{
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return line;
}

bool StartsWithHttp(const std::string& link)
{
    return link.size() > 7 && lantern::SameText(link.substr(0, 7), "http://");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t flags = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string url(TakeLine(rest));
    std::string_view keywords = TakeLine(rest);
    const std::string page(rest);

    // One harvester for every input, as a caller scanning page after page keeps it.
    static THttpSpyObj spy;
    spy.Clear();
    for (int i = 0; i < 5 && !keywords.empty(); ++i) {
        const auto tab = keywords.find('\t');
        const std::string keyword(keywords.substr(0, tab));
        keywords = tab == std::string_view::npos ? std::string_view() : keywords.substr(tab + 1);
        spy.Add(((flags & 0x01) ? "i/" : "x/") + keyword);
    }
    int ends = 0;
    int endHit = -1;
    std::int64_t last = -1;
    std::int64_t total = -1;
    spy.OnEnd = [&](THttpSpyObj*, int hit, THttpSocket*) { ++ends, endHit = hit; };
    spy.OnProgress = [&](THttpSpyObj*, int, std::int64_t count, std::int64_t now, bool&) {
        FUZZ_CHECK(now >= last);
        last = now;
        total = count;
    };

    spy.SetURL(url);
    lantern::TStringStream body(page);
    spy.Http.AttachStream(&body);
    spy.EndSession(&spy.Http);

    FUZZ_CHECK(ends == 1 && endHit == spy.Hits.Count());
    FUZZ_CHECK(last == total);
    for (const auto* list : {&spy.Links, &spy.Images}) {
        for (int i = 0; i < list->Count(); ++i) {
            const std::string link = (*list)[i];
            FUZZ_CHECK(StartsWithHttp(link));
            std::string again;
            FUZZ_CHECK(spy.ResolveLink(link, again));
            FUZZ_CHECK(again == link);
        }
    }
    for (int i = 0; i < spy.Count(); ++i)
        FUZZ_CHECK(spy.Items(i) == spy.Links[i]);
    FUZZ_CHECK(spy.Items(spy.Count()) == "0");
    for (int i = 0; i < spy.Hits.Count(); ++i) {
        const std::string& line = spy.Hits[i];
        const auto tab = line.find('\t');
        FUZZ_CHECK(tab != std::string::npos && tab > 0 && line[0] >= '1' && line[0] <= '9');
        FUZZ_CHECK(spy.Keywords.IndexOf(line.substr(tab + 1)) >= 0);
    }
    return 0;
}
