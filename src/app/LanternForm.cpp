/*
 * The main window of the program. Run checks the port, applies the workbench's TLS and relay
 * choices, and opens the listening socket. The socket's accept thread asks ServerSocket1GetThread
 * for a connection thread, which reports back to this window. Connection threads call Enqueue from
 * any thread. Their messages gather in a locked queue, and a single wake event drains it on the
 * window thread in batches, within a time slice. WMConnection then routes each message by its kind
 * bits. A connect gets a free client window, and a disconnect ends that window's session. Anything
 * else goes to the window whose index the message carries.
 */
#include "app/LanternForm.h"

#include "app/ConnectionMessages.h"
#include "app/ConnectionPayloads.h"
#include "app/LanternThread.h"
#include "app/RulesDialog.h"
#include "app/TlsChoice.h"
#include "net/TlsContext.h"
#include "net/InterThreadMessenger.h"

#include "platform/Exception.h"
#include "platform/StringList.h"
#include "platform/SysUtils.h"
#include "toolkit/Application.h"
#include "toolkit/QtText.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <vector>

namespace lantern {

TLanternForm* LanternForm = nullptr;

namespace {

// Registered once, when the program starts. Its value tells the wake event apart from every other
// event in event().
const QEvent::Type WakeEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

QString RunCaption()
{
    // Both captions use the same &R accelerator, so Alt+R works whichever caption is shown.
    return TLanternForm::tr("実行(&R)");
}

QString StopCaption()
{
    return TLanternForm::tr("停止(&R)");
}

} // namespace

TLanternForm::TLanternForm(QWidget* Parent) : TForm(Parent)
{
    setObjectName(QStringLiteral("LanternForm"));
    SetCaption("Lantern");
    // Single fixed border with system menu and minimise box: the window cannot be resized.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // The height is 45 without the TLS row; ShowTlsStatus switches between 45 and 63.
    setGeometry(372, 200, 252, 45);

    EditPort = new QLineEdit(QStringLiteral("80"), this);
    EditPort->setObjectName(QStringLiteral("EditPort"));
    EditPort->setGeometry(4, 20, 81, 20);

    Label1 = new QLabel(tr("ﾎﾟｰﾄ(&P)"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(4, 4, 40, 12);
    Label1->setBuddy(EditPort);

    ButtonRun = new QPushButton(RunCaption(), this);
    ButtonRun->setObjectName(QStringLiteral("ButtonRun"));
    ButtonRun->setGeometry(92, 16, 75, 25);
    OnClick(ButtonRun, [this] { ButtonRunClick(); });

    ButtonClose = new QPushButton(tr("終了(&X)"), this);
    ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
    ButtonClose->setGeometry(172, 16, 75, 25);
    OnClick(ButtonClose, [this] { ButtonCloseClick(); });

    LabelTls = new QLabel(QStringLiteral("TLS"), this);
    LabelTls->setObjectName(QStringLiteral("LabelTls"));
    LabelTls->setGeometry(4, 46, 24, 14);
    EditTlsFingerprint = new QLineEdit(this);
    EditTlsFingerprint->setObjectName(QStringLiteral("EditTlsFingerprint"));
    EditTlsFingerprint->setGeometry(30, 45, 218, 16);
    EditTlsFingerprint->setReadOnly(true);
    EditTlsFingerprint->setFrame(false);
    EditTlsFingerprint->setFocusPolicy(Qt::ClickFocus);
    // An empty fingerprint hides the TLS row and fixes the window at its short size.
    ShowTlsStatus({});

    setTabOrder(EditPort, ButtonRun);
    setTabOrder(ButtonRun, ButtonClose);

    // The listener gets its real port only when Run opens it.
    ServerSocket1.SetPort(0);
    ServerSocket1.SetServerType(stThreadBlocking);
    ServerSocket1.OnGetThread = [this](TServerSocket* Sender, TServerClientWinSocket* ClientSocket,
                                       TServerClientThread*& SocketThread) {
        ServerSocket1GetThread(Sender, ClientSocket, SocketThread);
    };

    TRulesDialog::Install(this);
    // This runs after the controls exist, since the DDX item is bound to EditPort.
    FormCreate();
}

TLanternForm::~TLanternForm()
{
    // Connection threads may still report to this window while they end: stop them first.
    // What was never delivered goes with the queue, with the blocks its messages own.
    ServerSocket1.Close();
}

void TLanternForm::FormCreate()
{
    Port = 80;
    DDX1.Add(std::make_unique<TDDXInteger>(FromQString(tr("ﾎﾟｰﾄ番号")), EditPort, 80, 99999, 1));
}

void TLanternForm::FormShow()
{
    // Hooking idle lets ApplicationIdle keep the Run/Stop caption in step with the listener.
    HookIdle();
    DDX1.GetItems(0)->SetValue(Port);
    DDX1.Upload();
}

void TLanternForm::ApplicationIdle()
{
    // The caption is derived from the socket state on each idle pass, not set by the click.
    ButtonRun->setText(ServerSocket1.Active() ? StopCaption() : RunCaption());
}

void TLanternForm::ButtonRunClick()
{
    if (ServerSocket1.Active()) {
        ServerSocket1.Close();
        return;
    }
    // A value the field rejects leaves the listener off.
    if (!DDX1.Download(this))
        return;
    Port = DDX1.GetItems(0)->Value.AsInteger();
    // The field accepts up to 99999, so 65536 to 99999 pass Download and are refused here.
    if (Port > MaxPort) {
        ShowRunFailure(FromQString(tr("%1 は有効なﾎﾟｰﾄ番号ではありません。1～65535 の範囲で指定してください").arg(Port)));
        return;
    }
    // TLS is applied first, and a failure there skips the relay choice. Both are in place before
    // Open, so connection threads see them from the first connection.
    if (!ApplyTlsChoice() || !ApplyRelayChoice())
        return;
    try {
        ServerSocket1.SetPort(Port);
        ServerSocket1.Open();
    } catch (const ESocketError& error) {
        // Other exceptions pass code 0, so their own text becomes the reason.
        ShowOpenFailure(error.ErrorCode(), error.Message()); // the listener stays off
    } catch (const std::exception& error) {
        ShowOpenFailure(0, error.what());
    }
}

// The operator is told what keeps the port from being opened, with the system's reason.
void TLanternForm::ShowOpenFailure(int ErrorCode, const std::string& Message)
{
    // A port already in use gets its own message, without the system's reason.
    if (ErrorCode == EADDRINUSE) {
        ShowRunFailure(FromQString(tr("%1番ﾎﾟｰﾄは、すでに他のｱﾌﾟﾘｹｰｼｮﾝで使用されています").arg(Port)));
        return;
    }
    // With code 0 there is no system message to look up, so the exception's text is shown.
    const QString reason = ToQString(ErrorCode != 0 ? SysErrorMessage(ErrorCode) : Message);
    if (ErrorCode == EACCES || ErrorCode == EPERM)
        ShowRunFailure(FromQString(tr("%1番ﾎﾟｰﾄを開く権限がありません (%2)").arg(QString::number(Port), reason)));
    else
        ShowRunFailure(FromQString(tr("%1番ﾎﾟｰﾄを開けません (%2)").arg(QString::number(Port), reason)));
}

void TLanternForm::ShowRunFailure(const std::string& Text)
{
    Application->MessageBox(Text, GetCaption(), MB_OK | MB_ICONEXCLAMATION);
}

bool TLanternForm::ApplyTlsChoice()
{
    const TTlsChoice& choice = Workbench.TlsChoice();
    std::string error;
    const std::shared_ptr<TTlsContext> context = MakeTlsContext(choice, error);
    // Failure is judged by the error text. A null context with no error is a valid outcome and is
    // installed as it is.
    if (!error.empty()) {
        ShowRunFailure(FromQString(tr("TLS: %1").arg(QString::fromStdString(error))));
        return false;
    }
    InstallTls(choice, context);
    // The fingerprint row appears only when there is a context and the choice is Implicit.
    ShowTlsStatus(context && choice.Implicit ? context->Fingerprint() : std::string());
    return true;
}

bool TLanternForm::ApplyRelayChoice()
{
    const QString& typed = Workbench.RelayChoice();
    if (typed.isEmpty()) {
        // An empty choice clears any relay a previous run left in place.
        TLanternThread::RelayTo(nullptr);
        return true;
    }
    std::string error;
    const std::optional<TRelayTarget> target = TRelayTarget::Parse(typed.toStdString(), error);
    if (!target) {
        ShowRunFailure(FromQString(tr("Relay to %1: %2").arg(typed, QString::fromStdString(error))));
        return false;
    }
    // The parsed target is copied so that its Tls can be set from the workbench before threads
    // share it.
    auto relayed = std::make_shared<TRelayTarget>(*target);
    relayed->Tls = Workbench.RelayTls();
    TLanternThread::RelayTo(std::move(relayed));
    return true;
}

void TLanternForm::ShowTlsStatus(const std::string& Fingerprint)
{
    const bool shown = !Fingerprint.empty();
    const QString text = tr("SHA-256 %1").arg(QString::fromStdString(Fingerprint));
    EditTlsFingerprint->setText(shown ? text : QString());
    // Moving the cursor to the start keeps the beginning of a long fingerprint in view.
    EditTlsFingerprint->setCursorPosition(0);
    EditTlsFingerprint->setToolTip(shown ? text : QString());
    LabelTls->setVisible(shown);
    EditTlsFingerprint->setVisible(shown);
    setFixedSize(252, shown ? 63 : 45);
}

void TLanternForm::ButtonCloseClick()
{
    close();
}

void TLanternForm::FormClose(TCloseAction& Action)
{
    (void)Action;
    // Closing the window stops the listener and its connection threads.
    ServerSocket1.Close();
}

void TLanternForm::Enqueue(const MSG& Message)
{
    // Any thread.
    std::lock_guard lock(queueMutex_);
    queue_.push_back(Message);
    // Qt's queue holds at most one wake event. DeliverQueuedMessages clears the flag under this
    // lock only once it has found the queue empty, so a message added later posts a fresh wake.
    if (!wakePosted_) {
        wakePosted_ = true;
        QCoreApplication::postEvent(this, std::make_unique<QEvent>(WakeEventType).release()); // Qt owns it
    }
}

bool TLanternForm::event(QEvent* Event)
{
    // Only the wake event is handled here; every other event goes to the base class.
    if (Event->type() != WakeEventType)
        return TForm::event(Event);
    DeliverQueuedMessages();
    return true;
}

void TLanternForm::DeliverQueuedMessages()
{
    QElapsedTimer slice;
    slice.start();
    std::vector<MSG> batch;
    // The slice timer spans every batch of this call, not just one.
    batch.reserve(DeliveryBatch);
    for (;;) {
        {
            // A batch at a time: the posting threads contend for this lock with every line.
            std::lock_guard lock(queueMutex_);
            if (queue_.empty()) {
                wakePosted_ = false;
                return;
            }
            // For example, with 1000 queued, 256 are taken and 744 stay behind for the next pass.
            const std::size_t count = std::min(queue_.size(), DeliveryBatch);
            batch.assign(std::make_move_iterator(queue_.begin()),
                         std::make_move_iterator(queue_.begin() + static_cast<std::ptrdiff_t>(count)));
            queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(count));
        }
        bool lastWasLine = false;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            // The clock is read every few lines, which take a microsecond or two each, and after
            // anything else (a new connection's window may take milliseconds).
            if ((i % 16 == 0 || !lastWasLine) && slice.elapsed() >= DeliverySliceMs) {
                // The rest waits, in its order, behind what else the window thread has to do.
                std::lock_guard lock(queueMutex_);
                // wakePosted_ stays true here, so Enqueue posts no second wake while this one
                // waits.
                queue_.insert(queue_.begin(), std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(i)),
                              std::make_move_iterator(batch.end()));
                QCoreApplication::postEvent(this, std::make_unique<QEvent>(WakeEventType).release());
                return;
            }
            // The message takes its block over: the batch keeps no share of it.
            TMessage message{batch[i].message, batch[i].wParam, batch[i].lParam, 0, std::move(batch[i].Block)};
            const unsigned kind = message.WParam & KIND_MASK;
            // This records whether the current message was a line, which decides whether the clock
            // is read at the next index.
            lastWasLine = kind == KIND_LINE || kind == KIND_LINES;
            RunGuarded([&] { WndProc(message); });
        }
    }
}

void TLanternForm::WndProc(TMessage& Message)
{
    // Connection reports are handled by this window; every other message goes to the base class.
    if (Message.Msg == WM_CONNECTION) {
        WMConnection(Message);
        return;
    }
    TForm::WndProc(Message);
}

void TLanternForm::ServerSocket1GetThread(TServerSocket* Sender, TServerClientWinSocket* ClientSocket,
                                          TServerClientThread*& SocketThread)
{
    (void)Sender;
    // The listening socket takes the thread over and frees it when it has ended.
    SocketThread = std::make_unique<TLanternThread>(false, ClientSocket, GetHandle()).release();
}

TClientForm* TLanternForm::GetClientFormOrNull(int Index) const
{
    // An index that is out of range yields null rather than touching the vector.
    return Index >= 0 && Index < static_cast<int>(ClientForms.size()) ? GetClientForm(Index) : nullptr;
}

int TLanternForm::FindFreeClientForm()
{
    for (std::size_t i = 0; i < ClientForms.size(); ++i)
        if (ClientForms[i]->ConnectionThread == nullptr)
            return static_cast<int>(i);
    // The limit is checked only when no existing window is free, so windows are reused before new
    // ones are made.
    if (ClientForms.size() >= static_cast<std::size_t>(MAX_CLIENT_FORMS))
        return -1;
    ClientForms.push_back(CreateClientForm());
    return static_cast<int>(ClientForms.size()) - 1;
}

void TLanternForm::UseTabs()
{
    // Only the first call makes the tabs; later calls change nothing.
    if (!Tabs) {
        Tabs = std::make_unique<TClientTabs>();
        Workbench.UseTabs(Tabs.get());
    }
}

std::unique_ptr<TClientForm> TLanternForm::CreateClientForm()
{
    return std::make_unique<TClientForm>();
}

void TLanternForm::WMConnection(TMessage& Message)
{
    const unsigned kind = Message.WParam & KIND_MASK;
    // The word carries both a kind and a window index, each taken out by its own mask.
    const int index = static_cast<int>(Message.WParam & INDEX_MASK);
    if (kind == KIND_CONNECT) {
        ConnectionRequest(Message);
    } else if (kind == KIND_DISCONNECT) {
        ConnectionEnd(Message, index);
    } else if (TClientForm* form = GetClientFormOrNull(index)) {
        // The window reads the block; it goes with the message once delivered. The word goes
        // whole: a line's carries the length of its line end.
        form->Perform(WM_CONNECTION, Message.WParam, Message.LParam);
    }
}

void TLanternForm::ConnectionRequest(TMessage& Message)
{
    // Thread is null when the connection thread ended before its request was read.
    TInterThreadMessenger messenger(WM_CONNECTION, TM_CONNECTION, Message, GetHandle(), true);
    const TConnectPayload peer = TConnectPayload::Decode(messenger.DataText());
    const std::string& address = peer.Address;
    const std::string& host = peer.Host; // none without a name
    const int port = peer.Port;
    if (messenger.Thread == nullptr)
        return; // the thread ended before its request was read (the listener stopped)
    const int d = FindFreeClientForm();
    if (d < 0) {
        // A false flag refuses the connection. The connection thread then stays unattached and
        // never records a transcript.
        messenger.SendText(0, false, std::string());
        return;
    }
    TClientForm* form = GetClientForm(d);
    if (Tabs)
        Tabs->Show(form);
    else
        form->show();
    form->Attach(messenger.Connection);
    // With no host name, the caption starts with a blank: " [address]".
    form->SetCaption(host + " [" + address + "]");
    form->ClearLog();
    form->AppendLog("== BEG " + form->GetCaption() + " " + std::string(20, '='));
    // The workbench hands back a number, which becomes the tab's title.
    const std::uint64_t number = Workbench.Attached(d, form, address, port, host);
    if (Tabs)
        Tabs->SetTitle(form, number);
    // The reply's word carries the window index d, which the thread reads back through INDEX_MASK.
    // The empty text means no greeting is sent.
    messenger.SendText(d, true, std::string());
}

void TLanternForm::ConnectionEnd(TMessage& Message, int Index)
{
    TInterThreadMessenger messenger(WM_CONNECTION, TM_CONNECTION, Message, GetHandle(), true);
    TClientForm* form = GetClientFormOrNull(Index);
    // The flag is false when the thread's connection was never accepted.
    if (!messenger.Flag || form == nullptr)
        return; // a refused connection has no window
    const std::optional<std::size_t> taken = DecodeCount(messenger.DataText());
    // A count that does not decode is passed on as -1.
    form->ConnectionEnded(taken ? static_cast<long long>(*taken) : -1);
    if (Tabs)
        Tabs->Ended(form);
    form->AppendLog("== END " + form->GetCaption() + " " + std::string(20, '='));
    // The workbench hears of the end while the window is still attached. A close asked for during
    // the connection takes effect only after Detach.
    Workbench.Ended(Index);
    form->Detach();
    if (form->CloseRequested)
        form->close();
}

} // namespace lantern
