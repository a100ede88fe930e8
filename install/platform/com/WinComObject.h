// The machine's own COM objects: QueryInterface, AddRef and Release made once from the list of
// interfaces an object implements.
//
//   class ShellLink final : public wpx::ComObject<IShellLinkA, IPersistFile> { ... };
//
// QueryInterface hands out the first interface of the list that answers the IID (wpx::interfaceIds:
// its own and those of the bases it stands for); IUnknown is the first interface. An object starts
// with one reference, its creator's, and the last Release deletes it.
#pragma once

#include "WinError.h"
#include "WinGuid.h"
#include "WinTypes.h" // the interface ids

#include <atomic>
#include <initializer_list>

struct IDispatch;
struct IShellLinkA;
struct IPersistFile;
struct IHTMLDocument2;
struct IWebBrowser2;
struct IOleObject;
struct IOleInPlaceObject;
struct IOleInPlaceActiveObject;
struct IViewObject;
struct IConnectionPointContainer;
struct IConnectionPoint;

namespace wpx {

using InterfaceIdList = std::initializer_list<const GUID *>;

// The IIDs to which QueryInterface answers with a pointer to the interface: its own and those of the
// bases it stands for.
template <class Interface> inline constexpr InterfaceIdList interfaceIds = {};
template <> inline constexpr InterfaceIdList interfaceIds<IDispatch> = {&IID_IDispatch};
template <> inline constexpr InterfaceIdList interfaceIds<IShellLinkA> = {&IID_IShellLinkA};
template <> inline constexpr InterfaceIdList interfaceIds<IPersistFile> = {&IID_IPersistFile};
template <>
inline constexpr InterfaceIdList interfaceIds<IHTMLDocument2> = {&IID_IHTMLDocument2, &IID_IDispatch};
template <> inline constexpr InterfaceIdList interfaceIds<IWebBrowser2> = {&IID_IWebBrowser2, &IID_IDispatch};
template <> inline constexpr InterfaceIdList interfaceIds<IOleObject> = {&IID_IOleObject};
template <>
inline constexpr InterfaceIdList interfaceIds<IOleInPlaceObject> = {&IID_IOleInPlaceObject, &IID_IOleWindow};
template <>
inline constexpr InterfaceIdList interfaceIds<IOleInPlaceActiveObject> = {&IID_IOleInPlaceActiveObject,
                                                                          &IID_IOleWindow};
template <> inline constexpr InterfaceIdList interfaceIds<IViewObject> = {&IID_IViewObject};
template <>
inline constexpr InterfaceIdList interfaceIds<IConnectionPointContainer> = {&IID_IConnectionPointContainer};
template <> inline constexpr InterfaceIdList interfaceIds<IConnectionPoint> = {&IID_IConnectionPoint};

template <class First, class... Rest> class ComObject : public First, public Rest... {
public:
    HRESULT QueryInterface(REFIID riid, void **ppv) override {
        if (ppv == nullptr)
            return E_POINTER;
        *ppv = nullptr;
        const bool found = answer<First>(riid, ppv) || (answer<Rest>(riid, ppv) || ...);
        if (!found && sameGuid(riid, IID_IUnknown))
            *ppv = static_cast<First *>(this);
        if (*ppv == nullptr)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override {
        ULONG left = --references;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    ComObject() = default;
    virtual ~ComObject() = default;

private:
    template <class Interface> bool answer(REFIID riid, void **ppv) {
        static_assert(interfaceIds<Interface>.size() > 0, "the interface's IIDs are missing in interfaceIds");
        for (const GUID *id : interfaceIds<Interface>) {
            if (sameGuid(riid, *id)) {
                *ppv = static_cast<Interface *>(this);
                return true;
            }
        }
        return false;
    }

    std::atomic<ULONG> references{1};
};

} // namespace wpx
