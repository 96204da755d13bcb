#pragma once
// TMD5Digest: the MD5 digest (RFC 1321) of a text's bytes, as 32 lowercase hexadecimal
// digits. The POP3 client builds the APOP digest with it.
//
// The text is digested exactly as stored (Shift_JIS stays Shift_JIS), without conversion or
// terminator. The RFC's routines are class-level operations with the RFC's argument order, so
// that a caller can digest a long input (a file) piece by piece.
#include <cstdint>
#include <string>

namespace lantern {

struct MD5_CTX {
    std::uint32_t state[4];  // chaining words A, B, C, D
    std::uint32_t count[2];  // number of bits, modulo 2^64, low word first
    std::uint8_t buffer[64]; // input not yet transformed
};

class TMD5Digest {
public:
    // Keeps a copy of the text.
    explicit TMD5Digest(const std::string& Source);

    // The digest of the kept text, computed afresh on each call.
    std::string GetDigest() const;

    static void MD5Init(MD5_CTX* context);
    static void MD5Update(MD5_CTX* context, const std::uint8_t* input, std::uint32_t inputLen);
    // Writes the 16 digest bytes and wipes the context.
    static void MD5Final(std::uint8_t digest[16], MD5_CTX* context);
    static void MD5Transform(std::uint32_t state[4], const std::uint8_t block[64]);
    // Little-endian words to bytes and back; len counts bytes (a multiple of 4).
    static void Encode(std::uint8_t* output, const std::uint32_t* input, std::uint32_t len);
    static void Decode(std::uint32_t* output, const std::uint8_t* input, std::uint32_t len);
    static void MD5_memcpy(std::uint8_t* output, const std::uint8_t* input, std::uint32_t len);
    static void MD5_memset(std::uint8_t* output, int value, std::uint32_t len);

    static const std::uint8_t PADDING[64];

private:
    std::string source_;
};

} // namespace lantern
