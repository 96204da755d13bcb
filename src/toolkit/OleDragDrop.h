#pragma once
// A small COM-shaped drag-and-drop layer over Qt: reference-counted interfaces, a drop-target
// interface that Qt's drag events drive once it is registered on a widget, and a data object
// that hands out the dragged files and text as code-page 932 bytes.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QWidget;
class QMimeData;

namespace lantern {

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using CLIPFORMAT = std::uint16_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DV_E_FORMATETC = static_cast<HRESULT>(0x80040064u);
constexpr HRESULT DV_E_LINDEX = static_cast<HRESULT>(0x80040068u);
constexpr HRESULT DV_E_TYMED = static_cast<HRESULT>(0x80040069u);
constexpr HRESULT DV_E_DVASPECT = static_cast<HRESULT>(0x8004006Bu);
constexpr HRESULT DRAGDROP_E_NOTREGISTERED = static_cast<HRESULT>(0x80040100u);
constexpr HRESULT DRAGDROP_E_ALREADYREGISTERED = static_cast<HRESULT>(0x80040101u);
constexpr HRESULT DRAGDROP_E_INVALIDHWND = static_cast<HRESULT>(0x80040102u);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
constexpr HRESULT RPC_E_WRONG_THREAD = static_cast<HRESULT>(0x8001010Eu);

constexpr bool SUCCEEDED(HRESULT result) { return result >= 0; }
constexpr bool FAILED(HRESULT result) { return result < 0; }

// Drop effects; the bits match Qt's Copy, Move and Link actions.
constexpr DWORD DROPEFFECT_NONE = 0;
constexpr DWORD DROPEFFECT_COPY = 1;
constexpr DWORD DROPEFFECT_MOVE = 2;
constexpr DWORD DROPEFFECT_LINK = 4;

// Key state handed to the drop target: mouse buttons and modifier keys held.
constexpr DWORD MK_LBUTTON = 0x01;
constexpr DWORD MK_RBUTTON = 0x02;
constexpr DWORD MK_SHIFT = 0x04;
constexpr DWORD MK_CONTROL = 0x08;
constexpr DWORD MK_MBUTTON = 0x10;
constexpr DWORD MK_ALT = 0x20;

// A point in screen coordinates.
struct POINTL {
    LONG x = 0;
    LONG y = 0;
};

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
    friend bool operator==(const GUID&, const GUID&) = default;
};
using IID = GUID;
using REFIID = const IID&;

inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IDataObject{0x0000010E, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IDropTarget{0x00000122, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class IUnknown {
public:
    // Sets *object to the interface and adds a reference, or to null with E_NOINTERFACE.
    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    // The object frees itself when its last reference goes.
    virtual ULONG Release() = 0;
protected:
    ~IUnknown() = default;
};

// Holds one reference to an interface for as long as it lives.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    // Adds a reference of its own; the caller's reference, if any, stays the caller's.
    explicit ComPtr(T* object) : object_(object) { if (object_) object_->AddRef(); }
    ComPtr(const ComPtr& other) : ComPtr(other.object_) {}
    ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept { std::swap(object_, other.object_); return *this; }
    ~ComPtr() { if (object_) object_->Release(); }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }
    void reset() { ComPtr().swap(*this); }
    void swap(ComPtr& other) noexcept { std::swap(object_, other.object_); }
private:
    T* object_ = nullptr;
};

// ---- dragged data ----------------------------------------------------------------------
constexpr CLIPFORMAT CF_TEXT = 1;   // text, code page 932, without a closing zero
constexpr CLIPFORMAT CF_HDROP = 15; // file names, code page 932, each closed by a zero, then one more zero

constexpr DWORD DVASPECT_CONTENT = 1;
constexpr DWORD TYMED_NULL = 0;
constexpr DWORD TYMED_HGLOBAL = 1;
constexpr DWORD DATADIR_GET = 1;
constexpr DWORD DATADIR_SET = 2;

struct FORMATETC {
    CLIPFORMAT cfFormat = 0;
    DWORD dwAspect = DVASPECT_CONTENT;
    LONG lindex = -1;
    DWORD tymed = TYMED_HGLOBAL;
};

// The medium owns its bytes, so there is nothing to release by hand.
struct STGMEDIUM {
    DWORD tymed = TYMED_NULL;
    std::string hGlobal;
};

class IDataObject : public IUnknown {
public:
    virtual HRESULT GetData(const FORMATETC& format, STGMEDIUM& medium) = 0;
    // S_OK when GetData would succeed for the format.
    virtual HRESULT QueryGetData(const FORMATETC& format) = 0;
    // The formats on offer, in the order of preference; only DATADIR_GET is supported.
    virtual HRESULT EnumFormatEtc(DWORD direction, std::vector<FORMATETC>& formats) = 0;
protected:
    ~IDataObject() = default;
};

// A data object holding a copy of the files and text of a drag, taken when it is made: Qt
// may free its data when the event returns, while a handler may keep the object.
ComPtr<IDataObject> CreateDataObject(const QMimeData& data);

// The names in a CF_HDROP block.
std::vector<std::string> DragQueryFiles(std::string_view hdrop);
// The dropped file names, or none when the data carries no files.
std::vector<std::string> DroppedFileNames(IDataObject* data);

// ---- drop target -----------------------------------------------------------------------
class IDropTarget : public IUnknown {
public:
    // effect: in, the effects the source allows; out, the effect the target would take.
    virtual HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) = 0;
    virtual HRESULT DragOver(DWORD keyState, POINTL pt, DWORD* effect) = 0;
    virtual HRESULT DragLeave() = 0;
    virtual HRESULT Drop(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) = 0;
protected:
    ~IDropTarget() = default;
};

// Makes the widget a drop target: its drag events go to the target, which keeps a reference
// while registered. The registration ends with RevokeDragDrop or when the widget is destroyed.
// As with any window, a drop lands only when the last DragEnter or DragOver gave an effect;
// otherwise the target gets DragLeave.
// Errors: DRAGDROP_E_INVALIDHWND (no widget), E_INVALIDARG (no target),
// DRAGDROP_E_ALREADYREGISTERED, CO_E_NOTINITIALIZED (no application object yet),
// RPC_E_WRONG_THREAD (called off the window thread).
HRESULT RegisterDragDrop(QWidget* window, IDropTarget* target);
// S_OK, or DRAGDROP_E_NOTREGISTERED, DRAGDROP_E_INVALIDHWND, RPC_E_WRONG_THREAD.
HRESULT RevokeDragDrop(QWidget* window);

} // namespace lantern
