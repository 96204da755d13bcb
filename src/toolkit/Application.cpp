#include "toolkit/Application.h"

#include "platform/Exception.h"
#include "platform/Thread.h"
#include "toolkit/QtText.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <stdexcept>

namespace lantern {

TApplication* Application = nullptr;

namespace {

bool OnWindowThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

QMessageBox::Icon IconOf(int flags)
{
    switch (flags & 0xF0) {
    case MB_ICONSTOP: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

struct BoxButton {
    QMessageBox::StandardButton Button;
    int Result;
};

std::vector<BoxButton> ButtonsOf(int flags)
{
    switch (flags & 0x0F) {
    case MB_OKCANCEL: return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
        return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL:
        return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL: return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default: return {{QMessageBox::Ok, IDOK}};
    }
}

} // namespace

TApplication::TApplication()
{
    if (!QCoreApplication::instance())
        throw std::logic_error("TApplication needs a QApplication");
    if (Application)
        throw std::logic_error("only one TApplication may exist");
    Application = this;
    SetMainThread();
    InstallExceptionDisplay();
    // A thread that synchronises wakes the loop, which then runs the queued calls.
    SetWakeMainThread([this] {
        QMetaObject::invokeMethod(this, [] { CheckSynchronize(); }, Qt::QueuedConnection);
    });
    // Qt has no idle event; the dispatcher announces the moment its queue has emptied and it
    // is about to wait, which is exactly when the notification is due.
    idleConnection_ = connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                              this, &TApplication::DoIdle);
}

TApplication::~TApplication()
{
    disconnect(idleConnection_);
    SetWakeMainThread(nullptr);
    SetExceptionDisplay(nullptr);
    // Later forms may refer to earlier ones (dialogs to the main window): free newest first.
    while (!forms_.empty()) {
        OwnedForm owned = std::move(forms_.back());
        forms_.pop_back();
        if (owned.Form.get() == mainForm_)
            mainForm_ = nullptr;
        owned.Form.reset();
        owned.ClearReference();
    }
    Application = nullptr;
}

void TApplication::Initialize()
{
    QApplication::setQuitOnLastWindowClosed(false); // the main form decides when the program ends
}

void TApplication::SetTitle(const std::string& Title)
{
    title_ = Title;
    QCoreApplication::setApplicationName(ToQString(Title));
}

void TApplication::AdoptForm(std::unique_ptr<TForm> Form, std::function<void()> ClearReference)
{
    if (!mainForm_)
        mainForm_ = Form.get();
    forms_.push_back({std::move(Form), std::move(ClearReference)});
}

void TApplication::Run()
{
    if (mainForm_ && !mainForm_->isVisible())
        mainForm_->show();
    QCoreApplication::exec();
}

void TApplication::Terminate()
{
    // Not quit(): Qt's quit first asks every window to close and gives up when one refuses,
    // as a client window does while it is attached. Ending the program is not theirs to veto.
    QCoreApplication::exit(0);
}

int TApplication::MessageBox(const std::string& Text, const std::string& Caption, int Flags)
{
    if (messageBoxHook_)
        return messageBoxHook_(Text, Caption, Flags);
    return ShowRealMessageBox(Text, Caption, Flags);
}

TMessageBoxHook TApplication::SetMessageBoxHook(TMessageBoxHook Hook)
{
    std::swap(messageBoxHook_, Hook);
    return Hook;
}

int TApplication::ShowRealMessageBox(const std::string& Text, const std::string& Caption, int Flags)
{
    QMessageBox box(IconOf(Flags), ToQString(Caption), ToQString(Text), QMessageBox::NoButton,
                    QApplication::activeWindow());
    const std::vector<BoxButton> buttons = ButtonsOf(Flags);
    for (const BoxButton& button : buttons)
        box.addButton(button.Button);
    const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
    for (const BoxButton& button : buttons)
        if (button.Button == pressed)
            return button.Result;
    return buttons.size() == 1 ? IDOK : IDCANCEL; // closed without a button
}

void TApplication::ShowException(const std::exception& E)
{
    lantern::ShowException(E);
}

void TApplication::InstallExceptionDisplay()
{
    SetExceptionDisplay([this](const std::string& message) {
        if (OnWindowThread()) {
            MessageBox(message, title_, MB_OK | MB_ICONSTOP);
            return;
        }
        // Never wait here: the window thread may itself be waiting for the reporting thread.
        QMetaObject::invokeMethod(
            this, [this, message] { MessageBox(message, title_, MB_OK | MB_ICONSTOP); },
            Qt::QueuedConnection);
    });
}

void TApplication::JoinIdle(const void* Member, TIdleHandler Handler)
{
    auto found = idleIndex_.find(Member);
    if (found != idleIndex_.end()) {
        idleMembers_[found->second].Handler = std::move(Handler);
        return;
    }
    idleIndex_.emplace(Member, idleMembers_.size());
    idleMembers_.push_back({Member, std::move(Handler)});
}

void TApplication::LeaveIdle(const void* Member)
{
    auto found = idleIndex_.find(Member);
    if (found == idleIndex_.end())
        return;
    const std::size_t position = found->second;
    idleIndex_.erase(found);
    // During a notification the entry stays as a hole, so positions keep their meaning.
    idleMembers_[position] = {nullptr, nullptr};
    idleHoles_ = true;
    if (!inIdle_)
        RemoveIdleHoles();
}

void TApplication::RemoveIdleHoles()
{
    std::erase_if(idleMembers_, [](const IdleMember& entry) { return entry.Member == nullptr; });
    for (std::size_t i = 0; i < idleMembers_.size(); ++i)
        idleIndex_[idleMembers_[i].Member] = i;
    idleHoles_ = false;
}

void TApplication::DoIdle()
{
    if (inIdle_) // a handler that runs a nested loop (a modal box) must not re-enter
        return;
    inIdle_ = true;
    struct Leave {
        TApplication& application;
        ~Leave()
        {
            application.inIdle_ = false;
            if (application.idleHoles_)
                application.RemoveIdleHoles();
        }
    } leave{*this};
    // Members that join during the notification are called from the next one on.
    const std::size_t count = idleMembers_.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (idleMembers_[i].Member == nullptr)
            continue; // left during this notification
        // A copy: the handler may replace or remove its own entry while it runs.
        const TIdleHandler handler = idleMembers_[i].Handler;
        RunGuarded(handler);
    }
}

void RunGuarded(const std::function<void()>& Action)
{
    try {
        Action();
    } catch (const std::exception& error) {
        ShowException(error);
    }
}

} // namespace lantern
