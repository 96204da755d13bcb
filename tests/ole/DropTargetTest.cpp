// TDropTarget and TDropTargetIF driven by Qt drag events sent to widgets.
#include "ole/DragEvents.h"
#include "ole/DropTarget.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QPlainTextEdit>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <string>
#include <vector>

namespace lantern {
namespace {

using test::TDragSession;

// Records the events of one component.
struct TEventLog {
    // Handler names in call order: "enter", "over" and "drop" from Handler closures, "leave" from
    // LeaveHandler.
    std::vector<std::string> Events;
    std::vector<bool> AcceptSeen; // the Accept each handler found on entry
    std::vector<bool> DataSeen;   // whether it got a data object
    std::vector<std::string> DroppedFiles;
    // Lets a test check which TDropTarget raised the last event when several exist or one was
    // replaced.
    TDropTarget* LastSender = nullptr;

    // The closure captures this and the fixed answer, so the log must stay alive while the target
    // can still call it; reassigning *this, as the tests do, keeps the captured pointer valid.
    TDropTargetEvent Handler(const char* name, bool accept)
    {
        return [this, name, accept](TDropTarget* sender, IDataObject* data, DWORD, POINTL, bool& Accept) {
            Events.push_back(name);
            AcceptSeen.push_back(Accept);
            DataSeen.push_back(data != nullptr);
            LastSender = sender;
            // Only a "drop" handler reads the file names, so DroppedFiles stays empty after enter
            // and leave, which the leave test relies on.
            if (data && std::string(name) == "drop")
                DroppedFiles = DroppedFileNames(data);
            // Accept is overwritten last, so AcceptSeen records the value the target passed in,
            // not this handler's own answer.
            Accept = accept;
        };
    }
    TDropTargetLeaveEvent LeaveHandler()
    {
        return [this](TDropTarget* sender) {
            Events.push_back("leave");
            LastSender = sender;
        };
    }
};

TEST(DropTarget, WidgetOwnerIsRegisteredOtherOwnersAreNot)
{
    QWidget window;
    TEventLog log;
    {
        // Scoped so this target is destroyed, and the window revoked, before the second target
        // registers on the same window below.
        TDropTarget target(&window);
        EXPECT_EQ(target.GetRegisteredWindow(), &window);
        target.SetDragEnter(log.Handler("enter", true));
        TDragSession drag(window);
        EXPECT_EQ(drag.Enter(), Qt::CopyAction);
        drag.Leave();
        EXPECT_EQ(log.LastSender, &target);
    }
    // A plain QObject owner is not a widget, so the target registers nothing until Register is
    // called with one.
    QObject plainOwner;
    TDropTarget target(&plainOwner);
    EXPECT_EQ(target.GetRegisteredWindow(), nullptr);
    target.SetDragEnter(log.Handler("enter", true));
    TDragSession drag(window);
    EXPECT_EQ(drag.Enter(), Qt::IgnoreAction) << "no drop target until Register";
    EXPECT_EQ(target.Register(&window), S_OK);
    EXPECT_EQ(drag.Enter(), Qt::CopyAction);
    drag.Leave();
    // A null owner is accepted and likewise leaves the target unregistered.
    TDropTarget ownerless(nullptr);
    EXPECT_EQ(ownerless.GetRegisteredWindow(), nullptr);
}

TEST(DropTarget, AcceptGivenOnEnterDecidesEveryMove)
{
    struct Case {
        const char* name;
        bool enterHandler, enterAccepts, overHandler, overAccepts;
        Qt::DropAction moves;
    };
    // Each row says which handlers exist, what each answers and the action every move must report;
    // for example "over handler overrules a yes" has enter answer true and over answer false, so
    // each move yields IgnoreAction.
    const Case cases[] = {
        {"enter accepts, no over handler", true, true, false, false, Qt::CopyAction},
        {"enter refuses, no over handler", true, false, false, false, Qt::IgnoreAction},
        {"no handlers at all", false, false, false, false, Qt::IgnoreAction},
        {"over handler overrules a yes", true, true, true, false, Qt::IgnoreAction},
        {"over handler overrules a no", true, false, true, true, Qt::CopyAction},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        TDropTarget target(&window);
        TEventLog log;
        if (c.enterHandler)
            target.SetDragEnter(log.Handler("enter", c.enterAccepts));
        if (c.overHandler)
            target.SetDragOver(log.Handler("over", c.overAccepts));
        TDragSession drag(window);
        // Link is offered too, yet accepted moves still expect CopyAction, so copy is chosen when
        // several actions are offered.
        drag.Actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        drag.Enter();
        // Three moves show the verdict holds for every move, not only the first after enter.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(drag.Move(), c.moves);
        drag.Leave();
    }
}

TEST(DropTarget, AcceptTravelsFromEnterThroughMovesToTheDrop)
{
    QWidget window;
    TDropTarget target(&window);
    TEventLog log;
    target.SetDragEnter(log.Handler("enter", true));
    target.SetDragOver(log.Handler("over", true));
    target.SetDrop(log.Handler("drop", false));
    TDragSession drag(window);
    drag.Enter();
    drag.Move();
    // The drop handler answered false, yet the action is still CopyAction, as the message states.
    EXPECT_EQ(drag.Drop(), Qt::CopyAction) << "the drop's effect is left as offered";
    EXPECT_EQ(log.Events, (std::vector<std::string>{"enter", "over", "drop"}));
    // Enter sees false, over sees the true enter gave, drop sees the true over gave: Accept is
    // carried from one event to the next.
    EXPECT_EQ(log.AcceptSeen, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(log.DataSeen, (std::vector<bool>{true, false, true})) << "DragOver has no data object";

    // A new drag starts from false again, whatever the last one ended with.
    target.SetDragEnter(log.Handler("enter", false));
    // Without an over handler, the move below is decided by enter's false answer alone.
    target.SetDragOver(nullptr);
    // Assigning a fresh log keeps the address the closures captured, so the handlers still write
    // into it.
    log = TEventLog();
    drag.Enter();
    EXPECT_EQ(drag.Move(), Qt::IgnoreAction);
    drag.Leave();
    EXPECT_EQ(log.AcceptSeen, std::vector<bool>{false});
}

TEST(DropTarget, LeaveAndDropFireTheirEventsWithTheDroppedFiles)
{
    QWidget window;
    TDropTarget target(&window);
    TEventLog log;
    target.SetDragEnter(log.Handler("enter", true));
    target.SetDragLeave(log.LeaveHandler());
    target.SetDrop(log.Handler("drop", true));
    TDragSession drag(window);
    // The space in the second path checks that names come back unchanged through the URL encoding.
    drag.SetFiles({"/home/op/reply.txt", "/home/op/second file.bin"});

    drag.Enter();
    drag.Move();
    // A leave without a drop runs only the leave handler, so no file names are read.
    drag.Leave();
    EXPECT_EQ(log.Events, (std::vector<std::string>{"enter", "leave"}));
    EXPECT_TRUE(log.DroppedFiles.empty());

    drag.Enter();
    drag.Move();
    EXPECT_EQ(drag.Drop(), Qt::CopyAction);
    EXPECT_EQ(log.Events, (std::vector<std::string>{"enter", "leave", "enter", "drop"}));
    EXPECT_EQ(log.DroppedFiles, (std::vector<std::string>{"/home/op/reply.txt", "/home/op/second file.bin"}));
    EXPECT_EQ(log.LastSender, &target);
}

TEST(DropTarget, RegisterMovesTheRegistration)
{
    QWidget first, second;
    TDropTarget target(&first);
    TEventLog log;
    target.SetDragEnter(log.Handler("enter", true));
    ASSERT_EQ(target.Register(&second), S_OK);
    EXPECT_EQ(target.GetRegisteredWindow(), &second);
    // Moving the registration also turns off drop acceptance on the first widget.
    EXPECT_FALSE(first.acceptDrops());
    TDragSession onFirst(first), onSecond(second);
    EXPECT_EQ(onFirst.Enter(), Qt::IgnoreAction);
    EXPECT_EQ(onSecond.Enter(), Qt::CopyAction);
    onSecond.Leave();
    // Registering again on the widget already held succeeds.
    EXPECT_EQ(target.Register(&second), S_OK) << "again on the same widget";
    // A null window fails with DRAGDROP_E_INVALIDHWND, and the check below shows the second widget
    // is no longer served afterwards.
    EXPECT_EQ(target.Register(nullptr), DRAGDROP_E_INVALIDHWND);
    EXPECT_EQ(onSecond.Enter(), Qt::IgnoreAction);
}

TEST(DropTarget, FailedRegisterLeavesTheOtherTargetsRegistrationAlone)
{
    QWidget window;
    TDropTarget first(&window);
    TEventLog log;
    first.SetDragEnter(log.Handler("enter", true));
    {
        QObject owner;
        TDropTarget second(&owner);
        // Registration fails because the window belongs to the first target, yet this target still
        // reports the window; leaving the scope destroys it without touching the first target's
        // registration.
        EXPECT_EQ(second.Register(&window), DRAGDROP_E_ALREADYREGISTERED);
        EXPECT_EQ(second.GetRegisteredWindow(), &window);
    }
    TDragSession drag(window);
    EXPECT_EQ(drag.Enter(), Qt::CopyAction);
    drag.Leave();
    EXPECT_EQ(log.LastSender, &first);
}

TEST(DropTarget, DestructionRevokesAndTheObjectGoesWithTheLastReference)
{
    QWidget window;
    auto target = std::make_unique<TDropTarget>(&window);
    TEventLog log;
    target->SetDragEnter(log.Handler("enter", true));
    IDropTarget* const targetIF = target->GetTargetIF();
    // Three references: the component's, the registration's and the one AddRef just took.
    EXPECT_EQ(targetIF->AddRef(), 3u) << "the component's, the registration's and ours";
    EXPECT_EQ(targetIF->Release(), 2u);

    // This extra reference keeps the interface alive after the component is destroyed on the next
    // line.
    targetIF->AddRef();
    target.reset();
    EXPECT_FALSE(window.acceptDrops());
    TDragSession drag(window);
    EXPECT_EQ(drag.Enter(), Qt::IgnoreAction);
    DWORD effect = DROPEFFECT_COPY;
    // A call on the orphaned interface still returns S_OK but reaches no handler.
    EXPECT_EQ(targetIF->DragEnter(nullptr, 0, POINTL{}, &effect), S_OK);
    EXPECT_TRUE(log.Events.empty()) << "no event fires for a component that is gone";
    // Dropping the last reference brings the count to zero.
    EXPECT_EQ(targetIF->Release(), 0u);
}

TEST(DropTarget, OutlivingItsWidgetIsHarmless)
{
    auto window = std::make_unique<QWidget>();
    TDropTarget target(window.get());
    window.reset();
    EXPECT_EQ(target.GetRegisteredWindow(), nullptr);
    IDropTarget* const targetIF = target.GetTargetIF();
    // Only the component's reference and the one just taken remain once the widget is gone.
    EXPECT_EQ(targetIF->AddRef(), 2u) << "the registration went with the widget";
    targetIF->Release();
}

TEST(DropTarget, HandlerMayDestroyTheComponent)
{
    QWidget window;
    auto target = std::make_unique<TDropTarget>(&window);
    target->SetDragEnter([](TDropTarget*, IDataObject*, DWORD, POINTL, bool& Accept) { Accept = true; });
    // The drop handler destroys the component while its own drop event is being delivered; the
    // test checks this completes and leaves the widget refusing drops.
    target->SetDrop([&](TDropTarget*, IDataObject*, DWORD, POINTL, bool&) { target.reset(); });
    TDragSession drag(window);
    drag.Enter();
    drag.Move();
    drag.Drop();
    EXPECT_EQ(target, nullptr);
    EXPECT_FALSE(window.acceptDrops());
}

// The way a client window uses it: the form is the target, its text edit lets drops through,
// and the drag arrives at the form's top-level window as the platform delivers it.
TEST(DropTarget, FilesDroppedOnAFormOrItsTextEditReachOnDrop)
{
    QWidget form;
    form.resize(200, 200);
    QPlainTextEdit memo(&form);
    memo.setGeometry(0, 0, 200, 100);
    // With the text edit refusing drops, drags over it are handled by the form underneath.
    memo.setAcceptDrops(false);
    TDropTarget target(&form);
    TEventLog log;
    target.SetDragEnter([](TDropTarget*, IDataObject* data, DWORD, POINTL, bool& Accept) {
        Accept = !DroppedFileNames(data).empty();
    });
    target.SetDrop(log.Handler("drop", true));
    form.show();
    // The native window exists only after show, and events go to it so Qt routes them down to the
    // widget under the point.
    QWindow* const window = form.windowHandle();
    ASSERT_NE(window, nullptr);

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/var/tmp/answer.txt")});
    // (50,50) lies on the text edit, whose height is 100; (50,150) lies on the form below it.
    for (const QPoint at : {QPoint(50, 50), QPoint(50, 150)}) {
        SCOPED_TRACE(at.y());
        log = TEventLog();
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &files, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &enter);
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &files, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &move);
        EXPECT_TRUE(move.isAccepted());
        EXPECT_EQ(move.dropAction(), Qt::CopyAction);
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &files, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &drop);
        EXPECT_EQ(log.DroppedFiles, std::vector<std::string>{"/var/tmp/answer.txt"});
    }

    // The enter handler accepts only when DroppedFileNames finds files, so plain text is refused
    // at enter and the drop reaches no handler.
    QMimeData text; // no files: refused, and nothing is dropped
    text.setText("plain");
    log = TEventLog();
    QDragEnterEvent enter(QPoint(50, 150), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    QDragMoveEvent move(QPoint(50, 150), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &move);
    EXPECT_FALSE(move.isAccepted());
    QDropEvent drop(QPointF(50, 150), Qt::CopyAction, &text, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    EXPECT_TRUE(log.Events.empty());
}

TEST(DropTargetIF, AnswersIUnknownAndIDropTargetOnly)
{
    QObject owner;
    TDropTarget target(&owner);
    IDropTarget* const targetIF = target.GetTargetIF();
    struct Case {
        const char* name;
        IID iid;
        HRESULT expected;
    };
    const Case cases[] = {
        {"IUnknown", IID_IUnknown, S_OK},
        {"IDropTarget", IID_IDropTarget, S_OK},
        {"IDataObject", IID_IDataObject, E_NOINTERFACE},
        {"near miss", IID{0x00000122, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x47}}, E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Preset to a non-null value so the failing cases prove QueryInterface clears it.
        void* object = &owner;
        EXPECT_EQ(targetIF->QueryInterface(c.iid, &object), c.expected);
        if (c.expected == S_OK) {
            EXPECT_EQ(object, static_cast<void*>(targetIF));
            // The count returns to 1, the component's own reference, since a QObject owner gives
            // no registration.
            EXPECT_EQ(targetIF->Release(), 1u);
        } else {
            EXPECT_EQ(object, nullptr);
        }
    }
}

} // namespace
} // namespace lantern
