// lantern-pop3-fetch: fetches one POP3 account into a folder and prints the log as it goes.
//
//   lantern-pop3-fetch --account 'name,user,password,host,110,0,0' --folder DIR
//   lantern-pop3-fetch --host H [--port 110] --user U [--apop] --folder DIR
//
// The password comes from the account line, --password or the environment variable
// LANTERN_POP3_PASSWORD. With --state FILE the UIDs of messages already fetched are read from
// and written back to FILE, so that the next run fetches only new mail. Messages stay on the
// server unless their UIDs are given with --delete (which may repeat).
#include "mail/Pop3Account.h"
#include "mail/Pop3Client.h"
#include "platform/Exception.h"
#include "platform/FileUtils.h"
#include "platform/SysUtils.h"
#include "platform/Translate.h"
#include "toolkit/Language.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <termios.h>
#include <unistd.h>

using namespace lantern;

namespace {

// To stderr with status 2 after a bad command line; to stdout with status 0 when asked for,
// with every option and the exit statuses.
int Usage(const char* program, std::FILE* out = stderr)
{
    const std::string usage = TranslateText(
        "lantern-pop3-fetch", "usage: %1 (--account LINE | --host HOST [--port N] --user USER [--password PW] [--apop])\n"
                              "       --folder DIR [--dustbox DIR] [--state FILE] [--delete UID]...\n");
    std::fputs(FillArgs(usage, {program}).c_str(), out);
    if (out != stdout)
        return 2;
    std::fputs(TranslateText("lantern-pop3-fetch",
                             "\nFetches the new messages of one POP3 account into a folder and prints the session.\n"
                             "  --account LINE   name,user,password,host,port,apop,... in one line\n"
                             "  --host HOST      the server; --port N its port (110)\n"
                             "  --user USER      the user; the password comes from --password PW, else from\n"
                             "                   LANTERN_POP3_PASSWORD, else it is asked for on the terminal\n"
                             "  --apop           log in with APOP instead of USER and PASS\n"
                             "  --folder DIR     where the messages are stored (made when missing)\n"
                             "  --dustbox DIR    where the file of a message deleted after storing goes\n"
                             "  --state FILE     the UIDs fetched before, read and written back\n"
                             "  --delete UID     delete that message on the server (may repeat)\n"
                             "Exit status: 0 fetched; 1 the server could not be reached or refused the\n"
                             "log-in or the listing, or a file could not be written; 2 a bad command line.\n")
                   .c_str(),
               stdout);
    return 0;
}

// The password typed at the terminal, not echoed; empty when there is no terminal to ask.
std::string AskPassword(const std::string& user, const std::string& host)
{
    if (!isatty(STDIN_FILENO))
        return std::string();
    termios saved{};
    tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    std::fprintf(stderr, "%s", FillArgs(TranslateText("lantern-pop3-fetch", "Password for %1 at %2: "), {user, host}).c_str());
    std::string password;
    for (int c; (c = std::getchar()) != EOF && c != '\n';)
        password += static_cast<char>(c);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fputc('\n', stderr);
    return password;
}

// The run logs a refused greeting, log-in or listing and goes on to its end line; the tool's
// exit status must still say that nothing was fetched.
class TCheckedPop3Client : public TPop3Client {
public:
    bool MailCheck(const std::string& user, const std::string& password) override
    {
        Checked = TPop3Client::MailCheck(user, password);
        return Checked;
    }
    bool Checked = false;
};

} // namespace

int main(int argc, char** argv)
{
    // Messages in the operator's language (LANTERN_LANG, then the locale), as the program's.
    const TCatalogue catalogue(LanguageFromEnvironment());
    std::unique_ptr<TPop3Account> account;
    auto manual = std::make_unique<TPop3Account>();
    manual->Name = "pop3";
    std::string folder, dustbox, state;
    TStringList remove;
    bool manualGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--version") {
            std::printf("lantern-pop3-fetch %s\n", LANTERN_VERSION);
            return 0;
        }
        if (option == "--help")
            return Usage(argv[0], stdout);
        if (option == "--apop") {
            manual->APOP = true;
            continue;
        }
        if (i + 1 >= argc)
            return Usage(argv[0]);
        const std::string value = argv[++i];
        if (option == "--account") {
            try {
                account = std::make_unique<TPop3Account>(value);
            } catch (const Exception& error) {
                std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
                return 2;
            }
        } else if (option == "--host") {
            manual->Host = value;
            manualGiven = true;
        } else if (option == "--port") {
            manual->Port = StrToIntDef(value, 0);
        } else if (option == "--user") {
            manual->User = value;
        } else if (option == "--password") {
            manual->Password = value;
        } else if (option == "--folder") {
            folder = value;
        } else if (option == "--dustbox") {
            dustbox = value;
        } else if (option == "--state") {
            state = value;
        } else if (option == "--delete") {
            remove.Add(value);
        } else {
            return Usage(argv[0]);
        }
    }
    if (!account && manualGiven) {
        if (const char* password = std::getenv("LANTERN_POP3_PASSWORD"); password && manual->Password.empty())
            manual->Password = password;
        if (manual->Password.empty())
            manual->Password = AskPassword(manual->User, manual->Host);
        account = std::move(manual);
    }
    if (!account || folder.empty())
        return Usage(argv[0]);
    if (!ForceDirectories(folder)) {
        std::fprintf(stderr, "%s\n", FillArgs(TranslateText("lantern-pop3-fetch", "%1: cannot create %2"), {argv[0], folder}).c_str());
        return 1;
    }
    if (!state.empty() && FileExists(state)) {
        try {
            account->Exclude.LoadFromFile(state);
        } catch (const Exception& error) {
            std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
            return 1;
        }
    }

    TCheckedPop3Client client;
    client.Folder = folder;
    client.Dustbox = dustbox;
    bool failed = false;
    // Log lines are in the library's code page; the terminal speaks UTF-8.
    client.OnLogging = [&failed](TPop3Client*, std::string& line) {
        failed = failed || line.rfind("Error>", 0) == 0;
        std::printf("%s\n", SjisToUtf8(line).c_str());
        std::fflush(stdout);
    };
    client.Execute(account.get(), remove.IsEmpty() ? nullptr : &remove);

    if (!state.empty()) {
        try {
            account->Exclude.SaveToFile(state);
        } catch (const Exception& error) {
            std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
            return 1;
        }
    }
    int fetched = 0;
    for (int i = 0; i < client.GetCount(); ++i)
        fetched += client.GetMessages(i)->Retrieved ? 1 : 0;
    const std::string done = TranslateText("lantern-pop3-fetch", "%1 message(s) fetched into %2");
    std::printf("%s\n", FillArgs(done, {std::to_string(fetched), folder}).c_str());
    return failed || !client.Checked ? 1 : 0;
}
