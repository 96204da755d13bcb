// Japanese conversion against the conversion written the long way, as repeated pattern matches
// on each remainder. The converters find the same matches by hand in one pass; any difference
// in their output is a finding. ConvertEncoding runs under a charset picked by the first byte.
#include "FuzzCheck.h"

#include "text/JapanCode.h"

#include <cstddef>
#include <cstdint>
#include <string>

using lantern::TJapanCode;
using lantern::TRegexpObj;

namespace {

// Builds the two output bytes from a pair. The lead byte is j1 halved (rounded up) plus an offset
// chosen by whether j1 is at most 0x5E. The trail byte is j2 plus an offset chosen by j1's parity
// and, for odd j1, by j2. Example: j1 0x30, j2 0x21 gives lead (0x31>>1)+0x70 = 0x88; j1 is even,
// so trail 0x21+0x7E = 0x9F.
std::string JisAsSjis(unsigned j1, unsigned j2)
{
    std::string out(2, '\0');
    out[0] = static_cast<char>(((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0));
    out[1] = static_cast<char>((j1 & 1) ? j2 + (j2 <= 0x5F ? 0x1F : 0x20) : j2 + 0x7E);
    return out;
}

std::string EucByPatterns(TRegexpObj& eucPair, const std::string& text)
{
    std::string out;
    std::string rest = text;
    // Each pass copies the text before the first pair of bytes in 0xA1..0xFE unchanged, converts
    // that pair with 0x80 taken off each byte, then goes on with what follows, so matched pairs
    // never overlap.
    while (eucPair.Execute(rest, 0)) {
        out += eucPair.PreMatch;
        const std::string& pair = eucPair.Captures[1];
        out += JisAsSjis(static_cast<unsigned char>(pair[0]) - 0x80u, static_cast<unsigned char>(pair[1]) - 0x80u);
        rest = eucPair.PostMatch;
    }
    return out + rest;
}

std::string JisByPatterns(TRegexpObj& jisEscape, const std::string& text)
{
    std::string out;
    std::string rest = text;
    // Starts in single-byte mode, so text before any escape is copied as is.
    bool doubleByte = false;
    auto isJis = [](unsigned char c) { return c >= 0x21 && c <= 0x7E; };
    while (jisEscape.Execute(rest, 0)) {
        const std::string& segment = jisEscape.PreMatch;
        if (!doubleByte) {
            out += segment;
        } else {
            // Reads the segment as byte pairs; an odd last byte is dropped, and a pair with a byte
            // outside 0x21..0x7E becomes the fixed two-byte replacement.
            for (std::size_t i = 0; i + 1 < segment.size(); i += 2) {
                auto j1 = static_cast<unsigned char>(segment[i]);
                auto j2 = static_cast<unsigned char>(segment[i + 1]);
                out += isJis(j1) && isJis(j2) ? JisAsSjis(j1, j2) : std::string("\x81\x48");
            }
        }
        // The escape's captured character sets the mode for the next segment: "$" means pairs, "("
        // means single bytes.
        doubleByte = jisEscape.Captures[1] == "$";
        rest = jisEscape.PostMatch;
    }
    // The remainder after the last escape is appended unchanged, whichever mode is set.
    return out + rest;
}

const char* const charsets[] = {"iso-2022-jp", "EUC-JP", "shift_jis", "utf-8", "iso-8859-1",
                                "us-ascii",    "windows-1252", "koi8-r", "", "no-such-charset"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Kept across inputs so each pattern is built once.
    static TJapanCode code;
    static TRegexpObj eucPair("([\\xa1-\\xfe][\\xa1-\\xfe])", 0);
    static TRegexpObj sjisByte("[\\x81-\\xA0]", 0);
    static TRegexpObj jisEscape("\\x1b([$(])[@BJ]", 0);
    std::string text(reinterpret_cast<const char*>(data), size);

    std::string euc = code.EUC2SJIS(text);
    FUZZ_CHECK(euc == EucByPatterns(eucPair, text));
    std::string jis = code.JIS2SJIS(text);
    FUZZ_CHECK(jis == JisByPatterns(jisEscape, text));

    // Expected guess: an escape picks the JIS result; failing that, a byte in 0x81..0xA0 keeps the
    // text unchanged; otherwise the EUC result.
    std::string guessed = jisEscape.Execute(text, 0) ? jis : sjisByte.Execute(text, 0) ? text : euc;
    FUZZ_CHECK(code.Convert(text) == guessed);

    if (size > 0) {
        const char* charset = charsets[data[0] % (sizeof charsets / sizeof charsets[0])];
        std::string converted = code.ConvertEncoding(text, charset);
        // Compared by pointer, which works because charset is taken from this same array.
        if (charset == charsets[0])
            FUZZ_CHECK(converted == jis);
        if (charset == charsets[1])
            FUZZ_CHECK(converted == euc);
    }
    return 0;
}
