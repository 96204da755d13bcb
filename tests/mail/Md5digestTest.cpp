/*
 * Tests TMD5Digest. It compares results with known digests, checks that inputs are digested byte
 * for byte (including non-ASCII bytes and an embedded NUL), and checks agreement with the system
 * md5sum on random data sized around block boundaries. It also drives the low-level MD5Init,
 * MD5Update and MD5Final with the input split at various points and expects the same digest as one
 * whole call.
 */
#include "mail/Md5digest.h"

#include "support/CommandOutput.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using lantern::TMD5Digest;

TEST(MD5Digest, RfcSuite)
{
    struct Case {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // The APOP example of RFC 1939.
        {"<1896.697170952@dbc.mtview.ca.us>tanstaaf", "c4c9334bac560ecc979e58001b3e22fb"},
    };
    for (const auto& c : cases) {
        TMD5Digest digest(c.text);
        EXPECT_EQ(digest.GetDigest(), c.digest) << c.text;
        // Asking a second time must give the same text, so GetDigest can be called repeatedly.
        EXPECT_EQ(digest.GetDigest(), c.digest) << "asked again: " << c.text;
    }
}

TEST(MD5Digest, ShiftJisIsDigestedAsItsBytes)
{
    // "日本" in Shift_JIS; the same characters in UTF-8 give another digest.
    EXPECT_EQ(TMD5Digest("\x93\xfa\x96\x7b").GetDigest(), "e8e9a3a3ff486ad91bcc03bb0b3a53e4");
    EXPECT_NE(TMD5Digest("\x93\xfa\x96\x7b").GetDigest(),
              TMD5Digest("\xe6\x97\xa5\xe6\x9c\xac").GetDigest());
    // The std::string keeps its length of 3, so the digest covers the byte after the NUL, and the
    // input is not cut short there.
    EXPECT_EQ(TMD5Digest(std::string("a\0b", 3)).GetDigest(), "70350f6027bce3713f6b76473084309b");
}

TEST(MD5Digest, AgreesWithMd5sumOnRandomInputs)
{
    std::vector<std::size_t> lengths;
    // Lengths lie within 9 of 0, 64, 128 and 4096, which are multiples of the 64-byte MD5 block.
    // For base 0 the range is 0 to 9, and for 64 it is 55 to 73.
    for (std::size_t base : {0u, 64u, 128u, 4096u})
        for (std::size_t n = base > 9 ? base - 9 : 0; n <= base + 9; ++n)
            lengths.push_back(n);
    // Lengths 55 and 56 straddle the point where the padding and length no longer fit in the last
    // block.
    for (std::size_t n = 50; n <= 70; ++n)
        lengths.push_back(n);
    // A fixed seed makes every run use the same lengths and bytes.
    std::mt19937 random(20261212);
    std::uniform_int_distribution<std::size_t> anyLength(0, 1 << 20);
    for (int i = 0; i < 12; ++i)
        lengths.push_back(anyLength(random));
    lengths.push_back(1 << 20);

    const auto dir = std::filesystem::temp_directory_path()
        / ("lantern-md5-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::map<std::string, std::string> ours;
    // One md5sum call covers all the files. The cd keeps the printed names relative, so they match
    // the keys in ours.
    std::string command = "cd " + dir.string() + " && md5sum";
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        std::string bytes(lengths[i], '\0');
        for (auto& b : bytes)
            b = static_cast<char>(random());
        const std::string name = "in" + std::to_string(i);
        std::ofstream(dir / name, std::ios::binary).write(bytes.data(), bytes.size());
        ours[name] = TMD5Digest(bytes).GetDigest();
        command += " " + name;
    }
    int status = -1;
    const std::string output = CommandOutput(command, &status);
    ASSERT_EQ(status, 0);
    std::filesystem::remove_all(dir);

    std::istringstream lines(output);
    std::string digest, name;
    std::size_t seen = 0;
    // Each md5sum line is a digest followed by a file name, which >> splits on white space.
    while (lines >> digest >> name) {
        EXPECT_EQ(ours[name], digest) << name;
        ++seen;
    }
    EXPECT_EQ(seen, lengths.size());
}

TEST(MD5Digest, PiecewiseUpdatesEqualOneUpdate)
{
    std::string bytes(1000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // The cuts cover an empty first update, the padding boundary at 55 and 56, each side of a full
    // block (63, 64, 65), and a single trailing byte.
    for (std::uint32_t cut : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 999u}) {
        lantern::MD5_CTX context;
        TMD5Digest::MD5Init(&context);
        TMD5Digest::MD5Update(&context, data, cut);
        TMD5Digest::MD5Update(&context, data + cut, 1000 - cut);
        std::uint8_t digest[16];
        TMD5Digest::MD5Final(digest, &context);
        // Holds 32 hex digits plus the terminator. Each snprintf writes two digits and a NUL, and
        // the next call overwrites that NUL.
        char hex[33];
        for (int i = 0; i < 16; ++i)
            std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
        EXPECT_EQ(hex, TMD5Digest(bytes).GetDigest()) << cut;
        EXPECT_EQ(context.count[0], 0u) << "the context is wiped";
    }
}
