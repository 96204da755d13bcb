#pragma once
// THttpSpyObj: the link harvester. Fetches one page with its own THttpSocket, collects the
// absolute URLs of its links (a, frame, iframe, base) and images (img), and counts how often each
// keyword occurs in the page's text converted to Shift_JIS.
//
// Execute(url) runs the fetch and the scan in the calling thread; the results and every event
// are delivered before it returns. A failed transfer is an event, never an exception; Execute
// raises only what the caller's own OnError or OnAbort handler raises:
//   OnBegin    the transfer started (hit 0);
//   OnEnd      the page was scanned (hit: the number of Hits lines);
//   OnAbort    no page to scan: status 300 or above, a type other than text/..., no header
//              (hit: the HTTP status);
//   OnError    the transfer failed (hit 0); nothing else follows;
//   OnProgress (phase: a TSpyPhase, spStart to spDone; count the total, now the work done)
//              may set Terminate to stop the scan; spDone and OnEnd follow;
//   OnInvalidURL(url, org) for every link value that is dropped: one that cannot be made
//              absolute or whose scheme is not http; url is the value as written, org the page.
//
// Link values are resolved against the page URL: "/x" on the page's host (so is "//x"), an
// absolute http URL as written (its scheme's case kept), a relative one under the page's folder;
// "." and ".." segments go (".." never removes the first segment after the host), runs of "/"
// collapse, "\" counts as "/". Queries and fragments are kept unchanged.
//
// Keywords: "flags/text" with lowercase flags letters: an "r" anywhere makes the text a regular
// expression, an "i" anywhere ignores case; otherwise the whole keyword is a literal text. A
// keyword that can match the empty text steps one byte past an empty match without counting it.
//
// A page is held in memory (as received and converted), up to MaxPageSize bytes; a longer body
// ends the transfer as an error (OnError, ErrorCode EFBIG).
#include "platform/Event.h"
#include "platform/Stream.h"
#include "platform/StringList.h"
#include "text/JapanCode.h"
#include "text/RegexpObj.h"
#include "web/HttpSocket.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lantern {

class THttpSpyObj;

using THttpSpyEvent = TEvent<void(THttpSpyObj* Sender, int hit, THttpSocket* pHttp)>;
// Counts are 64-bit so that a large page times many keywords cannot overflow them.
// The phases OnProgress reports, in the order they come.
enum TSpyPhase : int {
    spStart = 0,         // count: the work of the whole scan
    spTags = 1,          // now: bytes of the page scanned for tags
    spKeywordsStart = 2, // now: the page's length, the work the tags took
    spKeywords = 3,      // now: the work done so far, keyword by keyword
    spDone = 4,          // now equals count
};
using THttpSpyProgressEvent =
    TEvent<void(THttpSpyObj* Sender, int phase, std::int64_t count, std::int64_t now, bool& Terminate)>;
using TInvalidURLEvent = TEvent<void(THttpSpyObj* Sender, const std::string& url, const std::string& org)>;

// The page body: a string stream that refuses to grow past its limit.
class TPageStream : public TStringStream {
public:
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::size_t Limit = 0;
};

class THttpSpyObj {
public:
    static constexpr std::size_t DefaultMaxPageSize = 256u << 20;

    THttpSpyObj();
    virtual ~THttpSpyObj();
    THttpSpyObj(const THttpSpyObj&) = delete;
    THttpSpyObj& operator=(const THttpSpyObj&) = delete;

    THttpSpyEvent OnBegin;
    THttpSpyEvent OnEnd;
    THttpSpyEvent OnAbort;
    THttpSpyEvent OnError;
    THttpSpyProgressEvent OnProgress;
    TInvalidURLEvent OnInvalidURL;

    THttpSocket Http;
    std::string URL;
    std::string Scheme;
    std::string Host;
    std::string BasePath;
    TStringList Links;
    TStringList Images;
    // "count<TAB>keyword" per keyword found.
    TStringList Hits;
    // The keyword texts as added; each entry's object is its TRegexpObj, owned through patterns_.
    TStringList Keywords;
    TPageStream PageStream;
    TRegexpObj FlagsPattern;
    TRegexpObj TextTypePattern;
    TRegexpObj AbsolutePattern;
    TRegexpObj AttributePattern;
    TRegexpObj TagPattern;
    TJapanCode Converter;
    std::size_t MaxPageSize = DefaultMaxPageSize;

    // Fetches and scans one page; never throws.
    void Execute(const std::string& url, void* requester);
    // Clears the results and splits the URL into Scheme, Host and BasePath.
    void SetURL(const std::string& url);
    // Null for an empty keyword.
    TRegexpObj* Add(const std::string& keyword);
    void Clear();
    int GetCount() const { return Links.Count(); }
    int Count() const { return GetCount(); }
    // "0" for an index outside Links.
    std::string GetItems(int index) const;
    std::string Items(int index) const { return GetItems(index); }
    std::string ALL2SJIS(const std::string& text);
    // A pattern that matches the text literally.
    static std::string escape(const std::string& text);
    void AddItem(const std::string& url, const std::string& tag);

    void BeginSession(THttpSocket* Sender);
    void ReadHeader(THttpSocket* Sender);
    void EndSession(THttpSocket* Sender);
    void AbortSession(THttpSocket* Sender);

    // The absolute link a value found in a tag stands for, on the current page; false when the
    // value is dropped. Exposed for tests and for callers that resolve links of their own.
    bool ResolveLink(std::string_view value, std::string& link);
    // Normalises "//host/path..." as the resolution does: "." and ".." segments, separators.
    static std::string NormalisePath(std::string_view path);

private:
    // Scheme, Host and BasePath that relative links resolve against: the page's URL, or the
    // href of the page's <base> tag from that tag on.
    void TakeBase(const std::string& url);
    bool Progress(int phase, std::int64_t count, std::int64_t now);
    void ScanTags(const std::string& raw, std::int64_t total);
    void CountKeywords(const std::string& text, std::int64_t rawLength, std::int64_t total);

    std::vector<std::unique_ptr<TRegexpObj>> patterns_;
    bool terminate_ = false;
};

} // namespace lantern
