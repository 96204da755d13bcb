/*
 * Exercises the naming of stored mail files. SubjectFileName turns a subject into a name of at
 * most 240 bytes, FittedFileName trims a name so that it plus a suffix fits the system's length,
 * and UniqueStoredPath numbers a name until no existing file has it. The SubjectBreak flag chooses
 * the cut used when no break lies within the limit.
 */
#include "mime/detail/StoredFileName.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace lantern::detail {
namespace {

// fit cuts to whole characters within 240 bytes; beyond cuts at the first break after them.
constexpr SubjectBreak fit{false}, beyond{true};

TEST(StoredFileName, SubjectRulesAndTheBreakRuleOfEachCaller)
{
    const std::string nihon = "\x93\xfa\x96\x7c"; // 日| in Shift_JIS: a trail byte of 0x7C
    struct Case {
        const char* what;
        std::string subject;
        SubjectBreak rule;
        std::string name;
    };
    // Unsafe bytes, the zero byte and the tab become "_", but a trail byte that looks unsafe
    // stays. A subject of blanks only, or an empty one, becomes "no subject". With 100 "a", a
    // blank and 200 "b", the last break within 240 is the blank, so the name ends there. A break
    // in quotes or at the first byte is ignored, leaving a plain 240-byte cut. 239 "a" plus a
    // two-byte character would make 241 bytes, so only the 239 remain.
    const std::vector<Case> cases = {
        {"unsafe bytes, zero byte included", std::string("a/b:c?\0d", 8), fit, "a_b_c__d"},
        {"a trail byte that looks unsafe stays", nihon, fit, nihon},
        {"blank", "   ", fit, "no subject"},
        {"a tab is unsafe, so no blank", " \t ", fit, " _ "},
        {"empty", "", beyond, "no subject"},
        {"cut after the last break within 240", std::string(100, 'a') + " " + std::string(200, 'b'), fit,
         std::string(100, 'a') + " "},
        {"a break inside quotes does not count", std::string(10, 'a') + "'x y'" + std::string(300, 'b'), fit,
         std::string(10, 'a') + "'x y'" + std::string(225, 'b')},
        {"no break within: whole characters", std::string(239, 'a') + nihon + "-z", fit, std::string(239, 'a')},
        {"no break within: the mailbox cuts at the first beyond", std::string(300, 'a') + ".z", beyond,
         std::string(300, 'a') + "."},
        {"the first byte is no break", "." + std::string(300, 'a'), fit, "." + std::string(239, 'a')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SubjectFileName(c.subject, c.rule), c.name) << c.what;
}

TEST(StoredFileName, FitsTheSystemsNameLengthAndNumbersDuplicates)
{
    // 120 double-byte characters take 360 bytes as UTF-8: the name loses whole characters.
    std::string kana;
    for (int i = 0; i < 120; ++i)
        kana += "\x82\xa0"; // あ
    // Length is counted after conversion to UTF-8, where each of these characters takes 3 bytes.
    // 82 of them plus the 8-byte suffix is 254 bytes, while 83 would be 257.
    const std::string fitted = FittedFileName(kana, " (2).eml");
    EXPECT_EQ(fitted, kana.substr(0, 2 * 82) + " (2).eml"); // 82 * 3 + 8 = 254 bytes
    EXPECT_EQ(FittedFileName("short", ".eml"), "short.eml");

    std::set<std::string> taken = {"dir/a.eml", "dir/a (2).eml"};
    auto exists = [&](const std::string& path) { return taken.count(path) > 0; };
    // "a" and "a (2)" are taken, so numbering continues at 3. An empty name becomes "no subject".
    EXPECT_EQ(UniqueStoredPath("dir/", "a", ".eml", fit, exists), "dir/a (3).eml");
    EXPECT_EQ(UniqueStoredPath("dir/", "", ".eml", fit, exists), "dir/no subject.eml");
}

} // namespace
} // namespace lantern::detail
