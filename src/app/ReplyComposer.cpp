/*
 * Turns the reply box's text into the bytes sent: ComposeReply splits it at each LF, passes every
 * line to AppendEscaped or AppendEncoded, and joins the results with the chosen line end. Encoding
 * uses Qt for UTF-8, one byte per character for Latin-1 and iconv for code page 932; a refusal
 * names the character and its 1-based place in the whole box. TReplyHistory keeps earlier replies
 * for walking back and forth.
 */
#include "app/ReplyComposer.h"

#include "platform/SysUtils.h"
#include "platform/Translate.h"
#include "toolkit/QtText.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <memory>

namespace lantern {

namespace {

struct TLineEndName {
    TLineEnd LineEnd;
    std::string_view Key;
    std::string_view Bytes;
};

// One row per TLineEnd; NameOf and LineEndFromKey fall back to the first row, CrLf.
constexpr TLineEndName LineEnds[] = {
    {TLineEnd::CrLf, "crlf", "\r\n"},
    {TLineEnd::Lf, "lf", "\n"},
    {TLineEnd::None, "none", ""},
};

const TLineEndName& NameOf(TLineEnd LineEnd)
{
    for (const TLineEndName& name : LineEnds)
        if (name.LineEnd == LineEnd)
            return name;
    return LineEnds[0];
}

} // namespace

std::string LineEndKey(TLineEnd LineEnd)
{
    return std::string(NameOf(LineEnd).Key);
}

TLineEnd LineEndFromKey(std::string_view Key)
{
    for (const TLineEndName& name : LineEnds)
        if (name.Key == Key)
            return name.LineEnd;
    return TLineEnd::CrLf;
}

std::string_view LineEndBytes(TLineEnd LineEnd)
{
    return NameOf(LineEnd).Bytes;
}

const char* LineEndName(TLineEnd LineEnd)
{
    switch (LineEnd) {
    case TLineEnd::Lf:
        return "LF";
    case TLineEnd::None:
        return "no line end";
    default:
        return "CR LF";
    }
}

TReplyEncoding ReplyEncodingOf(TDisplayMode Mode)
{
    switch (Mode) {
    case TDisplayMode::Utf8:
        return TReplyEncoding::Utf8;
    case TDisplayMode::Latin1:
        return TReplyEncoding::Latin1;
    // Every display mode other than UTF-8 and Latin-1 replies in code page 932.
    default:
        return TReplyEncoding::Sjis;
    }
}

const char* ReplyEncodingName(TReplyEncoding Encoding)
{
    switch (Encoding) {
    case TReplyEncoding::Utf8:
        return "UTF-8";
    case TReplyEncoding::Latin1:
        return "Latin-1";
    default:
        return "Shift_JIS";
    }
}

namespace {

struct TIconvCloser {
    // unique_ptr never calls its deleter on null, so a failed open, stored as null, is never
    // closed.
    void operator()(void* Cd) const { iconv_close(static_cast<iconv_t>(Cd)); }
};
using TIconv = std::unique_ptr<void, TIconvCloser>;

// Code page 932 exactly: no character is replaced or spelled out ("EUR" for the euro sign).
TIconv OpenStrictSjis()
{
    const iconv_t cd = iconv_open("CP932", "UTF-8");
    // iconv_open signals failure with (iconv_t)-1, which becomes null so callers can test the
    // pointer.
    return TIconv(cd == reinterpret_cast<iconv_t>(-1) ? nullptr : cd);
}

// "U+8FBA \"辺\"": the character by its number, and itself where the message can show it.
std::string NameCharacter(char32_t Code)
{
    char number[16];
    std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(Code));
    const QString character = QString::fromUcs4(&Code, 1);
    const QByteArray utf8 = character.toUtf8();
    // The character is added only when code page 932 can hold it, since the message is in code
    // page 932.
    TIconv cd = OpenStrictSjis();
    char* in = const_cast<char*>(utf8.constData());
    std::size_t inLeft = static_cast<std::size_t>(utf8.size());
    char out[8];
    char* outPtr = out;
    std::size_t outLeft = sizeof out;
    if (cd && iconv(static_cast<iconv_t>(cd.get()), &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1))
        return std::string(number) + " \"" + std::string(out, static_cast<std::size_t>(outPtr - out)) + "\"";
    return number;
}

// A refusal in code page 932, as the character's name is: the catalogue answers in UTF-8.
std::string Refusal(std::string_view Translated, std::initializer_list<std::string_view> Args)
{
    // The template is converted first and the arguments filled in after, so arguments already in
    // code page 932 are not converted twice.
    return FillArgs(Utf8ToSjis(Translated), Args);
}

std::string Unencodable(char32_t Code, qsizetype Position, TReplyEncoding Encoding)
{
    // Position is 0-based in the box and shown 1-based: Offset 3 and index 2 give "character 6".
    return Refusal(TranslateText("lantern::ReplyComposer",
                                 "Not sent: %1 (character %2) cannot be written in %3; choose another display mode or remove it"),
                   {NameCharacter(Code), std::to_string(Position + 1), ReplyEncodingName(Encoding)});
}

// Appends Text (no line breaks) in Encoding; Offset is where Text starts in the reply box.
bool AppendEncoded(QStringView Text, qsizetype Offset, TReplyEncoding Encoding, std::string& Bytes, std::string& Error)
{
    if (Encoding == TReplyEncoding::Utf8) {
        // Qt writes a lone surrogate as U+FFFD: refuse it rather than send a character not typed.
        for (qsizetype i = 0; i < Text.size(); ++i) {
            const QChar c = Text[i];
            // A high surrogate needs a low one right after it; a low one met here was not skipped
            // after its high half, so it stands alone.
            const bool paired = c.isHighSurrogate() ? i + 1 < Text.size() && Text[i + 1].isLowSurrogate() : !c.isLowSurrogate();
            if (!paired) {
                Error = Unencodable(c.unicode(), Offset + i, Encoding);
                return false;
            }
            i += c.isHighSurrogate();
        }
        Bytes += Text.toUtf8().toStdString();
        return true;
    }
    if (Encoding == TReplyEncoding::Latin1) {
        for (qsizetype i = 0; i < Text.size(); ++i) {
            // A pair gives a code above 0xFFFF and so is refused below; every code up to 0xFF is
            // written as its single byte.
            const char32_t code = Text[i].isHighSurrogate() && i + 1 < Text.size()
                ? QChar::surrogateToUcs4(Text[i], Text[i + 1]) : Text[i].unicode();
            if (code > 0xFF) {
                Error = Unencodable(code, Offset + i, Encoding);
                return false;
            }
            Bytes += static_cast<char>(code);
        }
        return true;
    }
    const QByteArray utf8 = Text.toUtf8();
    TIconv cd = OpenStrictSjis();
    if (!cd) {
        Error = Refusal(TranslateText("lantern::ReplyComposer", "Not sent: this system cannot convert to Shift_JIS (CP932)"), {});
        return false;
    }
    char* in = const_cast<char*>(utf8.constData());
    std::size_t inLeft = static_cast<std::size_t>(utf8.size());
    std::string out(utf8.size() + 16, '\0'); // a character never takes more bytes in CP932
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    // iconv stops at the first character it cannot convert, leaving in pointing at that
    // character's first byte.
    if (iconv(static_cast<iconv_t>(cd.get()), &in, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
        // The character that stopped it, and where it stands in the box.
        const QString before = QString::fromUtf8(utf8.constData(), in - utf8.constData());
        const QString rest = QString::fromUtf8(in, static_cast<qsizetype>(inLeft));
        const char32_t code = rest.isEmpty() ? 0 : rest.toUcs4().value(0);
        // before.size() counts UTF-16 units, the units Offset and the box use, so the reported
        // place matches what the operator sees.
        Error = Unencodable(code, Offset + before.size(), Encoding);
        return false;
    }
    Bytes.append(out.data(), static_cast<std::size_t>(outPtr - out.data()));
    return true;
}

// One line of the box in the escaped form: escapes become their bytes, the rest is encoded.
bool AppendEscaped(QStringView Line, qsizetype Offset, TReplyEncoding Encoding, std::string& Bytes, std::string& Error)
{
    qsizetype plain = 0; // start of the characters not yet encoded
    for (qsizetype i = 0; i < Line.size(); ++i) {
        if (Line[i] != QLatin1Char('\\'))
            continue;
        // Plain text before the backslash is encoded first, so the bytes keep the order they were
        // typed in.
        if (!AppendEncoded(Line.mid(plain, i - plain), Offset + plain, Encoding, Bytes, Error))
            return false;
        const QChar what = i + 1 < Line.size() ? Line[i + 1] : QChar();
        // Both hex digits are read ahead for every escape; -1 when absent or not hex, so \x4 or
        // \xZZ falls to the refusal.
        const int high = i + 2 < Line.size() ? HexDigitValue(static_cast<char>(Line[i + 2].toLatin1())) : -1;
        const int low = i + 3 < Line.size() ? HexDigitValue(static_cast<char>(Line[i + 3].toLatin1())) : -1;
        qsizetype length = 2;
        if (what == QLatin1Char('r')) {
            Bytes += '\r';
        } else if (what == QLatin1Char('n')) {
            Bytes += '\n';
        } else if (what == QLatin1Char('t')) {
            Bytes += '\t';
        } else if (what == QLatin1Char('\\')) {
            Bytes += '\\';
        } else if ((what == QLatin1Char('x') || what == QLatin1Char('X')) && high >= 0 && low >= 0) {
            Bytes += static_cast<char>(high * 16 + low);
            // Example: "a\x41b" gives a, the byte 0x41 and b; \xNN spans four characters.
            length = 4;
        } else {
            // A backslash ending the line also lands here; the message quotes up to four
            // characters from the backslash.
            Error = Refusal(TranslateText("lantern::ReplyComposer",
                                          "Not sent: bad escape \"%1\" (character %2); write \\r, \\n, \\t, \\xNN with "
                                          "two hex digits, or \\\\ for a backslash"),
                            {FromQString(Line.mid(i, std::min<qsizetype>(4, Line.size() - i)).toString()),
                             std::to_string(Offset + i + 1)});
            return false;
        }
        i += length - 1;
        plain = i + 1;
    }
    // The tail after the last escape, or the whole line when it has none.
    return AppendEncoded(Line.mid(plain), Offset + plain, Encoding, Bytes, Error);
}

} // namespace

bool ComposeReply(const QString& Typed, TReplyEncoding Encoding, bool Escapes, TLineEnd LineEnd,
                  std::string& Bytes, std::string& Error)
{
    Bytes.clear();
    // LF joins lines only for Lf; CrLf and None both join with CR LF, and no line end follows the
    // last line.
    const std::string_view between = LineEnd == TLineEnd::Lf ? "\n" : "\r\n";
    qsizetype start = 0;
    for (;;) {
        // Only LF splits lines; a CR typed in the box stays in its line and is encoded as it is.
        const qsizetype end = Typed.indexOf(QLatin1Char('\n'), start);
        const QStringView line = QStringView(Typed).mid(start, end < 0 ? Typed.size() - start : end - start);
        const bool done = Escapes ? AppendEscaped(line, start, Encoding, Bytes, Error)
                                  : AppendEncoded(line, start, Encoding, Bytes, Error);
        if (!done) {
            Bytes.clear();
            return false;
        }
        if (end < 0)
            return true;
        // Example with Lf: "ab\ncd" gives "ab\ncd"; with CrLf it gives "ab\r\ncd".
        Bytes += between;
        start = end + 1;
    }
}

void TReplyHistory::Add(const QString& Reply)
{
    // Empty replies and a repeat of the newest are not stored.
    if (!Reply.isEmpty() && (entries_.isEmpty() || entries_.last() != Reply))
        entries_.append(Reply);
    while (entries_.size() > MaxEntries)
        entries_.removeFirst();
    // Adding ends any walk: the position goes back past the newest and the draft is dropped.
    position_ = entries_.size();
    draft_.clear();
}

bool TReplyHistory::Older(const QString& Current, QString& Reply)
{
    if (position_ == 0)
        return false;
    // The box's text is kept only on the first step back, so later steps do not overwrite it.
    if (position_ == entries_.size())
        draft_ = Current;
    Reply = entries_[--position_];
    return true;
}

bool TReplyHistory::Newer(QString& Reply)
{
    if (position_ >= entries_.size())
        return false;
    ++position_;
    // Example: entries a, b and draft d: Older gives b, then a, then false; Newer gives b, then d,
    // then false.
    Reply = position_ == entries_.size() ? draft_ : entries_[position_];
    return true;
}

} // namespace lantern
