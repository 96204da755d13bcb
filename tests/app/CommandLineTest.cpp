// The program's options, parsed without starting anything.
#include "app/CommandLine.h"
#include "platform/Translate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace lantern;

namespace {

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
    EXPECT_EQ(Parse({"--terminal", "--port", "1", "--bind", "127.0.0.1"}).Bind, "127.0.0.1");
    EXPECT_TRUE(Parse({"-h"}).Help);
    EXPECT_TRUE(Parse({"--terminal", "--version"}).Version); // asking for help needs no port
}

TEST(CommandLine, BadInputIsRefusedWithAMessageThatSaysWhy)
{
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
    for (const Case& c : cases) {
        try {
            Parse(c.arguments);
            ADD_FAILURE() << "accepted: " << c.arguments[0];
        } catch (const EUsageError& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
}

TEST(CommandLine, HelpListsEveryOption)
{
    const std::string usage = TCommandLine::Usage();
    for (const TCommandLine::TOption& option : TCommandLine::Options())
        EXPECT_NE(usage.find("  " + option.Name), std::string::npos) << option.Name;
    EXPECT_NE(usage.find("status 2"), std::string::npos);
}

// A catalogue that brackets every text it is asked for: a text shown without brackets has
// gone around it.
std::string Bracketed(const char*, const char* SourceText)
{
    return std::string("<") + SourceText + ">";
}

TEST(CommandLine, HelpAndErrorsAreInTheOperatorsLanguageOptionNamesAreNot)
{
    struct Installed {
        Installed() { SetTranslator(&Bracketed); }
        ~Installed() { SetTranslator(nullptr); }
    } installed;
    const std::string usage = TCommandLine::Usage();
    EXPECT_EQ(usage.rfind("<Usage: lantern [OPTIONS]", 0), 0u) << usage;
    EXPECT_NE(usage.find("  --port N              <listen on port N at start (1 to 65535)>\n"), std::string::npos) << usage;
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
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

} // namespace
