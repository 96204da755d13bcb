#pragma once
// The POP3 side of MIME: TMimeMessage, one entity (a fetched message or one of its parts)
// with its tree of parts; TMimeAnalyze, the header analyser that splits one message or part
// into header block and body and picks out the fields an entity needs; and the mail date
// reader MailDateToDateTime.
//
// One analyser serves many texts in turn; each Load overwrites every result field, so a caller
// copies what it needs before loading the next text. The patterns are compiled once per
// analyser. Nothing here throws on malformed mail: a line that is not a header field ends the
// scan, absent fields leave empty results, and dates that do not read give the time of loading.
#include "mime/Base64dec.h"
#include "platform/DateTime.h"
#include "platform/StringList.h"
#include "text/JapanCode.h"
#include "text/RegexpObj.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lantern {

class TMimeAnalyze {
public:
    TMimeAnalyze();
    TMimeAnalyze(const TMimeAnalyze&) = delete;
    TMimeAnalyze& operator=(const TMimeAnalyze&) = delete;

    TRegexpObj DatePattern;
    TRegexpObj TextPattern;
    TRegexpObj MessagePattern;
    TRegexpObj MultipartPattern;
    TRegexpObj FileNamePattern;
    TRegexpObj NamePattern;
    TRegexpObj BoundaryPattern;
    TRegexpObj CharsetPattern;
    TRegexpObj MimeTypePattern;
    // Capture 1 the field name with its colon, capture 2 the value with its continuation
    // lines and the final CR LF. Load walks the fields by hand in the same syntax; the pattern
    // stays for callers that match single fields with it.
    TRegexpObj HeaderPattern;

    // The header block through the empty line that ends it, and everything after that line.
    std::string Header;
    std::string Body;
    // The raw values of all Received fields in order, each with its own CR LF.
    std::string Received;
    // Trimmed, still encoded and still folded.
    std::string Subject;
    std::string TransferEncoding;
    // Type, slash and subtype as written; for message/... MessageType is the subtype.
    std::string MimeType;
    std::string MessageType;
    std::string Charset;
    std::string Boundary;
    // Content-Type name or Content-Disposition filename, whichever came last; still encoded.
    std::string Name;
    // Of the first Received field and of the Date field; the time of loading when absent.
    TDateTime ReceivedDate = 0;
    TDateTime Date = 0;
    bool IsMultipart = false;
    bool IsMessage = false;
    bool IsText = false;

    // Splits the text at its first empty line and walks the header fields from the start,
    // appending each to lines as "Name: value" (trailing blanks and breaks removed,
    // continuation lines kept). The walk ends at the first line that is not a field with a
    // value: the empty line, an empty field, a malformed name.
    void Load(TStringList& lines, std::string_view text);

    // The wall-clock date and time an RFC 822 style date holds, read with pattern (callers
    // pass DatePattern); the zone must be there but shifts nothing. One- and two-digit years
    // fall in the hundred years from fifty years before the current year. The current local
    // date and time when nothing matches or the date does not exist.
    static TDateTime MailDateToDateTime(const std::string& text, TRegexpObj* pattern);
    // A year written with one or two digits, in that window of hundred years; other years as
    // they are. Every mail date reader of the library shares it.
    static int WindowedYear(int year, int currentYear);

private:
    void ResetResults();
    void AnalyseField(std::string_view name, std::string_view value);
    void AnalyseContentType(const std::string& value);
};

// One MIME entity as the POP3 client sees it. Create parses a text into the entity and its
// parts: multipart bodies are split at their delimiter lines (preamble and epilogue dropped),
// a message/rfc822 body becomes one part. The body is kept raw in every entity; DecodeBody
// decodes it on demand. Parsing never fails. Nesting is capped at MaxNesting levels: an entity
// that deep keeps its body whole, so hostile mail cannot exhaust the stack.
class TMimeMessage {
    // What a whole tree shares (which one thread uses at a time): the entity patterns and the
    // Japanese converter. Each part of its own would cost more in compiling and in the
    // matcher's working memory than all its matching: a tree may hold thousands of parts.
    struct TreeShared;
    std::shared_ptr<TreeShared> shared_;
    struct PartOf {};

public:
    static constexpr int MaxNesting = 100;

    TMimeMessage(const std::string& account, int number, const std::string& uid, int size, bool retrieved);
    // A part of parent's tree (Create makes them); it shares the tree's patterns and converter.
    TMimeMessage(const TMimeMessage& parent, PartOf);
    virtual ~TMimeMessage();
    TMimeMessage(const TMimeMessage&) = delete;
    TMimeMessage& operator=(const TMimeMessage&) = delete;

    // Built from a whole message (false for a header-only retrieval); the POP3 client sets it.
    bool Retrieved;
    bool Deleted = false;
    bool HeaderRead = false;
    // Number, unique id and listed size on the server; 0 and empty for parts.
    int Number;
    std::string UID;
    int Size;
    // Where the message is stored; set by MakePath and LoadFromFile.
    std::string Path;
    std::string Account;
    // One line per header field ("Name: value", continuation lines inside), each ending CR LF.
    std::string Header;
    // Everything after the first empty line, still transfer-encoded.
    std::string Body;
    std::vector<std::unique_ptr<TMimeMessage>> PartList;
    std::string Received;
    // Encoded words decoded, converted to Shift_JIS, folds removed.
    std::string Subject;
    std::string TransferEncoding;
    std::string MimeType;
    std::string MessageType;
    std::string Charset;
    std::string Boundary;
    // Content-Type name or Content-Disposition filename, decoded like Subject.
    std::string FileName;
    TDateTime ReceivedDate = 0;
    TDateTime Date = 0;
    bool IsMultipart = false;
    bool IsMessage = false;
    bool IsText = false;
    // Converts decoded text to Shift_JIS. One converter serves a whole tree, made on first
    // use: making one costs more than parsing a small part.
    TJapanCode& Converter();
    TBase64Decode Base64Decoder;
    TQPrintDecode QPrintDecoder;
    TStringList HeaderLines;
    // The tree's patterns, not compiled to machine code: the texts they see are short, and
    // that compile would cost more than their matching in a message of usual size.
    TRegexpObj& HeaderPattern;
    // Capture 1 the charset, 2 the encoding letter, 3 the encoded text. Kept for callers:
    // DecodeHeaderItem finds the words by hand in the same syntax.
    TRegexpObj& EncodedWordPattern;
    // A line break and all white space after it.
    TRegexpObj& FoldPattern;

    // Parses the text into this entity and its parts, discarding earlier results. The
    // analyser (a temporary one when null) is shared with every part.
    void Create(const std::string& text, TMimeAnalyze* analyser);
    // Reads the whole file, zero bytes included, parses it and sets Path. Raises EFOpenError
    // when the file cannot be opened; the entity is then unchanged.
    void LoadFromFile(const std::string& fileName, TMimeAnalyze* analyser);
    // Sets Path to a name in the folder that does not exist yet, made from Subject: bytes a
    // file name cannot hold become "_", a long subject is cut (240 bytes at most, and the name
    // as stored in UTF-8 within 255 bytes), an empty or blank one becomes NoSubjectName, and
    // " (2)", " (3)"... make it unique.
    void MakePath(const std::string& folder, const std::string& extension);
    // The name of a stored message without a subject (the mailbox names its files alike).
    static constexpr const char* NoSubjectName = "no subject";
    // Counts the header fields of that name ("Received:"), adding each value (unfolded unless
    // raw; encoded words decoded when decode) line by line to lines when given.
    int RetrieveHeader(const std::string& name, TStringList* lines, bool decode, bool raw);
    std::string DecodeHeader();
    // Every encoded word decoded (B or Q; ISO-2022-JP converted), the whole converted to Shift_JIS.
    std::string DecodeHeaderItem(const std::string& text);
    // The body decoded by its transfer encoding and converted to Shift_JIS; with textOnly, a
    // body that is not text comes back raw.
    std::string DecodeBody(bool textOnly);
    // The text with every match of the pattern removed.
    static std::string ReleaseWrap(const std::string& text, TRegexpObj* pattern);
    bool IsHtml() const;
    bool IsAttach() const;
    // Empties the body of this entity and of every part; all else stays.
    void Compaction();
    void Clear();
    int GetCount() const { return static_cast<int>(PartList.size()); }
    int Count() const { return GetCount(); }
    // Raises EListError for an index outside 0 to Count - 1.
    TMimeMessage* GetParts(int index) const;

private:
    void Parse(std::string_view text, TMimeAnalyze& analyser, int level);
    void CopyResults(TMimeAnalyze& analyser);
    void SplitMultipart(TMimeAnalyze& analyser, int level);
    void AddPart(std::string_view text, TMimeAnalyze& analyser, int level);

};

} // namespace lantern
