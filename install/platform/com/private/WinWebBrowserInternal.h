// The web-browser control's internals that its two units share: the control with its OLE
// interfaces, its view, its document and the play of page actions (WinWebBrowser.cpp), and the
// session of its page in the browser engine (WinWebSession.cpp).
#pragma once

#include "WinBrowserEngine.h"
#include "WinComObject.h"
#include "WinDisplay.h"
#include "WinWebBrowser.h"
#include "WinWebPageAction.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace wpx::webbrowser {

using Json = nlohmann::json;

// Messages and timers of the control's view.
constexpr UINT kEngineEvents = WM_APP + 0x58;
constexpr UINT_PTR kActionTimer = 1;
constexpr UINT kActionPeriod = 50; // machine milliseconds between looks at the UI script
constexpr UINT_PTR kLoadTimer = 2;

// Every %XX escape decoded, as an engine decodes an address's path.
std::string percentDecoded(const std::string &text);

// The page a res:// address names in the program's resources, or nothing when the address is not
// one of the program's: "res://" + program path (escaped) + "/" + name. As in any address, a
// fragment begins at the first "#" and a query at the first "?", and %XX escapes are decoded.
std::optional<std::string> pageOfAddress(const std::string &url);

wpx::UiRecord recordOf(const std::string &kind, const std::string &page, const std::string &text,
                       UINT type = 0, int answer = 0);
void record(const std::string &kind, const std::string &page, const std::string &text, UINT type = 0,
            int answer = 0);

// Arguments of one browser event, first to last as the event names them; they are handed to the
// sink last first, as dispatch calls take them.
class EventArguments {
public:
    ~EventArguments() {
        for (VARIANT &v : values)
            VariantClear(&v);
        for (VARIANT &v : slots)
            VariantClear(&v);
    }
    void add(const VARIANT &v) { slots.push_back(v); }
    // A by-reference VARIANT argument pointing at a value kept here.
    void addRef(const VARIANT &value) {
        values.push_back(value);
        VARIANT ref;
        VariantInit(&ref);
        ref.vt = VT_BYREF | VT_VARIANT;
        ref.pvarVal = &values.back();
        slots.push_back(ref);
    }
    void addBoolRef(VARIANT_BOOL *flag) {
        VARIANT ref;
        VariantInit(&ref);
        ref.vt = VT_BYREF | VT_BOOL;
        ref.pboolVal = flag;
        slots.push_back(ref);
    }
    DISPPARAMS params() {
        ordered.assign(slots.rbegin(), slots.rend());
        return DISPPARAMS{ordered.data(), nullptr, static_cast<UINT>(ordered.size()), 0};
    }

private:
    std::deque<VARIANT> values; // referenced by the slots: their places never move
    std::vector<VARIANT> slots;
    std::vector<VARIANT> ordered;
};

VARIANT bstrVariant(const std::u16string &text);
VARIANT intVariant(LONG value);

// The documents served to a control's frames and not yet shown there, by frame id.
struct Loading {
    std::mutex lock;
    std::map<std::string, std::string> frames;
};

class WebBrowser;

// Runs the host's script text in the page of its control; the control lets go of it when it closes,
// and script text then only is recorded.
struct ScriptRunner {
    WebBrowser *owner = nullptr;
    HRESULT run(const std::string &text, VARIANT *result);
};

class WebBrowser final
    : public wpx::ComObject<IWebBrowser2, IOleObject, IOleInPlaceObject, IOleInPlaceActiveObject, IViewObject,
                            IConnectionPointContainer, IConnectionPoint> {
public:
    // ---- The OLE control (WinWebBrowser.cpp; what answers at once, here)
    HRESULT GetTypeInfoCount(UINT *count) override;
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo **) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *, EXCEPINFO *, UINT *) override;
    HRESULT Navigate(BSTR URL, VARIANT *, VARIANT *, VARIANT *, VARIANT *) override;
    HRESULT get_Document(IDispatch **ppDisp) override;
    HRESULT put_MenuBar(VARIANT_BOOL) override { return S_OK; }
    HRESULT put_AddressBar(VARIANT_BOOL) override { return S_OK; }
    HRESULT put_StatusBar(VARIANT_BOOL) override { return S_OK; }
    HRESULT put_ToolBar(int) override { return S_OK; }
    HRESULT put_RegisterAsBrowser(VARIANT_BOOL) override { return S_OK; }
    HRESULT put_RegisterAsDropTarget(VARIANT_BOOL) override { return S_OK; }
    HRESULT put_Visible(VARIANT_BOOL) override { return S_OK; }
    HRESULT SetClientSite(IOleClientSite *pClientSite) override;
    HRESULT GetClientSite(IOleClientSite **ppClientSite) override;
    HRESULT SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    HRESULT Close(DWORD) override;
    HRESULT DoVerb(LONG iVerb, MSG *, IOleClientSite *activeSite, LONG, HWND hwndParent,
                   const RECT *lprcPosRect) override;
    HRESULT GetWindow(HWND *phwnd) override;
    HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT InPlaceDeactivate() override;
    HRESULT UIDeactivate() override;
    HRESULT SetObjectRects(const RECT *lprcPosRect, const RECT *) override;
    // The page has no keyboard shortcuts of its own.
    HRESULT TranslateAccelerator(MSG *) override { return S_FALSE; }
    HRESULT OnFrameWindowActivate(BOOL) override { return S_OK; }
    HRESULT SetAdvise(DWORD, DWORD, IAdviseSink *pAdvSink) override;
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint **ppCP) override;
    HRESULT Advise(IUnknown *pUnkSink, DWORD *pdwCookie) override;
    HRESULT Unadvise(DWORD dwCookie) override;

    // ---- The engine session (WinWebSession.cpp)
    HRESULT startEngine();
    static std::string lineBreaking();
    HRESULT evaluateScript(const std::string &text, VARIANT *result);

private:
    // The view, the document, the host's sinks and the page actions (WinWebBrowser.cpp)
    ~WebBrowser() override;
    static LRESULT viewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    HRESULT createView(HWND parent, const RECT &position);
    void destroyView();
    void releaseDocument();
    unsigned openPage(const std::string &name, const std::string &address);
    VARIANT selfVariant();
    void fireDocumentComplete(const std::u16string &address);
    void fire(DISPID id, EventArguments &args);
    void completeLoad(unsigned serial);
    void navigationFailed(const std::u16string &address, HRESULT status);
    void stopActions();
    void playNextAction();
    std::optional<wpx::UiAction> nextPageAction(HWND top);
    wpx::UiScreen pageScreen(HWND top);
    HRESULT callExternal(const std::string &method, std::vector<VARIANT> &arguments, VARIANT *answer);

    // The engine session (WinWebSession.cpp)
    void engineEnded();
    void loadTimedOut();
    static std::string tidiedText(const std::string &text);
    std::optional<wpx::UiScreen> describePage();
    std::function<void(const Json &)> engineHandler();
    static bool serveResource(const Json &params, const wpx::BrowserPage::Sender &send, Loading &documents);
    bool startEngineLoad(const std::u16string &address, unsigned serial);
    void sizeEnginePage(LONG width, LONG height);
    void onEngineEvent(const Json &event);
    void frameNavigated(const Json &frame);
    void pageNavigatedItself(const std::string &engineAddress, const std::string &unreachable = "");
    void pageCommitted();
    void pageLoaded();
    void serveHostCall(const Json &params);
    void scriptError(const Json &details);
    void saveScreenshot();
    HRESULT playElementAction(const wpx::webpage::ElementAction &action);
    HRESULT pressKey(const std::string &name);

    IOleClientSite *site = nullptr;
    IDispatch *sink = nullptr;
    IAdviseSink *viewSink = nullptr;
    HWND view = nullptr;
    bool uiActive = false;
    unsigned navigation = 0;
    std::u16string pendingAddress;
    IHTMLDocument2 *document = nullptr;
    std::string page;
    unsigned currentLoad = 0;
    std::string lastScreenshot; // of the page shown, once it has loaded
    std::map<std::string, unsigned> loadCounts;
    std::unique_ptr<wpx::BrowserPage> engine; // the control's page in the engine; none: recording only
    // The documents that the engine's reading thread served to the page's frames, by frame, until
    // the engine says a frame shows its new document.
    std::shared_ptr<Loading> loading = std::make_shared<Loading>();
    std::map<std::string, std::string> frameDocuments; // the document (engine address) each frame shows
    std::string mainFrame;
    std::string shownEarly; // a page of its own navigation, recorded at its first call, not yet committed
    std::shared_ptr<ScriptRunner> scriptRunner = std::make_shared<ScriptRunner>(ScriptRunner{this});
    // The view while it exists, for the engine's reading thread to signal events to.
    std::shared_ptr<std::atomic<HWND>> eventTarget = std::make_shared<std::atomic<HWND>>(nullptr);
    bool awaitingLoad = false;
    unsigned loadSerial = 0;
    unsigned committedSerial = 0; // the navigation whose page has replaced the one before
    bool pageShown = false;       // a load has completed: the host may have shown the page
    bool closedForEngine = false; // the window was closed for the engine's end since the last navigation
    // The screen of the page's last description, while the page cannot have changed since; the
    // engine's change binding tells of changes (without it the page is described at every look).
    std::optional<wpx::UiScreen> describedScreen;
    bool changeSignals = false;
};

} // namespace wpx::webbrowser
