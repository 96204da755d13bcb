/*
 * Builds and reads the payload texts of the connection messages. Each struct's Encode joins its
 * fields with line ends, and its Decode takes them back off in the same order through
 * NextPayloadField, reading numbers with PayloadNumber. In the simple payloads a missing or
 * malformed field decodes to zero or to nothing. The relay payloads and line batches instead
 * return nothing at all when any part is wrong. A file name or an edit's line is the rest of the
 * text, so it may hold line feeds, while a line batch frames each line by its length, so any byte
 * fits.
 */
#include "app/ConnectionPayloads.h"

#include "app/ConnectionMessages.h"

#include <charconv>
#include <utility>

namespace lantern {

// With no line feed left, the whole rest is the field and Text becomes empty, so reading past the
// last field gives empty fields, never an error. For example, "a\r\nb" gives "a" and leaves "b",
// then gives "b" and leaves "".
std::string_view NextPayloadField(std::string_view& Text)
{
    const std::size_t end = Text.find('\n');
    std::string_view field = Text.substr(0, end);
    Text = end == std::string_view::npos ? std::string_view() : Text.substr(end + 1);
    if (!field.empty() && field.back() == '\r')
        field.remove_suffix(1);
    return field;
}

// from_chars takes a leading minus but no plus sign or spaces, stop != end refuses trailing bytes
// such as "12x", and a value beyond the int64 range comes back as an error.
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

// An unknown number is written as an empty field, which PayloadNumber reads back as nothing.
std::string Number(const std::optional<std::int64_t>& Value)
{
    return Value ? std::to_string(*Value) : std::string();
}

} // namespace

std::string TConnectPayload::Encode() const
{
    return Address + "\r\n" + Host + "\r\n" + std::to_string(Port);
}

// A missing or non-numeric port, or one outside 1 to 65535, decodes as 0; the address and host are
// taken as they stand.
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
    // A count that is missing or not a number becomes 0, and the file name is whatever follows the
    // first field.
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
    // The word is cast from int64 to unsigned, and a missing word becomes 0.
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
    // A line is counted with the CR LF that sending adds, so "HELO" gives a total of 6, while raw
    // bytes count as they are. For a receive, Text is the request's own payload, so the name is
    // read after its count field.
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

// A negative count, an empty field or one that is not a number is refused, so a count is never
// cast from a negative value.
std::optional<std::size_t> DecodeCount(std::string_view Text)
{
    const std::optional<std::int64_t> count = PayloadNumber(Text);
    if (!count || *count < 0)
        return std::nullopt;
    return static_cast<std::size_t>(*count);
}

void TLineBatch::Append(std::string_view Text, unsigned LineEnd)
{
    // Each line is framed as its line-end digit, its length and a colon; for example, Append("ab",
    // 2) adds "22:ab". Only the low two bits of LineEnd are kept.
    text_ += static_cast<char>('0' + (LineEnd & 3u));
    text_ += std::to_string(Text.size());
    text_ += ':';
    text_.append(Text);
    ++count_;
}

// The count is reset with the text, so Count, Bytes and Empty describe the new empty batch.
std::string TLineBatch::Take()
{
    count_ = 0;
    return std::exchange(text_, std::string());
}

std::optional<std::vector<TLineBatch::TLine>> TLineBatch::Decode(std::string_view Text)
{
    std::vector<TLine> lines;
    while (!Text.empty()) {
        const char end = Text.front();
        const std::size_t colon = Text.find(':');
        // colon < 2 requires at least one length digit between the line-end digit and the colon.
        // The first colon in Text always belongs to the current frame, because the line's own
        // bytes come only after it.
        if (end < '0' || end > '2' || colon == std::string_view::npos || colon < 2)
            return std::nullopt;
        const std::optional<std::int64_t> size = PayloadNumber(Text.substr(1, colon - 1));
        // The length must fit in the bytes left after the colon, so a batch cut short is refused
        // rather than read past its end. Empty text decodes as no lines, not as nothing.
        if (!size || *size < 0 || static_cast<std::uint64_t>(*size) > Text.size() - colon - 1)
            return std::nullopt;
        lines.push_back({Text.substr(colon + 1, static_cast<std::size_t>(*size)), static_cast<unsigned>(end - '0')});
        Text.remove_prefix(colon + 1 + static_cast<std::size_t>(*size));
    }
    return lines;
}

namespace {

// Only the exact one-letter fields "C" and "U" are sides; anything else makes the caller's Decode
// fail.
std::optional<THoldSide> DecodeSide(std::string_view Field)
{
    if (Field == "C")
        return THoldSide::Client;
    if (Field == "U")
        return THoldSide::Server;
    return std::nullopt;
}

std::string SideField(THoldSide Side)
{
    // The enum's char value is the log mark itself, so Client writes "C\n".
    return std::string(1, static_cast<char>(Side)) + "\n";
}

} // namespace

std::string THoldRequest::Encode() const
{
    return SideField(Side) + (On ? "1" : "0");
}

std::optional<THoldRequest> THoldRequest::Decode(std::string_view Text)
{
    const std::optional<THoldSide> side = DecodeSide(NextPayloadField(Text));
    // The On field must be exactly "0" or "1", with nothing after it.
    if (!side || (Text != "0" && Text != "1"))
        return std::nullopt;
    return THoldRequest{*side, Text == "1"};
}

std::string TReleaseRequest::Encode() const
{
    // The action travels as its one-letter char, and the edit's text comes last so that it may
    // hold any byte.
    return SideField(Side) + std::to_string(Id) + "\n" + static_cast<char>(Action) + "\n" + Text;
}

std::optional<TReleaseRequest> TReleaseRequest::Decode(std::string_view Text)
{
    const std::optional<THoldSide> side = DecodeSide(NextPayloadField(Text));
    const std::optional<std::int64_t> id = PayloadNumber(NextPayloadField(Text));
    const std::string_view action = NextPayloadField(Text);
    if (!side || !id || *id < 0 || (action != "R" && action != "E" && action != "D"))
        return std::nullopt;
    // The edit's line is the rest as it stands: it may end with a CR of its own.
    return TReleaseRequest{*side, static_cast<std::uint64_t>(*id), static_cast<TAction>(action.front()), std::string(Text)};
}

std::string THeldNotice::Encode() const
{
    return SideField(Side) + std::to_string(FirstId) + "\n" + Batch;
}

std::optional<THeldNotice> THeldNotice::Decode(std::string_view Text)
{
    const std::optional<THoldSide> side = DecodeSide(NextPayloadField(Text));
    const std::optional<std::int64_t> first = PayloadNumber(NextPayloadField(Text));
    // The batch is checked as a whole but kept encoded; an empty batch passes and stands for the
    // side's hold as it now is.
    if (!side || !first || *first < 0 || !TLineBatch::Decode(Text))
        return std::nullopt;
    return THeldNotice{*side, static_cast<std::uint64_t>(*first), std::string(Text)};
}

} // namespace lantern
