/*
 * Exercises ContentParams, which reads a Content-Type or Content-Disposition field under a
 * ParamSyntax and looks parameters up by name without regard to case. Get returns an optional
 * ParamValue holding the bytes and, for RFC 2231 values, their charset. Type returns the media
 * type, and AsHeaderText turns a value back into header text.
 */
#include "mime/detail/ContentParams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lantern::detail {
namespace {

// Accepts both double and single quotes; the old-mail cases below rely on it for a doubled quote
// read as one and for a quote never closed.
constexpr ParamSyntax oldMail{"\"'", true};

TEST(ContentParams, ReadsValuesAsMailWritesThem)
{
    struct Case {
        const char* what;
        ParamSyntax syntax;
        std::string field;
        std::string name;
        std::optional<std::string> bytes; // nothing: absent
        std::string charset;
    };
    // RFC 2231 sections are joined by number in whatever order they appear, and
    // "utf-8'en'price%20" splits into charset, language and escaped text, with %20 becoming a
    // blank. Sections 0 and 2 without 1 give only "a". A malformed % escape is kept as written.
    const std::vector<Case> cases = {
        {"token, case-insensitive name", Rfc2045Params, "text/plain; CharSet=UTF-8", "charset", "UTF-8", ""},
        {"quoted, with ; inside and a backslash escape", Rfc2045Params,
         "attachment; filename=\"a;b \\\"c\\\".txt\"; size=3", "filename", "a;b \"c\".txt", ""},
        {"a name inside another is not that name", Rfc2045Params, "text/plain; x-name=a; filename=b", "name", std::nullopt, ""},
        {"the first of two", Rfc2045Params, "a/b; name=one; name=two", "name", "one", ""},
        {"inner blanks of a token kept, the ends trimmed", Rfc2045Params, "a/b; name=  My File.txt  ;x=1", "name", "My File.txt", ""},
        {"a token ends at a line break; a missing ; forgiven", Rfc2045Params,
         "text/plain; charset=utf-8\r\n\tformat=flowed", "format", "flowed", ""},
        {"an apostrophe is no quote by default", Rfc2045Params, "a/b; filename=O'Brien.txt", "filename", "O'Brien.txt", ""},
        {"old mail: single quotes and a doubled quote", oldMail, "a/b; name='it''s'", "name", "it's", ""},
        {"a dropped opener closes nothing", ParamSyntax{"\"", false, "'"}, "a/b; charset='x'", "charset", "x'", ""},
        {"a quote never closed runs to the next ;", oldMail, "a/b; name=\"abc ; x=1", "name", "abc", ""},
        {"RFC 2231 sections in any order, charset and escapes", Rfc2045Params,
         "attachment; filename*1*=%E2%82%AC.txt; filename*0*=utf-8'en'price%20", "filename",
         "price \xE2\x82\xAC.txt", "utf-8"},
        {"RFC 2231 single extended value", Rfc2045Params, "attachment; filename*=UTF-8''%C3%A9t%C3%A9", "filename",
         "\xC3\xA9t\xC3\xA9", "UTF-8"},
        {"RFC 2231 plain sections, quoted", Rfc2045Params, "a/b; name*0=\"long \"; name*1=\"name\"", "name", "long name", ""},
        {"RFC 2231 wins over the plain value", Rfc2045Params, "a/b; name=\"old\"; name*=us-ascii''new", "name", "new",
         "us-ascii"},
        {"a gap ends the sections", Rfc2045Params, "a/b; name*0=a; name*2=c", "name", "a", ""},
        {"a bad % escape stays", Rfc2045Params, "a/b; name*=x''50%2%zz", "name", "50%2%zz", "x"},
        {"no parameters at all", Rfc2045Params, "text/plain", "charset", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        // Absent and present-but-empty are distinct results. ASSERT ends the test on a mismatch so
        // an empty optional is never read.
        const auto value = ContentParams(c.field, c.syntax).Get(c.name);
        ASSERT_EQ(value.has_value(), c.bytes.has_value()) << c.what;
        if (!value)
            continue;
        EXPECT_EQ(value->bytes, *c.bytes) << c.what;
        EXPECT_EQ(value->charset, c.charset) << c.what;
    }
}

TEST(ContentParams, TypeAndHeaderText)
{
    // Type skips leading blanks and ends at the ";".
    EXPECT_EQ(ContentParams("  text/html;charset=x", Rfc2045Params).Type(), "text/html");
    // A parameter is found even without the ";" that should separate it from the type.
    EXPECT_EQ(ContentParams("multipart/mixed boundary=b", Rfc2045Params).Get("boundary")->bytes, "b");
    // A value with a charset becomes one encoded word that the decoders read back.
    EXPECT_EQ((ParamValue{"a b_?\xC3\xA9", "utf-8"}.AsHeaderText()), "=?utf-8?Q?a=20b=5F=3F=C3=A9?=");
    // Without a charset the bytes come back unchanged.
    EXPECT_EQ((ParamValue{"plain", ""}.AsHeaderText()), "plain");
}

} // namespace
} // namespace lantern::detail
