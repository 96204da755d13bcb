#pragma once
// What the reply box makes of the operator's text before it goes out: its encoding, the line
// end to append, hex input, and the history of earlier replies.
#include "app/HexInput.h"
#include "app/DisplayFormat.h"

#include <QString>
#include <QStringList>

#include <string>
#include <string_view>

namespace lantern {

enum class TLineEnd {
    CrLf, // the reply as a line: what Send has always done
    Lf,
    None,
};

std::string LineEndKey(TLineEnd LineEnd);
TLineEnd LineEndFromKey(std::string_view Key); // CrLf for an unknown key
std::string_view LineEndBytes(TLineEnd LineEnd);

// The encoding a reply is typed in: the one the window's log is shown in, so that the log shows
// the reply as it was typed. Text, Escaped and Hex show code page 932.
enum class TReplyEncoding { Sjis, Utf8, Latin1 };
TReplyEncoding ReplyEncodingOf(TDisplayMode Mode);
// "Shift_JIS", "UTF-8", "Latin-1".
const char* ReplyEncodingName(TReplyEncoding Encoding);
// "CR LF", "LF", "no line end".
const char* LineEndName(TLineEnd LineEnd);

// The reply box's text as bytes: each character in Encoding (Escapes: also the escapes the
// escaped display shows, \r \n \t \\ and \xNN), its lines joined by the line end (CR LF when
// there is none), the final line end not appended. A character the encoding cannot hold, or a
// bad escape, gives false and says which in Error (code page 932): nothing may go out then.
bool ComposeReply(const QString& Typed, TReplyEncoding Encoding, bool Escapes, TLineEnd LineEnd,
                  std::string& Bytes, std::string& Error);

// Earlier replies, oldest first, for Up and Down in the reply box. Walking starts after the
// newest; Down past the newest gives back what was typed before walking began.
class TReplyHistory {
public:
    static constexpr qsizetype MaxEntries = 500;

    void Add(const QString& Reply);
    // The reply before (Older) or after (Newer) the one shown; false when there is none.
    // Current is what the box holds now, kept when walking starts.
    bool Older(const QString& Current, QString& Reply);
    bool Newer(QString& Reply);
    qsizetype Count() const { return entries_.size(); }

private:
    QStringList entries_;
    qsizetype position_ = 0; // entries_.size(): not walking
    QString draft_;
};

} // namespace lantern
