/*
 * Parses a relay target from text, checks at once that its host resolves, and writes it back in
 * the same form. Lookups go through getaddrinfo, whose list TAddresses frees.
 */
#include "app/RelayTarget.h"

#include "app/CommandLine.h"
#include "platform/Translate.h"

#include <netdb.h>
#include <sys/socket.h>

namespace lantern {

TRelayTarget::TAddresses::~TAddresses()
{
    // Freed only when getaddrinfo filled the list; a failed or skipped lookup leaves it null.
    if (First != nullptr)
        freeaddrinfo(First);
}

std::string TRelayTarget::Resolve(TAddresses& Found) const
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    // AF_UNSPEC with stream sockets returns IPv4 and IPv6 addresses alike.
    hints.ai_family = AF_UNSPEC;
    const std::string port = std::to_string(Port);
    if (const int failed = getaddrinfo(Host.c_str(), port.c_str(), &hints, &Found.First); failed != 0)
        return gai_strerror(failed);
    return {};
}

std::optional<TRelayTarget> TRelayTarget::Parse(const std::string& Text, std::string& Error)
{
    TRelayTarget target;
    std::string port;
    // Bracketed form: "[::1]:25" gives Host "::1" and port text "25".
    if (!Text.empty() && Text.front() == '[') {
        const std::size_t close = Text.find("]:");
        if (close == std::string::npos) {
            Error = TranslateText("lantern::TCommandLine", "HOST:PORT or [IPV6]:PORT is expected");
            return std::nullopt;
        }
        target.Host = Text.substr(1, close - 1);
        port = Text.substr(close + 2);
    } else {
        const std::size_t colon = Text.rfind(':');
        // Exactly one colon is required here, so an IPv6 address without brackets is refused.
        if (colon == std::string::npos || Text.find(':') != colon) {
            Error = TranslateText("lantern::TCommandLine", "HOST:PORT or [IPV6]:PORT is expected");
            return std::nullopt;
        }
        target.Host = Text.substr(0, colon);
        port = Text.substr(colon + 1);
    }
    const std::optional<int> number = ParsePort(port);
    if (target.Host.empty() || !number) {
        Error = target.Host.empty() ? TranslateText("lantern::TCommandLine", "HOST:PORT or [IPV6]:PORT is expected")
                                    : TranslateText("lantern::TCommandLine", "a port is a number from 1 to 65535");
        return std::nullopt;
    }
    target.Port = *number;
    TAddresses found;
    // The lookup only checks the host; its list is freed when found goes out of scope, and Tls
    // stays null.
    if (const std::string why = target.Resolve(found); !why.empty()) {
        Error = FillArgs(TranslateText("lantern::TCommandLine", "%1 does not resolve (%2)"), {target.Host, why});
        return std::nullopt;
    }
    return target;
}

std::string TRelayTarget::Text() const
{
    // Host "::1" with Port 25 gives "[::1]:25".
    return (Host.find(':') != std::string::npos ? "[" + Host + "]" : Host) + ":" + std::to_string(Port);
}

} // namespace lantern
