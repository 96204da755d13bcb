#include "toolkit/Form.h"

#include "toolkit/Application.h"
#include "toolkit/QtText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QShowEvent>

namespace lantern {

namespace {

const QEvent::Type MessageEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

// One posted window message on its way to the form. Dropped undelivered (the form went
// first), it frees the block the message owns as it goes.
class TMessageEvent : public QEvent {
public:
    explicit TMessageEvent(const MSG& message) : QEvent(MessageEventType), Message(message) {}
    MSG Message;
};

} // namespace

TForm::TForm(QWidget* Parent) : QWidget(Parent, Qt::Window)
{
    setFont(FormFont());
    handle_ = std::make_unique<TWindowHandle>(*this);
}

TForm::~TForm()
{
    handle_.reset(); // no post reaches this form from here on
    if (Application)
        Application->LeaveIdle(this);
}

void TForm::Enqueue(const MSG& Message)
{
    // Any thread: Qt takes ownership of the event and delivers it on the form's thread in order.
    QCoreApplication::postEvent(this, std::make_unique<TMessageEvent>(Message).release());
}

bool TForm::event(QEvent* Event)
{
    if (Event->type() != MessageEventType)
        return QWidget::event(Event);
    auto* posted = static_cast<TMessageEvent*>(Event);
    TMessage message{posted->Message.message, posted->Message.wParam, posted->Message.lParam, 0,
                     posted->Message.Block};
    RunGuarded([&] { WndProc(message); });
    return true;
}

LRESULT TForm::Perform(std::uint32_t Msg, WPARAM WParam, LPARAM LParam)
{
    TMessage message{Msg, WParam, LParam, 0, nullptr};
    WndProc(message);
    return message.Result;
}

void TForm::WndProc(TMessage& Message)
{
    (void)Message;
}

std::string TForm::GetCaption() const
{
    return FromQString(windowTitle());
}

void TForm::SetCaption(const std::string& Caption)
{
    setWindowTitle(ToQString(Caption));
}

QWidget* TForm::GetActiveControl() const
{
    return focusWidget();
}

void TForm::SetActiveControl(QWidget* Control)
{
    if (Control)
        Control->setFocus(Qt::OtherFocusReason);
}

int TForm::ShowModal()
{
    modalResult_ = mrNone;
    setWindowModality(Qt::ApplicationModal);
    show();
    activateWindow();
    QEventLoop loop;
    modalLoop_ = &loop;
    if (isVisible())
        loop.exec(QEventLoop::DialogExec);
    modalLoop_ = nullptr;
    setWindowModality(Qt::NonModal);
    return modalResult_;
}

void TForm::SetModalResult(int Result)
{
    modalResult_ = Result;
    if (modalLoop_ && Result != mrNone)
        close();
}

void TForm::BindModalResult(QAbstractButton* Button, int Result)
{
    connect(Button, &QAbstractButton::clicked, this, [this, Result] { SetModalResult(Result); });
}

void TForm::HookIdle()
{
    if (Application)
        Application->JoinIdle(this, [this] { ApplicationIdle(); });
}

void TForm::UnhookIdle()
{
    if (Application)
        Application->LeaveIdle(this);
}

void TForm::OnClick(QAbstractButton* Button, std::function<void()> Handler)
{
    connect(Button, &QAbstractButton::clicked, this, [Handler = std::move(Handler)] { RunGuarded(Handler); });
}

void TForm::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    if (!Event->spontaneous()) // not when the window system merely restores it
        RunGuarded([this] { FormShow(); });
}

void TForm::closeEvent(QCloseEvent* Event)
{
    bool canClose = true;
    RunGuarded([&] { FormCloseQuery(canClose); });
    if (!canClose) {
        modalResult_ = mrNone;
        Event->ignore();
        return;
    }
    if (modalLoop_ && modalResult_ == mrNone)
        modalResult_ = mrCancel;
    const bool isMainForm = Application && Application->GetMainForm() == this;
    TCloseAction action = isMainForm ? TCloseAction::caFree : TCloseAction::caHide;
    RunGuarded([&] { FormClose(action); });
    if (action == TCloseAction::caNone) {
        modalResult_ = mrNone;
        Event->ignore();
        return;
    }
    if (action == TCloseAction::caMinimize) {
        Event->ignore();
        showMinimized();
        return;
    }
    Event->accept(); // hidden; the application frees its forms when it ends
    if (modalLoop_)
        modalLoop_->quit();
    if (isMainForm)
        Application->Terminate();
}

void TForm::keyPressEvent(QKeyEvent* Event)
{
    const bool enter = Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter;
    const bool escape = Event->key() == Qt::Key_Escape;
    QAbstractButton* button = enter ? defaultButton_.data() : escape ? cancelButton_.data() : nullptr;
    if (button && Event->modifiers() == Qt::NoModifier && button->isVisible() && button->isEnabled()) {
        button->click();
        return;
    }
    QWidget::keyPressEvent(Event);
}

QFont FormFont()
{
    QFont font;
    // The forms were laid out for a 12-pixel proportional Gothic; VL PGothic is the free face
    // installed with the program, the others are taken where they exist.
    font.setFamilies({QStringLiteral("MS PGothic"), QStringLiteral("VL PGothic"), QStringLiteral("VL Gothic"),
                      QStringLiteral("Noto Sans CJK JP")});
    font.setPixelSize(12);
    return font;
}

} // namespace lantern
