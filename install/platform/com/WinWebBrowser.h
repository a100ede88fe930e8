// The web-browser control of the headless machine and the OLE interfaces of its host: the client
// site, in-place site and frame, view notifications, browser events (DWebBrowserEvents2 dispatch
// ids) and the document host's UI handler. CoCreateInstance(CLSID_WebBrowser) makes the control.
//
// The control shows pages of the program's own HTML resources only: a res://<program path>/<name>
// address (the path's escapes decoded, fragment and query cut off) names the RT_HTML resource
// <name>, matched without regard to case. Navigate fires BeforeNavigate2 at once (the host may
// cancel it); the load completes later on the control's thread: NavigateComplete2, TitleChange and
// DocumentComplete, or NavigateError (status 0x800C0005, "resource not found") for a missing page
// or an address that is not one of the program's. The page runs in a real browser engine
// (WinBrowserEngine.h): its script calls the host's window.external (IDocHostUIHandler::GetExternal)
// and the host's script text (the document script's "eval") runs in the page. A loaded page is a
// record of the UI transcript, and the page's user actions come from the UI script (see README.md):
// while the page's top-level window is visible, each scripted line for the page is played, as a
// click, a tick, a key press or a call into window.external. The profile's WebBrowser=recording
// chooses the recording-only control: no engine, page script does not run, host script is recorded.
#pragma once

#include "WinCom.h"
#include "WinMessage.h" // MSG
#include "WinUi.h"

extern const GUID CLSID_WebBrowser;
extern const GUID DIID_DWebBrowserEvents2;

#define OLEIVERB_UIACTIVATE (-4)
#define OLEIVERB_INPLACEACTIVATE (-5)
#define OLECLOSE_NOSAVE 1
#define DVASPECT_CONTENT 1
#define INPLACE_E_NOTOOLSPACE static_cast<HRESULT>(0x800401A1L)
#define CONNECT_E_NOCONNECTION static_cast<HRESULT>(0x80040200L)
#define INET_E_RESOURCE_NOT_FOUND static_cast<HRESULT>(0x800C0005L)
#define INET_E_DOWNLOAD_FAILURE static_cast<HRESULT>(0x800C0008L)

#define DOCHOSTUIFLAG_DIALOG 0x00000001
#define DOCHOSTUIFLAG_NO3DBORDER 0x00000004
#define DOCHOSTUIFLAG_THEME 0x00040000
#define DOCHOSTUIDBLCLK_DEFAULT 0

// BrowserNavConstants
#define navNoHistory 0x2

// DWebBrowserEvents2 and document event dispatch ids
#define DISPID_WINDOWRESIZE 110
#define DISPID_WINDOWACTIVATE 111
#define DISPID_TITLECHANGE 113
#define DISPID_FRAMEBEFORENAVIGATE 200
#define DISPID_FRAMENAVIGATECOMPLETE 201
#define DISPID_FRAMENEWWINDOW 204
#define DISPID_BEFORENAVIGATE2 250
#define DISPID_NAVIGATECOMPLETE2 252
#define DISPID_ONVISIBLE 254
#define DISPID_DOCUMENTCOMPLETE 259
#define DISPID_WINDOWCLOSING 263
#define DISPID_CLIENTTOHOSTWINDOW 268
#define DISPID_NAVIGATEERROR 271
#define DISPID_NEWWINDOW3 273
#define DISPID_HTMLWINDOWEVENTS_ONERROR 1002
#define DISPID_HTMLDOCUMENTEVENTS_ONREADYSTATECHANGE (-609)

struct IMoniker;
struct IOleContainer;
struct IOleInPlaceActiveObject;
struct IOleCommandTarget;

struct IOleWindow : IUnknown {
    virtual HRESULT GetWindow(HWND *phwnd) = 0;
    virtual HRESULT ContextSensitiveHelp(BOOL fEnterMode) = 0;

protected:
    ~IOleWindow() = default;
};

struct IOleClientSite : IUnknown {
    virtual HRESULT SaveObject() = 0;
    virtual HRESULT GetMoniker(DWORD dwAssign, DWORD dwWhichMoniker, IMoniker **ppmk) = 0;
    virtual HRESULT GetContainer(IOleContainer **ppContainer) = 0;
    virtual HRESULT ShowObject() = 0;
    virtual HRESULT OnShowWindow(BOOL fShow) = 0;
    virtual HRESULT RequestNewObjectLayout() = 0;

protected:
    ~IOleClientSite() = default;
};

struct IOleInPlaceUIWindow : IOleWindow {
    virtual HRESULT GetBorder(LPRECT lprectBorder) = 0;
    virtual HRESULT RequestBorderSpace(const RECT *pborderwidths) = 0;
    virtual HRESULT SetBorderSpace(const RECT *pborderwidths) = 0;
    virtual HRESULT SetActiveObject(IOleInPlaceActiveObject *pActiveObject, LPCOLESTR pszObjName) = 0;

protected:
    ~IOleInPlaceUIWindow() = default;
};

struct IOleInPlaceFrame : IOleInPlaceUIWindow {
    virtual HRESULT InsertMenus(HMENU hmenuShared, void *lpMenuWidths) = 0;
    virtual HRESULT SetMenu(HMENU hmenuShared, HANDLE holemenu, HWND hwndActiveObject) = 0;
    virtual HRESULT RemoveMenus(HMENU hmenuShared) = 0;
    virtual HRESULT SetStatusText(LPCOLESTR pszStatusText) = 0;
    virtual HRESULT EnableModeless(BOOL fEnable) = 0;
    virtual HRESULT TranslateAccelerator(MSG *lpmsg, WORD wID) = 0;

protected:
    ~IOleInPlaceFrame() = default;
};

struct OLEINPLACEFRAMEINFO {
    UINT cb;
    BOOL fMDIApp;
    HWND hwndFrame;
    HANDLE haccel;
    UINT cAccelEntries;
};

struct IOleInPlaceSite : IOleWindow {
    virtual HRESULT CanInPlaceActivate() = 0;
    virtual HRESULT OnInPlaceActivate() = 0;
    virtual HRESULT OnUIActivate() = 0;
    virtual HRESULT GetWindowContext(IOleInPlaceFrame **ppFrame, IOleInPlaceUIWindow **ppDoc,
                                     LPRECT lprcPosRect, LPRECT lprcClipRect,
                                     OLEINPLACEFRAMEINFO *lpFrameInfo) = 0;
    virtual HRESULT OnUIDeactivate(BOOL fUndoable) = 0;
    virtual HRESULT OnInPlaceDeactivate() = 0;
    virtual HRESULT DiscardUndoState() = 0;
    virtual HRESULT DeactivateAndUndo() = 0;
    virtual HRESULT OnPosRectChange(const RECT *lprcPosRect) = 0;

protected:
    ~IOleInPlaceSite() = default;
};

struct IAdviseSink : IUnknown {
    virtual void OnDataChange(void *pFormatetc, void *pStgmed) = 0;
    virtual void OnViewChange(DWORD dwAspect, LONG lindex) = 0;
    virtual void OnRename(IMoniker *pmk) = 0;
    virtual void OnSave() = 0;
    virtual void OnClose() = 0;

protected:
    ~IAdviseSink() = default;
};

struct IOleObject : IUnknown {
    virtual HRESULT SetClientSite(IOleClientSite *pClientSite) = 0;
    virtual HRESULT GetClientSite(IOleClientSite **ppClientSite) = 0;
    virtual HRESULT SetHostNames(LPCOLESTR szContainerApp, LPCOLESTR szContainerObj) = 0;
    virtual HRESULT Close(DWORD dwSaveOption) = 0;
    virtual HRESULT DoVerb(LONG iVerb, MSG *lpmsg, IOleClientSite *pActiveSite, LONG lindex, HWND hwndParent,
                           const RECT *lprcPosRect) = 0;

protected:
    ~IOleObject() = default;
};

struct IOleInPlaceObject : IOleWindow {
    virtual HRESULT InPlaceDeactivate() = 0;
    virtual HRESULT UIDeactivate() = 0;
    virtual HRESULT SetObjectRects(const RECT *lprcPosRect, const RECT *lprcClipRect) = 0;

protected:
    ~IOleInPlaceObject() = default;
};

struct IOleInPlaceActiveObject : IOleWindow {
    // S_OK when the control used the message as an accelerator, else S_FALSE.
    virtual HRESULT TranslateAccelerator(MSG *lpmsg) = 0;
    virtual HRESULT OnFrameWindowActivate(BOOL fActivate) = 0;

protected:
    ~IOleInPlaceActiveObject() = default;
};

struct IViewObject : IUnknown {
    virtual HRESULT SetAdvise(DWORD aspects, DWORD advf, IAdviseSink *pAdvSink) = 0;

protected:
    ~IViewObject() = default;
};

struct IConnectionPoint : IUnknown {
    virtual HRESULT Advise(IUnknown *pUnkSink, DWORD *pdwCookie) = 0;
    virtual HRESULT Unadvise(DWORD dwCookie) = 0;

protected:
    ~IConnectionPoint() = default;
};

struct IConnectionPointContainer : IUnknown {
    virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint **ppCP) = 0;

protected:
    ~IConnectionPointContainer() = default;
};

// The document: its script object answers "eval" (GetIDsOfNames) and runs it through Invoke.
struct IHTMLDocument2 : IDispatch {
    virtual HRESULT get_Script(IDispatch **p) = 0;

protected:
    ~IHTMLDocument2() = default;
};

struct IWebBrowser2 : IDispatch {
    virtual HRESULT Navigate(BSTR URL, VARIANT *Flags, VARIANT *TargetFrameName, VARIANT *PostData,
                             VARIANT *Headers) = 0;
    // The current document; S_FALSE and null before a page has loaded.
    virtual HRESULT get_Document(IDispatch **ppDisp) = 0;
    virtual HRESULT put_MenuBar(VARIANT_BOOL Value) = 0;
    virtual HRESULT put_AddressBar(VARIANT_BOOL Value) = 0;
    virtual HRESULT put_StatusBar(VARIANT_BOOL Value) = 0;
    virtual HRESULT put_ToolBar(int Value) = 0;
    virtual HRESULT put_RegisterAsBrowser(VARIANT_BOOL bRegister) = 0;
    virtual HRESULT put_RegisterAsDropTarget(VARIANT_BOOL bRegister) = 0;
    virtual HRESULT put_Visible(VARIANT_BOOL Value) = 0;

protected:
    ~IWebBrowser2() = default;
};

struct DOCHOSTUIINFO {
    ULONG cbSize;
    DWORD dwFlags;
    DWORD dwDoubleClick;
    OLECHAR *pchHostCss;
    OLECHAR *pchHostNS;
};

struct IDocHostUIHandler : IUnknown {
    virtual HRESULT ShowContextMenu(DWORD dwID, POINT *ppt, IUnknown *pcmdtReserved,
                                    IDispatch *pdispReserved) = 0;
    virtual HRESULT GetHostInfo(DOCHOSTUIINFO *pInfo) = 0;
    virtual HRESULT ShowUI(DWORD dwID, IOleInPlaceActiveObject *pActiveObject,
                           IOleCommandTarget *pCommandTarget, IOleInPlaceFrame *pFrame,
                           IOleInPlaceUIWindow *pDoc) = 0;
    virtual HRESULT HideUI() = 0;
    virtual HRESULT UpdateUI() = 0;
    virtual HRESULT EnableModeless(BOOL fEnable) = 0;
    virtual HRESULT OnDocWindowActivate(BOOL fActivate) = 0;
    virtual HRESULT OnFrameWindowActivate(BOOL fActivate) = 0;
    virtual HRESULT ResizeBorder(const RECT *prcBorder, IOleInPlaceUIWindow *pUIWindow, BOOL fRameWindow) = 0;
    virtual HRESULT TranslateAccelerator(MSG *lpMsg, const GUID *pguidCmdGroup, DWORD nCmdID) = 0;
    virtual HRESULT GetOptionKeyPath(LPOLESTR *pchKey, DWORD dw) = 0;
    virtual HRESULT GetDropTarget(IUnknown *pDropTarget, IUnknown **ppDropTarget) = 0;
    virtual HRESULT GetExternal(IDispatch **ppDispatch) = 0;
    virtual HRESULT TranslateUrl(DWORD dwTranslate, LPOLESTR pchURLIn, LPOLESTR *ppchURLOut) = 0;
    virtual HRESULT FilterDataObject(IUnknown *pDO, IUnknown **ppDORet) = 0;

protected:
    ~IDocHostUIHandler() = default;
};

// Nothing to start: the control runs once created.
HRESULT OleRun(IUnknown *pUnknown);
// S_OK for any object; E_INVALIDARG for null.
HRESULT OleSetContainedObject(IUnknown *pUnknown, BOOL fContained);

namespace wpx {

// A new web-browser control for CoCreateInstance.
HRESULT createWebBrowser(REFIID riid, void **ppv);

} // namespace wpx
