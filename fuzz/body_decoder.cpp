// Body decoding: in every transfer encoding the text and the stream hold the same bytes, the
// stream stands at their end, and mended line ends leave no lone CR or LF.
#include "FuzzCheck.h"

#include "mime/detail/BodyDecoder.h"
#include "platform/SysUtils.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace lantern::detail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    auto same = [](std::string text) { return text; };
    for (const char* encoding : {"base64", "quoted-printable", "7bit"}) {
        const BodyDecoder decoder(encoding);
        const std::string text = decoder.ToText(body, same, LineEnds::AsDecoded);
        const auto stream = decoder.ToStream(body);
        FUZZ_CHECK(std::string(stream->Memory(), static_cast<std::size_t>(stream->GetSize())) == text);
        FUZZ_CHECK(stream->GetPosition() == stream->GetSize());
        const std::string mended = decoder.ToText(body, same, LineEnds::CrLf);
        for (std::size_t i = 0; i < mended.size(); ++i) {
            const auto c = static_cast<unsigned char>(mended[i]);
            if (lantern::IsLeadByte(c) && i + 1 < mended.size()) {
                ++i;
                continue;
            }
            if (c == '\r')
                FUZZ_CHECK(i + 1 < mended.size() && mended[++i] == '\n');
            else
                FUZZ_CHECK(c != '\n');
        }
    }
    return 0;
}
