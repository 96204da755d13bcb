#include "platform/SysUtils.h"

#include <gtest/gtest.h>

namespace lantern {
namespace {

TEST(AnsiUpperCase, UpperCasesAsciiAndStepsOverDoubleByteCharacters)
{
    // 0x83 0x61 is a katakana whose trail byte reads as 'a': it must stay as it is.
    EXPECT_EQ(AnsiUpperCase("retr \x83\x61 x"), "RETR \x83\x61 X");
    EXPECT_EQ(AnsiUpperCase(std::string("a\0b", 3)), std::string("A\0B", 3));
    EXPECT_EQ(AnsiUpperCase("\x81"), "\x81"); // lone lead byte at the end
}

// The comparison must order exactly as comparing the upper-cased copies does, double-byte
// pairs whose second byte reads as a letter included.
TEST(AnsiCompareText, OrdersAsTheUpperCasedCopies)
{
    const std::string texts[] = {
        "", "a", "A", "b", "ab", "AB", "abc", "content-type:", "Content-Type:", "\x83\x61", "\x83\x41",
        "\x83\x61x", "a\x83", "A\x83", "\x81", "\x81\x81" "a", "\x81\x81" "A", std::string("a\0b", 3),
        std::string("A\0B", 3), "\xff", "z", "Z", "[",
    };
    auto sign = [](int value) { return (value > 0) - (value < 0); };
    for (const std::string& a : texts)
        for (const std::string& b : texts) {
            EXPECT_EQ(sign(AnsiCompareText(a, b)), sign(AnsiUpperCase(a).compare(AnsiUpperCase(b)))) << a << " / " << b;
            EXPECT_EQ(SameText(a, b), AnsiUpperCase(a) == AnsiUpperCase(b)) << a << " / " << b;
        }
}

TEST(TryStrToInt, AcceptsSignedDecimalOnly)
{
    struct Case { const char* text; bool ok; int value; };
    const Case cases[] = {
        {"80", true, 80}, {"-5", true, -5}, {"+7", true, 7}, {" 12", true, 12},
        {"", false, 0}, {"abc", false, 0}, {"12a", false, 0}, {"99999999999", false, 0},
        {"+-1", false, 0}, {"++1", false, 0},
    };
    for (const Case& c : cases) {
        int value = 0;
        EXPECT_EQ(TryStrToInt(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(SjisConversion, RoundTripsJapaneseText)
{
    const std::string utf8 = "ﾎﾟｰﾄ番号";
    const std::string sjis = Utf8ToSjis(utf8);
    EXPECT_EQ(sjis, "\xCE\xDF\xB0\xC4\x94\xD4\x8D\x86");
    EXPECT_EQ(SjisToUtf8(sjis), utf8);
}

} // namespace
} // namespace lantern
