#pragma once
// Transfer decoders: turn a MIME body or the text of an encoded word from its
// content-transfer encoding into the bytes it stands for.
//
// A decoder takes one whole text per Create and keeps the decoded bytes until the next
// Create or its destruction. Decoding is byte-wise and never fails: malformed input decodes
// by the rules below and is never reported. Character sets play no part, nor does the
// underscore rule of encoded words (an underscore stays an underscore).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace lantern {

// The identity decoder: the decoder for every encoding other than Base64 and quoted-printable.
class TCustomDecode {
public:
    TCustomDecode() = default;
    virtual ~TCustomDecode() = default;
    TCustomDecode(const TCustomDecode&) = delete;
    TCustomDecode& operator=(const TCustomDecode&) = delete;

    // Number of valid bytes in Data; 0 before the first decoding.
    std::size_t Size = 0;
    // The decoded bytes; null before the first decoding. Holds at least Size bytes.
    std::unique_ptr<std::uint8_t[]> Data;

    // Replaces any earlier result with the decoding of the whole text (here: a copy).
    virtual void Create(const std::string& text);
    // The Size bytes of Data, zero bytes included; empty before the first Create.
    std::string GetAsString() const;

    // The most bytes that decoding a text of that length can give.
    virtual std::size_t MaxDecodedSize(std::size_t length) const { return length; }
    // Decodes the text as Create would into out, which has room for MaxDecodedSize bytes, and
    // returns the number of bytes decoded; Data and Size stay as they are. For callers that
    // want the bytes in a buffer of their own, such as a large body's final one, without a copy.
    virtual std::size_t Decode(std::string_view text, std::uint8_t* out) const;
    // The decoding of the text as a string of its own, Data and Size untouched: a large body
    // is written once, into the buffer the caller keeps.
    std::string DecodeToString(std::string_view text) const;

protected:
    // Releases the old result and makes a buffer of the given capacity and one byte more;
    // its contents are left for the decoder to write.
    void Allocate(std::size_t capacity);
};

// Base64 of RFC 2045. Bytes outside the alphabet are skipped; the first "=" ends decoding.
// A lone character after whole groups of four still gives a byte (its six bits on top).
class TBase64Decode : public TCustomDecode {
public:
    void Create(const std::string& text) override;
    std::size_t MaxDecodedSize(std::size_t length) const override { return length / 4 * 3 + 2; }
    std::size_t Decode(std::string_view text, std::uint8_t* out) const override;
    // Stores the 6-bit group number index (0-based) into Data and returns one more than the
    // index of the byte that holds the group's first bit.
    int Set6bits(int index, int value);

private:
    std::size_t Put6bits(std::size_t index, unsigned value);
};

// Quoted-printable of RFC 2045. Soft line breaks "=\r\n" go first, in one pass; then each
// "=" with two hexadecimal digits (either case) becomes that byte, never rescanned. Anything
// else, a "=" without two digits included, passes through unchanged.
class TQPrintDecode : public TCustomDecode {
public:
    void Create(const std::string& text) override;
    std::size_t Decode(std::string_view text, std::uint8_t* out) const override;
};

} // namespace lantern
