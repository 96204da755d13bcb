/*
 * Fetches one page through Http and turns it into link, image and keyword results. Http reports to
 * the four session handlers: ReadHeader attaches the size-limited PageStream only for a text page
 * with a status below 300, and EndSession runs only when it finds that stream. EndSession passes
 * the raw body to ScanTags, which resolves each href or src value against Scheme, Host and
 * BasePath; the page's base tag changes these for later tags. CountKeywords then matches the
 * converted text. Both phases share terminate_ and one work total through Progress. Add keywords
 * before Execute; SetURL clears the previous results.
 */
#include "web/HttpSpyObj.h"

#include "platform/Exception.h"
#include "platform/SysUtils.h"

#include <algorithm>
#include <cerrno>

namespace lantern {

namespace {

// A backslash counts as a path separator wherever a link is split or normalised.
bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

bool IsAsciiAlnum(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Writes the byte as uppercase hex, for example 0x1F becomes "\x1F".
void AppendHexEscape(std::string& out, unsigned char c)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    out += "\\x";
    out += digits[c >> 4];
    out += digits[c & 0x0F];
}

// An attribute value as the page means it: "&amp;" and the other named references of markup
// characters, and numeric references to ASCII characters, become the characters. Anything
// else stays as written.
std::string DecodeCharacterReferences(std::string_view value)
{
    // Names are matched against the text after the "&", ";" included. The index then moves by the
    // name's length, so the loop's increment steps past the ";".
    static constexpr std::pair<std::string_view, char> named[] = {
        {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '&') {
            out += value[i];
            continue;
        }
        const std::string_view rest = value.substr(i + 1);
        bool replaced = false;
        for (const auto& [name, character] : named) {
            if (rest.substr(0, name.size()) == name) {
                out += character;
                i += name.size();
                replaced = true;
                break;
            }
        }
        // A numeric reference needs one to three digits before its ";" and a value from 1 to 127.
        // "&#65;" gives semicolon 3 and digits "65", so 'A'. "&#x41;" gives semicolon 4 and hex
        // digits "41", so 'A' as well. "&#200;" stays as written.
        if (!replaced && rest.size() > 2 && rest[0] == '#') {
            const bool hex = rest[1] == 'x' || rest[1] == 'X';
            const std::size_t digitsStart = hex ? 2 : 1;
            const std::size_t semicolon = rest.find(';');
            unsigned code = 0;
            bool digits = semicolon != std::string_view::npos && semicolon > digitsStart && semicolon <= digitsStart + 3;
            for (std::size_t k = digitsStart; digits && k < semicolon; ++k) {
                const int digit = hex ? HexDigitValue(static_cast<unsigned char>(rest[k]))
                                      : (rest[k] >= '0' && rest[k] <= '9' ? rest[k] - '0' : -1);
                digits = digit >= 0;
                // A non-digit makes digit -1 and clears digits. The value then computed is never
                // used, because the loop stops and the test below fails.
                code = code * (hex ? 16 : 10) + static_cast<unsigned>(digit);
            }
            if (digits && code > 0 && code < 0x80) {
                out += static_cast<char>(code);
                // rest starts one byte after the "&", so this lands on the ";", and the loop's
                // increment passes it.
                i += semicolon + 1;
                replaced = true;
            }
        }
        // An "&" that starts no known reference is kept, and the bytes after it are copied as
        // ordinary text.
        if (!replaced)
            out += '&';
    }
    return out;
}

} // namespace

std::int64_t TPageStream::Write(const void* buffer, std::int64_t count)
{
    // A Limit of 0 means no limit. With Limit 100, position 90 and count 20, the sum 110 exceeds
    // it, so the write throws EFBIG and nothing of it is stored.
    if (Limit > 0 && count > 0 && static_cast<std::uint64_t>(GetPosition() + count) > Limit)
        throw ESocketError("the page is larger than " + IntToStr(static_cast<long long>(Limit)) + " bytes", EFBIG);
    return TStringStream::Write(buffer, count);
}

THttpSpyObj::THttpSpyObj()
    : FlagsPattern("^([a-z]+)/", 0),
      TextTypePattern("^Content-type:[\\s]*(text/[^ ;]+)", reCaseless | reMultiline),
      AbsolutePattern("^(http)://([^/]+)", reCaseless | reMultiline),
      AttributePattern("(href|src)[\\s]*=[\\s]*[\"']([^\"']+)[\"']", reCaseless),
      TagPattern("<(a|frame|iframe|base|img)[\\s]+([^<>]+)>", reCaseless | reMultiline)
{
    // The handlers are bound to this object, so it cannot be copied.
    Http.OnAbortSession = MakeEvent(this, &THttpSpyObj::AbortSession);
    Http.OnBeginSession = MakeEvent(this, &THttpSpyObj::BeginSession);
    Http.OnEndSession = MakeEvent(this, &THttpSpyObj::EndSession);
    Http.OnReadHeader = MakeEvent(this, &THttpSpyObj::ReadHeader);
    // The patterns are studied once because every page and tag reuses them.
    for (TRegexpObj* pattern : {&TagPattern, &AttributePattern, &AbsolutePattern, &TextTypePattern, &FlagsPattern})
        pattern->Study(0);
}

THttpSpyObj::~THttpSpyObj() = default;

void THttpSpyObj::Execute(const std::string& url, void* requester)
{
    SetURL(url);
    // Transfer failures arrive as OnError; what escapes Get is raised by an event handler
    // of the caller's own, and belongs to the caller.
    Http.Get(URL, requester, nullptr);
}

void THttpSpyObj::SetURL(const std::string& url)
{
    Links.Clear();
    Images.Clear();
    Hits.Clear();
    URL = url;
    TakeBase(url);
}

void THttpSpyObj::TakeBase(const std::string& url)
{
    if (url.empty() || !AbsolutePattern.Execute(url, 0)) {
        Scheme.clear();
        Host.clear();
        BasePath.clear();
        return;
    }
    Scheme = AbsolutePattern.Captures[1];
    Host = AbsolutePattern.Captures[2];
    std::string path = AbsolutePattern.PostMatch;
    // A fragment is cut like a query: a "/" inside it names no folder.
    path.resize(std::min(path.find_first_of("?#"), path.size()));
    const auto lastSlash = path.rfind('/');
    BasePath = lastSlash == std::string::npos ? std::string("/") : path.substr(0, lastSlash + 1);
}

TRegexpObj* THttpSpyObj::Add(const std::string& keyword)
{
    if (keyword.empty())
        return nullptr;
    int options = reMultiline;
    bool literal = true;
    std::string text = keyword;
    // Any run of lowercase letters before the first "/" is taken as flags. "path/x" has neither r
    // nor i, so it matches "x" literally. "ri/ab+" becomes a caseless regular expression.
    if (FlagsPattern.Execute(keyword, 0)) {
        const std::string flags = FlagsPattern.Captures[1];
        text = FlagsPattern.PostMatch;
        if (flags.find('r') != std::string::npos)
            literal = false;
        if (flags.find('i') != std::string::npos)
            options |= reCaseless;
    }
    auto pattern = std::make_unique<TRegexpObj>(literal ? escape(text) : text, options);
    pattern->Study(0);
    TRegexpObj* added = pattern.get();
    // The key is the keyword as given, flags included, and that is the form Hits reports.
    Keywords.AddObject(keyword, added);
    patterns_.push_back(std::move(pattern));
    return added;
}

void THttpSpyObj::Clear()
{
    // The list goes first, so no entry is left pointing at a freed pattern.
    Keywords.Clear();
    patterns_.clear();
}

std::string THttpSpyObj::GetItems(int index) const
{
    if (index < 0 || index >= Links.Count())
        return "0";
    return Links[index];
}

std::string THttpSpyObj::ALL2SJIS(const std::string& text)
{
    return Converter.Convert(text);
}

std::string THttpSpyObj::escape(const std::string& text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A lead byte and the byte after it are both hex-escaped, so a trail byte that equals "\"
        // or another metacharacter is not read as one. Every other ASCII byte that is not a letter
        // or digit gets a backslash, for example "a.b" becomes "a\.b".
        if (IsLeadByte(c)) {
            AppendHexEscape(out, c);
            if (i + 1 < text.size())
                AppendHexEscape(out, static_cast<unsigned char>(text[++i]));
        } else if (IsAsciiAlnum(c)) {
            out += static_cast<char>(c);
        } else if (c == 0x09) {
            out += "\\t";
        } else if (c == 0x0A) {
            out += "\\n";
        } else if (c == 0x0D) {
            out += "\\r";
        } else if (c == 0x07) {
            out += "\\a";
        } else if (c == 0x1B) {
            out += "\\e";
        } else if (c == 0x0C) {
            out += "\\f";
        } else if (c < 0x20 || c == 0x7F) {
            AppendHexEscape(out, c);
        } else {
            out += '\\';
            out += static_cast<char>(c);
        }
    }
    return out;
}

void THttpSpyObj::AddItem(const std::string& url, const std::string& tag)
{
    if (SameText(tag, "img"))
        Images.Add(url);
    else
        Links.Add(url);
}

void THttpSpyObj::BeginSession(THttpSocket*)
{
    if (OnBegin)
        OnBegin(this, 0, &Http);
}

void THttpSpyObj::ReadHeader(THttpSocket*)
{
    // On any other response the connection is closed and no stream is attached, so EndSession
    // finds none and reports OnAbort with the status. Limit is reloaded for each page, so a change
    // to MaxPageSize applies to the next fetch.
    if (Http.Status < 300 && TextTypePattern.Execute(Http.Header, 0)) {
        PageStream.Clear();
        PageStream.Limit = MaxPageSize;
        Http.AttachStream(&PageStream);
    } else {
        Http.Close();
    }
}

void THttpSpyObj::AbortSession(THttpSocket*)
{
    // Detached at once, so that no later refused page can write into it.
    Http.DetachStream();
    if (OnError)
        OnError(this, 0, &Http);
}

void THttpSpyObj::EndSession(THttpSocket*)
{
    // The cast yields null when ReadHeader attached nothing.
    auto* page = dynamic_cast<TStringStream*>(Http.DetachStream());
    if (!page) {
        if (OnAbort)
            OnAbort(this, Http.Status, &Http);
        return;
    }
    const std::string& raw = page->DataString();
    const std::string text = ALL2SJIS(raw);
    const auto rawLength = static_cast<std::int64_t>(raw.size());
    // The tag scan counts as the raw length, and each keyword as one pass over the text. With 3
    // keywords, 1000 text bytes and 1200 raw bytes, the total is 4200, and keyword i reports from
    // 1200 + i*1000.
    const std::int64_t total = static_cast<std::int64_t>(Keywords.Count()) * static_cast<std::int64_t>(text.size())
                               + rawLength;
    // Reset for each page. Even after a stop, spDone and OnEnd still follow.
    terminate_ = false;
    Progress(spStart, total, 0);
    ScanTags(raw, total);
    if (!terminate_) {
        Progress(spKeywordsStart, total, rawLength);
        CountKeywords(text, rawLength, total);
    }
    Progress(spDone, total, total);
    if (OnEnd)
        OnEnd(this, Hits.Count(), &Http);
}

bool THttpSpyObj::ResolveLink(std::string_view value, std::string& link)
{
    std::string scheme;
    std::string path;
    const std::string v(value);
    if (v.size() >= 2 && IsSeparator(v[0]) && IsSeparator(v[1])) {
        path = v; // "//host/path": another host, reached the way the page was
        scheme = Scheme;
    } else if (!v.empty() && v.front() == '/') {
        path = "//" + Host + v;
        scheme = Scheme;
    } else if (AbsolutePattern.Execute(v, 0)) {
        scheme = AbsolutePattern.Captures[1];
        path = "//" + AbsolutePattern.Captures[2] + AbsolutePattern.PostMatch;
    } else if (const auto colon = v.find(':'); colon != std::string::npos) {
        scheme = v.substr(0, colon);
        if (!SameText(scheme, "http"))
            return false;
        path = "//" + Host + BasePath + v.substr(colon + 1);
    } else {
        path = "//" + Host + BasePath + v;
        scheme = Scheme;
    }
    link = scheme + ":" + NormalisePath(path);
    // At the link's start: a later line of a value with line breaks does not make it absolute.
    return AbsolutePattern.Execute(link, 0) && AbsolutePattern.PreMatch.empty();
}

std::string THttpSpyObj::NormalisePath(std::string_view path)
{
    // A path that does not start with two separators is returned untouched.
    if (path.size() < 2 || !IsSeparator(path[0]) || !IsSeparator(path[1]))
        return std::string(path);
    std::size_t hostEnd = 2;
    while (hostEnd < path.size() && !IsSeparator(path[hostEnd]))
        ++hostEnd;
    // Only the path is normalised; a query or a fragment stays as it was written.
    std::size_t tailStart = path.find_first_of("?#", hostEnd);
    if (tailStart == std::string_view::npos)
        tailStart = path.size();
    const std::string_view host = path.substr(2, hostEnd - 2);
    const std::string_view segments = path.substr(hostEnd, tailStart - hostEnd);

    std::vector<std::string_view> kept;
    bool endsAsFolder = false; // the path names a folder: keep its closing separator
    std::size_t start = 0;
    while (start < segments.size()) {
        std::size_t end = start;
        while (end < segments.size() && !IsSeparator(segments[end]))
            ++end;
        const std::string_view segment = segments.substr(start, end - start);
        start = end + 1;
        if (segment.empty())
            continue; // runs of separators collapse
        // Each non-empty segment resets the flag, so only a final "." or ".." marks a folder.
        endsAsFolder = segment == "." || segment == "..";
        if (segment == "..") {
            // For "//h/a/..", kept holds only "a", so the result is "//h/a/".
            if (kept.size() > 1) // never the first segment after the host
                kept.pop_back();
        } else if (segment != ".") {
            kept.push_back(segment);
        }
    }
    if (!segments.empty() && IsSeparator(segments.back()))
        endsAsFolder = true;
    std::string out = "//";
    out += host;
    for (const auto segment : kept) {
        out += '/';
        out += segment;
    }
    // For "//h/./b//../c/", "b" is popped and the trailing separator keeps the folder mark, giving
    // "//h/c/". For "//h/" nothing is kept but the closing "/" stays.
    if (endsAsFolder || (kept.empty() && !segments.empty()))
        out += '/';
    out += path.substr(tailStart);
    return out;
}

bool THttpSpyObj::Progress(int phase, std::int64_t count, std::int64_t now)
{
    // The handler gets terminate_ by reference, so setting Terminate stops both scan loops at
    // their next test.
    if (OnProgress)
        OnProgress(this, phase, count, now, terminate_);
    return terminate_;
}

void THttpSpyObj::ScanTags(const std::string& raw, std::int64_t total)
{
    std::size_t pos = 0;
    std::string link;
    // Only the first href or src inside each tag is read. The search resumes at the tag's end.
    while (!terminate_ && TagPattern.ExecuteAt(raw, pos)) {
        pos = TagPattern.MatchEnd();
        const std::string tag = TagPattern.Captures[1];
        if (AttributePattern.Execute(TagPattern.Captures[2], 0) && !AttributePattern.Captures[2].empty()) {
            const std::string value = DecodeCharacterReferences(AttributePattern.Captures[2]);
            if (!ResolveLink(value, link)) {
                if (OnInvalidURL)
                    OnInvalidURL(this, value, URL);
                // A dropped value skips the progress report for its tag.
                continue;
            }
            if (SameText(tag, "base"))
                TakeBase(link); // the links after it resolve against it; it is no link itself
            else
                AddItem(link, tag);
        }
        Progress(spTags, total, static_cast<std::int64_t>(pos));
    }
}

void THttpSpyObj::CountKeywords(const std::string& text, std::int64_t rawLength, std::int64_t total)
{
    const auto textLength = static_cast<std::int64_t>(text.size());
    for (int i = 0; i < Keywords.Count() && !terminate_; ++i) {
        auto* pattern = static_cast<TRegexpObj*>(Keywords.GetObject(i));
        const std::int64_t before = i * textLength + rawLength;
        int hits = 0;
        std::size_t pos = 0;
        // Matches do not overlap: "aa" in "aaaa" counts 2. The bound on pos ends the loop once an
        // empty match at the text's end has been stepped over.
        while (!terminate_ && pos <= text.size() && pattern->ExecuteAt(text, pos)) {
            if (pattern->MatchEnd() == pattern->MatchStart()) {
                pos = pattern->MatchEnd() + 1; // an empty match is stepped over, not counted
                continue;
            }
            ++hits;
            pos = pattern->MatchEnd();
            Progress(spKeywords, total, before + static_cast<std::int64_t>(pos));
        }
        // Only keywords that matched appear in Hits, in the order they were added.
        if (hits > 0)
            Hits.Add(IntToStr(hits) + "\t" + Keywords[i]);
        Progress(spKeywords, total, before + textLength);
    }
}

} // namespace lantern
