// The TLS listener's side of a handshake, fed whatever a client might send first.
//
// Input: the client's bytes, written whole into one end of a connected socket pair whose
// sending side is then shut down; the other end runs TTlsSession::Accept, as a connection of
// a --tls listener does, with the self-signed certificate (made once, in a folder of its own).
//
// Properties: Accept returns without waiting for its time-out (the client's end of data is
// there to read, so nothing is left to wait for), and a handshake that failed says why.
#include "FuzzCheck.h"

#include "net/TlsContext.h"
#include "net/TlsSession.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

using lantern::TTlsContext;
using lantern::TTlsSession;

namespace {

constexpr int TimeoutMs = 10000; // the listener's own

// The folder goes when the fuzzer ends; the context is built once, as a listener builds it.
struct SelfSigned {
    SelfSigned()
    {
        char folder[] = "/tmp/lantern-fuzz-tls-XXXXXX";
        FUZZ_CHECK(::mkdtemp(folder) != nullptr);
        path = folder;
        std::string error;
        context = TTlsContext::SelfSigned(path, error);
        if (!context)
            std::fprintf(stderr, "no certificate: %s\n", error.c_str());
        FUZZ_CHECK(context != nullptr);
    }
    ~SelfSigned()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
    std::shared_ptr<TTlsContext> context;
};

const TTlsContext& Context()
{
    static const SelfSigned made;
    return *made.context;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const TTlsContext& context = Context();
    int pair[2];
    FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0);
    const int server = pair[0], client = pair[1];
    // Whatever fits the socket's buffer (far more than any flight of a client); the rest is cut.
    ::fcntl(client, F_SETFL, ::fcntl(client, F_GETFL) | O_NONBLOCK);
    for (std::size_t sent = 0; sent < size;) {
        const ssize_t n = ::send(client, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(client, SHUT_WR);

    std::string error;
    std::unique_ptr<TTlsSession> session = TTlsSession::Accept(context, server, TimeoutMs, error);
    if (session) {
        // Should the bytes ever finish a handshake, the session works as any other.
        char buffer[256];
        session->Read(buffer, sizeof buffer);
        (void)session->Describe();
        session->Shutdown();
    } else {
        FUZZ_CHECK(!error.empty());
        FUZZ_CHECK(error.rfind("no handshake within", 0) != 0);
    }
    session.reset();
    ::close(server);
    ::close(client);
    return 0;
}
