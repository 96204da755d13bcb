/*
 * Builds the server side's TLS context, either from a PEM certificate chain and key or from a
 * self-signed pair kept in a folder. FromFiles checks that both files open, makes an OpenSSL
 * server context with ALPN selection, loads the chain and the key, and checks that they pair. It
 * then records the leaf's SHA-256 fingerprint and the certificate file. SelfSigned writes a new
 * pair when either file is missing, then goes through FromFiles. RequireClientCertificates may
 * afterwards make clients show certificates. Without TLS in the build, each maker fails with the
 * same message.
 */
#include "net/TlsContext.h"

#include "net/detail/TlsErrors.h"

#if LANTERN_WITH_TLS
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace lantern {

#if LANTERN_WITH_TLS

namespace {

// Deleter that calls the OpenSSL free function given as template argument, so each owned type
// below frees itself with the matching one.
template <typename T, void (*Free)(T*)>
struct TFreed {
    void operator()(T* Object) const { Free(Object); }
};
using TOwnedKey = std::unique_ptr<EVP_PKEY, TFreed<EVP_PKEY, EVP_PKEY_free>>;
using TOwnedCert = std::unique_ptr<X509, TFreed<X509, X509_free>>;
using TOwnedContext = std::unique_ptr<SSL_CTX, TFreed<SSL_CTX, SSL_CTX_free>>;

// A client that offers protocols by ALPN gets the first it names: a test server speaks
// whatever the client under test asks for. HTTP/2 only when the client offers nothing else:
// its binary frames cannot be answered line by line, and curl and browsers name it before
// http/1.1.
int SelectProtocol(SSL*, const unsigned char** Out, unsigned char* OutLength, const unsigned char* In,
                   unsigned int InLength, void*)
{
    const unsigned char* chosen = nullptr; // a length byte, the name after it
    // Each ALPN entry is a length byte and that many name bytes; the walk stops at a zero length
    // or an entry running past InLength. The first entry not named h2 wins, so only h2 entries
    // leave the first. Example: 02 h2 08 http/1.1 skips h2 at 0 and picks http/1.1 at 3.
    for (unsigned int at = 0; at < InLength && In[at] != 0 && at + 1u + In[at] <= InLength; at += 1u + In[at]) {
        if (chosen == nullptr)
            chosen = In + at;
        if (std::string_view(reinterpret_cast<const char*>(In + at + 1), In[at]) != "h2") {
            chosen = In + at;
            break;
        }
    }
    // No well-formed entry, so no protocol is acknowledged.
    if (chosen == nullptr)
        return SSL_TLSEXT_ERR_NOACK;
    *Out = chosen + 1;
    *OutLength = chosen[0];
    return SSL_TLSEXT_ERR_OK;
}

// A key that wants a passphrase is refused rather than asked for one on the terminal.
int RefusePassphrase(char*, int, int, void* Asked)
{
    *static_cast<bool*>(Asked) = true;
    // Returning 0 gives OpenSSL no passphrase, so an encrypted key fails to load; Asked tells
    // FromFiles why.
    return 0;
}

std::string Readable(const std::string& File)
{
    std::FILE* f = std::fopen(File.c_str(), "rb");
    if (f == nullptr)
        return "cannot read " + File + ": " + std::strerror(errno);
    std::fclose(f);
    return {};
}

std::string HexFingerprint(const X509* Certificate)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(Certificate, EVP_sha256(), digest, &length) != 1)
        return {};
    // Each digest byte becomes two uppercase hex digits, colon-separated: 0x3F then 0x0A give
    // 3F:0A, and SHA-256's 32 bytes give 95 characters. The result is empty when the digest fails.
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        if (i > 0)
            text += ':';
        text += Hex[digest[i] >> 4];
        text += Hex[digest[i] & 15];
    }
    return text;
}

bool AddExtension(X509* Certificate, int Nid, const char* Value)
{
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    // Issuer and subject are both the certificate itself, since it signs itself; the subject key
    // identifier's hash is then taken from its own public key.
    X509V3_set_ctx(&v3, Certificate, Certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &v3, Nid, Value);
    if (extension == nullptr)
        return false;
    // The certificate keeps its own copy of the extension (-1 appends), so the local one is freed
    // either way.
    const bool added = X509_add_ext(Certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

TOwnedCert MakeSelfSigned(EVP_PKEY* Key)
{
    TOwnedCert certificate(X509_new());
    // Version value 2 is X.509 v3, which the extensions need.
    if (!certificate || X509_set_version(certificate.get(), 2) != 1)
        return nullptr;
    std::unique_ptr<BIGNUM, TFreed<BIGNUM, BN_free>> serial(BN_new());
    // 127 random bits keep the serial positive and within the 20 octets a serial may have.
    if (!serial || BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
        BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate.get())) == nullptr)
        return nullptr;
    constexpr long Day = 24 * 60 * 60;
    // Valid from a day ago, so a peer whose clock is up to a day behind accepts it at once.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -Day);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 825 * Day); // what browsers still accept
    // The public key is set before the extensions, because the subject key identifier hash is
    // computed from it.
    X509_set_pubkey(certificate.get(), Key);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Lantern"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    X509_set_issuer_name(certificate.get(), name);
    if (!AddExtension(certificate.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1") ||
        !AddExtension(certificate.get(), NID_basic_constraints, "critical,CA:FALSE") ||
        !AddExtension(certificate.get(), NID_key_usage, "critical,digitalSignature") ||
        !AddExtension(certificate.get(), NID_ext_key_usage, "serverAuth,clientAuth") || // a client may show it too
        !AddExtension(certificate.get(), NID_subject_key_identifier, "hash"))
        return nullptr;
    if (X509_sign(certificate.get(), Key, EVP_sha256()) == 0)
        return nullptr;
    return certificate;
}

// Writes a file under a temporary name and renames it, so that a reader never sees half of
// it; the key's file is readable by its owner only.
template <typename Writer>
bool WriteWhole(const std::string& Path, mode_t Mode, Writer Write, std::string& Error)
{
    const std::string temporary = Path + ".part";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, Mode);
    if (fd < 0) {
        Error = "cannot write " + temporary + ": " + std::strerror(errno);
        return false;
    }
    // Until fdopen succeeds, the descriptor is closed by hand; after that, fclose closes it.
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        ::close(fd);
        Error = "cannot write " + temporary + ": " + std::strerror(errno);
        return false;
    }
    const bool written = Write(file) == 1;
    const bool closed = std::fclose(file) == 0;
    // rename replaces Path in one step; on any failure the temporary file is removed and Path
    // keeps what it had.
    if (!written || !closed || std::rename(temporary.c_str(), Path.c_str()) != 0) {
        Error = "cannot write " + Path;
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool FileExists(const std::string& Path)
{
    struct stat status {};
    return ::stat(Path.c_str(), &status) == 0;
}

} // namespace

bool TTlsContext::Available()
{
    return true;
}

TTlsContext::TTlsContext(ssl_ctx_st* Context) : context_(Context) {}

TTlsContext::~TTlsContext()
{
    SSL_CTX_free(context_);
}

std::shared_ptr<TTlsContext> TTlsContext::FromFiles(const std::string& CertFile, const std::string& KeyFile, std::string& Error)
{
    // Checked before OpenSSL touches the files, so an unopenable file is reported with errno's
    // reason.
    for (const std::string* file : {&CertFile, &KeyFile}) {
        if (Error = Readable(*file); !Error.empty())
            return nullptr;
    }
    // Emptied so that only errors from the calls below stay queued.
    ERR_clear_error();
    TOwnedContext context(SSL_CTX_new(TLS_server_method()));
    if (!context) {
        Error = detail::TlsErrorText("cannot make a TLS context");
        return nullptr;
    }
    // A client that just closes the connection has ended it, as a plain one would.
    SSL_CTX_set_options(context.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_mode(context.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_alpn_select_cb(context.get(), SelectProtocol, nullptr);
    if (SSL_CTX_use_certificate_chain_file(context.get(), CertFile.c_str()) != 1) {
        Error = detail::TlsErrorText("cannot read the certificate " + CertFile);
        return nullptr;
    }
    bool asked = false;
    // The callback's data points at the local asked only while the key is read, and is reset right
    // after so the context keeps no pointer into this frame.
    SSL_CTX_set_default_passwd_cb(context.get(), RefusePassphrase);
    SSL_CTX_set_default_passwd_cb_userdata(context.get(), &asked);
    const bool keyRead = SSL_CTX_use_PrivateKey_file(context.get(), KeyFile.c_str(), SSL_FILETYPE_PEM) == 1;
    SSL_CTX_set_default_passwd_cb_userdata(context.get(), nullptr);
    if (!keyRead) {
        // OpenSSL already compares the key with the certificate while it reads it.
        const bool mismatch = ERR_GET_REASON(ERR_peek_last_error()) == X509_R_KEY_VALUES_MISMATCH;
        ERR_clear_error();
        Error = asked      ? "the key " + KeyFile + " is protected by a passphrase; give one without"
                : mismatch ? "the key " + KeyFile + " does not match the certificate " + CertFile
                           : "cannot read the key " + KeyFile;
        return nullptr;
    }
    if (SSL_CTX_check_private_key(context.get()) != 1) {
        ERR_clear_error();
        Error = "the key " + KeyFile + " does not match the certificate " + CertFile;
        return nullptr;
    }
    // Ownership passes to the TTlsContext, whose destructor frees it.
    std::shared_ptr<TTlsContext> made(new TTlsContext(context.release()));
    // Fingerprint of the leaf certificate loaded from the chain file; empty if the digest failed.
    made->fingerprint_ = HexFingerprint(SSL_CTX_get0_certificate(made->context_));
    made->certFile_ = CertFile;
    return made;
}

std::shared_ptr<TTlsContext> TTlsContext::SelfSigned(const std::string& Folder, std::string& Error)
{
    const std::string certFile = Folder + "/" + CertFileName;
    const std::string keyFile = Folder + "/" + KeyFileName;
    // When both files are present they are reused as they are, and FromFiles reports any mismatch.
    // When either is missing, a new pair replaces both.
    if (!FileExists(certFile) || !FileExists(keyFile)) {
        // The folder is private to its owner; one that already exists is used as it stands.
        if (::mkdir(Folder.c_str(), 0700) != 0 && errno != EEXIST) {
            Error = "cannot make the folder " + Folder + ": " + std::strerror(errno);
            return nullptr;
        }
        // A new P-256 EC key; a failure here or in making the certificate gives the same error.
        TOwnedKey key(EVP_EC_gen("P-256"));
        TOwnedCert certificate = key ? MakeSelfSigned(key.get()) : nullptr;
        if (!certificate) {
            Error = detail::TlsErrorText("cannot make a certificate");
            return nullptr;
        }
        // The key is written first, then the certificate. If the certificate cannot be written,
        // the next call still finds it missing and makes a fresh pair.
        if (!WriteWhole(keyFile, 0600, [&](std::FILE* f) { return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr); }, Error) ||
            !WriteWhole(certFile, 0644, [&](std::FILE* f) { return PEM_write_X509(f, certificate.get()); }, Error))
            return nullptr;
    }
    return FromFiles(certFile, keyFile, Error);
}

bool TTlsContext::RequireClientCertificates(const std::string& CaFile, std::string& Error)
{
    if (Error = Readable(CaFile); !Error.empty())
        return false;
    ERR_clear_error();
    // These CAs verify the chains that clients show.
    if (SSL_CTX_load_verify_locations(context_, CaFile.c_str(), nullptr) != 1) {
        Error = detail::TlsErrorText("cannot read the CA certificates " + CaFile);
        return false;
    }
    // Their subject names are sent to clients as the acceptable CAs; when the names cannot be
    // read, the list is left as it was.
    if (STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(CaFile.c_str()))
        SSL_CTX_set_client_CA_list(context_, names);
    // A client that shows no certificate, or one that does not verify, fails the handshake.
    SSL_CTX_set_verify(context_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    return true;
}

#else // no TLS in this build

namespace {
const char* const NotBuilt = "this build of Lantern has no TLS";
}

bool TTlsContext::Available()
{
    return false;
}

TTlsContext::TTlsContext(ssl_ctx_st* Context) : context_(Context) {}

// Nothing to free, since no context is ever made in this build.
TTlsContext::~TTlsContext() = default;

std::shared_ptr<TTlsContext> TTlsContext::FromFiles(const std::string&, const std::string&, std::string& Error)
{
    Error = NotBuilt;
    return nullptr;
}

std::shared_ptr<TTlsContext> TTlsContext::SelfSigned(const std::string&, std::string& Error)
{
    Error = NotBuilt;
    return nullptr;
}

bool TTlsContext::RequireClientCertificates(const std::string&, std::string& Error)
{
    Error = NotBuilt;
    return false;
}

#endif

} // namespace lantern
