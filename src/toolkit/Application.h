#pragma once
// The application object: title, forms, the message loop, the modal message box, the
// exception display and the idle notification. One instance, reached through Application,
// lives between the QApplication's construction and its end.
#include "toolkit/Form.h"

#include <QObject>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace lantern {

// Message box styles: buttons in the low four bits, the icon in the next four.
constexpr int MB_OK = 0x00;
constexpr int MB_OKCANCEL = 0x01;
constexpr int MB_ABORTRETRYIGNORE = 0x02;
constexpr int MB_YESNOCANCEL = 0x03;
constexpr int MB_YESNO = 0x04;
constexpr int MB_RETRYCANCEL = 0x05;
constexpr int MB_ICONSTOP = 0x10;
constexpr int MB_ICONQUESTION = 0x20;
constexpr int MB_ICONEXCLAMATION = 0x30;
constexpr int MB_ICONINFORMATION = 0x40;

// The button that closed a message box.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Stands in for the real box: receives text and caption (code page 932) and the style, and
// returns the button "pressed". Tests install one so that nothing blocks on a modal box.
using TMessageBoxHook = std::function<int(const std::string& Text, const std::string& Caption, int Flags)>;
using TIdleHandler = std::function<void()>;

class TApplication : public QObject {
    Q_OBJECT
public:
    // A QApplication must exist already; this object becomes the global Application.
    TApplication();
    ~TApplication() override;
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    void Initialize();
    std::string GetTitle() const { return title_; }
    void SetTitle(const std::string& Title);

    // Creates a form owned by the application; the first one created is the main form.
    // Reference is cleared again when the application frees the form.
    template <class T>
    void CreateForm(T*& Reference)
    {
        auto form = std::make_unique<T>();
        Reference = form.get();
        AdoptForm(std::move(form), [&Reference] { Reference = nullptr; });
    }
    TForm* GetMainForm() const { return mainForm_; }

    // Shows the main form and runs the message loop until the main form closes.
    void Run();
    void Terminate();

    int MessageBox(const std::string& Text, const std::string& Caption, int Flags);
    // Replaces the real box; an empty hook restores it. Returns the hook that was installed.
    TMessageBoxHook SetMessageBoxHook(TMessageBoxHook Hook);

    // The standard exception display: a box with the message, titled with the application
    // title. Called from another thread, the box is shown on the window thread later.
    void ShowException(const std::exception& E);

    // Idle notification: every member is called each time the window thread's queue has
    // just emptied. Joining again with the same member replaces its handler; members may
    // join and leave from inside a handler.
    void JoinIdle(const void* Member, TIdleHandler Handler);
    void LeaveIdle(const void* Member);
    bool IsIdleMember(const void* Member) const { return idleIndex_.count(Member) != 0; }
    // Runs one idle notification now (the loop calls it; tests may too).
    void DoIdle();

private:
    void AdoptForm(std::unique_ptr<TForm> Form, std::function<void()> ClearReference);
    int ShowRealMessageBox(const std::string& Text, const std::string& Caption, int Flags);
    void InstallExceptionDisplay();

    struct OwnedForm {
        std::unique_ptr<TForm> Form;
        std::function<void()> ClearReference;
    };
    std::string title_;
    std::vector<OwnedForm> forms_;
    TForm* mainForm_ = nullptr;
    TMessageBoxHook messageBoxHook_;

    struct IdleMember {
        const void* Member; // null once it left during a notification
        TIdleHandler Handler;
    };
    void RemoveIdleHoles();
    // In joining order, so members are called in the order they joined. A plain vector: with
    // thousands of windows the notification runs at every idle moment and must stay cheap.
    std::vector<IdleMember> idleMembers_;
    std::unordered_map<const void*, std::size_t> idleIndex_; // position in idleMembers_
    bool idleHoles_ = false;
    bool inIdle_ = false;
    QMetaObject::Connection idleConnection_;
};

extern TApplication* Application;

// Runs Action and shows any exception that escapes it with the exception display, as the
// message loop does for every handler it calls.
void RunGuarded(const std::function<void()>& Action);

} // namespace lantern
