#include "mime/Base64dec.h"

#include <array>
#include <cstring>
#include <string_view>

namespace lantern {

void TCustomDecode::Allocate(std::size_t capacity)
{
    Data.reset();
    Size = 0;
    // One byte more than asked so that an empty result still has a buffer.
    Data = std::make_unique_for_overwrite<std::uint8_t[]>(capacity + 1);
}

void TCustomDecode::Create(const std::string& text)
{
    Allocate(text.size());
    std::memcpy(Data.get(), text.data(), text.size());
    Size = text.size();
}

std::string TCustomDecode::GetAsString() const
{
    if (!Data)
        return {};
    return std::string(reinterpret_cast<const char*>(Data.get()), Size);
}

namespace {

constexpr std::uint8_t skipByte = 0x80;
constexpr std::uint8_t stopByte = 0x81;

constexpr std::array<std::uint8_t, 256> MakeBase64Values()
{
    std::array<std::uint8_t, 256> values{};
    for (auto& v : values)
        v = skipByte;
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    values['='] = stopByte;
    return values;
}

constexpr std::array<std::uint8_t, 256> base64Values = MakeBase64Values();

// For each place in a group of four, the character's six bits already shifted into place;
// a byte outside the alphabet sets the top bit.
constexpr std::uint32_t notInAlphabet = 0x80000000u;

constexpr std::array<std::array<std::uint32_t, 256>, 4> MakeBase64Quad()
{
    std::array<std::array<std::uint32_t, 256>, 4> quad{};
    for (int place = 0; place < 4; ++place)
        for (int c = 0; c < 256; ++c)
            quad[place][c] = base64Values[c] < 64
                ? std::uint32_t(base64Values[c]) << (6 * (3 - place))
                : notInAlphabet;
    return quad;
}

constexpr std::array<std::array<std::uint32_t, 256>, 4> base64Quad = MakeBase64Quad();

} // namespace

int TBase64Decode::Set6bits(int index, int value)
{
    return static_cast<int>(Put6bits(static_cast<std::size_t>(index), static_cast<unsigned>(value)));
}

std::size_t TBase64Decode::Put6bits(std::size_t index, unsigned value)
{
    const std::size_t bit = 6 * index;
    const std::size_t k = bit / 8;
    std::uint8_t* data = Data.get();
    switch (bit % 8) {
    case 0:
        data[k] = static_cast<std::uint8_t>(value << 2);
        break;
    case 6:
        data[k] |= static_cast<std::uint8_t>(value >> 4);
        data[k + 1] = static_cast<std::uint8_t>((value & 0x0F) << 4);
        break;
    case 4:
        data[k] |= static_cast<std::uint8_t>(value >> 2);
        data[k + 1] = static_cast<std::uint8_t>((value & 0x03) << 6);
        break;
    default: // 2
        data[k] |= static_cast<std::uint8_t>(value);
        break;
    }
    return k + 1;
}

void TBase64Decode::Create(const std::string& text)
{
    // Every four accepted characters fill three bytes; at most two bytes more for a tail.
    const std::size_t capacity = text.size() / 4 * 3 + 2;
    Allocate(capacity);
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = in + text.size();
    std::uint8_t* const first = Data.get();
    std::uint8_t* out = first;
    // Whole groups of four give three bytes at once, which is what four calls of Set6bits
    // would leave. Four characters of the alphabet in a row, the common case, are looked up
    // together; anything else goes one byte at a time; the tail goes through Set6bits.
    std::uint32_t group = 0;
    unsigned held = 0;
    for (;;) {
        while (held == 0 && end - in >= 4) {
            const std::uint32_t word = base64Quad[0][in[0]] | base64Quad[1][in[1]]
                | base64Quad[2][in[2]] | base64Quad[3][in[3]];
            if (word & notInAlphabet)
                break;
            out[0] = static_cast<std::uint8_t>(word >> 16);
            out[1] = static_cast<std::uint8_t>(word >> 8);
            out[2] = static_cast<std::uint8_t>(word);
            out += 3;
            in += 4;
        }
        if (in == end)
            break;
        const std::uint8_t v = base64Values[*in++];
        if (v == stopByte)
            break;
        if (v >= 64)
            continue;
        group = (group << 6) | v;
        if (++held == 4) {
            out[0] = static_cast<std::uint8_t>(group >> 16);
            out[1] = static_cast<std::uint8_t>(group >> 8);
            out[2] = static_cast<std::uint8_t>(group);
            out += 3;
            held = 0;
        }
    }
    // The rest of the buffer is zero, as Set6bits expects of the bytes it has not written.
    const std::size_t groups = static_cast<std::size_t>(out - first) / 3;
    std::memset(out, 0, capacity + 1 - groups * 3);
    Size = groups * 3;
    for (unsigned i = 0; i < held; ++i) {
        const unsigned value = (group >> (6 * (held - 1 - i))) & 0x3F;
        Size = Put6bits(groups * 4 + i, value);
    }
}

namespace {

int HexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The text with every "=\r\n" removed in one left-to-right pass; what a removal brings
// together is not looked at again.
std::string WithoutSoftBreaks(const std::string& text)
{
    std::string joined;
    joined.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at; (at = text.find("=\r\n", from)) != std::string::npos; from = at + 3)
        joined.append(text, from, at - from);
    joined.append(text, from, std::string::npos);
    return joined;
}

} // namespace

void TQPrintDecode::Create(const std::string& text)
{
    const std::string joined = WithoutSoftBreaks(text);
    Allocate(joined.size());
    std::uint8_t* out = Data.get();
    std::size_t n = 0;
    const std::size_t length = joined.size();
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(joined[i]);
        if (c == '=' && i + 2 < length) {
            const int high = HexValue(static_cast<unsigned char>(joined[i + 1]));
            const int low = HexValue(static_cast<unsigned char>(joined[i + 2]));
            if (high >= 0 && low >= 0) {
                out[n++] = static_cast<std::uint8_t>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out[n++] = c;
    }
    Size = n;
}

} // namespace lantern
