#pragma once
// The server program on loopback for the tests of the connection thread, the client window and
// the routing: one main window listening on a free port for a whole suite, and clients that
// read without blocking, so that the window thread keeps serving while a test waits.
#include "app/ClientForm.h"
#include "app/LanternForm.h"
#include "app/ReceiveDialog.h"
#include "platform/Messages.h"
#include "support/QtWait.h"
#include "toolkit/Application.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace lantern::test {

// The handshake alone takes over half a second; waits are generous for a loaded machine.
constexpr int WaitLimit = 20000;

inline int FreeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Connects Fd to 127.0.0.1:Port; true when it is connected.
inline bool ConnectToLoopback(int fd, int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// A TCP client on 127.0.0.1. Poll takes whatever has arrived without waiting.
class LoopbackClient {
public:
    // The server side of a connection a test accepted itself (a relay's upstream, say).
    struct Accepted {
        int Descriptor;
    };
    explicit LoopbackClient(Accepted Connection) : fd_(Connection.Descriptor), connected_(fd_ >= 0)
    {
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    explicit LoopbackClient(int port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        connected_ = ConnectToLoopback(fd_, port);
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~LoopbackClient() { Close(); }
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool Connected() const { return connected_; }
    int Descriptor() const { return fd_; }

    void Send(std::string_view bytes)
    {
        while (!bytes.empty()) {
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 1000);
            const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno != EAGAIN)
                return;
            if (sent > 0)
                bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
    }

    // Reads what is there; notes the server's close.
    void Poll()
    {
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got > 0) {
                received_.append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                peerClosed_ = true;
            return;
        }
    }
    const std::string& Received()
    {
        Poll();
        return received_;
    }
    bool PeerClosed()
    {
        Poll();
        return peerClosed_;
    }
    bool WaitReceived(std::size_t count, int timeoutMs = WaitLimit)
    {
        return WaitUntil([&] { return Received().size() >= count; }, timeoutMs);
    }
    bool WaitPeerClosed(int timeoutMs = WaitLimit)
    {
        return WaitUntil([&] { return PeerClosed(); }, timeoutMs);
    }
    void Close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    // Closes with a reset, as a client that crashed or gave up does.
    void Reset()
    {
        const linger abort{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        Close();
    }
    // Bytes that have arrived and wait to be read, without reading them.
    int Pending() const
    {
        int count = 0;
        ::ioctl(fd_, FIONREAD, &count);
        return count;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool peerClosed_ = false;
    std::string received_;
};

inline std::string Twenty() { return std::string(20, '='); }

// "line 0000042 " padded with dots to Width bytes.
inline std::string FloodLine(int n, std::size_t width)
{
    char head[32];
    std::snprintf(head, sizeof head, "line %07d ", n);
    std::string line(head);
    if (line.size() < width)
        line.append(width - line.size(), '.');
    return line;
}

// Sends from a thread of its own as fast as the connection takes it, blocking whenever it is
// full, until the source runs dry or the connection fails. The test thread reads what comes back.
class FloodingClient {
public:
    // Fills the next batch to send; false when there is nothing more.
    using TSource = std::function<bool(std::string& Batch)>;

    // Count lines of Width bytes (FloodLine), each ended by CR LF.
    FloodingClient(int port, int count, std::size_t width)
        : FloodingClient(port, [count, width, n = 0](std::string& batch) mutable {
              for (; n < count && batch.size() < 65536; ++n)
                  batch += FloodLine(n, width) + "\r\n";
              return !batch.empty();
          })
    {
    }
    FloodingClient(int port, TSource source) : source_(std::move(source))
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        connected_ = ConnectToLoopback(fd_, port);
        if (connected_)
            sender_ = std::thread([this] { SendAll(); });
    }
    ~FloodingClient()
    {
        Close();
        ::close(fd_);
    }
    FloodingClient(const FloodingClient&) = delete;
    FloodingClient& operator=(const FloodingClient&) = delete;

    bool Connected() const { return connected_; }
    bool Done() const { return done_; }
    std::size_t Sent() const { return sent_; }
    // Ends the connection both ways; a send that the server holds back gives up.
    void Close()
    {
        ::shutdown(fd_, SHUT_RDWR);
        if (sender_.joinable())
            sender_.join();
    }

    // What the server sent so far; notes the server's close.
    const std::string& Received()
    {
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) {
                received_.append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                closed_ = true;
            return received_;
        }
    }
    bool PeerClosed()
    {
        Received();
        return closed_;
    }
    // Waits, without reading and without running the event loop, until bytes have arrived.
    bool WaitReadable(int timeoutMs) const
    {
        pollfd readable{fd_, POLLIN, 0};
        return ::poll(&readable, 1, timeoutMs) == 1;
    }

private:
    void SendAll()
    {
        std::string batch;
        while (source_(batch)) {
            for (std::size_t sent = 0; sent < batch.size();) {
                const ssize_t now = ::send(fd_, batch.data() + sent, batch.size() - sent, MSG_NOSIGNAL);
                if (now <= 0) {
                    done_ = true;
                    return;
                }
                sent += static_cast<std::size_t>(now);
                sent_ += static_cast<std::size_t>(now);
            }
            batch.clear();
        }
        done_ = true;
    }

    int fd_ = -1;
    bool connected_ = false;
    TSource source_;
    std::thread sender_;
    std::atomic<bool> done_{false};
    std::atomic<std::size_t> sent_{0};
    bool closed_ = false;
    std::string received_;
};

// Samples the message blocks alive in the process on the window thread while it runs: every
// line in flight between a connection thread and its window is one.
class BlockSampler {
public:
    BlockSampler()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { peak_ = std::max(peak_, GlobalBlocksInUse()); });
        timer_.start(1);
    }
    std::size_t Peak() const { return peak_; }

private:
    QTimer timer_;
    std::size_t peak_ = 0;
};

// A loopback listener whose connections the test takes (a relay's real server, say).
class LoopbackListener {
public:
    // ReceiveBuffer: the bytes its connections take before it reads them (0: the system's).
    explicit LoopbackListener(int ReceiveBuffer = 0)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (ReceiveBuffer > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &ReceiveBuffer, sizeof ReceiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 8);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackListener() { ::close(fd_); }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int Port() const { return port_; }
    // The next connection, once it has come.
    std::unique_ptr<LoopbackClient> Accept()
    {
        std::unique_ptr<LoopbackClient> accepted;
        WaitUntil([&] { return accepted || (accepted = TryAccept()); }, WaitLimit);
        return accepted;
    }
    // A connection that has come, or null.
    std::unique_ptr<LoopbackClient> TryAccept()
    {
        const int accepted = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        return accepted < 0 ? nullptr : std::make_unique<LoopbackClient>(LoopbackClient::Accepted{accepted});
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// One main window listening for the whole suite, plus the shared receive dialog.
class ServerFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!ReceiveDialog) {
            dialog_ = std::make_unique<TReceiveDialog>();
            ReceiveDialog = dialog_.get();
        }
        server_ = std::make_unique<TLanternForm>();
        StartListening();
    }
    static void TearDownTestSuite()
    {
        server_.reset();
        if (dialog_) {
            ReceiveDialog = nullptr;
            dialog_.reset();
        }
    }
    static void StartListening()
    {
        for (int attempt = 0; attempt < 5 && !server_->ServerSocket1.Active(); ++attempt) {
            port_ = FreeLoopbackPort();
            server_->EditPort->setText(QString::number(port_));
            server_->ButtonRunClick();
        }
        ASSERT_TRUE(server_->ServerSocket1.Active());
    }

    void SetUp() override
    {
        boxes.clear();
        previousHook_ = Application->SetMessageBoxHook([this](const std::string& text, const std::string&, int) {
            boxes.push_back(text);
            return IDOK;
        });
        if (!server_->ServerSocket1.Active())
            StartListening();
    }
    void TearDown() override
    {
        Application->SetMessageBoxHook(previousHook_);
        // Every test leaves its connections ended, so that the next one starts at window 0.
        EXPECT_TRUE(WaitUntil([] { return AttachedCount() == 0; }, WaitLimit));
    }

    static TLanternForm& Server() { return *server_; }
    static int Port() { return port_; }

    static int AttachedCount()
    {
        int attached = 0;
        for (int i = 0; i < static_cast<int>(server_->ClientForms.size()); ++i)
            attached += server_->GetClientForm(i)->ConnectionThread != nullptr;
        return attached;
    }
    // The window of the index-th connection attached (by index), once it is there.
    static TClientForm* WaitForWindow(int index, int timeoutMs = WaitLimit)
    {
        const bool attached = WaitUntil([&] {
            return index < static_cast<int>(server_->ClientForms.size())
                && server_->GetClientForm(index)->ConnectionThread != nullptr;
        }, timeoutMs);
        return attached ? server_->GetClientForm(index) : nullptr;
    }
    static bool WaitForLog(TClientForm* form, const std::vector<std::string>& lines, int timeoutMs = WaitLimit)
    {
        return WaitUntil([&] { return form->LogLines() == lines; }, timeoutMs);
    }
    static bool WaitDetached(TClientForm* form, int timeoutMs = WaitLimit)
    {
        return WaitUntil([&] { return form->ConnectionThread == nullptr; }, timeoutMs);
    }
    // Runs the idle notification, as the loop does when it has nothing else to do.
    static void Idle() { Application->DoIdle(); }

    static std::string BeginLine(TClientForm* form) { return "== BEG " + form->GetCaption() + " " + Twenty(); }
    static std::string EndLine(TClientForm* form) { return "== END " + form->GetCaption() + " " + Twenty(); }

    std::vector<std::string> boxes; // texts of the message boxes shown meanwhile

private:
    static inline std::unique_ptr<TLanternForm> server_;
    static inline std::unique_ptr<TReceiveDialog> dialog_;
    static inline int port_ = 0;
    TMessageBoxHook previousHook_;
};

} // namespace lantern::test
