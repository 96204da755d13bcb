// The program's options, parsed without starting anything.
#include "app/CommandLine.h"
#include "net/TlsContext.h"
#include "platform/Translate.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace lantern;

namespace {

// Builds argv as the program receives it, with "lantern" first as the program's name. Each char*
// points into arguments, which lives until Parse has returned, and an EUsageError from Parse
// passes on to the caller.
TCommandLine Parse(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "lantern");
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    TCommandLine line;
    line.Parse(static_cast<int>(argv.size()), argv.data());
    return line;
}

TEST(CommandLine, OptionsTakeTheirValuesInEitherSpellingAndLeaveQtsOptions)
{
    // -platform offscreen and -style fusion are Qt's own options. Rest must keep them after the
    // program's name and in their order, while the program's own options are taken out.
    const TCommandLine line = Parse({"-platform", "offscreen", "--port", "8110", "--bind=::1", "--rules",
                                     "pop3.rules", "--keep-half-closed", "--tabs", "-style", "fusion"});
    EXPECT_EQ(line.Port, 8110);
    EXPECT_EQ(line.Bind, "::1");
    EXPECT_EQ(line.RulesFile, "pop3.rules");
    EXPECT_TRUE(line.KeepHalfClosed);
    EXPECT_TRUE(line.Tabs);
    EXPECT_FALSE(line.Terminal);
    const std::vector<std::string> rest = {"lantern", "-platform", "offscreen", "-style", "fusion"};
    EXPECT_EQ(line.Rest, rest);

    EXPECT_EQ(Parse({"--listen=25"}).Port, 25); // the older name stays
    EXPECT_EQ(Parse({"--language", "ja"}).Language, "ja");
    EXPECT_EQ(Parse({"--relay", "127.0.0.1:110"}).Relay, (TRelayTarget{"127.0.0.1", 110}));
    EXPECT_EQ(Parse({"--relay=[::1]:8080"}).Relay->Text(), "[::1]:8080");
    // --terminal is accepted once --port is given.
    EXPECT_EQ(Parse({"--terminal", "--port", "1", "--bind", "127.0.0.1"}).Bind, "127.0.0.1");
    EXPECT_TRUE(Parse({"-h"}).Help);
    EXPECT_TRUE(Parse({"--terminal", "--version"}).Version); // asking for help needs no port
}

TEST(CommandLine, BadInputIsRefusedWithAMessageThatSaysWhy)
{
    // Each case pairs the arguments with a part of the message that must appear. Only that telling
    // part is fixed, so the rest of the wording can change.
    const struct Case {
        std::vector<std::string> arguments;
        const char* says;
    } cases[] = {
        {{"--port", "0"}, "bad value for --port: \"0\""},
        {{"--port", "65536"}, "1 to 65535"},
        {{"--port", "80x"}, "1 to 65535"},
        {{"--port", "-1"}, "1 to 65535"},
        {{"--port=+80"}, "1 to 65535"},
        {{"--port"}, "--port needs a value"},
        {{"--bind", "no-such-host.invalid"}, "nor a host name that resolves"},
        {{"--bind", "127.0.0.1,::1"}, "nor a host name that resolves"},
        {{"--bind", "10.0.0.0/8"}, "nor a host name that resolves"},
        {{"--line-end", "cr"}, "crlf or lf is expected"},
        {{"--relay", "localhost"}, "HOST:PORT or [IPV6]:PORT is expected"},
        {{"--relay", "::1:110"}, "HOST:PORT or [IPV6]:PORT is expected"},
        {{"--relay", ":110"}, "HOST:PORT or [IPV6]:PORT is expected"},
        {{"--relay", "localhost:0"}, "1 to 65535"},
        {{"--relay", "[::1]:x"}, "1 to 65535"},
        {{"--relay", "no-such-host.invalid:110"}, "no-such-host.invalid does not resolve"},
        {{"--language", "fr"}, "ja or en is expected"},
        {{"--headless"}, "needs --port"},
        {{"--rules="}, "a file name is expected"},
        {{"--terminal"}, "--terminal needs --port"},
        {{"--terminal=yes"}, "--terminal takes no value"},
        {{"--prot", "80"}, "unknown option --prot"},
    };
    // Every case must throw EUsageError. A case that parses is reported as a failure that names
    // its first argument.
    for (const Case& c : cases) {
        try {
            Parse(c.arguments);
            ADD_FAILURE() << "accepted: " << c.arguments[0];
        } catch (const EUsageError& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
}

TEST(CommandLine, TlsTowardTheRelayedServerIsCheckedAsAWholeAndThenMadeOnce)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("lantern-relay-ca-" + std::to_string(::getpid()));
    // Removes the folder when the scope is left, so it is removed even when an ASSERT returns
    // early.
    struct Removed {
        std::filesystem::path path;
        ~Removed() { std::filesystem::remove_all(path); }
    } removed{folder};
    std::string error;
    // Without TLS in the build no certificate is made, and caFile is only a name, since those
    // cases expect the no-TLS message.
    const bool tls = TTlsContext::Available();
    const std::shared_ptr<TTlsContext> made = tls ? TTlsContext::SelfSigned(folder.string(), error) : nullptr;
    // With TLS, making the self-signed pair must succeed, and error says why when it does not.
    ASSERT_TRUE(made || !tls) << error;
    const std::string caFile = made ? made->CertFile() : "ca.pem";
    const std::string notPem = (folder / TTlsContext::KeyFileName).string(); // readable, no certificate in it
    const std::string relay = "--relay=127.0.0.1:995";

    // A null says means the case must parse. verifies is what the relay's TLS context must then
    // report.
    const struct Case {
        std::vector<std::string> arguments;
        const char* says; // nullptr: accepted
        bool verifies = true;
    } cases[] = {
        {{relay, "--relay-tls"}, nullptr, true},
        {{"--relay-tls", relay, "--relay-ca", caFile}, nullptr, true},
        {{relay, "--relay-insecure", "--relay-tls"}, nullptr, false},
        {{"--relay-tls"}, "--relay-tls needs --relay HOST:PORT"},
        {{relay, "--relay-ca", caFile}, "--relay-ca needs --relay-tls"},
        {{relay, "--relay-insecure"}, "--relay-insecure needs --relay-tls"},
        {{relay, "--relay-tls", "--relay-ca", caFile, "--relay-insecure"}, "--relay-ca and --relay-insecure cannot be used together"},
        {{relay, "--relay-tls", "--relay-ca", "/no/such/ca.pem"}, "--relay-ca: cannot read /no/such/ca.pem (No such file"},
        {{relay, "--relay-tls", "--relay-ca", notPem}, "holds no CA certificate that can be used (no certificate or crl found)"},
        {{relay, "--relay-tls", "--relay-ca="}, "a file name is expected"},
    };
    for (const Case& c : cases) {
        std::string arguments;
        for (const std::string& argument : c.arguments)
            arguments += " " + argument;
        // Without TLS in the build every one of them says so, except a value that is bad as such.
        const bool valueRefused = c.says != nullptr && std::string(c.says) == "a file name is expected";
        // For example, without TLS the case with --relay-ca /no/such/ca.pem expects the no-TLS
        // message, but --relay-ca= still expects "a file name is expected".
        const char* says = tls || valueRefused ? c.says : "this build of Lantern has no TLS";
        try {
            const TCommandLine line = Parse(c.arguments);
            // Reached only when Parse returned, so the case must expect acceptance and the relay
            // must carry a TLS context.
            ASSERT_EQ(says, nullptr) << "accepted:" << arguments;
            ASSERT_TRUE(line.Relay && line.Relay->Tls) << arguments;
            // Only the --relay-insecure case gives a context that does not verify.
            EXPECT_EQ(line.Relay->Tls->Verifies(), c.verifies) << arguments;
        } catch (const EUsageError& thrown) {
            ASSERT_NE(says, nullptr) << thrown.what();
            EXPECT_NE(std::string(thrown.what()).find(says), std::string::npos) << arguments << ": " << thrown.what();
        }
    }
}

TEST(CommandLine, HelpListsEveryOption)
{
    const std::string usage = TCommandLine::Usage();
    // Every listed option must appear in the usage text after a two-space indent. An option added
    // to Options() without a help line fails here.
    for (const TCommandLine::TOption& option : TCommandLine::Options())
        EXPECT_NE(usage.find("  " + option.Name), std::string::npos) << option.Name;
    EXPECT_NE(usage.find("status 2"), std::string::npos);
}

// A catalogue that brackets every text it is asked for: a text shown without brackets has
// gone around it.
std::string Bracketed(const char*, const char* SourceText)
{
    // Ignores the context argument and wraps the source text in angle brackets, so a translated
    // text stands apart from an untranslated one.
    return std::string("<") + SourceText + ">";
}

TEST(CommandLine, HelpAndErrorsAreInTheOperatorsLanguageOptionNamesAreNot)
{
    // Installs Bracketed for this test only. The destructor sets the translator back to null, even
    // when an expectation fails.
    struct Installed {
        Installed() { SetTranslator(&Bracketed); }
        ~Installed() { SetTranslator(nullptr); }
    } installed;
    const std::string usage = TCommandLine::Usage();
    // rfind from position 0 checks that the usage text starts with the bracketed first line.
    EXPECT_EQ(usage.rfind("<Usage: lantern [OPTIONS]", 0), 0u) << usage;
    // The option name and its column stay outside the brackets: only the description is
    // translated.
    EXPECT_NE(usage.find("  --port N              <listen on port N at start (1 to 65535)>\n"), std::string::npos) << usage;
    // The Qt option lines are translated as a whole, with the bracket opening before their indent.
    EXPECT_NE(usage.find("<  -platform vnc:port=5900"), std::string::npos) << usage;

    const struct Case {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{"--port", "x"}, "<bad value for --port: \"x\": <a port is a number from 1 to 65535>>"},
        {{"--port"}, "<--port needs a value: --port N>"},
        {{"--prot"}, "<unknown option --prot (see lantern --help)>"},
        {{"--terminal"}, "<--terminal needs --port N>"},
    };
    for (const Case& c : cases) {
        try {
            Parse(c.arguments);
            ADD_FAILURE() << "accepted: " << c.arguments[0];
        } catch (const EUsageError& error) {
            // The whole message is compared. In the --port x case the outer text and its reason
            // are each translated, which gives nested brackets.
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

} // namespace
