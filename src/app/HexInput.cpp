#include "app/HexInput.h"

#include "platform/SysUtils.h"

namespace lantern {

namespace {

bool IsSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',';
}

} // namespace

bool ParseHexBytes(std::string_view Text, std::string& Bytes, std::string& Error)
{
    Bytes.clear();
    int group = 0;
    for (std::size_t i = 0; i < Text.size();) {
        if (IsSeparator(Text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < Text.size() && !IsSeparator(Text[end]))
            ++end;
        std::string_view digits = Text.substr(i, end - i);
        ++group;
        const std::string shown = "\"" + std::string(digits) + "\" (group " + std::to_string(group) + ")";
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
            digits.remove_prefix(2);
        for (const char c : digits) {
            if (HexDigitValue(static_cast<unsigned char>(c)) < 0) {
                Error = shown + " holds '" + std::string(1, c) + "', which is not a hex digit";
                return false;
            }
        }
        if (digits.size() % 2 != 0) {
            Error = shown + " has an odd number of digits; write each byte as two digits";
            return false;
        }
        for (std::size_t d = 0; d < digits.size(); d += 2)
            Bytes += static_cast<char>(HexDigitValue(static_cast<unsigned char>(digits[d])) * 16
                                       + HexDigitValue(static_cast<unsigned char>(digits[d + 1])));
        i = end;
    }
    if (Bytes.empty()) {
        Error = "no bytes to send";
        return false;
    }
    return true;
}

} // namespace lantern
