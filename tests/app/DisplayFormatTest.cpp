// The display modes of a client window's log and what the reply box makes of hex input.
#include "app/DisplayFormat.h"
#include "app/ReplyComposer.h"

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
        {"  ", false, "", "no bytes"},
    };
    for (const Case& c : cases) {
        std::string bytes;
        std::string error;
        EXPECT_EQ(ParseHexBytes(c.text, bytes, error), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(bytes, c.bytes) << c.text;
        else
            EXPECT_NE(error.find(c.complaint), std::string::npos) << error;
    }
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
