#include "app/ConnectionPayloads.h"

#include "app/ConnectionMessages.h"

#include <charconv>

namespace lantern {

std::string_view NextPayloadField(std::string_view& Text)
{
    const std::size_t end = Text.find('\n');
    std::string_view field = Text.substr(0, end);
    Text = end == std::string_view::npos ? std::string_view() : Text.substr(end + 1);
    if (!field.empty() && field.back() == '\r')
        field.remove_suffix(1);
    return field;
}

std::optional<std::int64_t> PayloadNumber(std::string_view Field)
{
    std::int64_t value = 0;
    const char* end = Field.data() + Field.size();
    const auto [stop, error] = std::from_chars(Field.data(), end, value);
    if (Field.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

namespace {

std::string Number(const std::optional<std::int64_t>& Value)
{
    return Value ? std::to_string(*Value) : std::string();
}

} // namespace

std::string TConnectPayload::Encode() const
{
    return Address + "\r\n" + Host + "\r\n" + std::to_string(Port);
}

TConnectPayload TConnectPayload::Decode(std::string_view Text)
{
    TConnectPayload payload;
    payload.Address = std::string(NextPayloadField(Text));
    payload.Host = std::string(NextPayloadField(Text));
    const std::optional<std::int64_t> port = PayloadNumber(NextPayloadField(Text));
    payload.Port = port && *port > 0 && *port <= 65535 ? static_cast<int>(*port) : 0;
    return payload;
}

std::string TReceiveRequest::Encode() const
{
    return std::to_string(Count) + "\r\n" + FileName;
}

TReceiveRequest TReceiveRequest::Decode(std::string_view Text)
{
    TReceiveRequest request;
    request.Count = PayloadNumber(NextPayloadField(Text)).value_or(0);
    request.FileName = std::string(Text);
    return request;
}

std::string TRequestReport::Encode() const
{
    return std::to_string(Word) + "\r\n" + std::to_string(Sent) + "\r\n" + Number(Total) + "\r\n" + Reason + "\r\n"
        + FileName;
}

TRequestReport TRequestReport::Decode(std::string_view Text)
{
    TRequestReport report;
    report.Word = static_cast<unsigned>(PayloadNumber(NextPayloadField(Text)).value_or(0));
    report.Sent = PayloadNumber(NextPayloadField(Text)).value_or(0);
    report.Total = PayloadNumber(NextPayloadField(Text));
    if (report.Total && *report.Total < 0)
        report.Total.reset(); // how "not known" was once written
    report.Reason = std::string(NextPayloadField(Text));
    report.FileName = std::string(Text);
    return report;
}

TRequestReport TRequestReport::NotCarriedOut(unsigned Word, std::string_view Text, const std::string& Reason)
{
    TRequestReport report{Word, 0, std::nullopt, Reason, std::string()};
    if (Word == REQUEST_SEND_LINE)
        report.Total = static_cast<std::int64_t>(Text.size()) + 2;
    else if (Word == REQUEST_SEND_BYTES)
        report.Total = static_cast<std::int64_t>(Text.size());
    else if (Word == REQUEST_SEND_FILE)
        report.FileName = std::string(Text);
    else if (Word == REQUEST_RECEIVE_FILE)
        report.FileName = TReceiveRequest::Decode(Text).FileName;
    return report;
}

std::string EncodeCount(std::size_t Count)
{
    return std::to_string(Count);
}

std::optional<std::size_t> DecodeCount(std::string_view Text)
{
    const std::optional<std::int64_t> count = PayloadNumber(Text);
    if (!count || *count < 0)
        return std::nullopt;
    return static_cast<std::size_t>(*count);
}

} // namespace lantern
