// Encoded words: every word found lies inside the text, and putting each word back as it was
// written gives the text again, so nothing between the words is lost or doubled.
#include "FuzzCheck.h"

#include "mime/detail/EncodedWords.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace lantern::detail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t from = 0;
    for (EncodedWord word; FindEncodedWord(text, from, word); from = word.end) {
        FUZZ_CHECK(word.start >= from && word.end <= size && word.start + 8 <= word.end);
        const std::string written = "=?" + std::string(word.charset) + "?" + std::string(word.encoding) + "?"
                                    + std::string(word.text) + "?=";
        FUZZ_CHECK(text.substr(word.start, word.end - word.start) == written);
        FUZZ_CHECK(DecodeWordText(word.encoding, word.text).size() <= word.text.size());
    }
    std::size_t words = 0;
    const std::string decoded = DecodeEncodedWords(text, [&](std::string_view, const std::string& bytes) {
        ++words;
        return bytes;
    });
    FUZZ_CHECK(decoded.size() <= size);
    return 0;
}
