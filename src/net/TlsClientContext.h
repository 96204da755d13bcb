#pragma once
// The client side's TLS settings, shared by every connection a process makes to a TLS server:
// which certificates it trusts, or none checked at all. Made once; the connection threads only
// read it.
#include <memory>
#include <string>

struct ssl_ctx_st;

namespace lantern {

class TTlsClientContext {
public:
    enum class TVerify {
        SystemStore, // the CAs the system trusts (OpenSSL's default paths)
        CaFile,      // only the CAs in a PEM file
        None,        // any certificate: the server is not checked
    };
    // A context that checks servers as Verify says (CaFile for TVerify::CaFile). Null, with
    // Error saying why, when the CA file cannot be read or holds no certificate.
    static std::shared_ptr<TTlsClientContext> Make(TVerify Verify, const std::string& CaFile, std::string& Error);

    ~TTlsClientContext();
    TTlsClientContext(const TTlsClientContext&) = delete;
    TTlsClientContext& operator=(const TTlsClientContext&) = delete;

    // Whether a server's certificate must hold, and be vouched for, the name it is reached by.
    bool Verifies() const { return verify_ != TVerify::None; }
    ssl_ctx_st* Handle() const { return context_; }

private:
    TTlsClientContext(ssl_ctx_st* Context, TVerify Verify);

    ssl_ctx_st* context_;
    TVerify verify_;
};

} // namespace lantern
