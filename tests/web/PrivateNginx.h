#pragma once
// A private nginx for the tests: its own configuration, prefix, pid file and temp folders under
// a temporary folder, serving one document root on 127.0.0.1 at a free port. Started in the
// foreground as a child process and stopped (SIGQUIT, then SIGKILL) with the object; never the
// machine's own service.
#include "net/Loopback.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

extern char** environ;

namespace lantern::test {

class PrivateNginx {
public:
    // root: the folder to serve. Throws when nginx cannot be started.
    explicit PrivateNginx(const std::filesystem::path& root)
    {
        namespace fs = std::filesystem;
        char pattern[] = "/tmp/lantern-nginx-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("cannot make a temporary folder for nginx");
        prefix_ = pattern;
        fs::create_directories(prefix_ / "temp");
        // The free port may be taken between probe and bind: try a few.
        for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) {
            port_ = FreePort();
            WriteConfig(root);
            Start();
            if (!WaitUntilListening())
                Stop();
        }
        if (pid_ <= 0)
            throw std::runtime_error("nginx did not start; see " + (prefix_ / "error.log").string());
    }
    ~PrivateNginx()
    {
        Stop();
        std::error_code ignored;
        std::filesystem::remove_all(prefix_, ignored);
    }
    PrivateNginx(const PrivateNginx&) = delete;
    PrivateNginx& operator=(const PrivateNginx&) = delete;

    int Port() const { return port_; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    static std::string Binary()
    {
        for (const char* candidate : {"/usr/sbin/nginx", "/usr/local/sbin/nginx", "/usr/bin/nginx"})
            if (access(candidate, X_OK) == 0)
                return candidate;
        return {};
    }

private:
    void WriteConfig(const std::filesystem::path& root)
    {
        const std::string p = prefix_.string();
        std::ofstream conf(prefix_ / "nginx.conf");
        conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
             << "pid " << p << "/nginx.pid;\nerror_log " << p << "/error.log warn;\n"
             << "events { worker_connections 64; }\n"
             << "http {\n"
             << "  access_log off;\n"
             << "  client_body_temp_path " << p << "/temp/body;\n"
             << "  proxy_temp_path " << p << "/temp/proxy;\n"
             << "  fastcgi_temp_path " << p << "/temp/fastcgi;\n"
             << "  uwsgi_temp_path " << p << "/temp/uwsgi;\n"
             << "  scgi_temp_path " << p << "/temp/scgi;\n"
             << "  types { text/html html; text/plain txt; image/png png; application/octet-stream bin; }\n"
             << "  default_type application/octet-stream;\n"
             << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    root " << root.string() << ";\n  }\n"
             << "}\n";
    }

    void Start()
    {
        const std::string binary = Binary();
        if (binary.empty())
            throw std::runtime_error("nginx is not installed (scripts/install-deps.sh installs it)");
        const std::string p = prefix_.string();
        const std::string conf = p + "/nginx.conf";
        const std::string log = p + "/error.log";
        std::string a0 = binary, a1 = "-e", a2 = log, a3 = "-p", a4 = p + "/", a5 = "-c", a6 = conf;
        char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), a6.data(), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, binary.c_str(), nullptr, nullptr, argv, environ) == 0)
            pid_ = pid;
    }

    // True once the port takes connections; false when nginx ended or ten seconds passed.
    bool WaitUntilListening()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            const int fd = ConnectTo(port_);
            if (fd >= 0) {
                ::close(fd);
                return true;
            }
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            pollfd none{-1, 0, 0};
            ::poll(&none, 0, 20); // nginx gives no signal of readiness: look again shortly
        }
        return false;
    }

    void Stop()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGQUIT);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            pollfd none{-1, 0, 0};
            ::poll(&none, 0, 20);
        }
        pid_ = -1;
    }

    std::filesystem::path prefix_;
    int port_ = 0;
    pid_t pid_ = -1;
};

} // namespace lantern::test
