#pragma once
// The operator's workbench around the main window: the connection overview, transcripts of
// every connection, and their menu on the main window (its context menu, with shortcuts).
// The main window tells it of each connection's start and end; the client windows tell it of
// lines and replies through their hooks.
#include "app/ConnectionTable.h"
#include "app/OverviewForm.h"
#include "app/TlsChoice.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class QAction;
class QWidget;

namespace lantern {

class TClientForm;
class TClientTabs;
class TTlsClientContext;

class TWorkbench : public QObject {
    Q_OBJECT
public:
    TWorkbench(QWidget& MainWindow, std::function<TClientForm*(int)> WindowAt);
    ~TWorkbench() override;

    QAction* Overview1;    // Ctrl+L
    QAction* Transcripts1; // Ctrl+Shift+T: on asks for a folder, off stops
    QAction* Tabs1;        // client windows as tabs of one window, from the next start
    QAction* Tls1;         // the listener speaks TLS from the first byte, from the next Run
    QAction* TlsCertificate1; // the certificate for TLS and STARTTLS, from the next Run
    QAction* Relay1;       // HOST:PORT every connection is relayed to, from the next Run

    // A connection attached to window Window (its text: address, host, port).
    // Returns the connection's number.
    std::uint64_t Attached(int Window, TClientForm* Form, const std::string& Address, int Port, const std::string& Host);
    void Ended(int Window);

    TConnectionTable& Connections() { return table_; }
    TOverviewForm& Overview();
    void ShowOverview();
    // Shows window Window and brings it to the front (its tab, with UseTabs).
    void RaiseWindow(int Window);
    // The client windows are tabs of Tabs (which outlives this).
    void UseTabs(TClientTabs* Tabs) { tabs_ = Tabs; }

    // Transcripts of every connection from now on go to Folder (UTF-8 path); empty: none.
    // Remember stores the choice in the settings (the command line's does not).
    void SetTranscriptFolder(const QString& Folder, bool Remember);
    QString TranscriptFolder() const;

    // The TLS choice for the next Run: the saved settings, changed by the menu (and saved), or
    // the command line's for this run (SetTlsChoice, not saved).
    const TTlsChoice& TlsChoice() const { return tlsChoice_; }
    void SetTlsChoice(const TTlsChoice& Choice);
    // The server to relay to from the next Run ("HOST:PORT", empty: none): the saved setting,
    // changed by the menu (and saved), or the command line's for this run (not saved).
    const QString& RelayChoice() const { return relayChoice_; }
    void SetRelayChoice(const QString& Target) { relayChoice_ = Target; }
    // TLS toward the relayed server, from the command line for this run, for whichever target
    // is chosen (null: plain TCP).
    const std::shared_ptr<const TTlsClientContext>& RelayTls() const { return relayTls_; }
    void SetRelayTls(std::shared_ptr<const TTlsClientContext> Tls) { relayTls_ = std::move(Tls); }

private:
    void TranscriptsToggled(bool On);
    void ReportTranscriptFailure(const std::string& Folder, const std::string& Reason);
    void AskTlsCertificate();
    void AskRelayTarget();

    QWidget& main_;
    std::function<TClientForm*(int)> windowAt_;
    TConnectionTable table_;
    std::unique_ptr<TOverviewForm> overview_;
    TClientTabs* tabs_ = nullptr;
    TTlsChoice tlsChoice_;
    QString relayChoice_;
    std::shared_ptr<const TTlsClientContext> relayTls_;
};

} // namespace lantern
