#pragma once
// Where a relay connects: a host (a name, an IPv4 or IPv6 address) and a port, and whether it
// speaks TLS to it.
#include "net/TlsClientContext.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

struct addrinfo;

namespace lantern {

struct TRelayTarget {
    explicit TRelayTarget(std::string TargetHost = {}, int TargetPort = 0) : Host(std::move(TargetHost)), Port(TargetPort) {}

    std::string Host;
    int Port = 0;
    // The link speaks TLS, checking the server as the context says; null: plain TCP.
    std::shared_ptr<const TTlsClientContext> Tls;

    // "HOST:PORT", "[IPV6]:PORT"; nullopt with Error saying why for anything else, or for a
    // host that does not resolve.
    static std::optional<TRelayTarget> Parse(const std::string& Text, std::string& Error);
    // "HOST:PORT" again, with brackets round an IPv6 address.
    std::string Text() const;
    friend bool operator==(const TRelayTarget&, const TRelayTarget&) = default;

    // The target's addresses, freed with the list.
    struct TAddresses {
        addrinfo* First = nullptr;
        TAddresses() = default;
        TAddresses(const TAddresses&) = delete;
        TAddresses& operator=(const TAddresses&) = delete;
        ~TAddresses();
    };
    // Looks the target up now; why it does not resolve (the resolver's words), else empty.
    std::string Resolve(TAddresses& Found) const;
};

} // namespace lantern
