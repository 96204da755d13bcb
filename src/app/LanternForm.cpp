#include "app/LanternForm.h"

#include "platform/Exception.h"
#include "platform/SysUtils.h"
#include "toolkit/Application.h"
#include "toolkit/QtText.h"

namespace lantern {

TLanternForm* LanternForm = nullptr;

namespace {

QString Text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

const QString& RunCaption()
{
    static const QString caption = Text("実行(&R)");
    return caption;
}

const QString& StopCaption()
{
    static const QString caption = Text("停止(&R)");
    return caption;
}

} // namespace

TLanternForm::TLanternForm(QWidget* Parent) : TForm(Parent)
{
    setObjectName(QStringLiteral("LanternForm"));
    SetCaption("Lantern");
    // Single fixed border with system menu and minimise box: the window cannot be resized.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setGeometry(372, 200, 252, 45);
    setFixedSize(252, 45);

    EditPort = new QLineEdit(QStringLiteral("80"), this);
    EditPort->setObjectName(QStringLiteral("EditPort"));
    EditPort->setGeometry(4, 20, 81, 20);

    Label1 = new QLabel(Text("ﾎﾟｰﾄ(&P)"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(4, 4, 40, 12);
    Label1->setBuddy(EditPort);

    ButtonRun = new QPushButton(RunCaption(), this);
    ButtonRun->setObjectName(QStringLiteral("ButtonRun"));
    ButtonRun->setGeometry(92, 16, 75, 25);
    OnClick(ButtonRun, [this] { ButtonRunClick(); });

    ButtonClose = new QPushButton(Text("終了(&X)"), this);
    ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
    ButtonClose->setGeometry(172, 16, 75, 25);
    OnClick(ButtonClose, [this] { ButtonCloseClick(); });

    setTabOrder(EditPort, ButtonRun);
    setTabOrder(ButtonRun, ButtonClose);

    ServerSocket1.SetPort(0);
    ServerSocket1.SetServerType(stThreadBlocking);
    ServerSocket1.OnGetThread = [this](TServerSocket* Sender, TServerClientWinSocket* ClientSocket,
                                       TServerClientThread*& SocketThread) {
        ServerSocket1GetThread(Sender, ClientSocket, SocketThread);
    };

    FormCreate();
}

TLanternForm::~TLanternForm()
{
    // Connection threads may still report to this window while they end: stop them first.
    ServerSocket1.Close();
}

void TLanternForm::FormCreate()
{
    Port = 80;
    DDX1.Add(std::make_unique<TDDXInteger>(Utf8ToSjis("ﾎﾟｰﾄ番号"), EditPort, 80, 99999, 1));
}

void TLanternForm::FormShow()
{
    HookIdle();
    DDX1.GetItems(0)->SetValue(Port);
    DDX1.Upload();
}

void TLanternForm::ApplicationIdle()
{
    ButtonRun->setText(ServerSocket1.Active() ? StopCaption() : RunCaption());
}

void TLanternForm::ButtonRunClick()
{
    if (ServerSocket1.Active()) {
        ServerSocket1.Close();
        return;
    }
    if (!DDX1.Download(this))
        return;
    Port = DDX1.GetItems(0)->Value.AsInteger();
    try {
        ServerSocket1.SetPort(Port);
        ServerSocket1.Open();
    } catch (const std::exception&) {
        // Whatever the cause (in use, out of range, no permission), the operator is told
        // the port cannot be had; the listener stays off.
        ShowPortInUse();
    }
}

void TLanternForm::ShowPortInUse()
{
    static const std::string text = Utf8ToSjis("番ﾎﾟｰﾄは、すでに他のｱﾌﾟﾘｹｰｼｮﾝで使用されています");
    Application->MessageBox(IntToStr(Port) + text, GetCaption(), MB_OK | MB_ICONEXCLAMATION);
}

void TLanternForm::ButtonCloseClick()
{
    close();
}

void TLanternForm::FormClose(TCloseAction& Action)
{
    (void)Action;
    ServerSocket1.Close();
}

void TLanternForm::WndProc(TMessage& Message)
{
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
    (void)ClientSocket;
    (void)SocketThread;
}

void TLanternForm::WMConnection(TMessage& Message)
{
    (void)Message;
}

} // namespace lantern
