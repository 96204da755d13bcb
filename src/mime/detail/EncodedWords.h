#pragma once
// EncodedWords: the encoded words of a header text ("=?charset?B?text?=", RFC 2047), found and
// decoded in one place for every class that shows header text. What becomes of each word's
// bytes (which conversion, by which charset) is the caller's: it passes that as convert.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace lantern::detail {

struct EncodedWord {
    std::string_view charset;
    std::string_view encoding; // one byte
    std::string_view text;
    std::size_t start = 0; // of the "=?"
    std::size_t end = 0;   // just after the "?="
};

// The first encoded word at or after from: charset and text of at least one byte and no "?",
// the encoding any one byte but LF.
bool FindEncodedWord(std::string_view text, std::size_t from, EncodedWord& word);

// The bytes a word's text stands for: B Base64, Q quoted-printable (either case; an
// underscore stays an underscore, as the transfer decoders have it), else the text as it is.
std::string DecodeWordText(std::string_view encoding, std::string_view text);

// The text with every encoded word replaced by convert(charset, decoded bytes), which returns
// the text to put in its place; the text between words stays as it is.
template <class Convert>
std::string DecodeEncodedWords(std::string_view text, Convert&& convert)
{
    std::string out;
    std::size_t rest = 0;
    for (EncodedWord word; FindEncodedWord(text, rest, word); rest = word.end) {
        out.append(text.substr(rest, word.start - rest));
        out += convert(word.charset, DecodeWordText(word.encoding, word.text));
    }
    out.append(text.substr(rest));
    return out;
}

} // namespace lantern::detail
