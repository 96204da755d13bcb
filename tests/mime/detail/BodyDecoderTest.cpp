/*
 * Exercises BodyDecoder, which undoes the transfer encoding named in any letter case and passes
 * bytes unchanged for encodings it does not know. ToText hands the decoded bytes to the caller's
 * charset conversion and then applies the requested line ends to the converted text. ToStream
 * returns the decoded bytes in a memory stream.
 */
#include "mime/detail/BodyDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace lantern::detail {
namespace {

TEST(BodyDecoder, TransferEncodingThenCharsetThenLineEnds)
{
    struct Case {
        const char* what;
        std::string encoding;
        std::string body;
        LineEnds ends;
        std::string text; // the conversion below wraps what it is given in [ ]
    };
    // Under CrLf a lone CR becomes CR LF, so "x\ry" gives "x\r\ny". The byte 0x81 counts as a lead
    // byte, so the LF after it is part of the character and is left unchanged.
    const std::vector<Case> cases = {
        {"Base64 in any case", "BASE64", "YQpi\r\n", LineEnds::CrLf, "[a\r\nb]"},
        {"quoted-printable, soft breaks gone", "Quoted-Printable", "a=3D=\r\nb\n", LineEnds::AsDecoded, "[a=b\n]"},
        {"an unknown encoding passes the bytes", "8bit", "x\ry", LineEnds::CrLf, "[x\r\ny]"},
        {"the conversion sees the decoded bytes, the line ends its output", "base64", "DQ==", LineEnds::CrLf, "[\r\n]"},
        {"the byte after a lead byte is never a break", "7bit", std::string("\x81\x0a", 2), LineEnds::CrLf,
         std::string("[\x81\x0a]", 4)},
    };
    for (const auto& c : cases) {
        const BodyDecoder decoder(c.encoding);
        // The conversion wraps its input in brackets, so the expected text shows exactly which
        // bytes reached it. For example, "DQ==" decodes to a lone CR that becomes "\r\n" only
        // after conversion.
        const std::string text = decoder.ToText(c.body, [](std::string s) { return "[" + s + "]"; }, c.ends);
        EXPECT_EQ(text, c.text) << c.what;
    }
}

TEST(BodyDecoder, StreamHoldsTheDecodedBytesAndStandsAtTheirEnd)
{
    for (const auto& [encoding, body, bytes] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"base64", "AAEC", std::string("\0\1\2", 3)},
             {"quoted-printable", [] { std::string s; for (int i = 0; i < 100; ++i) s += "=41"; return s; }(), std::string(100, 'A')},
             {"binary", "raw", "raw"}}) {
        const auto stream = BodyDecoder(encoding).ToStream(body);
        EXPECT_EQ(std::string(stream->Memory(), static_cast<std::size_t>(stream->GetSize())), bytes) << encoding;
        // The stream is left at its end, so a reader must seek back to the start before reading.
        EXPECT_EQ(stream->GetPosition(), stream->GetSize()) << encoding;
    }
}

} // namespace
} // namespace lantern::detail
