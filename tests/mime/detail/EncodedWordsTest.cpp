/*
 * Exercises DecodeEncodedWords, which finds words of the form =?charset?letter?text?=, decodes B
 * or Q text and replaces each word with whatever the callback returns. Text outside words, and
 * anything that fails to form a word, is copied unchanged.
 */
#include "mime/detail/EncodedWords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lantern::detail {
namespace {

// Each word shown as [charset|decoded bytes], so that a test sees what the caller is handed.
std::string Shown(std::string_view text)
{
    // The callback receives the charset and the decoded bytes; its return value replaces the whole
    // word, brackets included here.
    return DecodeEncodedWords(text, [](std::string_view charset, std::string data) {
        return "[" + std::string(charset) + "|" + data + "]";
    });
}

TEST(EncodedWords, FindsAndDecodesWordsAsHeaderTextWritesThem)
{
    struct Case {
        const char* what;
        std::string text;
        std::string shown;
    };
    // Here Q keeps "_" rather than turning it into a blank, and an unknown letter passes the text
    // through undecoded. After a false start such as "=?x " the scan resumes at the next "=?". The
    // zero-byte case gives explicit lengths because an embedded zero would end a C string.
    const std::vector<Case> cases = {
        {"Base64 and the text around it", "a =?UTF-8?B?aMOp?= b", "a [UTF-8|h\xC3\xA9] b"},
        {"Q, lower case letter, no underscore rule", "=?iso-8859-1?q?caf=E9_x?=", "[iso-8859-1|caf\xE9_x]"},
        {"an unknown letter keeps the text", "=?x?Z?abc?=", "[x|abc]"},
        {"adjacent words, blanks between kept", "=?a?B?YQ==?= =?b?B?Yg==?=", "[a|a] [b|b]"},
        {"empty charset is no word", "=??B?YQ==?=", "=??B?YQ==?="},
        {"empty text is no word", "=?a?B?" "?=", "=?a?B?" "?="},
        {"an LF as the letter is no word", "=?a?\n?YQ==?=", "=?a?\n?YQ==?="},
        {"not closed", "=?a?B?YQ==", "=?a?B?YQ=="},
        {"a false start before a real word", "=?x =?a?B?YQ==?=", "=?x [a|a]"},
        {"any byte but LF as the letter", "=?a???x?=", "[a|x]"},
        {"zero bytes pass", std::string("=?a?B?AA==?=\0z", 14), std::string("[a|\0]\0z", 7)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Shown(c.text), c.shown) << c.what;
}

} // namespace
} // namespace lantern::detail
