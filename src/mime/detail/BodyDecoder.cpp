#include "mime/detail/BodyDecoder.h"

#include "platform/SysUtils.h"

#include <cstdint>
#include <cstring>

namespace lantern::detail {

namespace {

// Whether the eight bytes at p are all ASCII and none of them is a CR or an LF.
bool IsPlainAscii(const char* p)
{
    constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    auto hasZeroByte = [](std::uint64_t x) { return ((x - ones) & ~x & highs) != 0; };
    return (word & highs) == 0 && !hasZeroByte(word ^ (ones * '\r')) && !hasZeroByte(word ^ (ones * '\n'));
}

} // namespace

// A text that has no lone LF or CR comes back as it is.

std::string WithCrLf(std::string text)
{
    const std::size_t n = text.size();
    std::size_t i = 0;
    for (; i < n; ++i) {
        // Eight bytes at a time while none is a CR, an LF or a byte with the top bit (every
        // lead byte has it): most of a mail is such bytes, and they need no look of their own.
        while (i + 8 <= n && IsPlainAscii(text.data() + i))
            i += 8;
        if (i == n)
            break;
        const char c = text[i];
        if (IsLeadByte(static_cast<unsigned char>(c)) && i + 1 < n)
            ++i;
        else if (c == '\n' || (c == '\r' && (i + 1 == n || text[i + 1] != '\n')))
            break;
        else if (c == '\r')
            ++i; // a whole CR LF
    }
    if (i == n)
        return text;
    std::string out;
    out.reserve(n + n / 32);
    out.append(text, 0, i);
    for (; i < n; ++i) {
        const char c = text[i];
        if (IsLeadByte(static_cast<unsigned char>(c)) && i + 1 < n) {
            out += c;
            out += text[++i];
        } else if (c == '\r') {
            out += "\r\n";
            if (i + 1 < n && text[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

BodyDecoder::BodyDecoder(std::string_view transferEncoding)
    : decoder_(SameText(transferEncoding, "base64")               ? static_cast<const TCustomDecode*>(&base64_)
               : SameText(transferEncoding, "quoted-printable") ? static_cast<const TCustomDecode*>(&qprint_)
                                                                     : &identity_)
{
}

// The decoded body in a memory stream of its own, written straight into the stream's buffer;
// the stream stands at its end, as after writing the bytes.
std::unique_ptr<TMemoryStream> BodyDecoder::ToStream(std::string_view body) const
{
    auto stream = std::make_unique<TMemoryStream>();
    stream->SetSize(static_cast<int64_t>(decoder_->MaxDecodedSize(body.size())));
    const std::size_t size = decoder_->Decode(body, reinterpret_cast<std::uint8_t*>(stream->Memory()));
    if (static_cast<int64_t>(size) < stream->GetSize() / 2) {
        // Far less than the room it took (escapes decode three bytes to one): a stream that
        // fits, so that the tree does not hold the spare room as long as it lives.
        auto fitted = std::make_unique<TMemoryStream>();
        fitted->Write(stream->Memory(), static_cast<int64_t>(size));
        return fitted;
    }
    stream->SetSize(static_cast<int64_t>(size));
    stream->Seek(0, soEnd);
    return stream;
}

} // namespace lantern::detail
