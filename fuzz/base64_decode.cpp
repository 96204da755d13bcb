// Base64 decoding against the decoder written the long way: every accepted character stored
// with Set6bits, up to the first "=". The fast path must give the same bytes and size.
#include "FuzzCheck.h"

#include "mime/Base64dec.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

using lantern::TBase64Decode;

namespace {

std::string DecodedOneGroupAtATime(const std::string& text)
{
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    TBase64Decode buffer; // only for its Set6bits and a buffer big enough for the text
    buffer.Create(std::string(text.size() * 2 + 8, 'A'));
    std::memset(buffer.Data.get(), 0, buffer.Size);
    int size = 0;
    int groups = 0;
    for (char c : text) {
        if (c == '=')
            break;
        const std::size_t value = alphabet.find(c);
        if (value != std::string_view::npos)
            size = buffer.Set6bits(groups++, static_cast<int>(value));
    }
    return std::string(reinterpret_cast<const char*>(buffer.Data.get()), static_cast<std::size_t>(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    TBase64Decode decoder;
    decoder.Create(text);
    const std::string decoded = decoder.GetAsString();
    FUZZ_CHECK(decoded.size() == decoder.Size);
    FUZZ_CHECK(decoded == DecodedOneGroupAtATime(text));
    FUZZ_CHECK(decoded.size() <= size * 3 / 4 + 1);
    return 0;
}
