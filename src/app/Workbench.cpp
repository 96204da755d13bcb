/*
 * Gives the main window a context menu of actions whose choices are saved to the settings, and
 * keeps the table of connections that the overview window shows. Attached wires each client form's
 * callbacks into that table row by row. Failures to write a transcript, reported on connection
 * threads, reach a message box on the window thread through CurrentWorkbench. The constructor
 * loads the saved choices, and the destructor unhooks the failure callback so it cannot reach a
 * workbench that is gone.
 */
#include "app/Workbench.h"

#include "app/ClientForm.h"
#include "app/ClientTabs.h"
#include "app/TlsCertificateDialog.h"
#include "app/TranscriptFile.h"
#include "app/WorkbenchSettings.h"
#include "platform/SysUtils.h"
#include "platform/Thread.h"
#include "toolkit/Application.h"
#include "toolkit/QtText.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMetaObject>
#include <QWidget>

namespace lantern {

namespace {
// The workbench that shows transcript failures; used on the window thread only.
TWorkbench* CurrentWorkbench = nullptr;
} // namespace

TWorkbench::TWorkbench(QWidget& MainWindow, std::function<TClientForm*(int)> WindowAt)
    : main_(MainWindow), windowAt_(std::move(WindowAt))
{
    // Beside the main window's fixed controls: a context menu whose items also work by key.
    main_.setContextMenuPolicy(Qt::ActionsContextMenu);
    Overview1 = new QAction(tr("接続一覧(&L)..."), &main_);
    Overview1->setObjectName(QStringLiteral("Overview1"));
    // With ApplicationShortcut the key works while any window of the application is active, not
    // only the main one.
    Overview1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    Overview1->setShortcutContext(Qt::ApplicationShortcut);
    connect(Overview1, &QAction::triggered, this, [this] { ShowOverview(); });
    main_.addAction(Overview1);

    // The check mark is not left to the click: SetTranscriptFolder sets it from the folder
    // actually in use, so a cancelled folder dialog leaves it cleared.
    Transcripts1 = new QAction(tr("接続ごとに記録ﾌｧｲﾙを書く(&T)..."), &main_);
    Transcripts1->setObjectName(QStringLiteral("Transcripts1"));
    Transcripts1->setCheckable(true);
    Transcripts1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    connect(Transcripts1, &QAction::triggered, this, [this](bool On) { RunGuarded([&] { TranscriptsToggled(On); }); });
    main_.addAction(Transcripts1);

    Tabs1 = new QAction(tr("Client windows as tabs of one window (from the next start)"), &main_);
    Tabs1->setObjectName(QStringLiteral("Tabs1"));
    Tabs1->setCheckable(true);
    Tabs1->setChecked(TWorkbenchSettings::Current().Tabs);
    // Only saved: the current windows do not change.
    connect(Tabs1, &QAction::triggered, this, [](bool On) {
        TWorkbenchSettings settings = TWorkbenchSettings::Current();
        settings.Tabs = On;
        settings.Save();
    });
    main_.addAction(Tabs1);

    Tls1 = new QAction(tr("TLS from the first byte (from the next Run)"), &main_);
    Tls1->setObjectName(QStringLiteral("Tls1"));
    Tls1->setCheckable(true);
    // Changes tlsChoice_ now and the saved setting, which SetTlsChoice reads back at the next
    // start.
    connect(Tls1, &QAction::triggered, this, [this](bool On) {
        tlsChoice_.Implicit = On;
        TWorkbenchSettings settings = TWorkbenchSettings::Current();
        settings.TlsImplicit = On;
        settings.Save();
    });
    main_.addAction(Tls1);

    TlsCertificate1 = new QAction(tr("TLS certificate..."), &main_);
    TlsCertificate1->setObjectName(QStringLiteral("TlsCertificate1"));
    connect(TlsCertificate1, &QAction::triggered, this, [this] { RunGuarded([this] { AskTlsCertificate(); }); });
    main_.addAction(TlsCertificate1);

    Relay1 = new QAction(tr("Relay to a server (from the next Run)..."), &main_);
    Relay1->setObjectName(QStringLiteral("Relay1"));
    connect(Relay1, &QAction::triggered, this, [this] { RunGuarded([this] { AskRelayTarget(); }); });
    main_.addAction(Relay1);

    // Set before the failure callback is installed, so a failure reported at once still finds a
    // workbench.
    CurrentWorkbench = this;
    TTranscriptFolder::Instance().SetOnFailure([](const std::string&, const std::string&) {
        // On a connection thread, which must not wait for a message box: the window thread
        // only schedules the box here and takes the failure from the folder when it shows it.
        TThread::Synchronize([] {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [] {
                std::string folder, reason;
                // CurrentWorkbench may be null by the time the queued call runs. TakeFailure gives
                // nothing when an earlier scheduled call already took the failure, so two reports
                // close together show a single box.
                if (CurrentWorkbench && TTranscriptFolder::Instance().TakeFailure(folder, reason))
                    CurrentWorkbench->ReportTranscriptFailure(folder, reason);
            }, Qt::QueuedConnection);
        });
    });
    const TWorkbenchSettings& settings = TWorkbenchSettings::Current();
    // Called after Tls1 exists because SetTlsChoice also sets its check mark.
    SetTlsChoice({settings.TlsImplicit, settings.TlsCertFile.toStdString(), settings.TlsKeyFile.toStdString(), {}});
    relayChoice_ = settings.RelayTarget;
    // Remember is false so that starting up does not rewrite the settings it has just read.
    if (settings.TranscriptsEnabled && !settings.TranscriptFolder.isEmpty())
        SetTranscriptFolder(settings.TranscriptFolder, false);
}

TWorkbench::~TWorkbench()
{
    // Cleared only when it still names this workbench.
    if (CurrentWorkbench == this)
        CurrentWorkbench = nullptr;
    TTranscriptFolder::Instance().SetOnFailure(nullptr);
}

TOverviewForm& TWorkbench::Overview()
{
    // Made on first use and kept. It reads the same table_ that the form callbacks update.
    if (!overview_) {
        overview_ = std::make_unique<TOverviewForm>(table_);
        overview_->OnRaiseWindow = [this](int Window) { RaiseWindow(Window); };
    }
    return *overview_;
}

void TWorkbench::ShowOverview()
{
    Overview().show();
    Overview().raise();
    Overview().activateWindow();
}

void TWorkbench::RaiseWindow(int Window)
{
    // Gives null for a window that is not there, and then nothing is raised.
    if (TClientForm* form = windowAt_(Window)) {
        // With tabs, the form is a page of the tab window, so the tab window brings it forward
        // instead.
        if (tabs_) {
            tabs_->Raise(form);
            return;
        }
        form->show();
        form->raise();
        form->activateWindow();
    }
}

std::uint64_t TWorkbench::Attached(int Window, TClientForm* Form, const std::string& Address, int Port, const std::string& Host)
{
    // The table gives the connection its number. The form shows the window 1-based, so window 0
    // shows as 1.
    const std::uint64_t number = table_.Attached(Window, Address, Port, Host);
    Form->SetConnectionInfo(number, Window + 1, Address, Port);
    // Each callback captures Window, so the events of this form update only its own row of the
    // table.
    Form->OnTransfer = [this, Window](const TTransferProgress* Progress) { table_.Transfer(Window, Progress); };
    Form->OnReceived = [this, Window](std::size_t Bytes) { table_.LineIn(Window, Bytes); };
    Form->OnSent = [this, Window](std::size_t Bytes) { table_.Sent(Window, Bytes); };
    Form->OnReceiving = [this, Window](bool On) { table_.Receiving(Window, On); };
    Form->OnTls = [this, Window](bool Agreed, const std::string& Outcome) { table_.Tls(Window, Agreed, Outcome); };
    Form->OnServer = [this, Window](bool Reached, const std::string& State) { table_.Server(Window, Reached, State); };
    Form->OnFromServer = [this, Window](std::size_t Bytes) { table_.FromServer(Window, Bytes); };
    Form->OnToServer = [this, Window](std::size_t Bytes) { table_.ToServer(Window, Bytes); };
    Form->OnHeld = [this, Window](std::size_t Lines, bool Holding) { table_.Held(Window, Lines, Holding); };
    return number;
}

void TWorkbench::Ended(int Window)
{
    table_.Ended(Window);
}

void TWorkbench::SetTranscriptFolder(const QString& Folder, bool Remember)
{
    TTranscriptFolder::Instance().SetFolder(Folder.toStdString());
    // An empty Folder turns transcripts off and clears the check mark.
    Transcripts1->setChecked(!Folder.isEmpty());
    if (!Remember)
        return;
    TWorkbenchSettings settings = TWorkbenchSettings::Current();
    settings.TranscriptsEnabled = !Folder.isEmpty();
    // An empty folder keeps the last saved folder, so the folder dialog next starts there.
    if (!Folder.isEmpty())
        settings.TranscriptFolder = Folder;
    settings.Save();
}

QString TWorkbench::TranscriptFolder() const
{
    return QString::fromStdString(TTranscriptFolder::Instance().Folder());
}

void TWorkbench::TranscriptsToggled(bool On)
{
    if (!On) {
        SetTranscriptFolder(QString(), true);
        return;
    }
    const QString folder = QFileDialog::getExistingDirectory(&main_, tr("記録ﾌｧｲﾙのﾌｫﾙﾀﾞ"),
                                                             TWorkbenchSettings::Current().TranscriptFolder);
    // A cancelled dialog gives an empty folder. Transcripts stop, and Remember is false, so the
    // saved settings still hold the old choice.
    SetTranscriptFolder(folder, !folder.isEmpty());
}

void TWorkbench::SetTlsChoice(const TTlsChoice& Choice)
{
    tlsChoice_ = Choice;
    Tls1->setChecked(Choice.Implicit);
}

void TWorkbench::AskTlsCertificate()
{
    TTlsCertificateDialog dialog(&main_, QString::fromStdString(tlsChoice_.CertFile), QString::fromStdString(tlsChoice_.KeyFile));
    // Cancelling leaves both files as they were, in memory and in the settings.
    if (dialog.exec() != QDialog::Accepted)
        return;
    tlsChoice_.CertFile = dialog.CertFile().toStdString();
    tlsChoice_.KeyFile = dialog.KeyFile().toStdString();
    TWorkbenchSettings settings = TWorkbenchSettings::Current();
    settings.TlsCertFile = dialog.CertFile();
    settings.TlsKeyFile = dialog.KeyFile();
    settings.Save();
}

void TWorkbench::AskRelayTarget()
{
    bool accepted = false;
    const QString typed = QInputDialog::getText(&main_, tr("Relay"),
                                                tr("Relay every connection to the server at HOST:PORT ([IPV6]:PORT for an "
                                                   "address); empty: no relay. From the next Run."),
                                                QLineEdit::Normal, relayChoice_, &accepted)
                              .trimmed();
    // Only a cancel is ignored. An accepted empty text is saved and means no relay.
    if (!accepted)
        return;
    relayChoice_ = typed;
    TWorkbenchSettings settings = TWorkbenchSettings::Current();
    settings.RelayTarget = typed;
    settings.Save();
}

void TWorkbench::ReportTranscriptFailure(const std::string& Folder, const std::string& Reason)
{
    // Told once for the folder; the connections go on without their transcripts.
    Application->MessageBox(FromQString(tr("記録ﾌｧｲﾙを書けません: %1 (%2)。接続はそのまま続けます")
                                            .arg(QString::fromStdString(Folder), ToQString(Reason))),
                            "Lantern", MB_OK | MB_ICONEXCLAMATION);
}

} // namespace lantern
