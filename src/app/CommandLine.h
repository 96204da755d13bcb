#pragma once
// The program's options. Each option is one entry of a table (name, value name, help text,
// how its value is checked and stored), so that --help lists every one and a new option is
// one more entry. No Qt: the terminal mode reads the same options without a display, and Qt's
// own options (-platform and the like) are left in the arguments for QApplication.
#include "app/RelayTarget.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lantern {

class TCommandLine {
public:
    // Exit status for a command line that cannot be used.
    static constexpr int UsageExitCode = 2;

    // What the options asked for.
    std::optional<int> Port;  // --port / --listen: listen at once
    std::string Bind;         // --bind: a local address or a host name; empty: every address
    std::string RulesFile;    // --rules: auto-reply rules for this run
    std::string Transcripts;  // --transcripts: folder for every connection's transcript
    bool Terminal = false;    // --terminal: no windows, the terminal is the console
    bool KeepHalfClosed = false; // --keep-half-closed
    bool Tabs = false;        // --tabs: client windows as tabs of one window
    std::string LineEnd;      // --line-end: "crlf" or "lf"; empty: the saved setting
    std::string Language;     // --language: "ja" or "en"; empty: LANTERN_LANG, then the locale
    bool Headless = false;    // --headless: the terminal mode without reading commands
    bool Tls = false;         // --tls: the listener speaks TLS from the first byte
    std::string CertFile;     // --cert: the certificate (PEM); empty: the self-signed one
    std::string KeyFile;      // --key: its key (PEM)
    std::string TlsCa;        // --tls-ca: TLS clients must show a certificate from these CAs
    std::optional<TRelayTarget> Relay; // --relay: every connection is relayed to this server
    bool RelayKeepClient = false;      // --relay-keep-client
    bool RelayTls = false;             // --relay-tls: the relay speaks TLS to the server (Relay->Tls)
    std::string RelayCa;               // --relay-ca: check the server against these CAs
    bool RelayInsecure = false;        // --relay-insecure: do not check the server at all
    bool Help = false;
    bool Version = false;
    // Every argument that is not an option of ours, in order, the program name first.
    std::vector<std::string> Rest;

    // Parses argv. Raises EUsageError with a message for an unknown option of ours (one that
    // starts with "--"), a missing value or a bad value.
    void Parse(int argc, char** argv);
    // The --help text, every option listed.
    static std::string Usage();

    // One option. Takes its value (empty for a switch) and returns an error text, empty when
    // the value is good.
    struct TOption {
        std::string Name;      // "--port"
        std::string ValueName; // "N"; empty for a switch
        std::string Help;
        std::function<std::string(TCommandLine& Line, const std::string& Value)> Take;
    };
    static const std::vector<TOption>& Options();

private:
    // The --relay-tls options together: refused unless they make sense as a whole, then the
    // TLS settings the relay is given.
    void ApplyRelayTls();
};

class EUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A port number from 1 to 65535 written in decimal digits only.
std::optional<int> ParsePort(const std::string& Text);
// True when Text is one numeric IPv4 or IPv6 address (no names, no masks, no lists).
bool IsNumericAddress(const std::string& Text);
// Empty when Text is a numeric address or a host name that resolves; otherwise why not.
std::string CheckBindAddress(const std::string& Text);

} // namespace lantern
