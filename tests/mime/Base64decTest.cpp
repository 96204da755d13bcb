#include "mime/Base64dec.h"

#include "support/CommandOutput.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;
using lantern::TBase64Decode;
using lantern::TCustomDecode;
using lantern::TQPrintDecode;

namespace {

// The result of Create, checked against decoding into a buffer of the caller's: the same
// bytes, written within the room the decoder asks for, with Data and Size left alone.
template <typename Decoder>
std::string Decoded(const std::string& text)
{
    Decoder decoder;
    decoder.Create(text);
    EXPECT_EQ(decoder.GetAsString().size(), decoder.Size);
    const std::string created = decoder.GetAsString();

    const std::size_t room = decoder.MaxDecodedSize(text.size());
    std::vector<std::uint8_t> buffer(room + 16, 0xA5);
    const std::size_t size = decoder.Decode(text, buffer.data());
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size)), created) << text;
    EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(room), buffer.end(),
                            [](std::uint8_t b) { return b == 0xA5; })) << "written beyond the room: " << text;
    EXPECT_EQ(decoder.GetAsString(), created);
    return created;
}

} // namespace

TEST(Base64Decode, DecodesByTheRules)
{
    struct Case {
        std::string text, bytes;
    } cases[] = {
        {"QUJD", "ABC"},
        {"QUI=", "AB"},
        {"QQ==", "A"},
        {"QUJDRA", "ABCD"},
        {"QUJDR", "ABCD"},                  // a lone last character still gives a byte
        {"Q", "\x40"},                      // its six bits on top
        {"QUJD\r\nREVG", "ABCDEF"},         // line breaks are skipped
        {"Q U\tJ D", "ABC"},                // so are blanks
        {"QU\x82\xa0JD\0"s, "ABC"},         // and bytes above 0x7F and zero bytes
        {"QQ==QUJD", "A"},                  // the first "=" ends decoding
        {"=QUJD", ""},
        {"", ""},
        {"\r\n\r\n", ""},
        {"AAAA", "\0\0\0"s},                // zero bytes are part of the result
        {"+/+/", "\xfb\xff\xbf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Decoded<TBase64Decode>(c.text), c.bytes) << c.text;
}

TEST(Base64Decode, Set6bitsReturnsTheByteCountSoFar)
{
    TBase64Decode decoder;
    decoder.Create("AAAAAAAA"); // a buffer of six bytes
    const int expected[] = {1, 1, 2, 3, 4};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(decoder.Set6bits(i, 63), expected[i]) << i;
    EXPECT_EQ(decoder.GetAsString().substr(0, 4), "\xff\xff\xff\xfc"); // low bits left 0
    EXPECT_EQ(decoder.Set6bits(5, 0x2A), 4);
    EXPECT_EQ(decoder.GetAsString()[3], '\xfe');
}

TEST(Base64Decode, SizeFollowsTheCharacterCount)
{
    for (int n = 0; n <= 13; ++n) {
        TBase64Decode decoder;
        decoder.Create(std::string(n, 'Q'));
        const std::size_t expected = n == 0 ? 0 : (6 * (n - 1)) / 8 + 1;
        EXPECT_EQ(decoder.Size, expected) << n;
    }
}

TEST(Base64Decode, AgreesWithCoreutilsOnRandomBytes)
{
    const auto dir = std::filesystem::temp_directory_path()
        / ("lantern-b64-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::mt19937 random(1234);
    for (std::size_t length : {0u, 1u, 2u, 3u, 57u, 58u, 1000u, 65537u, 300001u}) {
        std::string bytes(length, '\0');
        for (auto& b : bytes)
            b = static_cast<char>(random());
        const auto file = dir / "in";
        std::ofstream(file, std::ios::binary).write(bytes.data(), bytes.size());
        const std::string encoded = CommandOutput("base64 -w 76 " + file.string());
        EXPECT_EQ(Decoded<TBase64Decode>(encoded), bytes) << length;
    }
    std::filesystem::remove_all(dir);
}

// The rules walked one byte at a time through Set6bits, against the decoder's fast paths, on
// texts that mix runs of the alphabet with line breaks, blanks, stray bytes and a late "=".
TEST(Base64Decode, FastPathsAgreeWithTheByteWalk)
{
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string others = "\r\n \t*\x80\xff\0"s;
    std::mt19937 random(99);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const std::size_t length = random() % 600;
        const unsigned noise = 1 + random() % 40; // one byte in `noise` is not of the alphabet
        while (text.size() < length)
            text += random() % noise == 0 ? others[random() % others.size()] : alphabet[random() % 64];
        if (round % 5 == 0)
            text.insert(random() % (text.size() + 1), "=");

        TBase64Decode expected;
        expected.Create(std::string(text.size(), '*')); // a zeroed buffer large enough
        std::size_t size = 0;
        int index = 0;
        for (char c : text) {
            if (c == '=')
                break;
            const std::size_t value = alphabet.find(c);
            if (value != std::string::npos)
                size = static_cast<std::size_t>(expected.Set6bits(index++, static_cast<int>(value)));
        }
        EXPECT_EQ(Decoded<TBase64Decode>(text), std::string(reinterpret_cast<const char*>(expected.Data.get()), size)) << text;
    }
}

TEST(QPrintDecode, DecodesByTheRules)
{
    struct Case {
        std::string text, bytes;
    } cases[] = {
        {"a=3Db", "a=b"},
        {"a=3db", "a=b"},
        {"abc=\r\ndef", "abcdef"},
        {"abc=\ndef", "abc=\ndef"},         // "=" before a bare line feed stays
        {"=ZZ", "=ZZ"},
        {"=3D41", "=41"},                   // what an escape gives is not read again
        {"==41", "=A"},
        {"=4=\r\n1", "A"},                  // soft breaks go before escapes are read
        {"a_b", "a_b"},
        {"tail  \r\nx\t", "tail  \r\nx\t"}, // trailing blanks and hard breaks stay
        {"=", "="},
        {"=4", "=4"},
        {"=00=FF", "\0\xff"s},
        {"==\r\n\r\n", "=\r\n"},            // one pass: a break brought together stays
        {"a\0=41"s, "a\0A"s},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Decoded<TQPrintDecode>(c.text), c.bytes) << c.text;
}

TEST(CustomDecode, CopiesAndReplaces)
{
    TCustomDecode decoder;
    EXPECT_EQ(decoder.GetAsString(), "");
    EXPECT_EQ(decoder.Size, 0u);
    decoder.Create("a\0b\0"s);
    EXPECT_EQ(decoder.GetAsString(), "a\0b\0"s);
    decoder.Create("c");
    EXPECT_EQ(decoder.GetAsString(), "c");
    EXPECT_EQ(Decoded<TCustomDecode>("a\0b\r\n"s), "a\0b\r\n"s);

    TBase64Decode base64; // a second text replaces the first result completely
    base64.Create("QUJDREVG");
    base64.Create("QQ");
    EXPECT_EQ(base64.GetAsString(), "A");
    EXPECT_EQ(Decoded<TBase64Decode>(""), "");
}
