#pragma once
// What the operator chose for TLS (on the command line or in the main window's menu), and how
// a choice becomes the connection threads' certificate: made when the listener starts, so that
// a certificate that cannot serve stops the start with its reason.
#include <memory>
#include <string>

namespace lantern {

class TTlsContext;

struct TTlsChoice {
    bool Implicit = false; // the listener speaks TLS from the first byte
    std::string CertFile;  // PEM; empty: the self-signed certificate for localhost
    std::string KeyFile;   // the certificate's key, with CertFile
    std::string CaFile;    // TLS clients must show a certificate from these CAs; empty: none asked

    // Whether a certificate must be ready before the listener starts (otherwise STARTTLS
    // makes the self-signed one on first use).
    bool NeedsCertificate() const { return Implicit || !CertFile.empty() || !KeyFile.empty() || !CaFile.empty(); }
};

// The user's configuration folder for the program ($XDG_CONFIG_HOME/lantern, or under
// ~/.config), made if need be (Make); empty when there is no home to put it in.
std::string ConfigFolder(bool Make = true);

// The fingerprint line of the self-signed certificate kept in the configuration folder, for
// --help; empty when none has been made yet.
std::string SelfSignedFingerprintNote();

// The certificate the choice asks for now: the files given, or the self-signed one kept in the
// configuration folder (made there on first use). Null without Error when none is needed yet;
// null with Error saying why when it cannot serve.
std::shared_ptr<TTlsContext> MakeTlsContext(const TTlsChoice& Choice, std::string& Error);

// Hands the choice to the connection threads from now on: implicit TLS with Context or none,
// and the certificate for STARTTLS (Context, or the self-signed one made by the first STARTTLS).
void InstallTls(const TTlsChoice& Choice, std::shared_ptr<const TTlsContext> Context);

} // namespace lantern
