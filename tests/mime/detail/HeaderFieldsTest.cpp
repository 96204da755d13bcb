/*
 * Exercises HeaderFields, which walks a header and yields each field's name and raw value, folds
 * and final break included. MailFields ends the walk at the first line that is not a well-formed
 * field, ScanLines skips such lines, and HttpLines ends lines at a bare LF and allows empty
 * values. AfterBlanks, Unfolded and the free Unfold give cleaned views of a value.
 */
#include "mime/detail/HeaderFields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lantern::detail {
namespace {

// Each field as "name|value", the value's breaks shown as they are.
std::vector<std::string> Walk(std::string_view header, HeaderSyntax syntax)
{
    std::vector<std::string> fields;
    // HeaderFields works directly in a range-for loop.
    for (const HeaderField& field : HeaderFields(header, syntax))
        fields.push_back(std::string(field.name) + "|" + std::string(field.value));
    return fields;
}

struct WalkCase {
    const char* what;
    HeaderSyntax syntax;
    std::string header;
    std::vector<std::string> fields;
};

TEST(HeaderFields, WalksEachSyntaxAsItsCallersReadHeaders)
{
    // In the mail walk "X_Y" is no field name, but scanning accepts it. A last field with no line
    // break after it is dropped, and an empty value stops the mail walk while HTTP keeps "A:" as a
    // field.
    const std::vector<WalkCase> cases = {
        {"fields with folds, ended by the blank line", MailFields,
         "Subject: a\r\n b\r\nTo: x\r\n\r\nBody: no\r\n", {"Subject| a\r\n b\r\n", "To| x\r\n"}},
        {"a bare LF ends the mail walk", MailFields, "A: 1\r\nB: 2\nC: 3\r\n", {"A| 1\r\n"}},
        {"an empty value ends the mail walk", MailFields, "A:\r\nB: 2\r\n", {}},
        {"a blank-only value keeps one blank", MailFields, "A:  \r\n", {"A|  \r\n"}},
        {"a blank-only continuation line ends the field and the walk", MailFields,
         "A: 1\r\n \r\nB: 2\r\n", {"A| 1\r\n"}},
        {"a name out of tokens only", MailFields, "X_Y: 1\r\n", {}},
        {"no break after the last field", MailFields, "A: 1\r\nB: 2", {"A| 1\r\n"}},
        {"a CR inside a line belongs to the value", MailFields, "A: 1\r2\r\n", {"A| 1\r2\r\n"}},
        {"scanning steps over lines that are no field", ScanLines,
         "garbage\r\nX_Y: 1\r\nA:\r\nB: 2\n\tcont\r\nC: 3\r\n", {"X_Y| 1\r\n", "C| 3\r\n"}},
        {"scanning stops at the blank line", ScanLines, "A: 1\r\n\r\nB: 2\r\n", {"A| 1\r\n"}},
        {"HTTP lines end at LF and may be empty", HttpLines,
         "HTTP/1.1 200 OK\nA:\r\nContent-Length: 5\n folded\r\n\r\nB: 1\n", {"A|\r\n", "Content-Length| 5\n folded\r\n"}},
        {"HTTP stops at CRs and an LF", HttpLines, "A: 1\r\n\r\r\nB: 2\n", {"A| 1\r\n"}},
        {"HTTP: a name and colon at the very end", HttpLines, "A: 1\nB:", {"A| 1\n", "B|"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Walk(c.header, c.syntax), c.fields) << c.what;
}

TEST(HeaderFields, ValueViewsAndUnfolding)
{
    struct Case {
        std::string header;
        std::string afterBlanks;
        std::string unfolded;
    };
    // AfterBlanks drops leading blanks and tabs but keeps one when only blanks come before the
    // break, so "   \r\n" gives " \r\n". Unfolded removes each inner CR LF with the white space
    // after it and keeps the final break, so " a\r\n\tb\r\n  c\r\n" gives " abc\r\n".
    const std::vector<Case> cases = {
        {"A: \t x\r\n", "x\r\n", " \t x\r\n"},
        {"A:   \r\n", " \r\n", "   \r\n"},
        {"A:  \r\r\n", "\r\r\n", "  \r\r\n"},
        {"A: a\r\n\tb\r\n  c\r\n", "a\r\n\tb\r\n  c\r\n", " abc\r\n"},
    };
    for (const auto& c : cases) {
        HeaderFields fields(c.header, MailFields);
        HeaderField field;
        // Next fills the field and returns false at the end; ASSERT keeps an unfilled field from
        // being checked.
        ASSERT_TRUE(fields.Next(field)) << c.header;
        EXPECT_EQ(field.AfterBlanks(), c.afterBlanks) << c.header;
        EXPECT_EQ(field.Unfolded(), c.unfolded) << c.header;
    }
    // White space after a break goes whole, further breaks inside it too.
    EXPECT_EQ(Unfold("a\r\n \r\n\tb\r\nc"), "ab\r\nc");
}

} // namespace
} // namespace lantern::detail
