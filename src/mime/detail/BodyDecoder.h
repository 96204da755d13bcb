#pragma once
// BodyDecoder: one way from a part's raw body to what a reader gets, for every class that
// decodes bodies: the transfer encoding first, then the charset (the caller's conversion),
// then the line ends. Bytes that are no text go straight into the stream that keeps them.
#include "mime/Base64dec.h"
#include "platform/Stream.h"

#include <memory>
#include <string>
#include <string_view>

namespace lantern::detail {

enum class LineEnds {
    AsDecoded,
    // Every lone LF and lone CR becomes CR LF; a double-byte character's second byte is
    // never taken for a break.
    CrLf,
};

std::string WithCrLf(std::string text);

class BodyDecoder {
public:
    // base64 or quoted-printable in any case; any other encoding passes the bytes as they are.
    explicit BodyDecoder(std::string_view transferEncoding);
    BodyDecoder(const BodyDecoder&) = delete;
    BodyDecoder& operator=(const BodyDecoder&) = delete;

    // The decoded bytes in a memory stream of their own, written into its buffer without a
    // copy in between; the stream stands at its end, as after writing them.
    std::unique_ptr<TMemoryStream> ToStream(std::string_view body) const;

    // The decoded bytes given to convert (std::string in, std::string out), then the line ends.
    template <class Convert>
    std::string ToText(std::string_view body, Convert&& convert, LineEnds ends) const
    {
        std::string text = convert(decoder_->DecodeToString(body));
        return ends == LineEnds::CrLf ? WithCrLf(std::move(text)) : text;
    }

private:
    TCustomDecode identity_;
    TBase64Decode base64_;
    TQPrintDecode qprint_;
    const TCustomDecode* decoder_;
};

} // namespace lantern::detail
