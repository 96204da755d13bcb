#include "mime/Base64dec.h"

#include "platform/HugePages.h"
#include "platform/SysUtils.h"

#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define LANTERN_BASE64_SSSE3 1
#endif

namespace lantern {

void TCustomDecode::Allocate(std::size_t capacity)
{
    Data.reset();
    Size = 0;
    // One byte more than asked so that an empty result still has a buffer.
    Data = std::make_unique_for_overwrite<std::uint8_t[]>(capacity + 1);
    AdviseHugePages(Data.get(), capacity + 1);
}

void TCustomDecode::Create(const std::string& text)
{
    Allocate(MaxDecodedSize(text.size()));
    Size = Decode(text, Data.get());
}

std::size_t TCustomDecode::Decode(std::string_view text, std::uint8_t* out) const
{
    if (!text.empty())
        std::memcpy(out, text.data(), text.size());
    return text.size();
}

std::string TCustomDecode::DecodeToString(std::string_view text) const
{
    std::string decoded;
    ResizeForFill(decoded, MaxDecodedSize(text.size()));
    decoded.resize(Decode(text, reinterpret_cast<std::uint8_t*>(decoded.data())));
    return decoded;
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

// The low 24 bits of the word as three bytes, high first. One four-byte store where the
// machine is little-endian; the fourth byte lands where the next group goes (or in the
// buffer's spare bytes, which are filled afterwards).
inline void PutThreeBytes(std::uint8_t* out, std::uint32_t word)
{
    if constexpr (std::endian::native == std::endian::little) {
        const std::uint32_t bytes = __builtin_bswap32(word << 8);
        std::memcpy(out, &bytes, 4);
    } else {
        out[0] = static_cast<std::uint8_t>(word >> 16);
        out[1] = static_cast<std::uint8_t>(word >> 8);
        out[2] = static_cast<std::uint8_t>(word);
    }
}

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

namespace {

// Where a decoding stopped: the bits of an unfinished group of four and how many characters
// they are.
struct Base64Tail {
    std::uint32_t group = 0;
    unsigned held = 0;
};

#ifdef LANTERN_BASE64_SSSE3
// Sixteen characters at a time while all sixteen are of the alphabet, each run giving twelve
// bytes; stops before the first run that holds anything else (a line break, "=", a stray
// byte), which the caller then walks. The vector steps translate characters to their six-bit
// values through nibble tables, with a check that flags any byte outside the alphabet, then
// pack four values into three bytes in each 32-bit lane.
__attribute__((target("ssse3"))) void DecodeRunsSsse3(const unsigned char*& in, const unsigned char* end, std::uint8_t*& out)
{
    const __m128i lowTable = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                           0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m128i highTable = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                            0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m128i shiftTable = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i slash = _mm_set1_epi8(0x2F);
    const __m128i pairs = _mm_set1_epi32(0x01400140);
    const __m128i quads = _mm_set1_epi32(0x00011000);
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    while (end - in >= 16) {
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i high = _mm_and_si128(_mm_srli_epi32(chars, 4), nibble);
        const __m128i low = _mm_and_si128(chars, nibble);
        const __m128i flags = _mm_and_si128(_mm_shuffle_epi8(lowTable, low), _mm_shuffle_epi8(highTable, high));
        if (_mm_movemask_epi8(_mm_cmpgt_epi8(flags, _mm_setzero_si128())) != 0)
            return;
        const __m128i shift = _mm_shuffle_epi8(shiftTable, _mm_add_epi8(_mm_cmpeq_epi8(chars, slash), high));
        const __m128i values = _mm_add_epi8(chars, shift);
        const __m128i packed = _mm_shuffle_epi8(_mm_madd_epi16(_mm_maddubs_epi16(values, pairs), quads), order);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
        const std::uint32_t last = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(packed, 8)));
        std::memcpy(out + 8, &last, 4);
        in += 16;
        out += 12;
    }
}

bool HaveSsse3()
{
    static const bool have = [] {
        __builtin_cpu_init(); // may run before the library's own start-up code
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return have;
}
#endif

// Decodes from the text's first byte up to its end or its first "=", writing three bytes for
// every whole group of four; returns the end of what it wrote and the unfinished group. Runs of
// the alphabet, the common case, are decoded sixteen or four characters at once; anything else
// goes one byte at a time. The store of a group of four writes one byte beyond its three.
std::uint8_t* DecodeGroups(std::string_view text, std::uint8_t* out, Base64Tail& tail)
{
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = in + text.size();
    std::uint32_t group = 0;
    unsigned held = 0;
    for (;;) {
#ifdef LANTERN_BASE64_SSSE3
        if (held == 0 && HaveSsse3())
            DecodeRunsSsse3(in, end, out);
#endif
        while (held == 0 && end - in >= 4) {
            const std::uint32_t word = base64Quad[0][in[0]] | base64Quad[1][in[1]]
                | base64Quad[2][in[2]] | base64Quad[3][in[3]];
            if (word & notInAlphabet)
                break;
            PutThreeBytes(out, word);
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
    tail = {group, held};
    return out;
}

} // namespace

void TBase64Decode::Create(const std::string& text)
{
    const std::size_t capacity = MaxDecodedSize(text.size());
    Allocate(capacity);
    std::uint8_t* const first = Data.get();
    Base64Tail tail;
    std::uint8_t* out = DecodeGroups(text, first, tail);
    // The rest of the buffer is zero, as Set6bits expects of the bytes it has not written.
    const std::size_t groups = static_cast<std::size_t>(out - first) / 3;
    std::memset(out, 0, capacity + 1 - groups * 3);
    Size = groups * 3;
    for (unsigned i = 0; i < tail.held; ++i) {
        const unsigned value = (tail.group >> (6 * (tail.held - 1 - i))) & 0x3F;
        Size = Put6bits(groups * 4 + i, value);
    }
}

std::size_t TBase64Decode::Decode(std::string_view text, std::uint8_t* out) const
{
    // Every four accepted characters fill three bytes: a whole group's store may write one byte
    // more, which the two spare bytes of MaxDecodedSize hold. A tail gives the bytes that
    // Set6bits would count: one character its six bits on top, two or three characters one or
    // two bytes.
    Base64Tail tail;
    std::uint8_t* end = DecodeGroups(text, out, tail);
    switch (tail.held) {
    case 1:
        *end++ = static_cast<std::uint8_t>(tail.group << 2);
        break;
    case 2:
        *end++ = static_cast<std::uint8_t>(tail.group >> 4);
        break;
    case 3:
        *end++ = static_cast<std::uint8_t>(tail.group >> 10);
        *end++ = static_cast<std::uint8_t>(tail.group >> 2);
        break;
    default:
        break;
    }
    return static_cast<std::size_t>(end - out);
}

void TQPrintDecode::Create(const std::string& text)
{
    Allocate(MaxDecodedSize(text.size()));
    Size = Decode(text, Data.get());
}

std::size_t TQPrintDecode::Decode(std::string_view text, std::uint8_t* out) const
{
    // First the text without its soft line breaks, in one left-to-right pass: what a removal
    // brings together is not looked at again.
    std::size_t length = 0;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find("=\r\n", from)) != std::string_view::npos; from = at + 3) {
        std::memcpy(out + length, text.data() + from, at - from);
        length += at - from;
    }
    if (from < text.size()) {
        std::memcpy(out + length, text.data() + from, text.size() - from);
        length += text.size() - from;
    }
    // Then the escapes, in place: the reading position never falls behind the writing one.
    std::size_t n = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t c = out[i];
        if (c == '=' && i + 2 < length) {
            const int high = HexDigitValue(out[i + 1]);
            const int low = HexDigitValue(out[i + 2]);
            if (high >= 0 && low >= 0) {
                out[n++] = static_cast<std::uint8_t>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out[n++] = c;
    }
    return n;
}

} // namespace lantern
