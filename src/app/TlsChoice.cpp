/*
 * Turns a TTlsChoice into the certificate the connection threads use, and finds the configuration
 * folder that holds the self-signed certificate. MakeTlsContext runs when the listener starts, and
 * InstallTls then hands its result to TLanternThread. When no certificate is needed yet,
 * InstallTls leaves STARTTLS to make the self-signed one on first use.
 */
#include "app/TlsChoice.h"

#include "app/LanternThread.h"
#include "net/TlsContext.h"
#include "platform/Translate.h"

#include <cstdlib>
#include <filesystem>

namespace lantern {

namespace {

std::shared_ptr<TTlsContext> SelfSignedContext(std::string& Error)
{
    const std::string folder = ConfigFolder();
    if (folder.empty()) {
        Error = TranslateText("main", "no home folder to keep a certificate in; give --cert and --key");
        return nullptr;
    }
    return TTlsContext::SelfSigned(folder, Error);
}

} // namespace

std::string ConfigFolder(bool Make)
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    std::filesystem::path folder;
    // XDG_CONFIG_HOME counts only when it is an absolute path. Otherwise ~/.config is used, and
    // without HOME there is no folder at all.
    if (config != nullptr && *config == '/')
        folder = config;
    else if (home != nullptr && *home != '\0')
        folder = std::filesystem::path(home) / ".config";
    else
        return {};
    folder /= "lantern";
    std::error_code ignored;
    // A failure to create the folder is ignored here. It shows up when a certificate is later read
    // or written there.
    if (Make)
        std::filesystem::create_directories(folder, ignored);
    return folder.string();
}

std::string SelfSignedFingerprintNote()
{
    // Make is false, so printing the help text never creates the folder.
    const std::string folder = ConfigFolder(false);
    const std::string cert = folder + "/" + TTlsContext::CertFileName;
    std::error_code missing;
    if (folder.empty() || !TTlsContext::Available() || !std::filesystem::exists(cert, missing))
        return {};
    std::string error;
    const std::shared_ptr<TTlsContext> context = TTlsContext::FromFiles(cert, folder + "/" + TTlsContext::KeyFileName, error);
    if (!context)
        return {};
    const std::string text = TranslateText("main", "The self-signed TLS certificate %1 has the SHA-256 fingerprint\n  %2\n");
    return FillArgs(text, {cert, context->Fingerprint()});
}

std::shared_ptr<TTlsContext> MakeTlsContext(const TTlsChoice& Choice, std::string& Error)
{
    std::shared_ptr<TTlsContext> context;
    if (Choice.CertFile.empty() != Choice.KeyFile.empty())
        Error = TranslateText("main", "--cert and --key go together");
    else if (!Choice.CertFile.empty())
        context = TTlsContext::FromFiles(Choice.CertFile, Choice.KeyFile, Error);
    else if (Choice.NeedsCertificate())
        context = SelfSignedContext(Error);
    if (context && !Choice.CaFile.empty())
        context->RequireClientCertificates(Choice.CaFile, Error);
    // Any error drops the context, including one that RequireClientCertificates sets after the
    // context was made. So a non-null result comes back only with an empty Error.
    if (!Error.empty())
        context.reset();
    return context;
}

void InstallTls(const TTlsChoice& Choice, std::shared_ptr<const TTlsContext> Context)
{
    TLanternThread::UseTls(Choice.Implicit ? Context : nullptr);
    if (Context) {
        TLanternThread::OfferStartTls([Context](std::string&) { return Context; });
        return;
    }
    // Called under the thread class's lock: made once, by the first STARTTLS.
    TLanternThread::OfferStartTls([made = std::shared_ptr<const TTlsContext>()](std::string& Error) mutable {
        if (!made)
            made = SelfSignedContext(Error);
        return made;
    });
}

} // namespace lantern
