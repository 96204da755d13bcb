// The display modes of a client window's log and what the reply box makes of hex input.
#include "app/DisplayFormat.h"
#include "app/ReplyComposer.h"
#include "platform/SysUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace lantern;

namespace {

std::vector<std::string> Rows(TDisplayMode mode, std::string_view bytes, std::size_t width = 1024)
{
    std::vector<std::string> rows;
    FormatRows(mode, bytes, width, [&](std::string_view row) { rows.emplace_back(row); });
    return rows;
}

// Zero, 0xFF, a CP932 pair (0x82 0xA0 is HIRAGANA A) and a backslash, in every mode.
const std::string Mixed("A\0B\xFF\x82\xA0Z\\", 8);

TEST(DisplayFormat, EveryModeShowsEveryByte)
{
    struct Case {
        TDisplayMode mode;
        std::string row;
    };
    const Case cases[] = {
        {TDisplayMode::Utf8, "A\u2400B\\xFF\\x82\\xA0Z\\"},
        {TDisplayMode::Latin1, "A\u2400B\u00FF\\x82\u00A0Z\\"},
        {TDisplayMode::Escaped, "A\\x00B\\xFF\u3042Z\\\\"},
        {TDisplayMode::Hex, "0000  41 00 42 FF 82 A0 5A 5C" + std::string(27, ' ') + "|A.B...Z\\|"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Rows(c.mode, Mixed), std::vector<std::string>{c.row}) << DisplayModeKey(c.mode);
}

TEST(DisplayFormat, ControlBytesAndBrokenSequences)
{
    EXPECT_EQ(Rows(TDisplayMode::Escaped, "a\r\nb\tc\x7F"), std::vector<std::string>{"a\\r\\nb\\tc\\x7F"});
    // A lead byte at the end, a lead byte before a byte that cannot trail it.
    EXPECT_EQ(Rows(TDisplayMode::Escaped, "x\x82"), std::vector<std::string>{"x\\x82"});
    EXPECT_EQ(Rows(TDisplayMode::Escaped, "\x82\x20"), std::vector<std::string>{"\\x82 "});
    // Valid UTF-8 passes; an overlong form, a surrogate and a cut sequence do not.
    EXPECT_EQ(Rows(TDisplayMode::Utf8, "\xE3\x81\x82\r"), std::vector<std::string>{"\u3042\u240D"});
    EXPECT_EQ(Rows(TDisplayMode::Utf8, "\xC0\xAF\xED\xA0\x80\xE3\x81"),
              std::vector<std::string>{"\\xC0\\xAF\\xED\\xA0\\x80\\xE3\\x81"});
}

TEST(DisplayFormat, RowsAreCutAtTheWidthAndHexGoesOnWithOffsets)
{
    EXPECT_EQ(Rows(TDisplayMode::Escaped, "abcd\r", 2), (std::vector<std::string>{"ab", "cd", "\\r"}));
    EXPECT_EQ(Rows(TDisplayMode::Utf8, ""), std::vector<std::string>{""});
    const std::vector<std::string> hex = Rows(TDisplayMode::Hex, std::string(33, 'x'));
    ASSERT_EQ(hex.size(), 3u);
    EXPECT_EQ(hex[1].substr(0, 4), "0010");
    EXPECT_EQ(hex[2].substr(0, 8), "0020  78");
    EXPECT_EQ(Rows(TDisplayMode::Hex, std::string(0x10001, 'x')).back().substr(0, 8), "00010000");
}

TEST(DisplayFormat, ModeKeysRoundTrip)
{
    for (TDisplayMode mode : {TDisplayMode::Text, TDisplayMode::Utf8, TDisplayMode::Latin1, TDisplayMode::Escaped,
                              TDisplayMode::Hex})
        EXPECT_EQ(DisplayModeFromKey(DisplayModeKey(mode)), mode);
    EXPECT_EQ(DisplayModeFromKey("nonsense"), TDisplayMode::Text);
}

TEST(ReplyComposer, HexInput)
{
    struct Case {
        const char* text;
        bool ok;
        std::string bytes;     // when ok
        const char* complaint; // part of the message otherwise
    };
    const Case cases[] = {
        {"48 45 4C 4C 4F 0D 0A", true, "HELLO\r\n", ""},
        {"00ff,0x7F\n41", true, std::string("\x00\xFF\x7F\x41", 4), ""},
        {"48 4G", false, "", "\"4G\" (group 2) holds 'G'"},
        {"48 454", false, "", "odd number of digits"},
        {"48 4あ", false, "", "\"4あ\" (group 2) holds 'あ'"}, // the whole character, in the message's code page
        {"  ", false, "", "no bytes"},
    };
    for (const Case& c : cases) {
        std::string bytes;
        std::string error;
        EXPECT_EQ(ParseHexBytes(c.text, bytes, error), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(bytes, c.bytes) << c.text;
        else
            EXPECT_NE(SjisToUtf8(error).find(c.complaint), std::string::npos) << SjisToUtf8(error);
    }
}

TEST(ReplyComposer, TheReplyGoesOutInTheEncodingShownOrIsRefusedWhole)
{
    using E = TReplyEncoding;
    struct Case {
        const char* typed; // UTF-8
        E encoding;
        bool escapes;
        TLineEnd lineEnd;
        std::string bytes;     // when it goes out
        const char* complaint; // part of the message (UTF-8) otherwise
    };
    const Case cases[] = {
        {"2行目", E::Utf8, false, TLineEnd::CrLf, "2\xE8\xA1\x8C\xE7\x9B\xAE", ""},
        {"2行目", E::Sjis, false, TLineEnd::CrLf, "2\x8D\x73\x96\xDA", ""},
        {"café", E::Latin1, false, TLineEnd::CrLf, "caf\xE9", ""},
        // Characters that code page 932 holds under other code points than JIS's.
        {"〜−", E::Sjis, false, TLineEnd::CrLf, "\x81\x60\x81\x7C", ""},
        {"a\nb", E::Utf8, false, TLineEnd::CrLf, "a\r\nb", ""},
        {"a\nb", E::Utf8, false, TLineEnd::Lf, "a\nb", ""},
        {"a\nb", E::Sjis, false, TLineEnd::None, "a\r\nb", ""},
        {"", E::Sjis, false, TLineEnd::CrLf, "", ""},
        // Refused, naming the character and where it stands; never replaced or spelled out.
        {"ab辺", E::Latin1, false, TLineEnd::CrLf, "", "U+8FBA \"辺\" (character 3) cannot be written in Latin-1"},
        {"€", E::Sjis, false, TLineEnd::CrLf, "", "U+20AC (character 1) cannot be written in Shift_JIS"},
        {"x\nö", E::Sjis, false, TLineEnd::CrLf, "", "U+00F6 (character 3)"},
        {"😀", E::Latin1, false, TLineEnd::CrLf, "", "U+1F600"},
        // The escapes the escaped display shows, beside characters of the encoding.
        {"\\x1B[0m\\r\\n\\t\\\\辺", E::Sjis, true, TLineEnd::CrLf, "\x1B[0m\r\n\t\\\x95\xD3", ""},
        {"\\x00\\xff", E::Sjis, true, TLineEnd::CrLf, std::string("\0\xFF", 2), ""},
        {"ok\\q", E::Sjis, true, TLineEnd::CrLf, "", "bad escape \"\\q\" (character 3)"},
        {"\\x4", E::Sjis, true, TLineEnd::CrLf, "", "bad escape \"\\x4\""},
        {"end\\", E::Sjis, true, TLineEnd::CrLf, "", "bad escape"},
    };
    for (const Case& c : cases) {
        const QString typed = QString::fromUtf8(c.typed);
        std::string bytes = "left over";
        std::string error;
        const bool ok = ComposeReply(typed, c.encoding, c.escapes, c.lineEnd, bytes, error);
        EXPECT_EQ(ok, c.complaint[0] == '\0') << c.typed << ": " << SjisToUtf8(error);
        if (ok)
            EXPECT_EQ(bytes, c.bytes) << c.typed;
        else {
            EXPECT_TRUE(bytes.empty()) << c.typed;
            EXPECT_NE(SjisToUtf8(error).find(c.complaint), std::string::npos) << SjisToUtf8(error);
        }
    }
    // A lone surrogate would go out as U+FFFD, a character nobody typed.
    std::string bytes, error;
    EXPECT_FALSE(ComposeReply(QString(QChar(0xD800)), E::Utf8, false, TLineEnd::CrLf, bytes, error));
    EXPECT_NE(error.find("U+D800"), std::string::npos) << error;
}

TEST(ReplyComposer, HistoryWalksBackAndReturnsToTheDraft)
{
    TReplyHistory history;
    history.Add(QStringLiteral("USER a"));
    history.Add(QStringLiteral("PASS b"));
    history.Add(QStringLiteral("PASS b")); // a repeat is kept once
    QString shown;
    EXPECT_FALSE(history.Newer(shown));
    ASSERT_TRUE(history.Older(QStringLiteral("draft"), shown));
    EXPECT_EQ(shown, QStringLiteral("PASS b"));
    ASSERT_TRUE(history.Older(shown, shown));
    EXPECT_EQ(shown, QStringLiteral("USER a"));
    EXPECT_FALSE(history.Older(shown, shown));
    ASSERT_TRUE(history.Newer(shown));
    ASSERT_TRUE(history.Newer(shown));
    EXPECT_EQ(shown, QStringLiteral("draft"));
}

} // namespace
