#include "mime/MultipartItem.h"

#include "mime/Base64dec.h"
#include "mime/detail/BodyDecoder.h"
#include "mime/detail/ContentParams.h"
#include "mime/detail/EncodedWords.h"
#include "mime/detail/MultipartSplit.h"
#include "mime/detail/HeaderFields.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"
#include "text/JapanCode.h"

#include <algorithm>
#include <optional>

namespace lantern {

namespace {

constexpr int kCaseless = 1;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool SameTextView(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// Whether name is one of the names ("A|B").
bool IsOneOf(std::string_view name, std::string_view names)
{
    for (std::size_t from = 0;;) {
        const std::size_t bar = names.find('|', from);
        if (SameTextView(name, names.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from)))
            return true;
        if (bar == std::string_view::npos)
            return false;
        from = bar + 1;
    }
}

// A parameter of a Content-Type or Content-Disposition value as header text; nothing when it
// is absent or empty. Values are quoted with '"' or "'", a doubled quote standing for one, as
// StripQuote reads them.
std::optional<std::string> ParamOf(std::string_view fieldValue, std::string_view name)
{
    static constexpr detail::ParamSyntax partParams{"\"'", true};
    const auto value = detail::ContentParams(fieldValue, partParams).Get(name);
    if (!value || value->bytes.empty())
        return std::nullopt;
    return value->AsHeaderText();
}

} // namespace

TMultipartItem::TMultipartItem(TMultipartItem* parent) : Parent(parent)
{
    if (parent)
        return;
    // Not compiled to machine code: they see header values only, short texts, and that
    // compile for every mail parsed would cost more than all their matching.
    BoundaryPattern = std::make_unique<TRegexpObj>("\\bboundary=([^;\\r\\n]+)", kCaseless);
    MimeTypePattern = std::make_unique<TRegexpObj>("(\\b[a-z]+)/([^\\s;]+)", kCaseless);
    CharsetPattern = std::make_unique<TRegexpObj>("\\bcharset=([^;\\r\\n]+)", kCaseless);
    EncodedWordPattern = std::make_unique<TRegexpObj>("=\\?([^?]+)\\?(.)\\?([^?]+)\\?=", 0);
    NamePattern = std::make_unique<TRegexpObj>("\\bname=([^;\\r\\n]+)", kCaseless);
    FileNamePattern = std::make_unique<TRegexpObj>("\\bfilename=([^;\\r\\n]+)", kCaseless);
}

TMultipartItem::~TMultipartItem()
{
    // The item's own large blocks go before its children's many small ones: each large block
    // freed makes the allocator sweep every small free block it holds.
    std::string().swap(Text);
    std::string().swap(Body);
    std::string().swap(Kept);
    Stream.reset();
    // Children go next, one level at a time, so that even the deepest tree never needs more
    // than the nesting cap's worth of stack.
    PartList.clear();
}

const TMultipartItem& TMultipartItem::Root() const
{
    const TMultipartItem* item = this;
    while (item->Parent)
        item = item->Parent;
    return *item;
}

int TMultipartItem::Depth() const
{
    int depth = 0;
    for (const TMultipartItem* item = Parent; item; item = item->Parent)
        ++depth;
    return depth;
}

TJapanCode& TMultipartItem::Converter()
{
    auto& root = const_cast<TMultipartItem&>(Root());
    if (!root.converter_)
        root.converter_ = std::make_unique<TJapanCode>();
    return *root.converter_;
}

void TMultipartItem::SetText(std::string text)
{
    Text = std::move(text);
    const std::size_t p = Text.find("\r\n\r\n");
    std::string_view body;
    if (Text.compare(0, 2, "\r\n") == 0) {
        // A text that starts with its blank line has no header fields: all of it is body
        // (a part right after its delimiter line, as digests write theirs).
        Header.clear();
        body = std::string_view(Text).substr(2);
    } else if (p == std::string::npos) {
        Header = Text;
    } else {
        Header.assign(Text, 0, p + 2);
        body = std::string_view(Text).substr(p + 4);
    }
    Body.clear();
    Parse(body);
}

void TMultipartItem::Create()
{
    const std::string body = std::move(Body);
    Body.clear();
    Parse(body);
}

void TMultipartItem::Parse(std::string_view body)
{
    PartList.clear();
    // A reparse starts afresh: nothing of an earlier text may colour this one.
    Stream.reset();
    Boundary.clear();
    Charset.clear();

    FileName.clear();
    if (Select("Content-Disposition") > 0) {
        if (const auto fileName = ParamOf(Results[0], "filename"))
            FileName = DecodeHeaderItem(*fileName);
        FreeResult();
    }

    // Without a type of its own a part is plain text, or a message inside a digest.
    const bool inDigest = Parent && SameTextView(Parent->MimeType, "multipart/digest");
    const std::string ct = Select("Content-Type") > 0 ? Trim(Results[0])
                                                      : std::string(inDigest ? "message/rfc822" : "text/plain");

    const auto name = ParamOf(ct, "name");
    Name = name ? DecodeHeaderItem(*name) : std::string();

    std::string major = "text";
    TRegexpObj& mimeTypePattern = *GetRegMimeType();
    if (mimeTypePattern.Execute(ct, 0)) {
        MimeType = mimeTypePattern.Captures[0];
        major = mimeTypePattern.Captures[1];
    } else {
        MimeType = ct;
    }

    if (const auto charset = ParamOf(ct, "charset"))
        Charset = *charset;
    else if (Select("Subject") > 0)
        DecodeResult(true);
    const std::string charset = GetDefCharset();
    FreeResult();

    const std::string te = Select("Content-Transfer-Encoding") > 0 ? Trim(Results[0]) : std::string();
    FreeResult();
    const detail::BodyDecoder decoder(te);

    Kept.clear();
    const bool nests = SameTextView(major, "multipart") || SameTextView(major, "message");
    if (nests && Depth() >= kMaxDepth) {
        // Too deep to nest further: the body stays whole, as data.
        if (GetKeep())
            Kept = body;
        Stream = decoder.ToStream(body);
        Kind = kOther;
    } else if (SameTextView(major, "multipart")) {
        SplitBody(ct, body);
        Kind = kMultipart;
    } else if (SameTextView(major, "message")) {
        Stream = decoder.ToStream(body);
        AddChild(std::string(body));
        Kind = kMessage;
    } else {
        if (GetKeep())
            Kept = body;
        if (SameTextView(major, "text")) {
            Body = decoder.ToText(
                body, [&](std::string text) { return Converter().ConvertEncoding(std::move(text), charset); },
                detail::LineEnds::CrLf);
            Kind = kText;
        } else {
            Stream = decoder.ToStream(body);
            Kind = kOther;
        }
    }
    FreeResult();
}

bool TMultipartItem::CreateMultipart(const std::string& contentType)
{
    const std::string body = std::move(Body);
    Body.clear();
    return SplitBody(contentType, body);
}

// Body ends as the preamble, or as the whole body when nothing splits it.
bool TMultipartItem::SplitBody(const std::string& contentType, std::string_view body)
{
    const auto boundary = ParamOf(contentType, "boundary");
    if (!boundary) {
        Body = body;
        return false;
    }
    Boundary = *boundary;

    // A delimiter anywhere and in any case; the CR LF before it is not the part's.
    const detail::MultipartSplit split = detail::SplitMultipart(body, Boundary, detail::DelimiterSyntax::Anywhere);
    Body = split.preamble;
    if (split.found && GetKeep())
        Kept = Body;
    for (const std::string_view part : split.parts)
        AddChild(std::string(part));
    return true;
}

bool TMultipartItem::CreateMessagepart()
{
    AddChild(std::move(Body));
    Body.clear();
    return true;
}

void TMultipartItem::AddChild(std::string text)
{
    auto child = std::make_unique<TMultipartItem>(this);
    child->SetText(std::move(text));
    PartList.push_back(std::move(child));
}

// The fields are found as "^(names:)(([ \t]*.+\r\n)([ \t]+.+\r\n)*)" would find them with
// "^" at every line start and without regard to case: lines that are no such field are
// stepped over (a hand walk: the pattern backtracks over blank runs, which a hostile header
// can make costly).
int TMultipartItem::Select(const std::string& name)
{
    for (const detail::HeaderField& field : detail::HeaderFields(Header, detail::ScanLines))
        if (IsOneOf(field.name, name))
            Results.Add(Trim(field.value));
    return Results.GetCount();
}

void TMultipartItem::DecodeResult(bool perLine)
{
    for (int i = 0; i < Results.GetCount(); ++i) {
        const std::string& entry = Results[i];
        if (!perLine) {
            Results.Put(i, DecodeHeaderItem(entry));
            continue;
        }
        std::string joined;
        std::size_t from = 0;
        while (from < entry.size()) {
            std::size_t end = entry.find_first_of("\r\n", from);
            if (end == std::string::npos)
                end = entry.size();
            joined += DecodeHeaderItem(Trim(std::string_view(entry).substr(from, end - from)));
            from = end;
            if (from < entry.size() && entry[from] == '\r')
                ++from;
            if (from < entry.size() && entry[from] == '\n')
                ++from;
        }
        Results.Put(i, joined);
    }
}

void TMultipartItem::FreeResult() { Results.Clear(); }

std::string TMultipartItem::DecodeHeaderItem(const std::string& text)
{
    return detail::DecodeEncodedWords(text, [this](std::string_view charset, std::string data) {
        // Each word by its own charset, which becomes the item's: a Subject tells the charset
        // of a part that names none.
        Charset = charset;
        return Converter().ConvertEncoding(std::move(data), GetDefCharset());
    });
}

std::string TMultipartItem::StripQuote(const std::string& text)
{
    if (text.empty() || (text[0] != '"' && text[0] != '\''))
        return text;
    const char quote = text[0];
    std::string out;
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] != quote) {
            out += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == quote) {
            out += quote;
            ++i;
        } else {
            return out;
        }
    }
    // Never closed: the rest of the value after the quote, as written.
    return text.substr(1);
}

std::string TMultipartItem::MakeMessage(bool htmlAsText) const
{
    std::string out;
    AppendMessage(out, htmlAsText);
    return out;
}

void TMultipartItem::AppendMessage(std::string& out, bool htmlAsText) const
{
    switch (Kind) {
    case kMultipart:
        out += Header + "\r\n" + Kept;
        for (const auto& part : PartList) {
            out += "\r\n--" + Boundary + "\r\n";
            part->AppendMessage(out, htmlAsText);
        }
        out += "\r\n--" + Boundary + "--\r\n";
        return;
    case kMessage:
        out += Header + "\r\n";
        if (!PartList.empty())
            PartList.front()->AppendMessage(out, htmlAsText);
        return;
    default:
        if (htmlAsText && SameTextView(MimeType, "text/html")) {
            std::size_t from = 0;
            static constexpr std::string_view html = "text/html";
            for (std::size_t i = 0; i + html.size() <= Header.size(); ++i) {
                if (SameTextView(std::string_view(Header).substr(i, html.size()), html)) {
                    out.append(Header, from, i - from);
                    out += "text/plain";
                    i += html.size() - 1;
                    from = i + 1;
                }
            }
            out.append(Header, from, std::string::npos);
        } else {
            out += Header;
        }
        out += "\r\n" + Kept;
        return;
    }
}

bool TMultipartItem::GetKeep() const { return Root().Keep; }
TRegexpObj* TMultipartItem::GetRegBoundary() const { return Root().BoundaryPattern.get(); }
TRegexpObj* TMultipartItem::GetRegMimeType() const { return Root().MimeTypePattern.get(); }
TRegexpObj* TMultipartItem::GetRegCharset() const { return Root().CharsetPattern.get(); }
TRegexpObj* TMultipartItem::GetRegDecoder() const { return Root().EncodedWordPattern.get(); }
TRegexpObj* TMultipartItem::GetRegName() const { return Root().NamePattern.get(); }
TRegexpObj* TMultipartItem::GetRegFileName() const { return Root().FileNamePattern.get(); }

std::string TMultipartItem::GetDefCharset() const
{
    for (const TMultipartItem* item = this; item; item = item->Parent)
        if (!item->Charset.empty())
            return item->Charset;
    return "US-ASCII";
}

TMultipartItem* TMultipartItem::GetParts(int index) const
{
    if (index < 0 || index >= GetCount())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return PartList[static_cast<std::size_t>(index)].get();
}

} // namespace lantern
