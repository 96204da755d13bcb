#pragma once
// The server side's TLS settings, shared by every connection of a listener: its certificate and
// key, and optionally a CA that clients must show a certificate from. Made once before the
// listener starts; the connection threads only read it.
#include <memory>
#include <string>

struct ssl_ctx_st;

namespace lantern {

class TTlsContext {
public:
    // Whether this build has TLS at all (a build option can leave OpenSSL out).
    static bool Available();
    // A context from PEM files. Null, with Error saying why, when a file cannot be read, the
    // key is protected by a passphrase, or the key does not match the certificate.
    static std::shared_ptr<TTlsContext> FromFiles(const std::string& CertFile, const std::string& KeyFile, std::string& Error);
    // A context with a self-signed certificate for localhost, 127.0.0.1 and ::1, kept in Folder
    // as CertFileName and KeyFileName and made there on first use.
    static std::shared_ptr<TTlsContext> SelfSigned(const std::string& Folder, std::string& Error);
    static constexpr const char* CertFileName = "lantern-cert.pem";
    static constexpr const char* KeyFileName = "lantern-key.pem";

    ~TTlsContext();
    TTlsContext(const TTlsContext&) = delete;
    TTlsContext& operator=(const TTlsContext&) = delete;

    // Asks every client for a certificate and accepts only one that CaFile vouches for.
    bool RequireClientCertificates(const std::string& CaFile, std::string& Error);
    // The certificate's SHA-256 fingerprint: pairs of upper-case hexadecimal digits joined by
    // colons, as clients that pin a certificate print it.
    const std::string& Fingerprint() const { return fingerprint_; }
    // The certificate's file, for a client that is to trust it.
    const std::string& CertFile() const { return certFile_; }
    ssl_ctx_st* Handle() const { return context_; }

private:
    explicit TTlsContext(ssl_ctx_st* Context);

    ssl_ctx_st* context_;
    std::string fingerprint_;
    std::string certFile_;
};

} // namespace lantern
