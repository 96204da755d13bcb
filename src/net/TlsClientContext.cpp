/*
 * Builds the client side's TLS context. Make first checks that a CA file can be opened, then makes
 * an OpenSSL client context, sets how it ends and writes, and sets how it verifies servers. It
 * then loads the trusted CAs that Verify names. The returned context owns the SSL_CTX, which its
 * destructor frees. Without TLS in the build, Make fails with a message.
 */
#include "net/TlsClientContext.h"

#include "net/detail/TlsErrors.h"

#if LANTERN_WITH_TLS
#include <openssl/err.h>
#include <openssl/ssl.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace lantern {

#if LANTERN_WITH_TLS

TTlsClientContext::TTlsClientContext(ssl_ctx_st* Context, TVerify Verify) : context_(Context), verify_(Verify) {}

TTlsClientContext::~TTlsClientContext()
{
    SSL_CTX_free(context_);
}

std::shared_ptr<TTlsClientContext> TTlsClientContext::Make(TVerify Verify, const std::string& CaFile, std::string& Error)
{
    // Opening the file first gives a plain errno reason for a missing or unreadable CA file,
    // before OpenSSL's own.
    if (Verify == TVerify::CaFile) {
        std::FILE* file = std::fopen(CaFile.c_str(), "rb");
        if (file == nullptr) {
            Error = "cannot read " + CaFile + ": " + std::strerror(errno);
            return nullptr;
        }
        std::fclose(file);
    }
    ERR_clear_error();
    SSL_CTX* made = SSL_CTX_new(TLS_client_method());
    if (made == nullptr) {
        Error = detail::TlsErrorText("cannot make a TLS context");
        return nullptr;
    }
    // Wrapped at once, so each failing return below frees the SSL_CTX through the destructor.
    std::shared_ptr<TTlsClientContext> context(new TTlsClientContext(made, Verify));
    // Many servers just close the connection after their last bytes: that ends it, as a
    // plain connection's close does.
    SSL_CTX_set_options(made, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // A write may return after only some bytes went out, and its retry may pass the rest from
    // another address.
    SSL_CTX_set_mode(made, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_verify(made, Verify == TVerify::None ? SSL_VERIFY_NONE : SSL_VERIFY_PEER, nullptr);
    const bool loaded = Verify == TVerify::None       ? true
                        : Verify == TVerify::CaFile ? SSL_CTX_load_verify_locations(made, CaFile.c_str(), nullptr) == 1
                                                      : SSL_CTX_set_default_verify_paths(made) == 1;
    if (!loaded) {
        Error = detail::TlsErrorText(Verify == TVerify::CaFile ? "cannot read the CA certificates " + CaFile
                                                               : std::string("cannot load the system's CA certificates"));
        return nullptr;
    }
    return context;
}

#else // no TLS in this build

TTlsClientContext::TTlsClientContext(ssl_ctx_st* Context, TVerify Verify) : context_(Context), verify_(Verify) {}

TTlsClientContext::~TTlsClientContext() = default;

std::shared_ptr<TTlsClientContext> TTlsClientContext::Make(TVerify, const std::string&, std::string& Error)
{
    Error = "this build of Lantern has no TLS";
    return nullptr;
}

#endif

} // namespace lantern
