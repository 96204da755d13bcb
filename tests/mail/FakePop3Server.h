#pragma once
// A scripted POP3 server on loopback for what a real server never does: the test gives a
// script per connection and sees every command the client sent. FakeMailbox answers a whole
// ordinary dialogue from a list of messages and can cut the connection after a given number
// of bytes, to stop a client at any point of a run.
#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/Loopback.h"

namespace lantern::test {

class FakeSession {
public:
    FakeSession(int fd, std::vector<std::string>& commands, std::mutex& lock, const std::atomic<bool>& stopping)
        : peer_(fd), commands_(commands), lock_(lock), stopping_(stopping) {}

    // Bytes go out as given; false once the client has gone.
    bool Send(const std::string& bytes)
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(peer_.Fd(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    // The next command line without its CR LF; empty when the client closed or none came in
    // waitMs. Every command is recorded.
    std::string ReadCommand(int waitMs = 15000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            if (const auto end = pending_.find("\r\n"); end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 2);
                std::lock_guard guard(lock_);
                commands_.push_back(line);
                return line;
            }
            if (stopping_ || std::chrono::steady_clock::now() >= deadline)
                return {};
            pollfd watch{peer_.Fd(), POLLIN, 0};
            if (::poll(&watch, 1, 100) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::recv(peer_.Fd(), buffer, sizeof buffer, 0);
            if (n <= 0)
                return {};
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // Waits until the client closes (or waitMs passes), reading and recording its commands.
    void DrainUntilClose(int waitMs = 15000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (std::chrono::steady_clock::now() < deadline && !stopping_) {
            pollfd watch{peer_.Fd(), POLLIN, 0};
            if (::poll(&watch, 1, 100) <= 0)
                continue;
            if (ReadCommand(100).empty() && pending_.find("\r\n") == std::string::npos) {
                char probe;
                if (::recv(peer_.Fd(), &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0)
                    return;
            }
        }
    }
    bool Stopping() const { return stopping_; }
    void Close() { peer_.Close(); }
    // Ends the connection with a reset, as a server that crashed.
    void Reset() { peer_.Reset(); }

private:
    Peer peer_;
    std::string pending_;
    std::vector<std::string>& commands_;
    std::mutex& lock_;
    const std::atomic<bool>& stopping_;
};

class FakePop3Server {
public:
    using Script = std::function<void(FakeSession&, int connection)>;

    // Serves up to `connections` connections one after the other, each with the script.
    explicit FakePop3Server(Script script, int connections = 1)
        : script_(std::move(script)), thread_([this, connections] { Serve(connections); }) {}
    ~FakePop3Server()
    {
        stopping_ = true;
        thread_.join();
    }
    FakePop3Server(const FakePop3Server&) = delete;
    FakePop3Server& operator=(const FakePop3Server&) = delete;

    int Port() const { return listener_.Port(); }
    std::vector<std::string> Commands() const
    {
        std::lock_guard guard(lock_);
        return commands_;
    }
    bool Received(const std::string& command) const
    {
        for (const std::string& line : Commands())
            if (line == command)
                return true;
        return false;
    }

private:
    void Serve(int connections)
    {
        for (int connection = 0; connection < connections && !stopping_;) {
            const int fd = listener_.Accept(100);
            if (fd < 0)
                continue;
            FakeSession session(fd, commands_, lock_, stopping_);
            script_(session, connection++);
        }
    }

    RawListener listener_;
    Script script_;
    mutable std::mutex lock_;
    std::vector<std::string> commands_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// An ordinary POP3 mailbox behind the fake server: USER/PASS (any password) or APOP, LIST,
// UIDL, TOP n 0, RETR, DELE, QUIT; deletions take effect at QUIT, as in the protocol's update
// state. CutAfter ends the connection abruptly once that many bytes went out in the session.
struct FakeMessage {
    std::string uid;
    std::string text; // CR LF line ends, without dot-stuffing
};

class FakeMailbox {
public:
    explicit FakeMailbox(std::vector<FakeMessage> messages) : messages_(std::move(messages)) {}

    std::string Greeting = "+OK fake ready <1.2@fake>\r\n";
    long CutAfter = -1;
    bool ResetAtCut = false;

    void Serve(FakeSession& session)
    {
        sent_ = 0;
        std::vector<bool> marked(messages_.size(), false);
        if (!Out(session, Greeting))
            return;
        for (;;) {
            const std::string command = session.ReadCommand();
            if (command.empty())
                return;
            const std::string verb = command.substr(0, command.find(' '));
            const int number = ArgumentNumber(command);
            const bool valid = number >= 1 && number <= static_cast<int>(messages_.size()) && !marked[number - 1];
            std::string reply;
            if (verb == "USER" || verb == "PASS" || verb == "APOP") {
                reply = "+OK\r\n";
            } else if (verb == "LIST" || verb == "UIDL") {
                reply = "+OK\r\n";
                for (std::size_t i = 0; i < messages_.size(); ++i)
                    if (!marked[i])
                        reply += std::to_string(i + 1) + " " +
                                 (verb == "LIST" ? std::to_string(messages_[i].text.size()) : messages_[i].uid) + "\r\n";
                reply += ".\r\n";
            } else if ((verb == "TOP" || verb == "RETR") && valid) {
                const std::string& text = messages_[number - 1].text;
                const std::string part = verb == "TOP" ? text.substr(0, text.find("\r\n\r\n") + 4) : text;
                reply = "+OK\r\n" + Stuffed(part) + ".\r\n";
            } else if (verb == "DELE" && valid) {
                marked[number - 1] = true;
                reply = "+OK deleted\r\n";
            } else if (verb == "QUIT") {
                // Deleted before the answer, so that a client that has it sees the result.
                std::vector<FakeMessage> kept;
                for (std::size_t i = 0; i < messages_.size(); ++i)
                    if (!marked[i])
                        kept.push_back(messages_[i]);
                messages_ = std::move(kept);
                Out(session, "+OK bye\r\n");
                return;
            } else {
                reply = "-ERR no\r\n";
            }
            if (!Out(session, reply))
                return;
        }
    }

    const std::vector<FakeMessage>& Messages() const { return messages_; }

    static std::string Stuffed(const std::string& text)
    {
        std::string out;
        bool lineStart = true;
        for (char c : text) {
            if (lineStart && c == '.')
                out += '.';
            out += c;
            lineStart = c == '\n';
        }
        return out;
    }

private:
    static int ArgumentNumber(const std::string& command)
    {
        const auto blank = command.find(' ');
        return blank == std::string::npos ? 0 : std::atoi(command.c_str() + blank + 1);
    }
    // False once the cut point is reached: the connection is then reset.
    bool Out(FakeSession& session, const std::string& bytes)
    {
        if (CutAfter >= 0 && sent_ + static_cast<long>(bytes.size()) > CutAfter) {
            session.Send(bytes.substr(0, static_cast<std::size_t>(CutAfter - sent_)));
            sent_ = CutAfter;
            ResetAtCut ? session.Reset() : session.Close();
            return false;
        }
        sent_ += static_cast<long>(bytes.size());
        return session.Send(bytes);
    }

    std::vector<FakeMessage> messages_;
    long sent_ = 0;
};

} // namespace lantern::test
