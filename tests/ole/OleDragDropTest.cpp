// The COM-shaped drag-and-drop layer: registration, the translation of Qt's drag events into
// drop-target calls and of the answered effect back into Qt's verdict, and the data object.
#include "ole/DragEvents.h"
#include "platform/SysUtils.h"
#include "toolkit/OleDragDrop.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace lantern {
namespace {

using test::TDragSession;

// A drop target that records every call and answers with a chosen effect and result.
class TRecordingTarget final : public IDropTarget {
public:
    // The out pointer is cleared first, so a refused interface leaves it null.
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = nullptr;
        if (riid != IID_IUnknown && riid != IID_IDropTarget)
            return E_NOINTERFACE;
        *object = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++RefCount; }
    // Release never deletes, so RefCount can be checked after the last reference is given back.
    ULONG Release() override { return --RefCount; } // lives on the test's stack

    HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) override
    {
        return Record("enter", data, keyState, pt, effect);
    }
    // DragOver carries no data object, so Record receives null and leaves DroppedFiles alone.
    HRESULT DragOver(DWORD keyState, POINTL pt, DWORD* effect) override
    {
        return Record("over", nullptr, keyState, pt, effect);
    }
    HRESULT DragLeave() override
    {
        Calls.push_back("leave");
        if (OnCall)
            OnCall("leave");
        return S_OK;
    }
    HRESULT Drop(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) override
    {
        return Record("drop", data, keyState, pt, effect);
    }

    // Starts at zero; the registration's reference is the only one expected, and TearDown checks
    // it is returned.
    ULONG RefCount = 0;
    std::vector<std::string> Calls;
    // Written into *effect by every enter, over and drop.
    DWORD Answer = DROPEFFECT_COPY;
    // Returned from every enter, over and drop call.
    HRESULT Result = S_OK;
    // The effect as offered on entry, captured before Answer overwrites it.
    DWORD OfferedEffect = 0;
    DWORD LastKeyState = 0;
    POINTL LastPoint;
    std::vector<std::string> DroppedFiles;
    // Called after the call is recorded, letting a test act, such as revoking, from inside the
    // target's call.
    std::function<void(const std::string&)> OnCall;

private:
    // Records the call, reads file names only when a data object is given, writes Answer into the
    // effect, runs the hook, then returns Result.
    HRESULT Record(const char* call, IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect)
    {
        Calls.push_back(call);
        OfferedEffect = *effect;
        LastKeyState = keyState;
        LastPoint = pt;
        if (data)
            DroppedFiles = DroppedFileNames(data);
        *effect = Answer;
        if (OnCall)
            OnCall(call);
        return Result;
    }
};

class OleDragDrop : public testing::Test {
protected:
    // Each test starts with Target registered on Window; ASSERT stops the test if that fails.
    void SetUp() override { ASSERT_EQ(RegisterDragDrop(&Window, &Target), S_OK); }
    void TearDown() override
    {
        // Revoking here returns the reference, so the count check below can see zero; a test that
        // already revoked gets an error that is ignored.
        RevokeDragDrop(&Window);
        EXPECT_EQ(Target.RefCount, 0u) << "the registration must give back its reference";
    }

    TRecordingTarget Target;
    QWidget Window;
    // Drag holds Window by reference, so it is declared after Window and destroyed before it.
    TDragSession Drag{Window};
};

TEST_F(OleDragDrop, DragSequencesReachTheTargetInOrder)
{
    Drag.Enter();
    Drag.Move();
    Drag.Move();
    // Leave between the two drags shows the second drag starts with a fresh enter.
    Drag.Leave();
    Drag.Enter();
    Drag.Move();
    Drag.Drop();
    EXPECT_EQ(Target.Calls, (std::vector<std::string>{"enter", "over", "over", "leave", "enter", "over", "drop"}));
}

TEST_F(OleDragDrop, AnsweredEffectBecomesQtsVerdict)
{
    struct Case {
        const char* name;
        Qt::DropActions offered;
        DWORD answer;
        HRESULT result;
        Qt::DropAction expected;
    };
    // Each row gives the actions offered, the target's answer and result, and the action Qt must
    // report for both enter and move.
    const Case cases[] = {
        {"copy", Qt::CopyAction | Qt::MoveAction, DROPEFFECT_COPY, S_OK, Qt::CopyAction},
        {"move only", Qt::CopyAction | Qt::MoveAction, DROPEFFECT_MOVE, S_OK, Qt::MoveAction},
        {"link only", Qt::LinkAction, DROPEFFECT_LINK, S_OK, Qt::LinkAction},
        // Several effects answered: copy wins, so the source never deletes its original.
        {"copy or move", Qt::CopyAction | Qt::MoveAction, DROPEFFECT_COPY | DROPEFFECT_MOVE, S_OK, Qt::CopyAction},
        {"none", Qt::CopyAction, DROPEFFECT_NONE, S_OK, Qt::IgnoreAction},
        {"not offered", Qt::MoveAction, DROPEFFECT_COPY, S_OK, Qt::IgnoreAction},
        {"failure", Qt::CopyAction, DROPEFFECT_COPY, E_INVALIDARG, Qt::IgnoreAction},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drag.Actions = c.offered;
        Target.Answer = c.answer;
        Target.Result = c.result;
        EXPECT_EQ(Drag.Enter(), c.expected);
        EXPECT_EQ(Drag.Move(), c.expected);
        // Ending each case's drag lets the next case begin with a fresh enter on the shared
        // fixture.
        Drag.Leave();
    }
}

TEST_F(OleDragDrop, OfferedEffectKeyStateAndScreenPointReachTheTarget)
{
    // Moving the window makes the screen point differ from the widget-relative position.
    Window.move(100, 200);
    Drag.Actions = Qt::CopyAction | Qt::LinkAction;
    Drag.Buttons = Qt::LeftButton | Qt::RightButton;
    Drag.Modifiers = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
    Drag.Position = QPoint(7, 9);
    Drag.Enter();
    EXPECT_EQ(Target.OfferedEffect, DROPEFFECT_COPY | DROPEFFECT_LINK);
    // Both buttons and all three modifiers are combined into one key state.
    EXPECT_EQ(Target.LastKeyState, MK_LBUTTON | MK_RBUTTON | MK_SHIFT | MK_CONTROL | MK_ALT);
    // The target receives screen coordinates, so the widget point is mapped to global before
    // comparing.
    const QPoint screen = Window.mapToGlobal(QPoint(7, 9));
    EXPECT_EQ(Target.LastPoint.x, screen.x());
    EXPECT_EQ(Target.LastPoint.y, screen.y());
    Drag.Buttons = Qt::MiddleButton;
    Drag.Modifiers = Qt::NoModifier;
    Drag.Move();
    // Key state is rebuilt on each move, so earlier buttons and modifiers are gone.
    EXPECT_EQ(Target.LastKeyState, MK_MBUTTON);
    Drag.Leave();
}

TEST_F(OleDragDrop, DropLandsOnlyWhenTheLastAnswerGaveAnEffect)
{
    Drag.Enter();
    Target.Answer = DROPEFFECT_NONE;
    Drag.Move();
    // The last answer gave no effect, so the drop is refused and the target hears leave instead of
    // drop.
    EXPECT_EQ(Drag.Drop(), Qt::IgnoreAction);
    EXPECT_EQ(Target.Calls, (std::vector<std::string>{"enter", "over", "leave"}));

    Target.Calls.clear();
    Target.Answer = DROPEFFECT_COPY;
    Drag.Enter();
    Drag.Move();
    EXPECT_EQ(Drag.Drop(), Qt::CopyAction);
    EXPECT_EQ(Target.Calls, (std::vector<std::string>{"enter", "over", "drop"}));
    // The drop offers the session's default copy and move actions.
    EXPECT_EQ(Target.OfferedEffect, DROPEFFECT_COPY | DROPEFFECT_MOVE);
}

TEST_F(OleDragDrop, NothingReachesTheTargetOutsideADrag)
{
    Drag.Leave();
    EXPECT_EQ(Drag.Move(), Qt::IgnoreAction);
    EXPECT_EQ(Drag.Drop(), Qt::IgnoreAction);
    EXPECT_TRUE(Target.Calls.empty());

    Target.Result = E_INVALIDARG; // a refused enter ends the drag for this target
    Drag.Enter();
    Target.Result = S_OK;
    // After the failed enter, moves and the drop are ignored even though the result is S_OK again.
    EXPECT_EQ(Drag.Move(), Qt::IgnoreAction);
    EXPECT_EQ(Drag.Drop(), Qt::IgnoreAction);
    Drag.Leave();
    EXPECT_EQ(Target.Calls, std::vector<std::string>{"enter"});
}

TEST_F(OleDragDrop, TargetThatGivesNoEffectOnEnterStillHearsTheMoves)
{
    // Giving no effect on enter, unlike failing it, does not end the drag, so later moves still
    // reach the target.
    Target.Answer = DROPEFFECT_NONE;
    EXPECT_EQ(Drag.Enter(), Qt::IgnoreAction);
    Target.Answer = DROPEFFECT_COPY;
    EXPECT_EQ(Drag.Move(), Qt::CopyAction);
    EXPECT_EQ(Drag.Drop(), Qt::CopyAction);
    EXPECT_EQ(Target.Calls, (std::vector<std::string>{"enter", "over", "drop"}));
}

TEST_F(OleDragDrop, DroppedFileUrlsComeOutAsCp932Names)
{
    const std::string japanese = "/tmp/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt"; // 日本語.txt
    Drag.SetFiles({"/tmp/a b.txt", japanese});
    Drag.Enter();
    Drag.Move();
    Drag.Drop();
    // The ASCII path with a space is unchanged; the Japanese one is converted from UTF-8 to
    // Shift-JIS.
    EXPECT_EQ(Target.DroppedFiles, (std::vector<std::string>{"/tmp/a b.txt", Utf8ToSjis(japanese)}));
}

TEST_F(OleDragDrop, TargetMayRevokeItselfDuringAnyCall)
{
    // The target revokes itself during each kind of call in turn; every iteration ends with leave
    // or drop.
    for (const char* when : {"enter", "over", "leave", "drop"}) {
        SCOPED_TRACE(when);
        Target.OnCall = [&, when](const std::string& call) {
            if (call == when)
                RevokeDragDrop(&Window);
        };
        Drag.Enter();
        Drag.Move();
        if (std::string(when) == "leave")
            Drag.Leave();
        else
            Drag.Drop();
        // The revocation from inside the call took effect, and its reference was returned.
        EXPECT_EQ(RevokeDragDrop(&Window), DRAGDROP_E_NOTREGISTERED);
        EXPECT_EQ(Target.RefCount, 0u);
        Target.OnCall = nullptr;
        // Registers again so the next iteration and TearDown find Target registered.
        ASSERT_EQ(RegisterDragDrop(&Window, &Target), S_OK);
    }
}

TEST(OleRegistration, ErrorsAndTheReferenceHeld)
{
    TRecordingTarget target;
    QWidget window;
    EXPECT_EQ(RegisterDragDrop(nullptr, &target), DRAGDROP_E_INVALIDHWND);
    EXPECT_EQ(RegisterDragDrop(&window, nullptr), E_INVALIDARG);
    EXPECT_EQ(RevokeDragDrop(&window), DRAGDROP_E_NOTREGISTERED);
    EXPECT_EQ(RevokeDragDrop(nullptr), DRAGDROP_E_INVALIDHWND);
    EXPECT_FALSE(window.acceptDrops());
    // Calls from a thread other than the one that owns the widget fail with RPC_E_WRONG_THREAD.
    std::thread([&] {
        EXPECT_EQ(RegisterDragDrop(&window, &target), RPC_E_WRONG_THREAD);
        EXPECT_EQ(RevokeDragDrop(&window), RPC_E_WRONG_THREAD);
    }).join();
    // None of the failed calls kept a reference.
    EXPECT_EQ(target.RefCount, 0u);

    ASSERT_EQ(RegisterDragDrop(&window, &target), S_OK);
    EXPECT_EQ(target.RefCount, 1u);
    EXPECT_TRUE(window.acceptDrops());
    // A duplicate registration fails and takes no second reference.
    EXPECT_EQ(RegisterDragDrop(&window, &target), DRAGDROP_E_ALREADYREGISTERED);
    EXPECT_EQ(target.RefCount, 1u);

    EXPECT_EQ(RevokeDragDrop(&window), S_OK);
    EXPECT_EQ(target.RefCount, 0u);
    EXPECT_FALSE(window.acceptDrops()) << "the widget's own setting comes back";
    TDragSession drag(window);
    EXPECT_EQ(drag.Enter(), Qt::IgnoreAction);
    EXPECT_TRUE(target.Calls.empty());
}

TEST(OleRegistration, DestroyedWidgetGivesBackItsReference)
{
    TRecordingTarget target;
    auto window = std::make_unique<QWidget>();
    QWidget* const address = window.get();
    ASSERT_EQ(RegisterDragDrop(address, &target), S_OK);
    // Destroying the widget ends the registration and gives back its reference without a Revoke.
    window.reset();
    EXPECT_EQ(target.RefCount, 0u);
    QWidget other;
    EXPECT_EQ(RegisterDragDrop(&other, &target), S_OK) << "nothing of the old registration remains";
    EXPECT_EQ(RevokeDragDrop(&other), S_OK);
}

// ---- the data object ------------------------------------------------------------------

TEST(OleDataObject, OffersFilesAndTextInCp932)
{
    QMimeData mime;
    // The http URL is no local file and is left out of the CF_HDROP block.
    mime.setUrls({QUrl::fromLocalFile("/srv/x.eml"), QUrl("http://example.invalid/page"),
                  QUrl::fromLocalFile("/srv/y z")});
    mime.setText(QString::fromUtf8("\xe3\x81\x82 text")); // あ text
    const ComPtr<IDataObject> data = CreateDataObject(mime);

    std::vector<FORMATETC> formats;
    // Files come first, then text; formats are enumerable for DATADIR_GET only.
    ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, formats), S_OK);
    ASSERT_EQ(formats.size(), 2u);
    EXPECT_EQ(formats[0].cfFormat, CF_HDROP);
    EXPECT_EQ(formats[1].cfFormat, CF_TEXT);
    EXPECT_EQ(data->EnumFormatEtc(DATADIR_SET, formats), E_NOTIMPL);

    STGMEDIUM medium;
    ASSERT_EQ(data->GetData(FORMATETC{CF_HDROP}, medium), S_OK);
    EXPECT_EQ(medium.tymed, TYMED_HGLOBAL);
    // Each name is NUL-terminated and a final NUL ends the list: 10 + 1 + 8 + 1 + 1 = 21 bytes.
    EXPECT_EQ(medium.hGlobal, std::string("/srv/x.eml\0/srv/y z\0\0", 21)) << "web addresses are no files";
    ASSERT_EQ(data->GetData(FORMATETC{CF_TEXT}, medium), S_OK);
    EXPECT_EQ(medium.hGlobal, Utf8ToSjis("\xe3\x81\x82 text"));
}

TEST(OleDataObject, RefusesWhatItCannotGive)
{
    QMimeData mime;
    mime.setText("only text");
    const ComPtr<IDataObject> data = CreateDataObject(mime);
    struct Case {
        const char* name;
        FORMATETC format;
        HRESULT expected;
    };
    // FORMATETC is filled in order as format, aspect, index and medium, so each failing row
    // changes one field from the valid text request.
    const Case cases[] = {
        {"text", FORMATETC{CF_TEXT}, S_OK},
        {"files absent", FORMATETC{CF_HDROP}, DV_E_FORMATETC},
        {"unknown format", FORMATETC{13}, DV_E_FORMATETC},
        {"other aspect", FORMATETC{CF_TEXT, 4}, DV_E_DVASPECT},
        {"one of several pages", FORMATETC{CF_TEXT, DVASPECT_CONTENT, 0}, DV_E_LINDEX},
        {"not a memory block", FORMATETC{CF_TEXT, DVASPECT_CONTENT, -1, 4}, DV_E_TYMED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(data->QueryGetData(c.format), c.expected);
        STGMEDIUM medium;
        EXPECT_EQ(data->GetData(c.format, medium), c.expected);
        if (c.expected != S_OK) {
            // A failed GetData leaves the medium marked TYMED_NULL.
            EXPECT_EQ(medium.tymed, TYMED_NULL);
        }
    }
    // A text-only object yields no file names, and a null data object yields none.
    EXPECT_TRUE(DroppedFileNames(data.get()).empty());
    EXPECT_TRUE(DroppedFileNames(nullptr).empty());
}

TEST(OleDataObject, AnswersOnlyItsOwnInterfaces)
{
    QMimeData mime;
    const ComPtr<IDataObject> data = CreateDataObject(mime);
    // Preset to a non-null value so the refused query must clear it.
    void* object = &mime;
    EXPECT_EQ(data->QueryInterface(IID_IDropTarget, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    for (const IID& iid : {IID_IUnknown, IID_IDataObject}) {
        ASSERT_EQ(data->QueryInterface(iid, &object), S_OK);
        EXPECT_EQ(object, static_cast<void*>(data.get()));
        EXPECT_EQ(data->Release(), 1u);
    }
    // A null out pointer is refused with E_POINTER.
    EXPECT_EQ(data->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST(OleDataObject, OutlivesTheDraggedData)
{
    ComPtr<IDataObject> kept;
    {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile("/data/kept.bin")});
        kept = CreateDataObject(mime);
    }
    // The file name can still be read after the QMimeData it was created from has been destroyed.
    EXPECT_EQ(DroppedFileNames(kept.get()), std::vector<std::string>{"/data/kept.bin"});
}

TEST(OleDataObject, DragQueryFilesReadsHdropBlocks)
{
    using Names = std::vector<std::string>;
    // An empty view and a lone NUL both yield no names.
    EXPECT_EQ(DragQueryFiles(std::string_view()), Names{});
    EXPECT_EQ(DragQueryFiles(std::string_view("\0", 1)), Names{});
    EXPECT_EQ(DragQueryFiles(std::string_view("a\0bc\0\0", 6)), (Names{"a", "bc"}));
    EXPECT_EQ(DragQueryFiles(std::string_view("a\0bc", 4)), (Names{"a", "bc"})) << "unterminated";
    // Reading stops at the first empty name, so bytes after the double NUL are ignored.
    EXPECT_EQ(DragQueryFiles(std::string_view("a\0\0junk", 7)), Names{"a"}) << "stops at the empty name";
}

} // namespace
} // namespace lantern
