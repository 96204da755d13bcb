#include "mime/MimeMessage.h"

#include "mime/detail/BodyDecoder.h"
#include "mime/detail/ContentParams.h"
#include "mime/detail/EncodedWords.h"
#include "mime/detail/MailDate.h"
#include "mime/detail/MultipartSplit.h"
#include "mime/detail/StoredFileName.h"
#include "mime/detail/HeaderFields.h"

#include "platform/Exception.h"
#include "platform/FileUtils.h"
#include "platform/Stream.h"
#include "platform/SysUtils.h"

#include <string_view>

namespace lantern {

namespace {

constexpr const char* headerFieldPattern = "^([a-zA-Z0-9-]+:)[ \t]*((.+)(\r\n[ \t]+(.+))*\r\n)";

// Blanks and control bytes go from both ends, but not the escape byte: a raw ISO-2022-JP
// value starts with one, and without it the value could no longer be converted.
std::string_view TrimFieldView(std::string_view text)
{
    auto trimmed = [](unsigned char c) { return c <= ' ' && c != 0x1B; };
    std::size_t begin = 0, end = text.size();
    while (begin < end && trimmed(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && trimmed(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

std::string TrimField(std::string_view text) { return std::string(TrimFieldView(text)); }

std::string_view TrimRight(std::string_view text)
{
    std::size_t end = text.size();
    while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= ' ')
        --end;
    return text.substr(0, end);
}

// Mail of old quotes names with "'" as well as '"'. Before a charset or a boundary the
// analyser drops an apostrophe but keeps a closing one: results callers have long had.
constexpr detail::ParamSyntax analyserNames{"\"'", false};
constexpr detail::ParamSyntax analyserTokens{"\"", false, "'"};

// A parameter that is there with a value replaces what the field had; one that is absent or
// empty leaves it.
void AssignParam(std::string& field, const detail::ContentParams& params, std::string_view name)
{
    if (const auto value = params.Get(name); value && !value->bytes.empty())
        field = value->AsHeaderText();
}

} // namespace

int TMimeAnalyze::WindowedYear(int year, int currentYear)
{
    return detail::WindowedYear(year, currentYear);
}

TMimeAnalyze::TMimeAnalyze()
    : DatePattern("([a-zA-Z]+,[\\s]+)?([0-9]+)[\\s]+([a-zA-Z]+)[\\s]+([0-9]+)[\\s]+"
                  "([0-9][0-9]):([0-9][0-9]):([0-9][0-9])[\\s]+([\\S]+)", 0)
    , TextPattern("text/(.+)", reCaseless)
    , MessagePattern("message/(.+)", reCaseless)
    , MultipartPattern("multipart/(.+)", reCaseless)
    , FileNamePattern("filename=[\"']?([^\"';]+)[\"']?", reCaseless)
    , NamePattern("name=[\"']?([^\"';]+)[\"']?", reCaseless)
    , BoundaryPattern("boundary=[\"']?([^\";\r\n]+)[\"']?", reCaseless)
    , CharsetPattern("charset=[\"']?([^\"\r\n;]+)[\"']?", reCaseless)
    , MimeTypePattern("[a-zA-Z0-9-]+/[a-zA-Z0-9-]+", reCaseless)
    , HeaderPattern(headerFieldPattern, 0)
{
    for (TRegexpObj* pattern : {&DatePattern, &TextPattern, &MessagePattern, &MultipartPattern,
                                &FileNamePattern, &NamePattern, &BoundaryPattern, &CharsetPattern,
                                &MimeTypePattern, &HeaderPattern})
        pattern->Study(0);
}

void TMimeAnalyze::ResetResults()
{
    Subject.clear();
    TransferEncoding.clear();
    MimeType.clear();
    MessageType.clear();
    Charset.clear();
    Boundary.clear();
    Name.clear();
    Received.clear();
    IsMultipart = IsMessage = IsText = false;
    ReceivedDate = Date = Now();
}

void TMimeAnalyze::Load(TStringList& lines, std::string_view text)
{
    const std::size_t emptyLine = text.find("\r\n\r\n");
    if (emptyLine != std::string_view::npos) {
        Header.assign(text.substr(0, emptyLine + 4));
        Body.assign(text.substr(emptyLine + 4));
    } else {
        Header = text;
        Body.clear();
    }
    ResetResults();

    for (const detail::HeaderField& field : detail::HeaderFields(Header, detail::MailFields)) {
        const std::string_view value = field.AfterBlanks();
        const std::string_view trimmed = TrimRight(value);
        std::string line;
        line.reserve(field.name.size() + 2 + trimmed.size());
        line.append(field.name).append(": ").append(trimmed);
        lines.Add(std::move(line));
        AnalyseField(field.name, value);
    }
}

void TMimeAnalyze::AnalyseField(std::string_view name, std::string_view value)
{
    if (SameText(name, "Subject")) {
        Subject = TrimField(value);
    } else if (SameText(name, "Content-Transfer-Encoding")) {
        TransferEncoding = TrimField(value);
    } else if (SameText(name, "Content-Type")) {
        AnalyseContentType(std::string(value));
    } else if (SameText(name, "Content-Disposition")) {
        AssignParam(Name, detail::ContentParams(value, analyserNames), "filename");
    } else if (SameText(name, "Date")) {
        Date = MailDateToDateTime(TrimField(value), &DatePattern);
    } else if (SameText(name, "Received")) {
        if (Received.empty()) {
            const std::size_t semicolon = value.find(';');
            const std::string_view stamp = semicolon == std::string_view::npos ? value : value.substr(semicolon + 1);
            ReceivedDate = MailDateToDateTime(TrimField(stamp), &DatePattern);
        }
        Received += value;
    }
}

void TMimeAnalyze::AnalyseContentType(const std::string& value)
{
    if (MimeTypePattern.Execute(value, 0)) {
        MimeType = MimeTypePattern.Captures[0];
        IsMultipart = MultipartPattern.Execute(MimeType, 0);
        IsMessage = MessagePattern.Execute(MimeType, 0);
        if (IsMessage)
            MessageType = MessagePattern.Captures[1];
        IsText = TextPattern.Execute(MimeType, 0);
    }
    const detail::ContentParams tokens(value, analyserTokens);
    AssignParam(Charset, tokens, "charset");
    AssignParam(Boundary, tokens, "boundary");
    AssignParam(Name, detail::ContentParams(value, analyserNames), "name");
}

TDateTime TMimeAnalyze::MailDateToDateTime(const std::string& text, TRegexpObj* pattern)
{
    const TDateTime now = Now();
    if (!pattern || !pattern->ExecuteAt(text, 0))
        return now;
    const TStringList& c = pattern->Captures;
    const auto fields = detail::RFC822Fields(c[2], c[3], c[4], c[5], c[6], c[7]);
    return (fields ? detail::EncodeMailDate(*fields) : std::nullopt).value_or(now);
}

// TMimeMessage

// Held by every entity of a tree, so that a part taken out of the tree keeps it.
struct TMimeMessage::TreeShared {
    TRegexpObj HeaderPattern{headerFieldPattern, 0};
    TRegexpObj EncodedWordPattern{"=\\?([^?]+)\\?(.)\\?([^?]+)\\?=", 0};
    TRegexpObj FoldPattern{"\r\n[\\s]+", 0};
    std::unique_ptr<TJapanCode> Converter;
};

TMimeMessage::TMimeMessage(const std::string& account, int number, const std::string& uid, int size, bool retrieved)
    : shared_(std::make_shared<TreeShared>())
    , Retrieved(retrieved)
    , Number(number)
    , UID(uid)
    , Size(size)
    , Account(account)
    , HeaderPattern(shared_->HeaderPattern)
    , EncodedWordPattern(shared_->EncodedWordPattern)
    , FoldPattern(shared_->FoldPattern)
{
}

TMimeMessage::TMimeMessage(const TMimeMessage& parent, PartOf)
    : shared_(parent.shared_)
    , Retrieved(true)
    , Number(0)
    , Size(0)
    , Account(parent.Account)
    , HeaderPattern(shared_->HeaderPattern)
    , EncodedWordPattern(shared_->EncodedWordPattern)
    , FoldPattern(shared_->FoldPattern)
{
}

TMimeMessage::~TMimeMessage()
{
    // The large blocks go before the parts' many small ones: each large block freed makes the
    // allocator sweep every small free block it holds, which after thousands of parts would
    // cost more than parsing them did.
    std::string().swap(Body);
    std::string().swap(Header);
}

TJapanCode& TMimeMessage::Converter()
{
    if (!shared_->Converter)
        shared_->Converter = std::make_unique<TJapanCode>();
    return *shared_->Converter;
}

void TMimeMessage::Create(const std::string& text, TMimeAnalyze* analyser)
{
    std::unique_ptr<TMimeAnalyze> temporary;
    if (!analyser) {
        temporary = std::make_unique<TMimeAnalyze>();
        analyser = temporary.get();
    }
    Parse(text, *analyser, 1);
}

void TMimeMessage::Parse(std::string_view text, TMimeAnalyze& analyser, int level)
{
    Clear();
    analyser.Load(HeaderLines, text);
    // Everything is copied before any part loads the shared analyser again.
    CopyResults(analyser);
    if (Body.empty() || level >= MaxNesting)
        return;
    if (IsMultipart)
        SplitMultipart(analyser, level);
    else if (IsMessage && SameText(analyser.MessageType, "rfc822"))
        AddPart(Body, analyser, level);
}

void TMimeMessage::CopyResults(TMimeAnalyze& analyser)
{
    Header = HeaderLines.GetText();
    // The body is taken, not copied: it may be most of a large message, and the analyser's
    // copy would be overwritten by the next load anyway.
    Body = std::move(analyser.Body);
    analyser.Body.clear();
    Received = analyser.Received;
    MimeType = analyser.MimeType;
    MessageType = analyser.MessageType;
    Boundary = analyser.Boundary;
    TransferEncoding = analyser.TransferEncoding;
    Charset = analyser.Charset;
    ReceivedDate = analyser.ReceivedDate;
    Date = analyser.Date;
    IsMultipart = analyser.IsMultipart;
    IsMessage = analyser.IsMessage;
    IsText = analyser.IsText;
    Subject = ReleaseWrap(DecodeHeaderItem(analyser.Subject), &FoldPattern);
    FileName = ReleaseWrap(DecodeHeaderItem(analyser.Name), &FoldPattern);
}

// Delimiters count only at the start of a line and as written; each part keeps the CR LF
// before the next delimiter line, and the preamble and the epilogue are dropped.
void TMimeMessage::SplitMultipart(TMimeAnalyze& analyser, int level)
{
    // Views of this entity's body, which stays as it is while the parts are parsed.
    for (const std::string_view part : detail::SplitMultipart(Body, Boundary, detail::DelimiterSyntax::LineStart).parts)
        AddPart(part, analyser, level);
}

void TMimeMessage::AddPart(std::string_view text, TMimeAnalyze& analyser, int level)
{
    auto part = std::make_unique<TMimeMessage>(*this, PartOf{});
    part->Parse(text, analyser, level + 1);
    PartList.push_back(std::move(part));
}

void TMimeMessage::LoadFromFile(const std::string& fileName, TMimeAnalyze* analyser)
{
    Create(ReadFileText(fileName), analyser);
    Path = fileName;
}

void TMimeMessage::MakePath(const std::string& folder, const std::string& extension)
{
    // Without a break within the first 240 bytes the name is cut after as many whole
    // characters as fit there, not at a break further on as the mailbox cuts.
    Path = detail::UniqueStoredPath(folder + PathDelim, Subject, extension, detail::SubjectBreak{false},
                                    [](const std::string& path) { return FileExists(path); });
}

int TMimeMessage::RetrieveHeader(const std::string& name, TStringList* lines, bool decode, bool raw)
{
    const std::string source = decode ? DecodeHeader() : Header;
    int count = 0;
    for (const detail::HeaderField& field : detail::HeaderFields(source, detail::MailFields)) {
        // name carries its colon ("Received:"), as callers have always passed it
        if (field.name.size() + 1 != name.size() || name.back() != ':'
            || !SameText(field.name, std::string_view(name).substr(0, field.name.size())))
            continue;
        ++count;
        if (lines) {
            // The value's lines join the list as setting its text to the old text and the
            // value would, without re-reading the whole list for every field.
            TStringList valueLines;
            valueLines.SetText(raw ? field.AfterBlanks() : detail::Unfold(field.AfterBlanks()));
            lines->AddStrings(valueLines);
        }
    }
    return count;
}

std::string TMimeMessage::DecodeHeader()
{
    return DecodeHeaderItem(Header);
}

std::string TMimeMessage::DecodeHeaderItem(const std::string& text)
{
    if (text.empty())
        return text; // nothing to decode or convert
    // Only ISO-2022-JP words are converted on their own: the whole text is converted by guess
    // afterwards, which reads the other Japanese encodings but not escapes split by the words.
    const std::string out = detail::DecodeEncodedWords(text, [this](std::string_view charset, std::string data) {
        return SameText(charset, "iso-2022-jp") ? Converter().Convert(std::move(data)) : data;
    });
    return Converter().Convert(out);
}

std::string TMimeMessage::DecodeBody(bool textOnly)
{
    if (Body.empty() || !(IsText || !textOnly))
        return Body;
    // The charset is guessed among the Japanese encodings, and line ends stay as decoded.
    return detail::BodyDecoder(TransferEncoding)
        .ToText(Body, [this](std::string text) { return Converter().Convert(std::move(text)); }, detail::LineEnds::AsDecoded);
}

std::string TMimeMessage::ReleaseWrap(const std::string& text, TRegexpObj* pattern)
{
    std::string out;
    std::size_t at = 0;
    while (pattern->ExecuteAt(text, at)) {
        out.append(pattern->PreMatchView());
        // An empty match would find itself again; step over one byte instead.
        if (pattern->MatchEnd() == pattern->MatchStart()) {
            if (pattern->MatchEnd() >= text.size())
                break;
            out += text[pattern->MatchEnd()];
            at = pattern->MatchEnd() + 1;
        } else {
            at = pattern->MatchEnd();
        }
    }
    out.append(text, std::min(at, text.size()), std::string::npos);
    return out;
}

bool TMimeMessage::IsHtml() const
{
    if (SameText(MimeType, "text/html"))
        return true;
    for (const auto& part : PartList)
        if (part->IsHtml())
            return true;
    return false;
}

bool TMimeMessage::IsAttach() const
{
    if (!FileName.empty())
        return true;
    for (const auto& part : PartList)
        if (part->IsAttach())
            return true;
    return false;
}

void TMimeMessage::Compaction()
{
    Body.clear();
    Body.shrink_to_fit();
    for (auto& part : PartList)
        part->Compaction();
}

void TMimeMessage::Clear()
{
    PartList.clear();
    HeaderLines.Clear();
}

TMimeMessage* TMimeMessage::GetParts(int index) const
{
    if (index < 0 || index >= GetCount())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return PartList[static_cast<std::size_t>(index)].get();
}

} // namespace lantern
