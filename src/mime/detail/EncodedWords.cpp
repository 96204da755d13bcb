/*
 * Finds RFC 2047 encoded words by scanning from each "=?" for its charset, encoding byte and text,
 * and decodes a word's text by its B or Q letter.
 */
#include "mime/detail/EncodedWords.h"

#include "mime/Base64dec.h"

namespace lantern::detail {

bool FindEncodedWord(std::string_view text, std::size_t from, EncodedWord& word)
{
    constexpr auto npos = std::string_view::npos;
    for (std::size_t at = text.find("=?", from); at != npos; at = text.find("=?", at + 1)) {
        const std::size_t charsetEnd = text.find('?', at + 2);
        if (charsetEnd == npos)
            return false; // no later start can close its charset either
        const std::size_t letter = charsetEnd + 1;
        // An empty charset, an LF as the encoding byte or no "?" after it makes this "=?" no word;
        // the search resumes one byte later.
        if (charsetEnd == at + 2 || letter + 1 >= text.size() || text[letter] == '\n' || text[letter + 1] != '?')
            continue;
        const std::size_t textEnd = text.find('?', letter + 2);
        if (textEnd == npos)
            return false;
        if (textEnd == letter + 2 || textEnd + 1 >= text.size() || text[textEnd + 1] != '=')
            continue;
        word.charset = text.substr(at + 2, charsetEnd - at - 2);
        word.encoding = text.substr(letter, 1);
        word.text = text.substr(letter + 2, textEnd - letter - 2);
        word.start = at;
        // Example: "x =?a?Q?b?= y" gives charset "a", encoding "Q", text "b", start 2 and end 11.
        word.end = textEnd + 2;
        return true;
    }
    return false;
}

std::string DecodeWordText(std::string_view encoding, std::string_view text)
{
    if (encoding == "B" || encoding == "b")
        return TBase64Decode().DecodeToString(text);
    if (encoding == "Q" || encoding == "q")
        return TQPrintDecode().DecodeToString(text);
    return std::string(text);
}

} // namespace lantern::detail
