/*
 * Takes a Received field value apart in steps that each narrow the text: the constructor splits
 * path from time stamp, SetReceivedPath splits the path into from, by and with, SetReceivedFrom
 * splits the sending part into name and host, and SetHost and SetAddress pull out the dotted-quad
 * address and its number. Each step tries the most detailed pattern first and falls back to
 * keeping the whole text, so every field is set whatever the input. Patterns use greedy "(.+)"
 * captures.
 */
#include "mime/ReceivedItem.h"

#include "mime/detail/MailDate.h"

#include "platform/Exception.h"
#include "platform/SysUtils.h"
#include "text/RegexpObj.h"

#include <arpa/inet.h>

#include <string_view>

namespace lantern {

namespace {

constexpr int kCaseless = 1;
constexpr int kMultiline = 2;

} // namespace

TReceivedItem::TReceivedItem(const std::string& value)
{
    const std::size_t semicolon = value.find(';');
    if (semicolon == std::string::npos) {
        // Without a semicolon the whole value is the time stamp; the empty path leaves From, Host
        // and Address empty and IPAddress 0xFFFFFFFF.
        SetReceivedPath(std::string());
        SetReceivedDate(Trim(value));
    } else {
        SetReceivedPath(Trim(std::string_view(value).substr(0, semicolon)));
        SetReceivedDate(Trim(std::string_view(value).substr(semicolon + 1)));
    }
}

void TReceivedItem::SetReceivedPath(const std::string& path)
{
    ReceivedPath = path;
    TRegexpObj withPath("^from\\s+(.+)\\s+by\\s+(.+)\\s+with\\s+(.+)", kCaseless);
    if (withPath.Execute(path, 0)) {
        SetReceivedFrom(withPath.Captures[1]);
        By = withPath.Captures[2];
        With = withPath.Captures[3];
        return;
    }
    TRegexpObj byPath("^from\\s+(.+)\\s+by\\s+(.+)", kCaseless);
    if (byPath.Execute(path, 0)) {
        SetReceivedFrom(byPath.Captures[1]);
        By = byPath.Captures[2];
        With.clear();
        return;
    }
    SetReceivedFrom(path);
    By.clear();
    With.clear();
}

void TReceivedItem::SetReceivedDate(const std::string& text)
{
    DateText = text;
    Date = ParseINetDateTime(text);
}

void TReceivedItem::SetReceivedFrom(const std::string& from)
{
    ReceivedFrom = from;
    TRegexpObj helo("^(.+)\\s+\\(HELO\\s+(.+)\\)\\s+\\((\\d+\\.\\d+\\.\\d+\\.\\d+)\\)", kMultiline);
    if (helo.Execute(from, 0)) {
        FromName = helo.Captures[1];
        SetHost(helo.Captures[2]);
        // Called after SetHost so the address in the second parentheses replaces any quad SetHost
        // found in the HELO name.
        SetAddress(helo.Captures[3]);
        return;
    }
    TRegexpObj comment("^(.+)\\s+\\(([^\\)]+)\\)", kMultiline);
    if (comment.Execute(from, 0)) {
        FromName = comment.Captures[1];
        SetHost(comment.Captures[2]);
        return;
    }
    FromName = from;
    SetHost(from);
}

void TReceivedItem::SetHost(const std::string& host)
{
    TRegexpObj bracketed("^(.+)\\s+\\[(\\d+\\.\\d+\\.\\d+\\.\\d+)\\]", kMultiline);
    if (bracketed.Execute(host, 0)) {
        Host = bracketed.Captures[1];
        SetAddress(bracketed.Captures[2]);
        return;
    }
    Host = host;
    TRegexpObj quad("\\d+\\.\\d+\\.\\d+\\.\\d+", 0);
    SetAddress(quad.Execute(host, 0) ? quad.Captures[0] : std::string());
}

void TReceivedItem::SetAddress(const std::string& address)
{
    Address = address;
    TRegexpObj quad("^\\d+\\.\\d+\\.\\d+\\.\\d+$", 0);
    IPAddress = quad.Execute(address, 0) ? ntohl(inet_addr(address.c_str())) : 0xFFFFFFFFu;
}

TDateTime TReceivedItem::ParseINetDateTime(const std::string& text)
{
    const detail::INetDate date = detail::ReadINetDate(text);
    // TMultipartMessage::Create catches this and leaves that Received field out of its list.
    if (!date.invalid.empty())
        throw EConvertError(date.invalid);
    return date.value.value_or(Now());
}

} // namespace lantern
