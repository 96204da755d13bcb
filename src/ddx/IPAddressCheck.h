#pragma once
// The check behind the IP-address item, apart from any control, so that it can be run on any
// text: four groups of one to three digits separated by full stops, each group at most 255.
#include "text/RegexpObj.h"

#include <string>

namespace lantern {

// Every separator must be a full stop: an unescaped "." would let "192.168.0" (read as
// 192, 1, 8, 0) and "10.0x0y1" pass as addresses.
inline constexpr const char* IPAddressPattern = R"(^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$)";

enum class TIPAddressVerdict { Valid, NotAnAddress, OctetOutOfRange };

// Pattern is a compiled IPAddressPattern (options 0); its results are left as the match set them.
TIPAddressVerdict CheckIPAddress(TRegexpObj& Pattern, const std::string& Text);

} // namespace lantern
