#include "platform/FileUtils.h"

#include "platform/SysUtils.h"

#include <algorithm>

namespace lantern {

namespace {

bool IsAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

std::string SystemFileName(std::string_view name)
{
    return IsAscii(name) ? std::string(name) : SjisToUtf8(name);
}

std::string ProgramFileName(std::string_view systemName)
{
    return IsAscii(systemName) ? std::string(systemName) : Utf8ToSjis(systemName);
}

} // namespace lantern
