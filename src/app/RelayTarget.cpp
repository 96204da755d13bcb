#include "app/RelayTarget.h"

#include "app/CommandLine.h"

#include <netdb.h>
#include <sys/socket.h>

namespace lantern {

TRelayTarget::TAddresses::~TAddresses()
{
    if (First != nullptr)
        freeaddrinfo(First);
}

std::string TRelayTarget::Resolve(TAddresses& Found) const
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_family = AF_UNSPEC;
    const std::string port = std::to_string(Port);
    if (const int failed = getaddrinfo(Host.c_str(), port.c_str(), &hints, &Found.First); failed != 0)
        return Host + " does not resolve (" + gai_strerror(failed) + ")";
    return {};
}

std::optional<TRelayTarget> TRelayTarget::Parse(const std::string& Text, std::string& Error)
{
    TRelayTarget target;
    std::string port;
    if (!Text.empty() && Text.front() == '[') {
        const std::size_t close = Text.find("]:");
        if (close == std::string::npos) {
            Error = "\"" + Text + "\" is not HOST:PORT or [IPV6]:PORT";
            return std::nullopt;
        }
        target.Host = Text.substr(1, close - 1);
        port = Text.substr(close + 2);
    } else {
        const std::size_t colon = Text.rfind(':');
        if (colon == std::string::npos || Text.find(':') != colon) {
            Error = "\"" + Text + "\" is not HOST:PORT or [IPV6]:PORT";
            return std::nullopt;
        }
        target.Host = Text.substr(0, colon);
        port = Text.substr(colon + 1);
    }
    const std::optional<int> number = ParsePort(port);
    if (target.Host.empty() || !number) {
        Error = "\"" + Text + "\": " + (target.Host.empty() ? "no host" : "a port is a number from 1 to 65535");
        return std::nullopt;
    }
    target.Port = *number;
    TAddresses found;
    if (Error = target.Resolve(found); !Error.empty())
        return std::nullopt;
    return target;
}

std::string TRelayTarget::Text() const
{
    return (Host.find(':') != std::string::npos ? "[" + Host + "]" : Host) + ":" + std::to_string(Port);
}

} // namespace lantern
