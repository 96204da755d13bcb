#include "toolkit/OleDragDrop.h"

#include "toolkit/QtText.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QUrl>
#include <QWidget>

#include <map>
#include <memory>

namespace lantern {

namespace {

// ---- the data object -------------------------------------------------------------------

class TDataObject final : public IDataObject {
public:
    explicit TDataObject(const QMimeData& data)
    {
        for (const QUrl& url : data.urls()) {
            if (url.isLocalFile())
                Files.push_back(FromQString(url.toLocalFile()));
        }
        HasText = data.hasText();
        if (HasText)
            Text = FromQString(data.text());
    }

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (riid != IID_IUnknown && riid != IID_IDataObject)
            return E_NOINTERFACE;
        *object = static_cast<IDataObject*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++RefCount; }
    ULONG Release() override
    {
        const ULONG count = --RefCount;
        if (count == 0)
            delete this;
        return count;
    }

    HRESULT GetData(const FORMATETC& format, STGMEDIUM& medium) override
    {
        const HRESULT checked = QueryGetData(format);
        if (checked != S_OK)
            return checked;
        medium.tymed = TYMED_HGLOBAL;
        medium.hGlobal = format.cfFormat == CF_HDROP ? HdropBlock() : Text;
        return S_OK;
    }

    HRESULT QueryGetData(const FORMATETC& format) override
    {
        if (!Offers(format.cfFormat))
            return DV_E_FORMATETC;
        if (format.dwAspect != DVASPECT_CONTENT)
            return DV_E_DVASPECT;
        if (format.lindex != -1)
            return DV_E_LINDEX;
        if (!(format.tymed & TYMED_HGLOBAL))
            return DV_E_TYMED;
        return S_OK;
    }

    HRESULT EnumFormatEtc(DWORD direction, std::vector<FORMATETC>& formats) override
    {
        formats.clear();
        if (direction != DATADIR_GET)
            return E_NOTIMPL;
        for (CLIPFORMAT format : {CF_HDROP, CF_TEXT}) {
            if (Offers(format))
                formats.push_back(FORMATETC{format});
        }
        return S_OK;
    }

private:
    ~TDataObject() = default;

    bool Offers(CLIPFORMAT format) const
    {
        return (format == CF_HDROP && !Files.empty()) || (format == CF_TEXT && HasText);
    }

    std::string HdropBlock() const
    {
        std::string block;
        for (const std::string& name : Files) {
            block += name;
            block += '\0';
        }
        block += '\0';
        return block;
    }

    ULONG RefCount = 0;
    std::vector<std::string> Files;
    bool HasText = false;
    std::string Text;
};

// ---- registration ----------------------------------------------------------------------

DWORD ToDropEffect(Qt::DropActions actions)
{
    DWORD effect = DROPEFFECT_NONE;
    if (actions & Qt::CopyAction)
        effect |= DROPEFFECT_COPY;
    if (actions & Qt::MoveAction)
        effect |= DROPEFFECT_MOVE;
    if (actions & Qt::LinkAction)
        effect |= DROPEFFECT_LINK;
    return effect;
}

DWORD ToKeyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    DWORD keys = 0;
    if (buttons & Qt::LeftButton)
        keys |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        keys |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        keys |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier)
        keys |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        keys |= MK_CONTROL;
    if (modifiers & Qt::AltModifier)
        keys |= MK_ALT;
    return keys;
}

// Turns the effect a target answered into Qt's verdict on the event. Copy is preferred when
// the answer names several effects: a target that only reads the data must never have the
// source take it for a move and delete the original.
void Answer(QDropEvent& event, HRESULT result, DWORD effect)
{
    const DWORD allowed = effect & ToDropEffect(event.possibleActions());
    if (FAILED(result) || allowed == DROPEFFECT_NONE) {
        event.setDropAction(Qt::IgnoreAction);
        event.ignore();
        return;
    }
    if (allowed & DROPEFFECT_COPY)
        event.setDropAction(Qt::CopyAction);
    else if (allowed & DROPEFFECT_LINK)
        event.setDropAction(Qt::LinkAction);
    else
        event.setDropAction(Qt::MoveAction);
    event.accept();
}

// The event filter of one registered widget; it holds the system's reference to the target
// and, during a drag, the data object and the last effect answered.
class TDragDropRegistration final : public QObject {
public:
    TDragDropRegistration(QWidget& window, IDropTarget& target)
        : Window(&window), Target(&target), HadAcceptDrops(window.acceptDrops())
    {
        window.setAcceptDrops(true);
        window.installEventFilter(this);
    }

    // Called while the widget is alive; a destroyed widget needs no undoing.
    void Detach()
    {
        if (Window) {
            Window->removeEventFilter(this);
            Window->setAcceptDrops(HadAcceptDrops);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != Window)
            return false;
        switch (event->type()) {
        case QEvent::DragEnter:
            OnDragEnter(static_cast<QDropEvent&>(*event));
            return true;
        case QEvent::DragMove:
            OnDragMove(static_cast<QDropEvent&>(*event));
            return true;
        case QEvent::DragLeave:
            OnDragLeave();
            event->accept();
            return true;
        case QEvent::Drop:
            OnDrop(static_cast<QDropEvent&>(*event));
            return true;
        default:
            return false;
        }
    }

private:
    POINTL ScreenPoint(const QDropEvent& event) const
    {
        const QPoint global = Window->mapToGlobal(event.position().toPoint());
        return POINTL{global.x(), global.y()};
    }

    static ComPtr<IDataObject> Snapshot(const QDropEvent& event)
    {
        if (const QMimeData* data = event.mimeData())
            return CreateDataObject(*data);
        return CreateDataObject(QMimeData());
    }

    static DWORD KeyState(const QDropEvent& event)
    {
        return ToKeyState(event.buttons(), event.modifiers());
    }

    // The handlers may revoke the registration (and so delete this filter) or drop the last
    // outside reference to the target: everything a call needs is held in locals, and
    // nothing of this object is touched once it is gone.
    void OnDragEnter(QDropEvent& event)
    {
        const ComPtr<IDropTarget> target = Target;
        const ComPtr<IDataObject> data = Snapshot(event);
        const QPointer<TDragDropRegistration> alive(this);
        DragData = data;
        DWORD effect = ToDropEffect(event.possibleActions());
        const HRESULT result = target->DragEnter(data.get(), KeyState(event), ScreenPoint(event), &effect);
        if (alive) {
            LastEffect = SUCCEEDED(result) ? effect : DROPEFFECT_NONE;
            if (FAILED(result))
                DragData.reset(); // refused outright: no drag to follow, no leave to report
        }
        Answer(event, result, effect);
        // Qt sends the moves and the drop only to a widget that accepted the enter, while a
        // drop target hears every move of a drag it did not refuse, whatever effect it gave.
        if (SUCCEEDED(result))
            event.accept();
    }

    void OnDragMove(QDropEvent& event)
    {
        if (!DragData) { // the enter was refused or never seen
            event.ignore();
            return;
        }
        const ComPtr<IDropTarget> target = Target;
        const QPointer<TDragDropRegistration> alive(this);
        DWORD effect = ToDropEffect(event.possibleActions());
        const HRESULT result = target->DragOver(KeyState(event), ScreenPoint(event), &effect);
        if (alive)
            LastEffect = SUCCEEDED(result) ? effect : DROPEFFECT_NONE;
        Answer(event, result, effect);
    }

    void OnDragLeave()
    {
        if (!DragData)
            return; // no drag in progress: the target saw no enter, so it gets no leave
        const ComPtr<IDropTarget> target = Target;
        DragData.reset();
        target->DragLeave();
    }

    void OnDrop(QDropEvent& event)
    {
        if (!DragData) {
            event.ignore();
            return;
        }
        const ComPtr<IDropTarget> target = Target;
        const DWORD allowed = ToDropEffect(event.possibleActions());
        const bool willDrop = (LastEffect & allowed) != DROPEFFECT_NONE;
        DragData.reset();
        if (!willDrop) {
            target->DragLeave();
            event.setDropAction(Qt::IgnoreAction);
            event.ignore();
            return;
        }
        // A fresh copy: the data of the drop is final, which the data during the drag may not be.
        const ComPtr<IDataObject> data = Snapshot(event);
        DWORD effect = allowed;
        const HRESULT result = target->Drop(data.get(), KeyState(event), ScreenPoint(event), &effect);
        Answer(event, result, effect);
    }

    QPointer<QWidget> Window;
    ComPtr<IDropTarget> Target;
    bool HadAcceptDrops;
    ComPtr<IDataObject> DragData;
    DWORD LastEffect = DROPEFFECT_NONE;
};

// The registered widgets of the window thread, by widget.
std::map<QWidget*, std::unique_ptr<TDragDropRegistration>>& Registrations()
{
    static std::map<QWidget*, std::unique_ptr<TDragDropRegistration>> registrations;
    return registrations;
}

// The table and the widgets belong to the window thread alone.
bool OnWindowThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

ComPtr<IDataObject> CreateDataObject(const QMimeData& data)
{
    return ComPtr<IDataObject>(new TDataObject(data));
}

std::vector<std::string> DragQueryFiles(std::string_view hdrop)
{
    std::vector<std::string> names;
    while (!hdrop.empty() && hdrop.front() != '\0') {
        const size_t end = hdrop.find('\0');
        names.emplace_back(hdrop.substr(0, end));
        if (end == std::string_view::npos)
            break; // an unterminated last name still counts
        hdrop.remove_prefix(end + 1);
    }
    return names;
}

std::vector<std::string> DroppedFileNames(IDataObject* data)
{
    STGMEDIUM medium;
    if (!data || data->GetData(FORMATETC{CF_HDROP}, medium) != S_OK)
        return {};
    return DragQueryFiles(medium.hGlobal);
}

HRESULT RegisterDragDrop(QWidget* window, IDropTarget* target)
{
    if (!QCoreApplication::instance())
        return CO_E_NOTINITIALIZED;
    if (!OnWindowThread())
        return RPC_E_WRONG_THREAD;
    if (!window)
        return DRAGDROP_E_INVALIDHWND;
    if (!target)
        return E_INVALIDARG;
    auto& registrations = Registrations();
    if (registrations.contains(window))
        return DRAGDROP_E_ALREADYREGISTERED;
    auto registration = std::make_unique<TDragDropRegistration>(*window, *target);
    QObject::connect(window, &QObject::destroyed, registration.get(),
                     [window] { Registrations().erase(window); });
    registrations.emplace(window, std::move(registration));
    return S_OK;
}

HRESULT RevokeDragDrop(QWidget* window)
{
    if (!QCoreApplication::instance())
        return CO_E_NOTINITIALIZED;
    if (!OnWindowThread())
        return RPC_E_WRONG_THREAD;
    if (!window)
        return DRAGDROP_E_INVALIDHWND;
    auto& registrations = Registrations();
    const auto found = registrations.find(window);
    if (found == registrations.end())
        return DRAGDROP_E_NOTREGISTERED;
    // Out of the table first: releasing the target may run code that registers again.
    std::unique_ptr<TDragDropRegistration> registration = std::move(found->second);
    registrations.erase(found);
    registration->Detach();
    return S_OK;
}

} // namespace lantern
