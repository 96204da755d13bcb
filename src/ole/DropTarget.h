#pragma once
// TDropTarget makes a widget accept dragged data and reports each phase of a drag through its
// events; the OnDrop handler reads the data itself.
//
// To make a window a drop target, keep a TDropTarget member constructed with the window as its
// owner (or call Register later), and read the files in OnDrop:
//     DropTarget.SetDrop([](TDropTarget*, IDataObject* data, DWORD, POINTL, bool&) {
//         for (const std::string& name : DroppedFileNames(data)) /* name is CP932 */; });
//     DropTarget.SetDragEnter([](TDropTarget*, IDataObject* data, DWORD, POINTL, bool& accept) {
//         accept = !DroppedFileNames(data).empty(); });
// Qt gives a drag to the innermost widget that accepts drops, and text edits do by default:
// call setAcceptDrops(false) on those so that drops over them reach the window.
#include "platform/Event.h"
#include "toolkit/OleDragDrop.h"

#include <QPointer>

class QObject;
class QWidget;

namespace lantern {

class TDropTarget;

// OnDragEnter, OnDragOver and OnDrop; DataObj is null in OnDragOver.
using TDropTargetEvent =
    TEvent<void(TDropTarget* Sender, IDataObject* DataObj, DWORD keyState, POINTL pt, bool& Accept)>;
using TDropTargetLeaveEvent = TEvent<void(TDropTarget* Sender)>;

// The COM object registered for the window: it turns the drag notifications into the events.
class TDropTargetIF final : public IDropTarget {
public:
    explicit TDropTargetIF(TDropTarget* AOwner);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) override;
    HRESULT DragOver(DWORD keyState, POINTL pt, DWORD* effect) override;
    HRESULT DragLeave() override;
    HRESULT Drop(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) override;

private:
    friend class TDropTarget;
    ~TDropTargetIF() = default;
    // The component is going away while others may still hold this object: no event fires
    // after this, so no handler ever sees a dead Sender.
    void Detach();

    TDropTarget* Owner;
    TDropTargetEvent OnDragEnter;
    TDropTargetEvent OnDragOver;
    TDropTargetLeaveEvent OnDragLeave;
    TDropTargetEvent OnDrop;
    ULONG RefCount = 0;
    bool Accept = false;
};

class TDropTarget {
public:
    // Registers the owner when it is a widget; otherwise nothing is registered until Register.
    explicit TDropTarget(QObject* AOwner);
    ~TDropTarget();
    TDropTarget(const TDropTarget&) = delete;
    TDropTarget& operator=(const TDropTarget&) = delete;

    // Moves the registration to the control; the result of RegisterDragDrop (0 on success).
    HRESULT Register(QWidget* Control);

    QWidget* GetRegisteredWindow() const { return RegisteredWindow; }
    IDropTarget* GetTargetIF() const { return TargetIF.get(); }

    const TDropTargetEvent& GetDragEnter() const { return TargetIF->OnDragEnter; }
    void SetDragEnter(TDropTargetEvent Value) { TargetIF->OnDragEnter = std::move(Value); }
    const TDropTargetEvent& GetDragOver() const { return TargetIF->OnDragOver; }
    void SetDragOver(TDropTargetEvent Value) { TargetIF->OnDragOver = std::move(Value); }
    const TDropTargetLeaveEvent& GetDragLeave() const { return TargetIF->OnDragLeave; }
    void SetDragLeave(TDropTargetLeaveEvent Value) { TargetIF->OnDragLeave = std::move(Value); }
    const TDropTargetEvent& GetDrop() const { return TargetIF->OnDrop; }
    void SetDrop(TDropTargetEvent Value) { TargetIF->OnDrop = std::move(Value); }

private:
    void Revoke();

    // Guarded: a widget destroyed first leaves null here, never a stale pointer.
    QPointer<QWidget> RegisteredWindow;
    ComPtr<TDropTargetIF> TargetIF;
    // Whether RegisteredWindow is registered by this component, so that a failed Register
    // never revokes the registration of another target on the same widget.
    bool Registered = false;
};

} // namespace lantern
