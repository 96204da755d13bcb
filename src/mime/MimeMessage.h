#pragma once
// The POP3 side of MIME: TMimeAnalyze, the header analyser that splits one message or part
// into header block and body and picks out the fields an entity needs, and the mail date
// reader MailDateToDateTime.
//
// One analyser serves many texts in turn; each Load overwrites every result field, so a caller
// copies what it needs before loading the next text. The patterns are compiled once per
// analyser. Nothing here throws on malformed mail: a line that is not a header field ends the
// scan, absent fields leave empty results, and dates that do not read give the time of loading.
#include "platform/DateTime.h"
#include "platform/StringList.h"
#include "text/RegexpObj.h"

#include <string>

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
    // lines and the final CR LF.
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
    void Load(TStringList& lines, const std::string& text);

    // The wall-clock date and time an RFC 822 style date holds, read with pattern (callers
    // pass DatePattern); the zone must be there but shifts nothing. One- and two-digit years
    // fall in the hundred years from fifty years before the current year. The current local
    // date and time when nothing matches or the date does not exist.
    static TDateTime MailDateToDateTime(const std::string& text, TRegexpObj* pattern);

private:
    void ResetResults();
    void AnalyseField(const std::string& name, const std::string& value);
    void AnalyseContentType(const std::string& value);
};

} // namespace lantern
