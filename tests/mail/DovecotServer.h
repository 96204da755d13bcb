#pragma once
// A private Dovecot POP3 server for the mail tests: its own configuration, users and maildirs in
// a temporary folder, a free loopback port, started by the constructor and stopped (with every
// process it forked) by the destructor. Nothing of the machine's own Dovecot is used.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "net/Loopback.h"

namespace lantern::test {

class DovecotServer {
public:
    static constexpr const char* Program = "/usr/sbin/dovecot";
    // Dovecot refuses to give mail to root; the mail belongs to nobody.
    static constexpr uid_t MailOwner = 65534;

    static bool Installed() { return ::access(Program, X_OK) == 0; }

    DovecotServer()
    {
        char pattern[] = "/tmp/lantern-dovecot-XXXXXX";
        root_ = ::mkdtemp(pattern);
        // Dovecot's own processes read the password file and the configuration as other users.
        ::chmod(root_.c_str(), 0755);
        std::filesystem::create_directories(root_ + "/base");
        std::filesystem::create_directories(root_ + "/state");
        std::filesystem::create_directories(root_ + "/mail");
        std::ofstream(root_ + "/users").close();
        for (int attempt = 0; attempt < 5 && !ready_; ++attempt) {
            port_ = FreePort();
            WriteConfig();
            Start();
            ready_ = WaitUntilGreeting();
            if (!ready_)
                Stop();
        }
    }
    ~DovecotServer()
    {
        Stop();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    DovecotServer(const DovecotServer&) = delete;
    DovecotServer& operator=(const DovecotServer&) = delete;

    bool Ready() const { return ready_; }
    int Port() const { return port_; }
    const std::string& Root() const { return root_; }

    // Users are read from the password file at each log-in, so they can be added at any time.
    // Passwords are stored in plain text: APOP needs them.
    void AddUser(const std::string& user, const std::string& password)
    {
        std::ofstream(root_ + "/users", std::ios::app) << user << ":{PLAIN}" << password << "\n";
        for (const char* sub : {"", "/Maildir", "/Maildir/new", "/Maildir/cur", "/Maildir/tmp"}) {
            std::filesystem::create_directories(UserFolder(user) + sub);
            Chown(UserFolder(user) + sub);
        }
    }

    // Places one message as new mail; the server numbers messages in the order placed. The
    // result names the message for Expunge.
    std::string Deliver(const std::string& user, const std::string& message)
    {
        const std::string name = std::to_string(::time(nullptr)) + ".M" + std::to_string(++delivered_) + ".lantern";
        const std::string temporary = UserFolder(user) + "/Maildir/tmp/" + name;
        std::ofstream(temporary, std::ios::binary) << message;
        Chown(temporary);
        std::filesystem::rename(temporary, UserFolder(user) + "/Maildir/new/" + name);
        return name;
    }

    // Removes a placed message behind the server's back, as another client would.
    void Expunge(const std::string& user, const std::string& name)
    {
        for (const char* sub : {"/Maildir/new", "/Maildir/cur"})
            for (const auto& entry : std::filesystem::directory_iterator(UserFolder(user) + sub))
                if (entry.path().filename().string().rfind(name, 0) == 0)
                    std::filesystem::remove(entry.path());
    }

    // How many messages the user's maildir holds (new and seen).
    int MessageCount(const std::string& user) const
    {
        int count = 0;
        for (const char* sub : {"/Maildir/new", "/Maildir/cur"})
            for (const auto& entry : std::filesystem::directory_iterator(UserFolder(user) + sub)) {
                (void)entry;
                ++count;
            }
        return count;
    }

private:
    std::string UserFolder(const std::string& user) const { return root_ + "/mail/" + user; }

    static void Chown(const std::string& path)
    {
        if (::geteuid() == 0)
            (void)::chown(path.c_str(), MailOwner, MailOwner);
    }

    void WriteConfig()
    {
        const bool root = ::geteuid() == 0;
        const std::string uid = root ? std::to_string(MailOwner) : std::to_string(::geteuid());
        const std::string gid = root ? std::to_string(MailOwner) : std::to_string(::getegid());
        std::ofstream config(root_ + "/dovecot.conf");
        config << "protocols = pop3\n"
                  "listen = 127.0.0.1\n"
                  "ssl = no\n"
                  "disable_plaintext_auth = no\n"
                  "auth_mechanisms = plain apop\n"
                  // A refused log-in answers at once: the tests try wrong passwords on purpose.
                  "auth_failure_delay = 0\n"
                  "base_dir = " << root_ << "/base\n"
                  "state_dir = " << root_ << "/state\n"
                  "log_path = " << root_ << "/dovecot.log\n"
                  "passdb {\n  driver = passwd-file\n  args = " << root_ << "/users\n}\n"
                  "userdb {\n  driver = static\n  args = uid=" << uid << " gid=" << gid
               << " home=" << root_ << "/mail/%u\n}\n"
                  "mail_location = maildir:" << root_ << "/mail/%u/Maildir\n"
                  "mail_uid = " << uid << "\nmail_gid = " << gid << "\n"
                  "pop3_uidl_format = %08Xu%08Xv\n"
                  "service pop3-login {\n"
                  "  inet_listener pop3 {\n    address = 127.0.0.1\n    port = " << port_ << "\n  }\n"
                  "  inet_listener pop3s {\n    port = 0\n  }\n}\n"
                  "service imap-login {\n"
                  "  inet_listener imap {\n    port = 0\n  }\n"
                  "  inet_listener imaps {\n    port = 0\n  }\n}\n"
                  // Without this a failed log-in delays the next one by seconds.
                  "service anvil {\n  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n}\n";
        if (!root) {
            const char* name = ::getenv("USER");
            const std::string self = name ? name : "nobody";
            config << "default_internal_user = " << self << "\ndefault_login_user = " << self << "\n";
        }
    }

    void Start()
    {
        // Orphans of the killed server become ours, so that Stop can reap every one of them.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        const std::string config = root_ + "/dovecot.conf";
        pid_ = ::fork();
        if (pid_ == 0) {
            // Its own process group, so that the stop reaches every process it forks; and it
            // dies with the test, should the test die before stopping it.
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::execl(Program, Program, "-F", "-c", config.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (pid_ > 0)
            ::setpgid(pid_, pid_);
    }

    bool WaitUntilGreeting()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (int status = 0; ::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            const int fd = ConnectTo(port_);
            if (fd >= 0) {
                Peer peer(fd);
                if (peer.Receive(4).rfind("+OK", 0) == 0)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50)); // a start-up poll, not a wait for an event
        }
        return false;
    }

    // The state is thrown away, so an orderly shutdown (seconds) buys nothing.
    void Stop()
    {
        if (pid_ <= 0)
            return;
        ::kill(-pid_, SIGKILL);
        int status = 0;
        while (::waitpid(-pid_, &status, 0) > 0 || errno == EINTR) {
        }
        pid_ = -1;
    }

    std::string root_;
    int port_ = 0;
    pid_t pid_ = -1;
    bool ready_ = false;
    int delivered_ = 0;
};

} // namespace lantern::test
