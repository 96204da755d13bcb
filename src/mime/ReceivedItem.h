#pragma once
// TReceivedItem: one Received header field taken apart into its relay path (from, by, with),
// the sending relay's host name and IPv4 address, and its time stamp in local time.
//
// ParseINetDateTime converts the Internet date texts of stored messages (Received stamps and
// the Date field): 12-hour times, dates with or without a day name, numeric zones.
#include "platform/DateTime.h"

#include <cstdint>
#include <string>

namespace lantern {

class TReceivedItem {
public:
    // Splits the value at its first ";": the relay path before, the time stamp after.
    // Raises EConvertError when the time stamp does (see ParseINetDateTime).
    explicit TReceivedItem(const std::string& value);
    virtual ~TReceivedItem() = default;

    std::string ReceivedPath;
    std::string DateText;
    std::string ReceivedFrom;
    std::string By;
    std::string With;
    std::string FromName;
    std::string Host;
    std::string Address;
    // Address in host byte order (first number in the high byte); 0xFFFFFFFF when Address is
    // not a dotted quad the system converts.
    std::uint32_t IPAddress = 0;
    TDateTime Date = 0;

    void SetReceivedPath(const std::string& path);
    void SetReceivedDate(const std::string& text);
    void SetReceivedFrom(const std::string& from);
    void SetHost(const std::string& host);
    void SetAddress(const std::string& address);

    // The local date and time the text stands for; the current local time when it holds no
    // date that reads. A numeric zone shifts the written time to universal time and then to
    // local standard time; without one the written wall-clock time is returned. Two-digit
    // years fall in the hundred years that start 50 years before the current year.
    // Raises EConvertError for a 12-hour time that does not exist and for a numeric zone with
    // more than 23 hours or 59 minutes.
    static TDateTime ParseINetDateTime(const std::string& text);
};

} // namespace lantern
