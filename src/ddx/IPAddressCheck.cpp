/*
 * Matches the whole text, then reads the four captured groups as numbers; a group that does not
 * read counts as 999, so it is out of range.
 */
#include "ddx/IPAddressCheck.h"

#include "platform/SysUtils.h"

namespace lantern {

TIPAddressVerdict CheckIPAddress(TRegexpObj& Pattern, const std::string& Text)
{
    if (!Pattern.Execute(Text, 0))
        return TIPAddressVerdict::NotAnAddress;
    for (int group = 1; group <= 4; ++group) {
        if (StrToIntDef(Pattern.Captures[group], 999) > 255)
            return TIPAddressVerdict::OctetOutOfRange;
    }
    return TIPAddressVerdict::Valid;
}

} // namespace lantern
