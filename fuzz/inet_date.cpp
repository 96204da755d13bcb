// Internet dates: any text gives a date-time or the conversion error, nothing else, and the
// date-time is a finite value.
#include "FuzzCheck.h"

#include "mime/ReceivedItem.h"
#include "platform/Exception.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const lantern::TDateTime value = lantern::TReceivedItem::ParseINetDateTime(text);
        FUZZ_CHECK(std::isfinite(value));
    } catch (const lantern::EConvertError&) {
    }
    return 0;
}
