#include "platform/Translate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace lantern {
namespace {

// Answers two texts of one context; an empty answer for the rest.
std::string Catalogue(const char* Context, const char* SourceText)
{
    if (std::strcmp(Context, "lantern::TTest") != 0)
        return std::string();
    if (std::strcmp(SourceText, "%1 of %2") == 0)
        return "%2 \xE3\x81\xAE %1";
    if (std::strcmp(SourceText, "stopped") == 0)
        return "\xE5\x81\x9C\xE6\xAD\xA2";
    return std::string();
}

// Leaves no translator behind for the tests that follow.
struct Translate : ::testing::Test {
    void TearDown() override { SetTranslator(nullptr); }
};

TEST_F(Translate, FillArgsPutsEachValueWhereItsNumberStands)
{
    struct Case {
        const char* text;
        std::string filled;
        std::string expected;
    };
    const Case cases[] = {
        {"%1 of %2", FillArgs("%1 of %2", {"a", "b"}), "a of b"},
        {"%2 no %1", FillArgs("%2 \xE3\x81\xAE %1", {"a", "b"}), "b \xE3\x81\xAE a"}, // a translation reorders them
        {"%1 twice", FillArgs("%1, then %1 again", {"x"}), "x, then x again"},
        // A % before anything but 1 to 9 stays as it is.
        {"%%", FillArgs("50% done, %1%", {"7"}), "50% done, 7%"},
        {"%0", FillArgs("%0 and %1", {"a"}), "%0 and a"},
        {"% at the end", FillArgs("ends with %", {"a"}), "ends with %"},
        {"%: with ten values", FillArgs("%: %A %1", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12",
                                                     "13", "14", "15", "16", "17"}),
         "%: %A 0"},
        // A number with no value stays as written; values are not read again.
        {"more numbers than values", FillArgs("%1 %2 %3", {"a"}), "a %2 %3"},
        {"a value that reads as a number", FillArgs("%1 and %2", {"%2", "b"}), "%2 and b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.filled, c.expected) << c.text;
}

TEST_F(Translate, TextIsTheCataloguesAnswerOrTheSourceText)
{
    struct Case {
        bool installed;
        const char* context;
        const char* source;
        std::string shown;
    };
    const Case cases[] = {
        {false, "lantern::TTest", "stopped", "stopped"},
        {true, "lantern::TTest", "stopped", "\xE5\x81\x9C\xE6\xAD\xA2"},
        {true, "lantern::TOther", "stopped", "stopped"}, // the same text in another context
        {true, "lantern::TTest", "not in the catalogue", "not in the catalogue"}, // an empty answer
    };
    for (const Case& c : cases) {
        SetTranslator(c.installed ? &Catalogue : nullptr);
        EXPECT_EQ(TranslateText(c.context, c.source), c.shown) << c.installed << " " << c.context << " " << c.source;
    }
    SetTranslator(&Catalogue);
    EXPECT_EQ(FillArgs(TranslateText("lantern::TTest", "%1 of %2"), {"3", "10"}), "10 \xE3\x81\xAE 3");
}

} // namespace
} // namespace lantern
