/*
 * Connects OLE drag-and-drop to the component's events. TDropTarget registers its TDropTargetIF
 * for a widget, and the COM object forwards each drag notification to the handlers stored on it.
 * The Accept flag that the handlers set decides the effect DragOver reports.
 */
#include "ole/DropTarget.h"

#include <QObject>
#include <QWidget>

namespace lantern {

// ---- TDropTargetIF ---------------------------------------------------------------------

TDropTargetIF::TDropTargetIF(TDropTarget* AOwner) : Owner(AOwner) {}

HRESULT TDropTargetIF::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDropTarget)
        return E_NOINTERFACE;
    *object = static_cast<IDropTarget*>(this);
    // A successful query hands out one more reference, which the caller releases.
    AddRef();
    return S_OK;
}

ULONG TDropTargetIF::AddRef()
{
    return ++RefCount;
}

ULONG TDropTargetIF::Release()
{
    const ULONG count = --RefCount;
    // The object frees itself once the last reference goes, whoever holds it.
    if (count == 0)
        delete this;
    return count;
}

HRESULT TDropTargetIF::DragEnter(IDataObject* data, DWORD keyState, POINTL pt, DWORD* /*effect*/)
{
    // Reset on each new drag so an earlier drag's answer is never reused.
    Accept = false;
    if (Owner && OnDragEnter.Assigned())
        OnDragEnter(Owner, data, keyState, pt, Accept);
    return S_OK;
}

HRESULT TDropTargetIF::DragOver(DWORD keyState, POINTL pt, DWORD* effect)
{
    if (Owner && OnDragOver.Assigned())
        OnDragOver(Owner, nullptr, keyState, pt, Accept);
    if (effect)
        *effect = Accept ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
}

HRESULT TDropTargetIF::DragLeave()
{
    if (Owner && OnDragLeave.Assigned())
        OnDragLeave(Owner);
    return S_OK;
}

HRESULT TDropTargetIF::Drop(IDataObject* data, DWORD keyState, POINTL pt, DWORD* /*effect*/)
{
    if (Owner && OnDrop.Assigned())
        OnDrop(Owner, data, keyState, pt, Accept);
    return S_OK;
}

// The handlers stay: one of them may be running right now, destroying the component.
void TDropTargetIF::Detach()
{
    Owner = nullptr;
}

// ---- TDropTarget -----------------------------------------------------------------------

TDropTarget::TDropTarget(QObject* AOwner) : TargetIF(new TDropTargetIF(this))
{
    if (auto* control = qobject_cast<QWidget*>(AOwner))
        Register(control);
}

TDropTarget::~TDropTarget()
{
    // Detach comes first, so that a registration still holding the object fires no event at a
    // dying Sender.
    TargetIF->Detach();
    TargetIF.reset();
    Revoke();
}

HRESULT TDropTarget::Register(QWidget* Control)
{
    // Any earlier registration is dropped before the new one is tried.
    Revoke();
    RegisteredWindow = Control;
    const HRESULT result = RegisterDragDrop(RegisteredWindow, TargetIF.get());
    Registered = SUCCEEDED(result);
    return result;
}

void TDropTarget::Revoke()
{
    // RegisteredWindow is null once the widget is gone, and then there is nothing to revoke.
    if (RegisteredWindow && Registered)
        RevokeDragDrop(RegisteredWindow);
    Registered = false;
}

} // namespace lantern
