/*
 * Checks how TVariant tags and converts values built from an integer, a boolean, text or nothing.
 * Each value is read back as an integer, as text and as a boolean. Text reads as a boolean when it
 * is a whole number or, in any letter case, "true" or "false". Text that fits neither rule raises
 * EConvertError. Equality needs both the type tag and the value to match.
 */
#include "platform/Variant.h"

#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <climits>

namespace lantern {
namespace {

TEST(Variant, ConvertsBetweenIntegerTextAndBoolean)
{
    // Each row gives the tag the constructor must set and all three readings. Integer 0 and text
    // "0" read as false, and INT_MIN reads back in full. The text " -7 " shows that spaces around
    // a number are accepted.
    struct Case { TVariant value; TVarType type; int integer; std::string text; bool boolean; };
    const Case cases[] = {
        {TVariant(80), TVarType::varInteger, 80, "80", true},
        {TVariant(0), TVarType::varInteger, 0, "0", false},
        {TVariant(INT_MIN), TVarType::varInteger, INT_MIN, "-2147483648", true},
        {TVariant(true), TVarType::varBoolean, 1, "1", true},
        {TVariant(false), TVarType::varBoolean, 0, "0", false},
        {TVariant("65535"), TVarType::varString, 65535, "65535", true},
        {TVariant(std::string(" -7 ")), TVarType::varString, -7, " -7 ", true},
        {TVariant("0"), TVarType::varString, 0, "0", false},
        {TVariant(), TVarType::varEmpty, 0, "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.VarType(), c.type) << c.text;
        EXPECT_EQ(c.value.AsInteger(), c.integer) << c.text;
        EXPECT_EQ(c.value.AsString(), c.text) << c.text;
        EXPECT_EQ(c.value.AsBoolean(), c.boolean) << c.text;
    }
}

TEST(Variant, ReadsTrueAndFalseAsBooleanInAnyCase)
{
    EXPECT_TRUE(TVariant("True").AsBoolean());
    EXPECT_TRUE(TVariant("TRUE").AsBoolean());
    EXPECT_FALSE(TVariant("false").AsBoolean());
    EXPECT_THROW(TVariant("True").AsInteger(), EConvertError);
}

TEST(Variant, RejectsTextThatIsNotANumber)
{
    // Empty text, trailing letters and a decimal point are refused, and so is "99999999999", which
    // is past the int range. AsString still gives the text back unchanged.
    for (const char* text : {"", "abc", "12a", "1.5", "99999999999", "yes"}) {
        EXPECT_THROW(TVariant(text).AsInteger(), EConvertError) << text;
        EXPECT_THROW(TVariant(text).AsBoolean(), EConvertError) << text;
        EXPECT_EQ(TVariant(text).AsString(), text);
    }
}

TEST(Variant, ComparesTypeAndValue)
{
    EXPECT_EQ(TVariant(1), TVariant(1));
    // The tags differ here, so integer 1 is unequal to both boolean true and text "1". Text
    // comparison is case-sensitive.
    EXPECT_FALSE(TVariant(1) == TVariant(true));
    EXPECT_FALSE(TVariant(1) == TVariant("1"));
    EXPECT_FALSE(TVariant("a") == TVariant("A"));
    EXPECT_EQ(TVariant(), TVariant());
}

} // namespace
} // namespace lantern
