/*
 * Exercises SplitMultipart, which finds "--" plus the boundary in a body. It returns the preamble
 * and each part as views into that body, with found false when no delimiter exists. LineStart and
 * Anywhere differ in where a delimiter may sit, whether case counts and which side owns the break
 * before it.
 */
#include "mime/detail/MultipartSplit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lantern::detail {
namespace {

// The preamble, then each part, each in [ ]; "none" when no delimiter was found.
std::string Shown(std::string_view body, DelimiterSyntax syntax)
{
    // The boundary is always "Bd"; each view is wrapped in brackets so empty parts and kept breaks
    // show.
    const MultipartSplit split = SplitMultipart(body, "Bd", syntax);
    if (!split.found)
        return "none";
    std::string out = "[" + std::string(split.preamble) + "]";
    for (const std::string_view part : split.parts)
        out += "[" + std::string(part) + "]";
    return out;
}

TEST(MultipartSplit, EachTreesDelimiterSyntax)
{
    constexpr auto line = DelimiterSyntax::LineStart, anywhere = DelimiterSyntax::Anywhere;
    struct Case {
        const char* what;
        DelimiterSyntax syntax;
        std::string body;
        std::string shown;
    };
    // With LineStart a delimiter must open a line, match case and be followed by "--" or CR LF,
    // and the break before it stays in the earlier part. With Anywhere any case and place match,
    // the CR LF before it is dropped, and text after the boundary, such as "X", opens the next
    // part. Text after the closing "--Bd--" is never shown.
    const std::vector<Case> cases = {
        {"line starts: a part keeps the break before the next delimiter", line,
         "pre\r\n--Bd\r\na\r\n--Bd\r\nb\r\n--Bd--\r\nepilogue", "[pre\r\n][a\r\n][b\r\n]"},
        {"anywhere: the break before a delimiter is the delimiter's", anywhere,
         "pre\r\n--Bd\r\na\r\n--Bd\r\nb\r\n--Bd--\r\nepilogue", "[pre][a][b]"},
        {"line starts: case counts, and so does the start of the line", line,
         "--Bd\r\na x--Bd\r\n--bd\r\nb\r\n--Bd--", "[][a x--Bd\r\n--bd\r\nb\r\n]"},
        {"anywhere: any case, any place, trailing text after the boundary allowed", anywhere,
         "--Bd\r\na x--bD\r\nb--BdX\r\nc", "[][a x][b][X\r\nc]"},
        {"line starts: a delimiter needs -- or CR LF after it", line, "--Bd \r\na\r\n--Bd\r\nb", "[--Bd \r\na\r\n][b]"},
        {"never closed: the last part runs to the end", line, "--Bd\r\na\r\n--Bd\r\nb", "[][a\r\n][b]"},
        {"no delimiter", anywhere, "just text", "none"},
        {"closed at once", anywhere, "x\r\n--Bd--\r\ny", "[x]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Shown(c.body, c.syntax), c.shown) << c.what;
}

} // namespace
} // namespace lantern::detail
