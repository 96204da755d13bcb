#pragma once
// The form: a top-level window with a window handle that other threads can post messages to.
// Posted messages are delivered on the window thread, in posting order, to WndProc; Perform
// calls WndProc directly. The handlers named after the form's events (FormShow, FormCloseQuery,
// FormClose, ApplicationIdle) are virtual and do nothing here.
#include "platform/Messages.h"

#include <QAbstractButton>
#include <QFont>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QEventLoop;

namespace lantern {

// The result with which a modal form closed.
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;

enum class TCloseAction { caNone, caHide, caFree, caMinimize };

class TForm : public QWidget, public IWindowMessageSink {
    Q_OBJECT
public:
    explicit TForm(QWidget* Parent = nullptr);
    ~TForm() override;

    HWND GetHandle() const { return handle_->Handle(); }
    LRESULT Perform(std::uint32_t Msg, WPARAM WParam, LPARAM LParam);

    std::string GetCaption() const;
    void SetCaption(const std::string& Caption);

    // The control that has (or, while the form is inactive, will get) the keyboard focus.
    QWidget* GetActiveControl() const;
    void SetActiveControl(QWidget* Control);

    // Shows the form modally and returns its modal result once it has closed.
    int ShowModal();
    int GetModalResult() const { return modalResult_; }
    // A result other than mrNone closes a modal form.
    void SetModalResult(int Result);
    // Clicking Button sets the form's modal result.
    void BindModalResult(QAbstractButton* Button, int Result);

    // Enter clicks the default button, Escape the cancel button.
    void SetDefaultButton(QAbstractButton* Button) { defaultButton_ = Button; }
    void SetCancelButton(QAbstractButton* Button) { cancelButton_ = Button; }

    // Joins or leaves the application's idle notification with ApplicationIdle.
    void HookIdle();
    void UnhookIdle();

    // Connects a click to a handler; an exception from the handler is shown, as for any
    // handler the message loop calls.
    void OnClick(QAbstractButton* Button, std::function<void()> Handler);

protected:
    virtual void WndProc(TMessage& Message);
    virtual void FormShow() {}
    virtual void FormCloseQuery(bool& CanClose) { (void)CanClose; }
    virtual void FormClose(TCloseAction& Action) { (void)Action; }
    virtual void ApplicationIdle() {}

    bool event(QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    void Enqueue(const MSG& Message) override;

    std::unique_ptr<TWindowHandle> handle_;
    int modalResult_ = mrNone;
    QEventLoop* modalLoop_ = nullptr;
    QPointer<QAbstractButton> defaultButton_;
    QPointer<QAbstractButton> cancelButton_;
};

// The font of the program's forms: a proportional Japanese Gothic face, 12 pixels high.
QFont FormFont();

} // namespace lantern
