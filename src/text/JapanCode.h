#pragma once
// TJapanCode: turns Japanese text in a mail or web encoding into Shift_JIS (code page 932),
// the program's own text encoding.
//
// Convert guesses between ISO-2022-JP, Shift_JIS and EUC-JP; ConvertEncoding takes a MIME
// charset name. The pattern objects are shared by every operation of one instance, so an
// instance serves one thread at a time. The converters walk whole mail bodies and pages, so
// they find what EucPair, SjisByte and JisEscape match by hand, in one pass, with the same
// results as executing the patterns again on each remainder.
#include "text/RegexpObj.h"

#include <string>

namespace lantern {

class TJapanCode {
public:
    TJapanCode();
    virtual ~TJapanCode();
    TJapanCode(const TJapanCode&) = delete;
    TJapanCode& operator=(const TJapanCode&) = delete;

    // Two bytes in 0xA1-0xFE: one EUC-JP double-byte character.
    TRegexpObj EucPair;
    // One byte in 0x81-0xA0: found in Shift_JIS text, never in EUC-JP characters of JIS X 0208.
    TRegexpObj SjisByte;
    // ESC, then "$" or "(" (group 1), then "@", "B" or "J".
    TRegexpObj JisEscape;

    // ISO-2022-JP when an escape sequence is found, else unchanged when a byte of 0x81-0xA0
    // shows Shift_JIS, else EUC-JP.
    std::string Convert(const std::string& text);
    // The same, converting the text where it lies: for large texts the caller has no more use for.
    std::string Convert(std::string&& text);
    // By charset name: "iso-2022-jp" and "euc-jp" by the converters below, any other name
    // through the system's code pages. On a failure to convert the text comes back
    // unchanged; only running out of memory raises.
    std::string ConvertEncoding(const std::string& text, const std::string& charset);
    // The same, converting the text where it lies when it can: for large decoded bodies.
    std::string ConvertEncoding(std::string&& text, const std::string& charset);
    // Pairs of bytes in 0xA1-0xFE become Shift_JIS; every other byte is copied.
    std::string EUC2SJIS(const std::string& text);
    // Text between "ESC $ @/B/J" and the next "ESC ( @/B/J" is taken in pairs of JIS codes;
    // a pair outside 0x21-0x7E becomes the full-width "？" and an odd last byte is dropped.
    // The escape sequences go; everything else, including the text after the last escape
    // sequence, is copied.
    std::string JIS2SJIS(const std::string& text);
    // The text, zero bytes included, decoded from the code page (0: the program's own). When the
    // system cannot convert from that code page, the result is the system's error message.
    std::u16string MultiByte2Unicode(const std::string& text, unsigned int codePage);
    // The code page registered for a charset name, aliases followed; 0 when unknown or empty.
    static int GetCodePage(const std::string& charset);
};

} // namespace lantern
