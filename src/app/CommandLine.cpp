/*
 * Turns the program's arguments into TCommandLine fields using one static table of options. Each
 * option has a name, a value placeholder, untranslated help and a Take function that stores the
 * value and returns an error text, empty when the value is good. Parse walks argv and passes
 * everything not starting with "--", plus --platform, to Rest for Qt. It splits "--name=value" or
 * takes the next argument, and throws EUsageError on an unknown option or a bad value.
 * ApplyRelayTls then checks the relay TLS options together and builds the client context. Usage
 * builds its text from the same table.
 */
#include "app/CommandLine.h"

#include "net/TlsContext.h"
#include "platform/Translate.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace lantern {

std::optional<int> ParsePort(const std::string& Text)
{
    // At most five digits keeps stoi from overflowing, and the digit check rejects "+80", " 80"
    // and "-1"; "080" gives 80, while "0" and "70000" fail the range below.
    if (Text.empty() || Text.size() > 5 || !std::all_of(Text.begin(), Text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int port = std::stoi(Text);
    if (port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

bool IsNumericAddress(const std::string& Text)
{
    // Sixteen bytes fit an IPv6 address; inet_pton returns 1 only for a whole literal of that
    // family.
    unsigned char buffer[16];
    return inet_pton(AF_INET, Text.c_str(), buffer) == 1 || inet_pton(AF_INET6, Text.c_str(), buffer) == 1;
}

std::string CheckBindAddress(const std::string& Text)
{
    // A literal address is accepted without a lookup; an empty result means the value is good.
    if (IsNumericAddress(Text))
        return std::string();
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // Only whether the name resolves matters: the results are freed at once, and a failure's
    // gai_strerror text fills %1 of the message.
    if (const int failed = getaddrinfo(Text.c_str(), nullptr, &hints, &found); failed != 0)
        return FillArgs(TranslateText("lantern::TCommandLine", "not an address of this machine, nor a host name that resolves (%1)"),
                        {gai_strerror(failed)});
    freeaddrinfo(found);
    return std::string();
}

namespace {

std::string TakePort(TCommandLine& Line, const std::string& Value)
{
    // A bad value leaves Port empty as well as returning the message.
    Line.Port = ParsePort(Value);
    return Line.Port ? std::string() : TranslateText("lantern::TCommandLine", "a port is a number from 1 to 65535");
}

} // namespace

const std::vector<TCommandLine::TOption>& TCommandLine::Options()
{
    // Built once, on the first call. Its order is the order of the usage text, and Parse takes the
    // first entry whose name matches exactly. Help texts are only marked for translation here and
    // are translated in Usage.
    static const std::vector<TOption> options = {
        {"--port", "N", LANTERN_TRANSLATE_NOOP("lantern::TCommandLine", "listen on port N at start (1 to 65535)"), TakePort},
        {"--listen", "N", LANTERN_TRANSLATE_NOOP("lantern::TCommandLine", "the same as --port"), TakePort},
        {"--bind", "ADDRESS",
         LANTERN_TRANSLATE_NOOP("lantern::TCommandLine", "listen on this local address only (IPv4 or IPv6, e.g. 127.0.0.1 or ::1), or on every address of a host name (e.g. localhost)"),
         [](TCommandLine& Line, const std::string& Value) {
             // Stored before the check; on a failure Parse throws anyway.
             Line.Bind = Value;
             return CheckBindAddress(Value);
         }},
        {"--rules", "FILE",
         LANTERN_TRANSLATE_NOOP("lantern::TCommandLine", "auto-reply rules and greeting for this run (see the README for the format)"),
         [](TCommandLine& Line, const std::string& Value) {
             Line.RulesFile = Value;
             return Value.empty() ? TranslateText("lantern::TCommandLine", "a file name is expected") : std::string();
         }},
        {"--transcripts", "DIR",
         LANTERN_TRANSLATE_NOOP("lantern::TCommandLine", "write a transcript of every connection to its own file in DIR"),
         [](TCommandLine& Line, const std::string& Value) {
             Line.Transcripts = Value;
             return Value.empty() ? TranslateText("lantern::TCommandLine", "a folder name is expected") : std::string();
         }},
        {"--keep-half-closed", "",
         LANTERN_TRANSLATE_NOOP("lantern::TCommandLine", "keep a client that has shut down its sending side, for replies"),
         [](TCommandLine& Line, const std::string&) {
             Line.KeepHalfClosed = true;
             return std::string();
         }},
        {"--tabs", "",
         LANTERN_TRANSLATE_NOOP("lantern::TCommandLine", "show client windows as tabs of one window, for many connections"),
         [](TCommandLine& Line, const std::string&) {
             Line.Tabs = true;
             return std::string();
         }},
        {"--tls", "",
         LANTERN_TRANSLATE_NOOP("lantern::TCommandLine",
                                "speak TLS from the first byte, as POP3S, SMTPS and HTTPS servers do (a self-signed certificate for localhost unless --cert and --key are given)"),
         [](TCommandLine& Line, const std::string&) {
             Line.Tls = true;
             return std::string();
         }},
        {"--cert", "FILE",
         LANTERN_TRANSLATE_NOOP("lantern::TCommandLine", "the TLS certificate (PEM), with --key; for --tls and STARTTLS"),
         [](TCommandLine& Line, const std::string& Value) {
             Line.CertFile = Value;
             return Value.empty() ? TranslateText("lantern::TCommandLine", "a file name is expected") : std::string();
         }},
        {"--key", "FILE",
         LANTERN_TRANSLATE_NOOP("lantern::TCommandLine", "the certificate's key (PEM, without a passphrase), with --cert"),
         [](TCommandLine& Line, const std::string& Value) {
             Line.KeyFile = Value;
             return Value.empty() ? TranslateText("lantern::TCommandLine", "a file name is expected") : std::string();
         }},
        {"--tls-ca", "FILE",
         LANTERN_TRANSLATE_NOOP("lantern::TCommandLine",
                                "ask every TLS client for a certificate and take only one from the CAs in FILE (PEM); its subject is shown"),
         [](TCommandLine& Line, const std::string& Value) {
             Line.TlsCa = Value;
             return Value.empty() ? TranslateText("lantern::TCommandLine", "a file name is expected") : std::string();
         }},
        {"--relay", "HOST:PORT",
         LANTERN_TRANSLATE_NOOP("lantern::TCommandLine",
                                "relay every connection to the server at HOST:PORT ([IPV6]:PORT for an address) and show both sides (U> for the server's lines)"),
         [](TCommandLine& Line, const std::string& Value) {
             std::string error;
             // TRelayTarget::Parse reports through error, which becomes this option's message.
             Line.Relay = TRelayTarget::Parse(Value, error);
             return error;
         }},
        {"--relay-keep-client", "",
         LANTERN_TRANSLATE_NOOP("lantern::TCommandLine",
                                "when the relayed server cannot be reached or closes first, keep the client for replies by hand"),
         [](TCommandLine& Line, const std::string&) {
             Line.RelayKeepClient = true;
             return std::string();
         }},
        {"--relay-tls", "",
         LANTERN_TRANSLATE_NOOP("lantern::TCommandLine",
                                "speak TLS to the relayed server, checking its certificate and name against the system's CAs"),
         [](TCommandLine& Line, const std::string&) {
             Line.RelayTls = true;
             return std::string();
         }},
        {"--relay-ca", "FILE",
         LANTERN_TRANSLATE_NOOP("lantern::TCommandLine", "with --relay-tls: check the server against the CAs in FILE (PEM) instead"),
         [](TCommandLine& Line, const std::string& Value) {
             Line.RelayCa = Value;
             return Value.empty() ? TranslateText("lantern::TCommandLine", "a file name is expected") : std::string();
         }},
        {"--relay-insecure", "",
         LANTERN_TRANSLATE_NOOP("lantern::TCommandLine",
                                "with --relay-tls: do not check the server's certificate (every connection's log warns of it)"),
         [](TCommandLine& Line, const std::string&) {
             Line.RelayInsecure = true;
             return std::string();
         }},
        {"--line-end", "crlf|lf",
         LANTERN_TRANSLATE_NOOP("lantern::TCommandLine", "what ends a client's line: CR LF (the default), or also a bare LF"),
         [](TCommandLine& Line, const std::string& Value) {
             // Compared exactly, so "CRLF" is rejected.
             Line.LineEnd = Value;
             return Value == "crlf" || Value == "lf" ? std::string()
                                                     : TranslateText("lantern::TCommandLine", "crlf or lf is expected");
         }},
        {"--language", "ja|en",
         LANTERN_TRANSLATE_NOOP("lantern::TCommandLine",
                                "speak Japanese or English (default: LANTERN_LANG, then the locale)"),
         [](TCommandLine& Line, const std::string& Value) {
             Line.Language = Value;
             return Value == "ja" || Value == "en" ? std::string()
                                                   : TranslateText("lantern::TCommandLine", "ja or en is expected");
         }},
        {"--headless", "",
         LANTERN_TRANSLATE_NOOP("lantern::TCommandLine", "the terminal mode without commands: serve until SIGINT or SIGTERM (needs --port)"),
         [](TCommandLine& Line, const std::string&) {
             // Headless implies the terminal mode, so the --port check in Parse applies to it too.
             Line.Headless = true;
             Line.Terminal = true;
             return std::string();
         }},
        {"--terminal", "",
         LANTERN_TRANSLATE_NOOP("lantern::TCommandLine", "no windows: serve from this terminal (needs --port)"),
         [](TCommandLine& Line, const std::string&) {
             Line.Terminal = true;
             return std::string();
         }},
        {"--help", "",
         LANTERN_TRANSLATE_NOOP("lantern::TCommandLine", "show this text and exit"),
         [](TCommandLine& Line, const std::string&) {
             Line.Help = true;
             return std::string();
         }},
        {"--version", "",
         LANTERN_TRANSLATE_NOOP("lantern::TCommandLine", "show the version and exit"),
         [](TCommandLine& Line, const std::string&) {
             Line.Version = true;
             return std::string();
         }},
    };
    return options;
}

void TCommandLine::Parse(int argc, char** argv)
{
    Rest.clear();
    if (argc > 0)
        Rest.emplace_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        // -h is the only short option taken; every other single-dash argument goes to Rest.
        if (argument == "-h")
            argument = "--help";
        // A value of Qt's passes too, e.g. "-platform offscreen" puts both words in Rest. A bare
        // "--" is passed on as well.
        if (argument.rfind("--", 0) != 0 || argument == "--") {
            Rest.push_back(argument); // Qt's own options and their values
            continue;
        }
        std::string name = argument;
        std::optional<std::string> value;
        // Split at the first '=': "--port=8080" gives "--port" and "8080", and "--rules=" gives an
        // empty value that the file options reject.
        if (const std::size_t equals = argument.find('='); equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        const auto& options = Options();
        const auto option = std::find_if(options.begin(), options.end(), [&](const TOption& o) { return o.Name == name; });
        if (option == options.end()) {
            // Only the "--platform=NAME" form stays whole; in "--platform NAME" the name goes to
            // Rest next, since it does not start with "--".
            if (name == "--platform") { // Qt's -platform written with two dashes
                Rest.push_back(argument);
                continue;
            }
            throw EUsageError(FillArgs(TranslateText("lantern::TCommandLine", "unknown option %1 (see lantern --help)"), {name}));
        }
        if (option->ValueName.empty()) {
            if (value)
                throw EUsageError(FillArgs(TranslateText("lantern::TCommandLine", "%1 takes no value"), {name}));
        } else if (!value) {
            // A value is taken from the next argument even if it looks like an option: "--rules
            // --tls" sets RulesFile to "--tls".
            if (i + 1 >= argc)
                throw EUsageError(FillArgs(TranslateText("lantern::TCommandLine", "%1 needs a value: %1 %2"),
                                           {name, option->ValueName}));
            value = argv[++i];
        }
        // Options without a value get an empty string.
        const std::string error = option->Take(*this, value.value_or(std::string()));
        if (!error.empty())
            throw EUsageError(
                FillArgs(TranslateText("lantern::TCommandLine", "bad value for %1: \"%2\": %3"), {name, *value, error}));
    }
    // Help and version skip the checks, so "lantern --help" needs no --port.
    if (Help || Version)
        return;
    if (Terminal && !Port)
        throw EUsageError(Headless ? TranslateText("lantern::TCommandLine", "--headless needs --port N")
                                   : TranslateText("lantern::TCommandLine", "--terminal needs --port N"));
    ApplyRelayTls();
}

void TCommandLine::ApplyRelayTls()
{
    // None of the three relay TLS options given: nothing to check or build.
    if (!RelayTls && RelayCa.empty() && !RelayInsecure)
        return;
    // The option named in messages is the first given, in this order.
    const char* named = RelayTls ? "--relay-tls" : !RelayCa.empty() ? "--relay-ca" : "--relay-insecure";
    if (!TTlsContext::Available())
        throw EUsageError(FillArgs(TranslateText("lantern::TCommandLine", "%1: this build of Lantern has no TLS"), {named}));
    if (!RelayTls)
        throw EUsageError(FillArgs(TranslateText("lantern::TCommandLine", "%1 needs --relay-tls"), {named}));
    if (!Relay)
        throw EUsageError(TranslateText("lantern::TCommandLine", "--relay-tls needs --relay HOST:PORT"));
    if (!RelayCa.empty() && RelayInsecure)
        throw EUsageError(TranslateText("lantern::TCommandLine", "--relay-ca and --relay-insecure cannot be used together"));
    // Opened only to report an unreadable file now, with the errno text.
    if (!RelayCa.empty()) {
        std::FILE* file = std::fopen(RelayCa.c_str(), "rb");
        if (file == nullptr)
            throw EUsageError(FillArgs(TranslateText("lantern::TCommandLine", "--relay-ca: cannot read %1 (%2)"), {RelayCa, std::strerror(errno)}));
        std::fclose(file);
    }
    using TVerify = TTlsClientContext::TVerify;
    // --relay-insecure turns checking off; otherwise the CA file if given, else the system's
    // store.
    const TVerify verify = RelayInsecure ? TVerify::None : !RelayCa.empty() ? TVerify::CaFile : TVerify::SystemStore;
    std::string error;
    Relay->Tls = TTlsClientContext::Make(verify, RelayCa, error);
    if (Relay->Tls)
        return;
    if (RelayCa.empty())
        throw EUsageError("--relay-tls: " + error);
    // Keeps what follows the last ": ", e.g. "loading CA: bad format" gives "bad format"; without
    // one, the whole error is shown.
    const std::size_t reason = error.rfind(": "); // OpenSSL's reason, after what was done
    throw EUsageError(FillArgs(TranslateText("lantern::TCommandLine", "--relay-ca: %1 holds no CA certificate that can be used (%2)"),
                               {RelayCa, reason == std::string::npos ? error : error.substr(reason + 2)}));
}

std::string TCommandLine::Usage()
{
    std::string text = TranslateText(
        "lantern::TCommandLine",
        "Usage: lantern [OPTIONS] [-platform NAME[:OPTIONS]] [Qt options]\n"
        "       lantern --terminal --port N [OPTIONS]\n"
        "       lantern --headless --port N --rules FILE [OPTIONS]\n"
        "\n"
        "Plays the server side of TCP conversations by hand. Type a port and press Run; every\n"
        "client that connects gets a window that shows what it sends and takes your replies.\n"
        "\n");
    for (const TOption& option : Options()) {
        std::string head = "  " + option.Name + (option.ValueName.empty() ? "" : " " + option.ValueName);
        // Pads the option and its placeholder to 24 columns, and to at least two spaces past a
        // longer head: "  --port N" is 10 characters and becomes 24.
        head.resize(std::max<std::size_t>(head.size() + 2, 24), ' ');
        // Help texts marked in Options are translated here, for the language in use when Usage
        // runs.
        text += head + TranslateText("lantern::TCommandLine", option.Help.c_str()) + "\n";
    }
    text += TranslateText(
        "lantern::TCommandLine",
        "  -platform vnc:port=5900   serve the windows to a VNC viewer instead of a display\n"
        "  -platform offscreen       run without showing any window\n"
        "\n"
        "A bad option or value ends the program with status 2.\n"
        "SIGINT and SIGTERM close the main window as its Close button does: every connection is\n"
        "closed and the program ends. A second one ends it at once. In the terminal mode and\n"
        "with --headless they stop listening and close every connection; the status is then 0.\n");
    return text;
}

} // namespace lantern
