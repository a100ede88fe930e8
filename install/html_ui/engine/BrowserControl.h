// The host of the web-browser control in a page window: one COM object that is the control's client
// site, in-place site and frame, view advise sink, browser event sink and document UI handler. It
// navigates to a page, tells the page's handler when the document has loaded or failed, drops the
// navigations of page links (addresses ending in "#"), hands the page its window.external, and runs
// script text in the page. Everything but execJScript runs on the UI thread.
#pragma once

#include "WinCom.h"
#include "WinWebBrowser.h"
#include "html_ui/engine/UIThread.h"
#include "ipc/Runnable.h"

#include <string>

namespace ui {

class BrowserWindow;
class WindowHandler;

// The arguments' texts in their stored order (last argument first), joined with ",".
std::string getParamString(const DISPPARAMS *params);
// "EMPTY", "NULL", a BSTR between double quotes, a reference's value, or any other value's text;
// throws _com_error when a value has no text.
std::string variantToString(const VARIANT &value);

class BrowserControl final : public IOleClientSite,
                             public IOleInPlaceSite,
                             public IOleInPlaceFrame,
                             public IAdviseSink,
                             public IDispatch,
                             public IDocHostUIHandler {
public:
    class BrowserExternal;

    // A new control in the parent's client rectangle; throws std::runtime_error
    // "BrowserControl::createControl failed" (after destroying it) when the control cannot be made.
    static BrowserControl *create(BrowserWindow *parent, const RECT &rect);
    // Drops the handler, closes and disconnects the browser and releases the creator's reference.
    void destroy();
    // Navigates to url with handler as the page's handler; std::runtime_error "webBrowser->Navigate failed".
    void openUrl(BSTR url, WindowHandler *handler);
    // Runs script text in the page from any thread; on the UI thread (or inside a browser event) at once.
    VARIANT *execJScript(VARIANT *result, const std::string &script);
    VARIANT *execJScriptUnsafe(VARIANT *result, const std::string &script);
    void setRect(const RECT &rect);
    void setFocus();
    bool translateAccelerator(MSG *msg);
    HWND getObjectWnd();
    HRESULT adviseBrowser(bool advise);

    WindowHandler *getHandler() const { return handler; }

    // IUnknown (every interface)
    HRESULT QueryInterface(REFIID riid, void **ppvObject) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IOleClientSite
    HRESULT SaveObject() override;
    HRESULT GetMoniker(DWORD dwAssign, DWORD dwWhichMoniker, IMoniker **ppmk) override;
    HRESULT GetContainer(IOleContainer **ppContainer) override;
    HRESULT ShowObject() override;
    HRESULT OnShowWindow(BOOL fShow) override;
    HRESULT RequestNewObjectLayout() override;

    // IOleWindow (site and frame)
    HRESULT GetWindow(HWND *phwnd) override;
    HRESULT ContextSensitiveHelp(BOOL fEnterMode) override;

    // IOleInPlaceSite
    HRESULT CanInPlaceActivate() override;
    HRESULT OnInPlaceActivate() override;
    HRESULT OnUIActivate() override;
    HRESULT GetWindowContext(IOleInPlaceFrame **ppFrame, IOleInPlaceUIWindow **ppDoc, LPRECT lprcPosRect,
                             LPRECT lprcClipRect, OLEINPLACEFRAMEINFO *lpFrameInfo) override;
    HRESULT OnUIDeactivate(BOOL fUndoable) override;
    HRESULT OnInPlaceDeactivate() override;
    HRESULT DiscardUndoState() override;
    HRESULT DeactivateAndUndo() override;
    HRESULT OnPosRectChange(const RECT *lprcPosRect) override;

    // IOleInPlaceUIWindow, IOleInPlaceFrame
    HRESULT GetBorder(LPRECT lprectBorder) override;
    HRESULT RequestBorderSpace(const RECT *pborderwidths) override;
    HRESULT SetBorderSpace(const RECT *pborderwidths) override;
    HRESULT SetActiveObject(IOleInPlaceActiveObject *pActiveObject, LPCOLESTR pszObjName) override;
    HRESULT InsertMenus(HMENU hmenuShared, void *lpMenuWidths) override;
    HRESULT SetMenu(HMENU hmenuShared, HANDLE holemenu, HWND hwndActiveObject) override;
    HRESULT RemoveMenus(HMENU hmenuShared) override;
    HRESULT SetStatusText(LPCOLESTR pszStatusText) override;
    HRESULT EnableModeless(BOOL fEnable) override;
    HRESULT TranslateAccelerator(MSG *lpmsg, WORD wID) override;

    // IAdviseSink
    void OnDataChange(void *pFormatetc, void *pStgmed) override;
    void OnViewChange(DWORD dwAspect, LONG lindex) override;
    void OnRename(IMoniker *pmk) override;
    void OnSave() override;
    void OnClose() override;

    // DWebBrowserEvents2
    HRESULT GetTypeInfoCount(UINT *pctinfo) override;
    HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo **ppTInfo) override;
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR *rgszNames, UINT cNames, LCID lcid,
                          DISPID *rgDispId) override;
    HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS *pDispParams,
                   VARIANT *pVarResult, EXCEPINFO *pExcepInfo, UINT *puArgErr) override;

    // IDocHostUIHandler
    HRESULT ShowContextMenu(DWORD dwID, POINT *ppt, IUnknown *pcmdtReserved,
                            IDispatch *pdispReserved) override;
    HRESULT GetHostInfo(DOCHOSTUIINFO *pInfo) override;
    HRESULT ShowUI(DWORD dwID, IOleInPlaceActiveObject *pActiveObject, IOleCommandTarget *pCommandTarget,
                   IOleInPlaceFrame *pFrame, IOleInPlaceUIWindow *pDoc) override;
    HRESULT HideUI() override;
    HRESULT UpdateUI() override;
    HRESULT OnDocWindowActivate(BOOL fActivate) override;
    HRESULT OnFrameWindowActivate(BOOL fActivate) override;
    HRESULT ResizeBorder(const RECT *prcBorder, IOleInPlaceUIWindow *pUIWindow, BOOL fRameWindow) override;
    HRESULT TranslateAccelerator(MSG *lpMsg, const GUID *pguidCmdGroup, DWORD nCmdID) override;
    HRESULT GetOptionKeyPath(LPOLESTR *pchKey, DWORD dw) override;
    HRESULT GetDropTarget(IUnknown *pDropTarget, IUnknown **ppDropTarget) override;
    HRESULT GetExternal(IDispatch **ppDispatch) override;
    HRESULT TranslateUrl(DWORD dwTranslate, LPOLESTR pchURLIn, LPOLESTR *ppchURLOut) override;
    HRESULT FilterDataObject(IUnknown *pDO, IUnknown **ppDORet) override;

    // A control not yet made (refCount 1); create() is the way in.
    BrowserControl();

private:
    class ExecJScriptAction;

    ~BrowserControl();
    bool createControl(BrowserWindow *parent, const RECT &rect);
    HWND parentWindow() const;
    void onBeforeNavigate2(const VARIANT *url, VARIANT_BOOL *cancel);
    void onTitleChange(BSTR title);

    BrowserWindow *parent = nullptr;
    RECT rect = {0, 0, 0, 0};
    LONG invokeThreadId = 0;
    IWebBrowser2 *browser = nullptr;
    DWORD adviseCookie = 0;
    bool isUIActivated = false;
    BrowserExternal *external;
    WindowHandler *handler = nullptr;
    LONG refCount = 1;
    UIThread uiThread;
};

} // namespace ui
