// The headless web-browser control: its OLE interfaces, its view, pages from the program's RT_HTML
// resources without an engine, browser events to the host's sink, and page actions played from the
// UI script into the host's window.external. The page's session in the engine is WinWebSession.cpp.
#include "WinWebBrowser.h"

#include "WinCodePage.h"
#include "WinComObject.h"
#include "WinDisplay.h"
#include "WinMachine.h"
#include "WinMachineUtil.h"
#include "WinMenu.h"
#include "WinModule.h"
#include "WinResource.h"
#include "WinSystem.h"
#include "WinUser.h"
#include "private/WinWebBrowserInternal.h"

#include <cctype>
#include <optional>
#include <string>
#include <strings.h>
#include <vector>

// Identifiers of this machine's own making: the machine's interfaces and classes are its own.
const GUID CLSID_WebBrowser = {0x57505801, 0x0001, 0x4000, {0x80, 0x57, 0x50, 0x58, 0x00, 0x00, 0x00, 0x01}};
// Serves two purposes: FindConnectionPoint accepts this identifier alone, and Advise asks the
// host's sink for its event interface under it, so a sink that does not answer it is refused with
// E_NOINTERFACE.
const GUID DIID_DWebBrowserEvents2 = {
    0x57505801, 0x0011, 0x4000, {0x80, 0x57, 0x50, 0x58, 0x00, 0x00, 0x00, 0x11}};

namespace wpx::webbrowser {

namespace {

const char16_t *const kViewClass = u"WpxWebBrowserView";
// Posted by Navigate to the view, with the navigation's serial number in wParam, so that
// completeLoad can tell an outdated request from the current one.
constexpr UINT kCompleteLoad = WM_APP + 0x57;
// There is room for one sink, so a constant cookie is enough; it is not zero, which lets a host
// use 0 for "not connected".
constexpr DWORD kCookie = 1;

// The text of the page's <title> element, or "".
std::string titleOf(const std::string &html) {
    // The search runs on a lower-cased copy, and its offsets are used on the original text, which
    // works because ASCII lower-casing keeps the length. In "<TITLE>Setup</TITLE>" the '>' is at 6
    // and the end tag at 12, so substr(7, 5) gives "Setup". Character entities in the title are
    // left as they stand.
    const std::string text = wpx::asciiLower(html);
    size_t open = text.find("<title");
    if (open == std::string::npos)
        return std::string();
    size_t start = text.find('>', open);
    size_t end = start == std::string::npos ? std::string::npos : text.find("</title", start);
    if (end == std::string::npos)
        return std::string();
    return html.substr(start + 1, end - start - 1);
}

// The page's script object: "eval" runs host script text, which is recorded.
class ScriptObject final : public wpx::ComObject<IDispatch> {
public:
    // The page name is a copy and the runner is shared, so a host may keep this object after the
    // control has moved to another page or is gone; the control's destructor clears the runner's
    // owner for that case.
    ScriptObject(std::string page, std::shared_ptr<ScriptRunner> runner)
        : page(std::move(page)), runner(std::move(runner)) {}
    HRESULT GetTypeInfoCount(UINT *count) override {
        if (count != nullptr)
            *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo **) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR *names, UINT count, LCID, DISPID *ids) override {
        if (names == nullptr || ids == nullptr)
            return E_INVALIDARG;
        HRESULT result = S_OK;
        for (UINT i = 0; i < count; ++i) {
            // The comparison is case-sensitive. An unknown name does not stop the loop: every
            // entry of ids gets a value, and the call as a whole then reports DISP_E_UNKNOWNNAME.
            ids[i] = names[i] != nullptr && std::u16string(names[i]) == u"eval" ? 1 : DISPID_UNKNOWN;
            if (ids[i] == DISPID_UNKNOWN)
                result = DISP_E_UNKNOWNNAME;
        }
        return result;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS *params, VARIANT *result, EXCEPINFO *,
                   UINT *) override {
        if (id != 1)
            return DISP_E_MEMBERNOTFOUND;
        // The flag is tested as a bit, since callers may combine DISPATCH_METHOD with
        // DISPATCH_PROPERTYGET when they want a return value.
        if ((flags & DISPATCH_METHOD) == 0)
            return DISP_E_MEMBERNOTFOUND;
        if (params == nullptr || params->cArgs != 1 || params->rgvarg == nullptr)
            return DISP_E_BADPARAMCOUNT;
        // The script must come as a plain BSTR; a VT_BYREF string or a number is refused rather
        // than converted.
        if (params->rgvarg[0].vt != VT_BSTR)
            return DISP_E_TYPEMISMATCH;
        const std::string text = utf16ToUtf8Lenient(wpx::bstrText(params->rgvarg[0].bstrVal));
        // Recorded before it runs, so the transcript shows the script ahead of anything the script
        // itself causes.
        record("PageScript", page, text);
        if (result != nullptr) {
            VariantClear(result);
            VariantInit(result);
        }
        // Without a runner the text is only recorded, and the call still succeeds.
        return runner ? runner->run(text, result) : S_OK;
    }

private:
    ~ScriptObject() override = default;
    std::string page;
    std::shared_ptr<ScriptRunner> runner;
};

class Document final : public wpx::ComObject<IHTMLDocument2> {
public:
    Document(std::string page, std::shared_ptr<ScriptRunner> runner)
        : page(std::move(page)), runner(std::move(runner)) {}
    HRESULT GetTypeInfoCount(UINT *count) override {
        if (count != nullptr)
            *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo **) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override { return DISP_E_UNKNOWNNAME; }
    // No member can be reached by late binding; a host has to call get_Script through the
    // interface itself.
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *, EXCEPINFO *, UINT *) override {
        return DISP_E_MEMBERNOTFOUND;
    }
    // Each call makes a new script object and hands its first reference to the caller, who must
    // release it. Objects from several calls share the one runner.
    HRESULT get_Script(IDispatch **p) override {
        if (p == nullptr)
            return E_POINTER;
        *p = new ScriptObject(page, runner);
        return S_OK;
    }

private:
    ~Document() override = default;
    std::string page;
    std::shared_ptr<ScriptRunner> runner;
};

} // namespace

std::string percentDecoded(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Both hex digits must be present, otherwise the '%' is kept as text: "a%20b" becomes "a
        // b", while "100%" and "%4" stay unchanged. The unsigned char casts are needed because
        // isxdigit is undefined for negative values.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else
            out += text[i];
    }
    return out;
}

std::optional<std::string> pageOfAddress(const std::string &url) {
    if (url.size() < 6 || strncasecmp(url.c_str(), "res://", 6) != 0)
        return std::nullopt;
    std::string rest = url.substr(6);
    // Without a '#' or '?' the search returns npos, the largest size_t, so min keeps the whole
    // text.
    rest.resize(std::min(rest.size(), rest.find_first_of("#?")));
    size_t slash = rest.rfind('/');
    if (slash == std::string::npos)
        return std::nullopt;
    // Decoding comes after the split, so an encoded slash (%2F) inside a name is not taken for the
    // separator.
    const std::string page = percentDecoded(rest.substr(slash + 1));
    const std::string module = percentDecoded(rest.substr(0, slash));
    char own[MAX_PATH] = {};
    DWORD length = GetModuleFileNameA(nullptr, own, MAX_PATH);
    // GetModuleFileNameA returns the buffer size when the path did not fit; the length is then cut
    // by one to leave out the terminator.
    const std::string program(own, length < MAX_PATH ? length : MAX_PATH - 1);
    const size_t base = program.find_last_of("\\/");
    const std::string programName = base == std::string::npos ? program : program.substr(base + 1);
    if (page.empty() || (strcasecmp(module.c_str(), program.c_str()) != 0 &&
                         strcasecmp(module.c_str(), programName.c_str()) != 0))
        return std::nullopt;
    return page;
}

// The fields serve different kinds of record: caption holds the page name, type holds the load
// number in a "Page" record, and answer holds the HRESULT in a "PageActionFailed" record.
wpx::UiRecord recordOf(const std::string &kind, const std::string &page, const std::string &text, UINT type,
                       int answer) {
    wpx::UiRecord entry;
    entry.kind = kind;
    entry.caption = page;
    entry.text = text;
    entry.type = type;
    entry.answer = answer;
    return entry;
}

void record(const std::string &kind, const std::string &page, const std::string &text, UINT type,
            int answer) {
    wpx::display().record(recordOf(kind, page, text, type, answer));
}

// The returned VARIANT owns its BSTR, so whoever receives it has to see that it is cleared.
VARIANT bstrVariant(const std::u16string &text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = wpx::allocBstr(text);
    return v;
}

VARIANT intVariant(LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

// ---- IDispatch (the browser's own automation: not late-bound here)
HRESULT WebBrowser::GetTypeInfoCount(UINT *count) {
    if (count != nullptr)
        *count = 0;
    return S_OK;
}

HRESULT WebBrowser::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *, EXCEPINFO *, UINT *) {
    return DISP_E_MEMBERNOTFOUND;
}

// ---- IWebBrowser2
HRESULT WebBrowser::Navigate(BSTR URL, VARIANT *, VARIANT *, VARIANT *, VARIANT *) {
    if (URL == nullptr)
        return E_INVALIDARG;
    const std::u16string address = wpx::bstrText(URL);
    VARIANT_BOOL cancel = VARIANT_FALSE;
    {
        EventArguments args;
        args.add(selfVariant());
        args.addRef(bstrVariant(address));
        args.addRef(intVariant(0));
        args.addRef(bstrVariant(u""));
        VARIANT none;
        VariantInit(&none);
        args.addRef(none);
        args.addRef(bstrVariant(u""));
        // The sink gets the address of the local flag, so a VARIANT_TRUE written by its handler is
        // seen as soon as fire returns.
        args.addBoolRef(&cancel);
        fire(DISPID_BEFORENAVIGATE2, args);
    }
    // A cancelled navigation changes nothing: the current page, its serial number and its action
    // timer stay as they were, and the host still gets S_OK.
    if (cancel != VARIANT_FALSE)
        return S_OK;
    pendingAddress = address;
    // The serial marks the newest navigation. If a load is posted with serial 3 and another
    // Navigate makes it 4, completeLoad(3) finds the mismatch and returns, and only load 4 goes
    // on.
    const unsigned serial = ++navigation;
    stopActions();
    awaitingLoad = false;
    closedForEngine = false;
    // When the engine does not take the load, the code falls through to completeLoad, which with
    // an engine present ends in navigationFailed.
    if (engine && startEngineLoad(address, serial))
        return S_OK;
    if (view != nullptr)
        PostMessageW(view, kCompleteLoad, serial, 0);
    else
        completeLoad(serial);
    return S_OK;
}

HRESULT WebBrowser::get_Document(IDispatch **ppDisp) {
    if (ppDisp == nullptr)
        return E_POINTER;
    *ppDisp = nullptr;
    // S_FALSE passes a SUCCEEDED test, so a caller must check the returned pointer too. This is
    // the answer before the first page and after a failed load.
    if (document == nullptr)
        return S_FALSE;
    document->AddRef();
    *ppDisp = document;
    return S_OK;
}

// ---- IOleObject
HRESULT WebBrowser::SetClientSite(IOleClientSite *pClientSite) {
    // The new site is referenced before the old one is released, so setting the same site again
    // cannot drop its last reference in between.
    if (pClientSite != nullptr)
        pClientSite->AddRef();
    if (site != nullptr)
        site->Release();
    site = pClientSite;
    return S_OK;
}

HRESULT WebBrowser::GetClientSite(IOleClientSite **ppClientSite) {
    if (ppClientSite == nullptr)
        return E_POINTER;
    *ppClientSite = site;
    if (site != nullptr)
        site->AddRef();
    return S_OK;
}

HRESULT WebBrowser::Close(DWORD) {
    ++navigation; // a load still queued is dropped
    stopActions();
    destroyView();
    releaseDocument();
    engine.reset(); // the control's page ends with it
    return S_OK;
}

// Uses the site passed in, else the one from SetClientSite. In-place activation creates the view;
// UI activation creates it too if there is none, then announces itself to the frame. Other verbs
// do nothing and return S_OK.
HRESULT WebBrowser::DoVerb(LONG iVerb, MSG *, IOleClientSite *activeSite, LONG, HWND hwndParent,
                           const RECT *lprcPosRect) {
    IOleClientSite *client = activeSite != nullptr ? activeSite : site;
    if (client == nullptr)
        return E_UNEXPECTED;
    IOleInPlaceSite *inPlace = nullptr;
    if (FAILED(client->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void **>(&inPlace))))
        return E_NOINTERFACE;
    HRESULT result = S_OK;
    if (iVerb == OLEIVERB_INPLACEACTIVATE || (iVerb == OLEIVERB_UIACTIVATE && view == nullptr)) {
        if (inPlace->CanInPlaceActivate() != S_OK) {
            inPlace->Release();
            return E_FAIL;
        }
        inPlace->OnInPlaceActivate();
        IOleInPlaceFrame *frame = nullptr;
        IOleInPlaceUIWindow *uiWindow = nullptr;
        // The caller's rectangle is only the starting value: GetWindowContext may overwrite it,
        // and the view is created with whatever stands there afterwards.
        RECT position = lprcPosRect != nullptr ? *lprcPosRect : RECT{0, 0, 0, 0};
        RECT clip = position;
        OLEINPLACEFRAMEINFO info = {};
        info.cb = sizeof info;
        inPlace->GetWindowContext(&frame, &uiWindow, &position, &clip, &info);
        if (uiWindow != nullptr)
            uiWindow->Release();
        if (frame != nullptr)
            frame->Release();
        result = createView(hwndParent, position);
    }
    // uiActive keeps a repeated UI activation from notifying the site twice; UIDeactivate clears
    // it. A view that could not be created skips this step, and its error is returned.
    if (SUCCEEDED(result) && iVerb == OLEIVERB_UIACTIVATE && !uiActive) {
        uiActive = true;
        inPlace->OnUIActivate();
        IOleInPlaceFrame *frame = nullptr;
        IOleInPlaceUIWindow *uiWindow = nullptr;
        RECT position = {}, clip = {};
        OLEINPLACEFRAMEINFO info = {};
        info.cb = sizeof info;
        if (SUCCEEDED(inPlace->GetWindowContext(&frame, &uiWindow, &position, &clip, &info))) {
            if (frame != nullptr) {
                // Gives the frame the control's active-object interface, through which a frame
                // passes on keys and activation changes.
                frame->SetActiveObject(static_cast<IOleInPlaceActiveObject *>(this), u"");
                frame->Release();
            }
            if (uiWindow != nullptr)
                uiWindow->Release();
        }
    }
    inPlace->Release();
    return result;
}

// ---- IOleWindow, IOleInPlaceObject, IOleInPlaceActiveObject
HRESULT WebBrowser::GetWindow(HWND *phwnd) {
    if (phwnd == nullptr)
        return E_POINTER;
    *phwnd = view;
    return view != nullptr ? S_OK : E_FAIL;
}

HRESULT WebBrowser::InPlaceDeactivate() {
    destroyView();
    return S_OK;
}

HRESULT WebBrowser::UIDeactivate() {
    uiActive = false;
    return S_OK;
}

HRESULT WebBrowser::SetObjectRects(const RECT *lprcPosRect, const RECT *) {
    if (lprcPosRect == nullptr)
        return E_INVALIDARG;
    // The window takes a width and height, not a right and bottom edge: left 10 and right 650 give
    // a width of 640. The engine's page is resized even while there is no view.
    if (view != nullptr)
        SetWindowPos(view, nullptr, lprcPosRect->left, lprcPosRect->top,
                     lprcPosRect->right - lprcPosRect->left, lprcPosRect->bottom - lprcPosRect->top,
                     SWP_NOZORDER);
    sizeEnginePage(lprcPosRect->right - lprcPosRect->left, lprcPosRect->bottom - lprcPosRect->top);
    return S_OK;
}

// ---- IViewObject
HRESULT WebBrowser::SetAdvise(DWORD, DWORD, IAdviseSink *pAdvSink) {
    if (pAdvSink != nullptr)
        pAdvSink->AddRef();
    if (viewSink != nullptr)
        viewSink->Release();
    viewSink = pAdvSink;
    return S_OK;
}

// ---- IConnectionPointContainer, IConnectionPoint (one sink of DWebBrowserEvents2)
HRESULT WebBrowser::FindConnectionPoint(REFIID riid, IConnectionPoint **ppCP) {
    if (ppCP == nullptr)
        return E_POINTER;
    *ppCP = nullptr;
    if (!wpx::sameGuid(riid, DIID_DWebBrowserEvents2))
        return CONNECT_E_NOCONNECTION;
    *ppCP = static_cast<IConnectionPoint *>(this);
    // The control is its own connection point, so the reference handed out here keeps the whole
    // control alive.
    AddRef();
    return S_OK;
}

HRESULT WebBrowser::Advise(IUnknown *pUnkSink, DWORD *pdwCookie) {
    if (pUnkSink == nullptr || pdwCookie == nullptr)
        return E_POINTER;
    IDispatch *dispatch = nullptr;
    if (FAILED(pUnkSink->QueryInterface(DIID_DWebBrowserEvents2, reinterpret_cast<void **>(&dispatch))))
        return E_NOINTERFACE;
    // A second Advise replaces the first sink. The reference that QueryInterface gave is kept in
    // sink until Unadvise, a replacement or the destructor releases it.
    if (sink != nullptr)
        sink->Release();
    sink = dispatch;
    *pdwCookie = kCookie;
    return S_OK;
}

HRESULT WebBrowser::Unadvise(DWORD dwCookie) {
    if (dwCookie != kCookie || sink == nullptr)
        return CONNECT_E_NOCONNECTION;
    sink->Release();
    sink = nullptr;
    return S_OK;
}

WebBrowser::~WebBrowser() {
    // Script objects still held by the host share this runner, so its pointer back to the control
    // must be cleared before anything is torn down.
    scriptRunner->owner = nullptr;
    // The timer belongs to the view, so it has to be stopped while the view still exists.
    stopActions();
    destroyView();
    releaseDocument();
    engine.reset();
    if (sink != nullptr)
        sink->Release();
    if (viewSink != nullptr)
        viewSink->Release();
    if (site != nullptr)
        site->Release();
}

// Window procedure of the view. The control's address arrives with WM_CREATE and is kept in
// GWLP_USERDATA; messages before that, or after destroyView has cleared it, go to the default
// procedure. The cases that call into the control hold a reference meanwhile, because a host's
// event handler may release its last one; the control may thus be gone after Release and is not
// touched again.
LRESULT WebBrowser::viewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        auto *create = reinterpret_cast<const CREATESTRUCTW *>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return 0;
    }
    auto *browser = reinterpret_cast<WebBrowser *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (browser == nullptr)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    case kCompleteLoad:
        browser->AddRef();
        browser->completeLoad(static_cast<unsigned>(wParam));
        browser->Release();
        return 0;
    case kEngineEvents:
        browser->AddRef();
        try {
            if (browser->engine)
                browser->engine->drainEvents(browser->engineHandler());
            // The engine is tested again because handling the drained events can lead the host to
            // call Close, which resets it.
            if (browser->engine && browser->engine->ended())
                browser->engineEnded();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "wpx: the web-browser control: %s\n", e.what());
        }
        browser->Release();
        return 0;
    case WM_TIMER:
        browser->AddRef();
        try {
            if (wParam == kActionTimer)
                browser->playNextAction();
            else if (wParam == kLoadTimer)
                browser->loadTimedOut();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "wpx: the web-browser control: %s\n", e.what());
        }
        browser->Release();
        return 0;
    case WM_DESTROY:
        // The host window went away with its children: this view is gone.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        // Reached when the window is destroyed from outside, for instance with its parent.
        // destroyView clears GWLP_USERDATA first, so its own DestroyWindow does not come here.
        if (browser->view == hwnd) {
            browser->view = nullptr;
            browser->eventTarget->store(nullptr);
        }
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

HRESULT WebBrowser::createView(HWND parent, const RECT &position) {
    if (view != nullptr)
        return S_OK;
    WNDCLASSEXW existing = {};
    existing.cbSize = sizeof existing;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    // The window class is registered once for the process; later controls find it and reuse it.
    if (!GetClassInfoExW(instance, kViewClass, &existing)) {
        WNDCLASSEXW windowClass = {};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &WebBrowser::viewProc;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = kViewClass;
        RegisterClassExW(&windowClass);
    }
    view = CreateWindowExW(0, kViewClass, u"", WS_CHILD | WS_VISIBLE, position.left, position.top,
                           position.right - position.left, position.bottom - position.top, parent, nullptr,
                           instance, this);
    if (view == nullptr)
        return HRESULT_FROM_WIN32(GetLastError());
    // The event target must follow the view: createView, destroyView and the WM_DESTROY case each
    // change both together.
    eventTarget->store(view);
    sizeEnginePage(position.right - position.left, position.bottom - position.top);
    PostMessageW(view, kEngineEvents, 0, 0); // what came before the view had a window
    return S_OK;
}

void WebBrowser::destroyView() {
    if (view == nullptr)
        return;
    // The members are cleared before DestroyWindow, which sends messages synchronously; code that
    // runs during the destruction already sees a control without a view.
    HWND window = view;
    view = nullptr;
    eventTarget->store(nullptr);
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
}

// Drops the control's own reference only; a document the host still holds lives on with its copy
// of the page name. The cached screen description goes too, as it belongs to the page that ends.
void WebBrowser::releaseDocument() {
    describedScreen.reset();
    if (document != nullptr) {
        document->Release();
        document = nullptr;
    }
    page.clear();
}

// A page begins in the control: its document, whose script object runs the host's script text, and
// its load number in this window, which its Page record carries. Returns that number.
unsigned WebBrowser::openPage(const std::string &name, const std::string &address) {
    // Lower-casing makes the load count independent of spelling: "Start.htm" and then "start.htm"
    // are loads 1 and 2 of the same page. The former document must already be released, since the
    // pointer is overwritten.
    page = wpx::asciiLower(name);
    document = new Document(page, scriptRunner);
    const unsigned loads = ++loadCounts[page];
    record("Page", page, address, loads);
    return loads;
}

VARIANT WebBrowser::selfVariant() {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_DISPATCH;
    // The cast picks one of the control's several interface bases. The reference added below
    // belongs to the VARIANT and is given back when that is cleared.
    v.pdispVal = static_cast<IWebBrowser2 *>(this);
    AddRef();
    return v;
}

void WebBrowser::fireDocumentComplete(const std::u16string &address) {
    EventArguments args;
    args.add(selfVariant());
    args.addRef(bstrVariant(address));
    fire(DISPID_DOCUMENTCOMPLETE, args);
}

void WebBrowser::fire(DISPID id, EventArguments &args) {
    if (sink == nullptr)
        return;
    // The handler may call Unadvise or Advise and so release the sink in the middle of the call;
    // the extra reference keeps it alive until Invoke returns.
    IDispatch *target = sink;
    target->AddRef();
    DISPPARAMS params = args.params();
    target->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    target->Release();
}

// Loads a page from the program's resources and fires NavigateComplete2, TitleChange (if there is
// a title) and DocumentComplete in that order. The document is opened before the first event, so
// handlers can already fetch it.
void WebBrowser::completeLoad(unsigned serial) {
    if (serial != navigation)
        return; // another navigation or a close came since
    // Copied because a handler that navigates again overwrites pendingAddress while this load is
    // still firing its events.
    const std::u16string address = pendingAddress;
    const std::string url = utf16ToUtf8Lenient(address);
    // The old page goes before the new one is looked up, so a failed load leaves the control with
    // no document.
    releaseDocument();
    std::optional<std::string> name = pageOfAddress(url);
    // With an engine, a load comes here only when it could not be handed to the engine.
    HRSRC resource = name && !engine ? FindResourceA(nullptr, name->c_str(), RT_HTML) : nullptr;
    if (resource == nullptr) {
        navigationFailed(address, INET_E_RESOURCE_NOT_FOUND);
        return;
    }
    const char *bytes = static_cast<const char *>(LockResource(LoadResource(nullptr, resource)));
    // Resource data has no terminating zero, so the length must come from SizeofResource.
    const std::string html(bytes != nullptr ? bytes : "",
                           bytes != nullptr ? SizeofResource(nullptr, resource) : 0);
    const unsigned loads = openPage(*name, url);
    {
        EventArguments args;
        args.add(selfVariant());
        args.addRef(bstrVariant(address));
        fire(DISPID_NAVIGATECOMPLETE2, args);
    }
    const std::string title = titleOf(html);
    if (!title.empty()) {
        EventArguments args;
        args.add(bstrVariant(utf8ToUtf16Lenient(title)));
        fire(DISPID_TITLECHANGE, args);
    }
    // A handler of the events above may have navigated or closed the control; the outdated page
    // must then not be reported as complete.
    if (serial != navigation)
        return;
    fireDocumentComplete(address);
    // Checked again after DocumentComplete for the same reason. Without a view there is no window
    // for the timer, and so no page action is played.
    if (serial == navigation && view != nullptr) {
        currentLoad = loads;
        SetTimer(view, kActionTimer, kActionPeriod, nullptr);
    }
}

void WebBrowser::navigationFailed(const std::u16string &address, HRESULT status) {
    const std::string url = utf16ToUtf8Lenient(address);
    // An address that is not a page of this program is recorded with an empty page name and its
    // full text.
    record("PageError", pageOfAddress(url).value_or(std::string()), url);
    VARIANT_BOOL cancel = VARIANT_FALSE;
    EventArguments args;
    args.add(selfVariant());
    args.addRef(bstrVariant(address));
    args.addRef(bstrVariant(u""));
    args.addRef(intVariant(status));
    args.addBoolRef(&cancel);
    fire(DISPID_NAVIGATEERROR, args);
}

// Stops only the action timer; kLoadTimer is left alone.
void WebBrowser::stopActions() {
    if (view != nullptr)
        KillTimer(view, kActionTimer);
}

// One scripted user action for the page shown, once its window is visible.
void WebBrowser::playNextAction() {
    if (document == nullptr || view == nullptr)
        return;
    HWND top = GetAncestor(view, GA_ROOT);
    if (top == nullptr || !IsWindowVisible(top))
        return;
    // The action is recorded before it is played: it may end the page's dialog, and whoever
    // waits for that may read the transcript at once.
    const std::optional<wpx::UiAction> next = nextPageAction(top);
    if (!next)
        return;
    const std::optional<std::string> line = next->action;
    if (wpx::asciiLower(*line) == "close") {
        HMENU menu = GetSystemMenu(top, FALSE);
        // Closing follows the window's system menu: a greyed Close item refuses the action, while
        // a window without a system menu counts as closable.
        if (menu == nullptr || wpx::menuItemEnabled(menu, SC_CLOSE))
            SendMessageW(top, WM_CLOSE, 0, 0);
        else
            record("PageActionRefused", page, *line);
        return;
    }
    // This value remains when the line is neither an element action nor a readable call, so such a
    // line is recorded as failed.
    HRESULT result = E_INVALIDARG;
    if (std::optional<wpx::webpage::ElementAction> element = wpx::webpage::elementActionOf(*line)) {
        // Element actions need a rendered page, which the control has only with an engine.
        result = engine ? playElementAction(*element) : E_NOTIMPL;
    } else {
        wpx::webpage::PageAction action;
        if (wpx::webpage::readPageAction(*line, action))
            result = callExternal(action.name, action.arguments, nullptr);
    }
    // The action may have changed the page, so the next look has to describe it afresh.
    describedScreen.reset();
    if (FAILED(result))
        record("PageActionFailed", page, *line, 0, static_cast<int>(result));
}

// The page's next action: the script's line for the page's current load, else the display's for
// the page. A page is put before the person only while it has something to use (a page that runs
// by itself, such as the progress page at work, is not); its close command reaches every page.
// A page has no unattended default: without an action it waits.
std::optional<wpx::UiAction> WebBrowser::nextPageAction(HWND top) {
    std::optional<wpx::UiScreen> screen;
    wpx::UiRequest request;
    request.target = "page " + page;
    // For the second load of start.htm, target is "page start.htm" and firstTarget is "page
    // start.htm 2", so a script can address one particular load. The name is in lower case here,
    // as openPage stored it.
    request.firstTarget = request.target + " " + std::to_string(currentLoad);
    request.ask = wpx::UiAsk::WhileChoices;
    // The screen is built only if the display asks for it, and at most once per call. The lambda
    // captures locals by reference, so it must not be used after next() returns.
    request.screen = [&] {
        if (!screen)
            screen = pageScreen(top);
        return *screen;
    };
    request.played = [&](const std::string &action) { return recordOf("PageAction", page, action); };
    return wpx::display().next(request);
}

// The page as a person sees it: the window's caption (else the page's title), the text the
// engine renders, the visible elements one can click or tick, and where its screenshot is. The
// page is described again only when it may have changed since (a load, an action played, a
// script of the host run in it, a new size, a change that the page signalled), so that a page
// waiting for the person is not asked at every look; the caption is the window's at each look.
wpx::UiScreen WebBrowser::pageScreen(HWND top) {
    // When the page cannot signal changes, the cached description cannot be relied on and is
    // renewed at each look.
    if (engine && (!describedScreen || !changeSignals))
        describedScreen = describePage();
    // A copy, so the close command, caption and note set below do not get into the cached
    // description.
    wpx::UiScreen screen = describedScreen.value_or(wpx::UiScreen());
    // Ctrl-C is the close command while the window has one; else the person is told.
    HMENU menu = GetSystemMenu(top, FALSE);
    if (menu == nullptr || wpx::menuItemEnabled(menu, SC_CLOSE)) {
        screen.closeAction = "close";
        screen.closeLabel = wpx::displayTexts().closeWindow;
    }
    WCHAR caption[256] = {};
    GetWindowTextW(top, caption, 256);
    const std::string windowCaption =
        utf16ToUtf8Lenient(std::u16string(reinterpret_cast<const char16_t *>(caption)));
    if (!windowCaption.empty())
        screen.caption = windowCaption;
    if (!lastScreenshot.empty())
        screen.note = wpx::fillText(wpx::displayTexts().screenshot, {lastScreenshot});
    return screen;
}

// Calls window.external.<name>(arguments) as the page's script would; the result goes to
// `answer` when given.
HRESULT WebBrowser::callExternal(const std::string &method, std::vector<VARIANT> &arguments,
                                 VARIANT *answer) {
    if (site == nullptr)
        return E_UNEXPECTED;
    IDocHostUIHandler *host = nullptr;
    if (FAILED(site->QueryInterface(IID_IDocHostUIHandler, reinterpret_cast<void **>(&host))))
        return E_NOINTERFACE;
    IDispatch *external = nullptr;
    HRESULT hr = host->GetExternal(&external);
    host->Release();
    if (FAILED(hr) || external == nullptr)
        return FAILED(hr) ? hr : E_POINTER;
    std::u16string name = utf8ToUtf16Lenient(method);
    LPOLESTR names[] = {name.data()};
    DISPID id = DISPID_UNKNOWN;
    hr = external->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (SUCCEEDED(hr)) {
        // DISPPARAMS takes arguments last first: for a call with ("a", "b"), rgvarg[0] is "b". The
        // copies are shallow and are not cleared here, so the strings still belong to the caller's
        // vector.
        std::vector<VARIANT> reversed(arguments.rbegin(), arguments.rend());
        DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr,
                             static_cast<UINT>(reversed.size()), 0};
        VARIANT result;
        VariantInit(&result);
        UINT argumentError = 0;
        hr = external->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr,
                              &argumentError);
        // With `answer` given, ownership of the result passes to the caller, who must clear it;
        // otherwise it is freed here.
        if (answer != nullptr)
            *answer = result;
        else
            VariantClear(&result);
    }
    external->Release();
    return hr;
}

} // namespace wpx::webbrowser

// Nothing has to be started for an object here, so any non-null pointer counts as running.
HRESULT OleRun(IUnknown *pUnknown) {
    return pUnknown != nullptr ? S_OK : E_INVALIDARG;
}

HRESULT OleSetContainedObject(IUnknown *pUnknown, BOOL) {
    return pUnknown != nullptr ? S_OK : E_INVALIDARG;
}

namespace wpx {

HRESULT createWebBrowser(REFIID riid, void **ppv) {
    auto *browser = new webbrowser::WebBrowser();
    // The profile may ask for the recording-only control, which shows no page (unit tests).
    if (wpx::asciiLower(wpx::profileValue("WebBrowser", "engine")) != "recording") {
        HRESULT started = browser->startEngine();
        if (FAILED(started)) {
            if (ppv != nullptr)
                *ppv = nullptr;
            static_cast<IWebBrowser2 *>(browser)->Release();
            return started;
        }
    }
    // The control is created with one reference, and QueryInterface adds the caller's. Releasing
    // the first leaves the caller as sole owner or, if the interface is not supported, destroys
    // the control.
    HRESULT result = static_cast<IWebBrowser2 *>(browser)->QueryInterface(riid, ppv);
    static_cast<IWebBrowser2 *>(browser)->Release();
    return result;
}

} // namespace wpx
