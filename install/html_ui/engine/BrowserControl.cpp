/*
 * Embeds the system WebBrowser control in a parent window and answers the calls it makes back to
 * its host, as site, frame, advise sink, event sink and document UI host. A control starts with
 * create, which activates the browser and subscribes to its events; openUrl then sets the page
 * handler, and Invoke passes load and error events on to it. Scripts run through eval on the
 * current document, moved to the UI thread when the caller is on another one. destroy cuts the
 * ties with the browser and gives up one reference, and the object deletes itself when its count
 * runs out. The handler, parent, rectangle and activation flag are shared between the public
 * methods and the callbacks.
 */
#include "html_ui/engine/BrowserControl.h"
#include "html_ui/engine/BrowserExternal.h"
#include "html_ui/engine/BrowserWindow.h"
#include "html_ui/engine/Dialog.h"

#include "WinCodePage.h"
#include "WinShell.h" // CoCreateInstance
#include "WinSystem.h"
#include "common/Logger.h"
#include "common/WpxError.h"
#include "common/tstrings.h"

#include <atomic>
#include <stdexcept>

namespace ui {

namespace {

const char *const kCreateControl = "ui::BrowserControl::createControl";
const char *const kAdviseBrowser = "ui::BrowserControl::adviseBrowser";
const char *const kExecUnsafe = "ui::BrowserControl::execJScriptUnsafe";
const char *const kInvoke = "ui::BrowserControl::Invoke";

void trace(const char *function, const std::string &text) {
    WPX_LOG(Logger::TRACE_LEVEL, function, text);
}

void traceNotImplemented(const char *function) {
    trace(function, "NOT_IMPLEMENTED");
}

// Logs the code as readable text and nothing more; returning or throwing stays with the caller.
void logComFailure(const char *function, const char *label, HRESULT hr) {
    WPX_LOG(Logger::ERROR_LEVEL, function,
            tstrings::format("%s failed with %s", label, formatComError(hr).c_str()));
}

// The interface asked for, or null when the object does not have it; any other failure, or a null
// object, raises a COM error.
template <class T> T *queryInterface(IUnknown *object, REFIID iid) {
    if (object == nullptr)
        _com_issue_error(E_POINTER);
    void *out = nullptr;
    HRESULT hr = object->QueryInterface(iid, &out);
    if (hr == E_NOINTERFACE)
        return nullptr;
    if (FAILED(hr))
        _com_issue_error(hr);
    // QueryInterface has already added a reference, so the caller owns the pointer and has to
    // release it.
    return static_cast<T *>(out);
}

// Takes the pointer by reference and nulls it, so a second call on the same variable does nothing
// and shared clean-up code can run over pointers that were not filled in.
template <class T> void release(T *&object) {
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

// Returns the new value: fetch_add gives the old one, so delta is added again. With a count of 1
// and delta -1 the result is 0. A delta of 0 serves as an atomic read.
LONG atomicAdd(LONG &value, LONG delta) {
    return std::atomic_ref<LONG>(value).fetch_add(delta) + delta;
}

std::string hexHandle(HWND hwnd) {
    return tstrings::format("%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(hwnd)));
}

// The value a by-reference VARIANT argument points at (the argument itself otherwise).
const VARIANT *referenced(const VARIANT *value) {
    // Loops because the target can itself be a by-reference VARIANT; a null pointer on the way
    // ends the loop and is returned as null.
    while (value != nullptr && value->vt == (VT_BYREF | VT_VARIANT))
        value = value->pvarVal;
    return value;
}

} // namespace

// Text of a value for the log. Strings are put in quotes, other types are converted by OLE, and a
// reference to a VARIANT is followed by recursion: a reference to the integer 5 gives 5, the
// string 5 gives "5". A value that cannot be converted raises a COM error, which getParamString
// catches.
std::string variantToString(const VARIANT &value) {
    const VARTYPE type = static_cast<VARTYPE>(value.vt & VT_TYPEMASK);
    const bool byRef = (value.vt & VT_BYREF) != 0;
    if (type == VT_EMPTY)
        return "EMPTY";
    if (type == VT_NULL)
        return "NULL";
    if (type == VT_BSTR) {
        // A by-reference string holds a pointer to the BSTR, so it needs one more step, and that
        // pointer may be null.
        BSTR text = byRef ? (value.pbstrVal != nullptr ? *value.pbstrVal : nullptr) : value.bstrVal;
        std::string quoted = "\"";
        quoted += tstrings::wideToAnsi(wpx::bstrText(text));
        quoted += '"';
        return quoted;
    }
    if (type == VT_VARIANT && byRef) {
        if (value.pvarVal == nullptr)
            _com_issue_error(E_POINTER);
        return variantToString(*value.pvarVal);
    }
    // The conversion goes into a separate VARIANT so that the event's own argument stays
    // unchanged; the BSTR it allocates is freed by VariantClear below.
    VARIANT text;
    VariantInit(&text);
    HRESULT hr = VariantChangeType(&text, &value, 0, VT_BSTR);
    if (FAILED(hr))
        _com_issue_error(hr);
    std::string out = tstrings::wideToAnsi(wpx::bstrText(text.bstrVal));
    VariantClear(&text);
    return out;
}

// Joins the arguments in the order of rgvarg, which COM fills from the last argument to the first,
// so the log shows them reversed: an event called with (1, 2) prints 2,1. An argument that cannot
// be converted becomes <unknown> and the others are still listed. Missing parameters give an empty
// string.
std::string getParamString(const DISPPARAMS *params) {
    std::string out;
    if (params == nullptr || params->rgvarg == nullptr)
        return out;
    for (UINT i = 0; i < params->cArgs; ++i) {
        std::string text;
        try {
            text = variantToString(params->rgvarg[i]);
        } catch (const _com_error &e) {
            WPX_LOG(Logger::TRACE_LEVEL, "ui::getParamString",
                    tstrings::format("(extractParam[%d]) COM Error:%08x %s", static_cast<int>(i),
                                     static_cast<unsigned>(e.Error()), e.ErrorMessage().c_str()));
            text = "<unknown>";
        }
        out += (i > 0 ? "," : "") + text;
    }
    return out;
}

// Carries one script call over to the UI thread. It keeps pointers to the control and the script,
// not copies, so both must stay alive until run has finished; execJScript ensures this by keeping
// the action on its stack while it executes.
class BrowserControl::ExecJScriptAction : public ipc::Runnable {
public:
    ExecJScriptAction(BrowserControl *control, const std::string *script) : script(script), control(control) {
        // The destructor clears result even if run was not reached or threw, so it has to be a
        // valid empty VARIANT from the start.
        VariantInit(&result);
    }
    ~ExecJScriptAction() override { VariantClear(&result); }
    void run() override {
        // execJScriptUnsafe initialises its output without freeing what was there, so it gets a
        // fresh local; VariantCopy then clears the old result before filling it.
        VARIANT value;
        VariantInit(&value);
        control->execJScriptUnsafe(&value, *script);
        HRESULT hr = VariantCopy(&result, &value);
        VariantClear(&value);
        if (FAILED(hr))
            _com_issue_error(hr);
    }

    // Read by execJScript once the action has run, and freed with the action.
    VARIANT result;

private:
    const std::string *script;
    BrowserControl *control;
};

BrowserControl::BrowserControl() {
    trace("ui::BrowserControl::BrowserControl", "BrowserControl::ctor()");
    // The object that GetExternal hands to the browser; it knows this control and is deleted in
    // the destructor.
    external = new BrowserExternal(this);
}

BrowserControl::~BrowserControl() {
    trace("ui::BrowserControl::~BrowserControl", "~BrowserControl, ref=" + std::to_string(refCount));
    delete external;
    release(browser);
}

// Returns a control that is activated and subscribed, or throws; the caller does not get null.
// Both failure paths go through destroy instead of a plain delete, because the browser may by then
// hold references to this object as its site, and these have to be given back first.
BrowserControl *BrowserControl::create(BrowserWindow *parent, const RECT &rect) {
    auto *control = new BrowserControl();
    bool made = false;
    try {
        made = control->createControl(parent, rect);
    } catch (...) {
        control->destroy();
        throw;
    }
    if (!made) {
        WPX_LOG(Logger::ERROR_LEVEL, "ui::BrowserControl::create", "BrowserControl::createControl failed");
        control->destroy();
        throw std::runtime_error("BrowserControl::createControl failed");
    }
    return control;
}

// Each step runs only while hr is still a success, so the first failure skips the rest and reaches
// the releases at the end. COM failures are mostly reported as false, but queryInterface can also
// throw, which create handles too.
bool BrowserControl::createControl(BrowserWindow *window, const RECT &area) {
    // Stored before anything else, since the browser asks for the window and the rectangle through
    // GetWindow and GetWindowContext while it is being activated.
    parent = window;
    rect = area;
    release(browser);

    IUnknown *unknown = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_ALL, IID_IUnknown,
                                  reinterpret_cast<void **>(&unknown));
    // Brings the object into the running state before its browser interface is requested.
    if (SUCCEEDED(hr))
        hr = OleRun(unknown);
    if (SUCCEEDED(hr)) {
        void *out = nullptr;
        hr = unknown->QueryInterface(IID_IWebBrowser2, &out);
        browser = SUCCEEDED(hr) ? static_cast<IWebBrowser2 *>(out) : nullptr;
    }
    release(unknown);
    if (FAILED(hr)) {
        logComFailure(kCreateControl, "CreateInstance", hr);
        return false;
    }

    IOleObject *oleObject = queryInterface<IOleObject>(browser, IID_IOleObject);
    if (oleObject == nullptr) {
        WPX_LOG(Logger::ERROR_LEVEL, kCreateControl, "webBrowser -> OleObject");
        return false;
    }
    IViewObject *viewObject = nullptr;
    // The site must be set before activation: the browser queries it for the in-place site, the
    // frame and the parent window during DoVerb.
    hr = oleObject->SetClientSite(static_cast<IOleClientSite *>(this));
    if (FAILED(hr))
        logComFailure(kCreateControl, "OleObject->SetClientSite", hr);
    if (SUCCEEDED(hr)) {
        hr = oleObject->SetHostNames(u"containerApp", u"containerObj");
        if (FAILED(hr))
            logComFailure(kCreateControl, "OleObject->SetHostNames", hr);
    }
    if (SUCCEEDED(hr)) {
        // Tells OLE that the object is embedded in a container and not used on its own.
        hr = OleSetContainedObject(browser, TRUE);
        if (FAILED(hr))
            logComFailure(kCreateControl, "OleSetContainedObject", hr);
    }
    if (SUCCEEDED(hr)) {
        viewObject = queryInterface<IViewObject>(browser, IID_IViewObject);
        // A missing interface is turned into E_NOINTERFACE so that the later steps are skipped
        // like after any other failure.
        hr = viewObject != nullptr
                 ? viewObject->SetAdvise(DVASPECT_CONTENT, 0, static_cast<IAdviseSink *>(this))
                 : E_NOINTERFACE;
        if (FAILED(hr))
            logComFailure(kCreateControl, "viewObject->SetAdvise", hr);
    }
    if (SUCCEEDED(hr)) {
        // Creates the browser's window inside the parent at rect. Several of the callbacks below
        // run inside this call, before it returns.
        hr = oleObject->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite *>(this), 0,
                               parentWindow(), &rect);
        if (FAILED(hr))
            logComFailure(kCreateControl, "DoVerb(OLEIVERB_INPLACEACTIVATE)", hr);
    }
    if (SUCCEEDED(hr)) {
        hr = adviseBrowser(true);
        if (SUCCEEDED(hr)) {
            // The results of these settings are ignored; once the events are connected, creation
            // counts as successful.
            browser->put_MenuBar(VARIANT_FALSE);
            browser->put_AddressBar(VARIANT_FALSE);
            browser->put_StatusBar(VARIANT_FALSE);
            browser->put_ToolBar(VARIANT_FALSE);
            browser->put_RegisterAsBrowser(VARIANT_FALSE);
            browser->put_RegisterAsDropTarget(VARIANT_FALSE);
            browser->put_Visible(VARIANT_TRUE);
        }
    }
    release(viewObject);
    release(oleObject);
    return SUCCEEDED(hr);
}

// Connects this object to the browser's DWebBrowserEvents2 events, which then arrive in Invoke, or
// disconnects it. Advise hands out the cookie that Unadvise needs to find the same connection, so
// it is kept in a member between the two calls.
HRESULT BrowserControl::adviseBrowser(bool advise) {
    IConnectionPointContainer *container =
        browser != nullptr ? queryInterface<IConnectionPointContainer>(browser, IID_IConnectionPointContainer)
                           : nullptr;
    if (container == nullptr) {
        WPX_LOG(Logger::ERROR_LEVEL, kAdviseBrowser, "cannot get CP container");
        return E_FAIL;
    }
    IConnectionPoint *point = nullptr;
    HRESULT hr = container->FindConnectionPoint(DIID_DWebBrowserEvents2, &point);
    release(container);
    if (FAILED(hr) || point == nullptr) {
        // A success code with a null connection point is treated as a failure and reported as
        // E_POINTER.
        logComFailure(kAdviseBrowser, "FindConnectionPoint", FAILED(hr) ? hr : E_POINTER);
        return FAILED(hr) ? hr : E_POINTER;
    }
    if (advise) {
        hr = point->Advise(static_cast<IDispatch *>(this), &adviseCookie);
        if (FAILED(hr))
            logComFailure(kAdviseBrowser, "Advise", hr);
    } else {
        hr = point->Unadvise(adviseCookie);
        if (FAILED(hr))
            logComFailure(kAdviseBrowser, "Unadvise", hr);
        // Cleared whether or not Unadvise succeeded, as the connection is not used again.
        adviseCookie = 0;
    }
    release(point);
    // Folds every success code into S_OK.
    return FAILED(hr) ? hr : S_OK;
}

// Takes the browser apart in a fixed order: close it, remove the site, disconnect the events,
// release it. The handler and parent are cleared first, so an event raised while closing does not
// reach the page handler and parentWindow gives null. The closing Release may delete this object,
// so no member may be touched after it and the caller must drop its pointer.
void BrowserControl::destroy() {
    handler = nullptr;
    parent = nullptr;
    trace("ui::BrowserControl::destroy", ">>BrowserControl::destroy, ref=" + std::to_string(refCount));
    if (browser != nullptr) {
        IOleObject *oleObject = queryInterface<IOleObject>(browser, IID_IOleObject);
        if (oleObject != nullptr) {
            // Closes without saving or asking the user.
            oleObject->Close(OLECLOSE_NOSAVE);
            // Makes the browser give back its reference to this site; while it is held, the count
            // cannot reach zero.
            oleObject->SetClientSite(nullptr);
            release(oleObject);
        }
        adviseBrowser(false);
        release(browser);
    }
    trace("ui::BrowserControl::destroy", "<<BrowserControl::destroy, ref=" + std::to_string(refCount));
    Release();
}

// Starts a navigation and returns without waiting for the page; the outcome comes later through
// the handler's onLoadComplete or onNavigateError. The handler replaces the previous one and stays
// in use until the next openUrl or destroy, so it has to live that long.
void BrowserControl::openUrl(BSTR url, WindowHandler *pageHandler) {
    // Set before Navigate because events may already arrive during that call; a failed start takes
    // it back.
    handler = pageHandler;
    VARIANT flags;
    VariantInit(&flags);
    flags.vt = VT_INT;
    // Keeps the page out of the history list.
    flags.intVal = navNoHistory;
    VARIANT empty;
    VariantInit(&empty);
    HRESULT hr = browser != nullptr ? browser->Navigate(url, &flags, &empty, &empty, &empty) : E_POINTER;
    if (FAILED(hr)) {
        handler = nullptr;
        logComFailure("ui::BrowserControl::openUrl", "Navigate", hr);
        throw std::runtime_error("webBrowser->Navigate failed");
    }
}

// Moves the browser within its parent. The rectangle is kept even if the browser refuses it,
// because GetWindowContext and setFocus use it later. Without a browser, queryInterface raises a
// COM error.
void BrowserControl::setRect(const RECT &area) {
    rect = area;
    IOleInPlaceObject *inPlace = queryInterface<IOleInPlaceObject>(browser, IID_IOleInPlaceObject);
    if (inPlace != nullptr) {
        // Position and clipping rectangle are the same, so no part of the browser is clipped.
        HRESULT hr = inPlace->SetObjectRects(&rect, &rect);
        if (FAILED(hr))
            logComFailure("ui::BrowserControl::setRect", "SetObjectRects", hr);
        release(inPlace);
    }
}

// Runs a script from any thread. On the thread that owns the parent window, or on the one that
// last delivered an event, it runs directly; otherwise it goes through uiThread. With a window
// owned by thread 100, a call from 100 is direct and one from 200 is handed over, unless Invoke
// last ran on 200. The result is initialised without being cleared, so it should hold nothing on
// entry, and the caller frees it.
VARIANT *BrowserControl::execJScript(VARIANT *result, const std::string &script) {
    const DWORD self = GetCurrentThreadId();
    // Without a parent the owner is 0, which is not a valid thread id, so the first comparison
    // fails.
    const DWORD owner = parent != nullptr ? GetWindowThreadProcessId(parent->getHwnd(), nullptr) : 0;
    if (self == owner || static_cast<LONG>(self) == atomicAdd(invokeThreadId, 0))
        return execJScriptUnsafe(result, script);
    // The result is read straight after execute, which therefore has to return after the action
    // has run.
    ExecJScriptAction action(this, &script);
    uiThread.execute(&action);
    VariantInit(result);
    HRESULT hr = VariantCopy(result, &action.result);
    if (FAILED(hr))
        _com_issue_error(hr);
    return result;
}

// Does not check the thread, so the caller must already be on the browser's one. It goes from the
// browser to the document, then to the document's script object, looks up eval by name and calls
// it with the script as one string. Any failed step throws, and result is left untouched until the
// script has succeeded.
VARIANT *BrowserControl::execJScriptUnsafe(VARIANT *result, const std::string &script) {
    if (browser == nullptr)
        throw std::logic_error("object is not created");
    IDispatch *document = nullptr;
    IHTMLDocument2 *htmlDocument = nullptr;
    IDispatch *scriptObject = nullptr;
    VARIANT local;
    VariantInit(&local);
    auto cleanUp = [&] {
        release(scriptObject);
        release(htmlDocument);
        release(document);
    };
    // Logs, frees everything obtained so far and throws, so the code after each check can rely on
    // the pointer it has just fetched.
    auto fail = [&](const char *label, HRESULT hr) {
        logComFailure(kExecUnsafe, label, hr);
        cleanUp();
        VariantClear(&local);
        throw std::runtime_error("JScript execution error");
    };
    // The call can succeed and still give no document, for example before a page is loaded; this
    // counts as a failure.
    HRESULT hr = browser->get_Document(&document);
    if (FAILED(hr) || document == nullptr)
        fail("webBrowser->getDocument(Disp)", FAILED(hr) ? hr : E_POINTER);
    void *out = nullptr;
    hr = document->QueryInterface(IID_IHTMLDocument2, &out);
    if (FAILED(hr))
        fail("webBrowser->getDocument(HTMLDoc)", hr);
    htmlDocument = static_cast<IHTMLDocument2 *>(out);
    hr = htmlDocument->get_Script(&scriptObject);
    if (FAILED(hr) || scriptObject == nullptr)
        fail("doc->getScript()", FAILED(hr) ? hr : E_POINTER);
    // GetIDsOfNames takes pointers to writable characters, so the name sits in a local array and
    // not in a literal.
    char16_t evalName[] = u"eval";
    LPOLESTR names[] = {evalName};
    DISPID id = DISPID_UNKNOWN;
    hr = scriptObject->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id);
    if (FAILED(hr))
        fail("script->getIDsOfNames", hr);
    VARIANT argument;
    VariantInit(&argument);
    argument.vt = VT_BSTR;
    argument.bstrVal = wpx::allocBstr(tstrings::ansiToWide(script));
    // One positional argument and no named ones.
    DISPPARAMS params = {&argument, nullptr, 1, 0};
    // No EXCEPINFO is passed, so an error inside the script is known here just by its HRESULT.
    hr = scriptObject->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &params, &local, nullptr,
                              nullptr);
    // Frees the script's BSTR before the result is checked, so it is released on both paths.
    VariantClear(&argument);
    if (FAILED(hr))
        fail("script->Invoke", hr);
    cleanUp();
    VariantInit(result);
    hr = VariantCopy(result, &local);
    VariantClear(&local);
    if (FAILED(hr))
        _com_issue_error(hr);
    return result;
}

// Null when there is no browser or it cannot name its window; a browser without IOleWindow raises
// a COM error instead.
HWND BrowserControl::getObjectWnd() {
    if (browser == nullptr)
        return nullptr;
    IOleWindow *window = queryInterface<IOleWindow>(browser, IID_IOleWindow);
    if (window == nullptr)
        _com_issue_error(E_NOINTERFACE);
    HWND hwnd = nullptr;
    HRESULT hr = window->GetWindow(&hwnd);
    release(window);
    if (FAILED(hr)) {
        logComFailure("ui::BrowserControl::getObjectWnd", "OleWindow(GetWindow)", hr);
        return nullptr;
    }
    return hwnd;
}

// Gives the keyboard to the page. If the browser is not UI-active yet, the verb activates it, and
// the browser answers by calling OnUIActivate, which sets the flag so that the next call skips
// this step.
void BrowserControl::setFocus() {
    const char *const function = "ui::BrowserControl::setFocus";
    trace(function, std::string("setFocus, isUIActivated=") + (isUIActivated ? "1" : "0"));
    if (browser == nullptr)
        return;
    if (!isUIActivated) {
        IOleObject *oleObject = queryInterface<IOleObject>(browser, IID_IOleObject);
        if (oleObject == nullptr)
            WPX_LOG(Logger::ERROR_LEVEL, function, "cannot get OleObject");
        else {
            HRESULT hr = oleObject->DoVerb(OLEIVERB_UIACTIVATE, nullptr, static_cast<IOleClientSite *>(this),
                                           0, parentWindow(), &rect);
            if (FAILED(hr))
                logComFailure(function, "DoVerb(OLEIVERB_UIACTIVATE)", hr);
            release(oleObject);
        }
    }
    IOleInPlaceActiveObject *active =
        queryInterface<IOleInPlaceActiveObject>(browser, IID_IOleInPlaceActiveObject);
    if (active != nullptr) {
        active->OnFrameWindowActivate(TRUE);
        release(active);
    }
    HWND objectWnd = getObjectWnd();
    HWND focused = GetFocus();
    trace(function, "parent: " + hexHandle(parentWindow()) + ", objectWnd: " + hexHandle(objectWnd) +
                        ", focusedWnd: " + hexHandle(focused));
    // Focus already in the browser window or one of its children is left alone, so the field the
    // user is in keeps it. GetFocus gives null when the focus belongs to another thread's window,
    // and then it is taken as well.
    if (focused == nullptr || (focused != objectWnd && !IsChild(objectWnd, focused)))
        SetFocus(objectWnd);
}

// Offers a message to the browser, so that keys such as Tab work within the page. True means the
// browser has consumed it; without a browser or its active-object interface the answer is false.
bool BrowserControl::translateAccelerator(MSG *msg) {
    if (browser == nullptr)
        return false;
    IOleInPlaceActiveObject *active =
        queryInterface<IOleInPlaceActiveObject>(browser, IID_IOleInPlaceActiveObject);
    if (active == nullptr)
        return false;
    bool handled = active->TranslateAccelerator(msg) == S_OK;
    release(active);
    return handled;
}

// Null after destroy has cleared the parent.
HWND BrowserControl::parentWindow() const {
    return parent != nullptr ? parent->getHwnd() : nullptr;
}

// ---- IUnknown

HRESULT BrowserControl::QueryInterface(REFIID riid, void **ppvObject) {
    // Several base interfaces derive from IUnknown, so each cast picks one of them explicitly.
    // IUnknown itself is answered with the IOleClientSite pointer, because COM compares objects by
    // that pointer and it must be the same on every request. The browser's event interface is a
    // dispatch interface and shares the IDispatch pointer.
    if (ppvObject == nullptr)
        return E_POINTER;
    if (wpx::sameGuid(riid, IID_IUnknown) || wpx::sameGuid(riid, IID_IOleClientSite))
        *ppvObject = static_cast<IOleClientSite *>(this);
    else if (wpx::sameGuid(riid, IID_IOleInPlaceSite) || wpx::sameGuid(riid, IID_IOleWindow))
        *ppvObject = static_cast<IOleInPlaceSite *>(this);
    else if (wpx::sameGuid(riid, IID_IOleInPlaceFrame) || wpx::sameGuid(riid, IID_IOleInPlaceUIWindow))
        *ppvObject = static_cast<IOleInPlaceFrame *>(this);
    else if (wpx::sameGuid(riid, IID_IAdviseSink))
        *ppvObject = static_cast<IAdviseSink *>(this);
    else if (wpx::sameGuid(riid, DIID_DWebBrowserEvents2) || wpx::sameGuid(riid, IID_IDispatch))
        *ppvObject = static_cast<IDispatch *>(this);
    else if (wpx::sameGuid(riid, IID_IDocHostUIHandler))
        *ppvObject = static_cast<IDocHostUIHandler *>(this);
    else {
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    // The pointer handed out counts as a reference that the caller releases.
    AddRef();
    return S_OK;
}

ULONG BrowserControl::AddRef() {
    return static_cast<ULONG>(atomicAdd(refCount, 1));
}

// Deletes the object when the last reference goes. The count is taken from the local result, as
// another thread may change the member in the meantime, and no member is used after the delete.
ULONG BrowserControl::Release() {
    LONG left = atomicAdd(refCount, -1);
    if (left > 0)
        return static_cast<ULONG>(left);
    trace("ui::BrowserControl::Release", "refCounter is 0, deleting this");
    delete this;
    return 0;
}

// ---- IOleClientSite

HRESULT BrowserControl::SaveObject() {
    traceNotImplemented("ui::BrowserControl::SaveObject");
    return E_NOTIMPL;
}

HRESULT BrowserControl::GetMoniker(DWORD, DWORD, IMoniker **ppmk) {
    traceNotImplemented("ui::BrowserControl::GetMoniker");
    if (ppmk != nullptr)
        *ppmk = nullptr;
    return E_NOTIMPL;
}

// Tells the browser that its site belongs to no container object.
HRESULT BrowserControl::GetContainer(IOleContainer **ppContainer) {
    if (ppContainer != nullptr)
        *ppContainer = nullptr;
    return E_NOINTERFACE;
}

HRESULT BrowserControl::ShowObject() {
    return S_OK;
}

HRESULT BrowserControl::OnShowWindow(BOOL) {
    return S_OK;
}

HRESULT BrowserControl::RequestNewObjectLayout() {
    traceNotImplemented("ui::BrowserControl::RequestNewObjectLayout");
    return E_NOTIMPL;
}

// ---- IOleWindow

HRESULT BrowserControl::GetWindow(HWND *phwnd) {
    if (phwnd == nullptr)
        return E_INVALIDARG;
    *phwnd = parentWindow();
    return S_OK;
}

HRESULT BrowserControl::ContextSensitiveHelp(BOOL) {
    traceNotImplemented("ui::BrowserControl::ContextSensitiveHelp");
    return E_NOTIMPL;
}

// ---- IOleInPlaceSite

HRESULT BrowserControl::CanInPlaceActivate() {
    // S_OK permits in-place activation, without which the DoVerb in createControl could not
    // succeed.
    trace("ui::BrowserControl::CanInPlaceActivate", "CanInPlaceActivate");
    return S_OK;
}

HRESULT BrowserControl::OnInPlaceActivate() {
    trace("ui::BrowserControl::OnInPlaceActivate", "OnInPlaceActivate");
    return S_OK;
}

HRESULT BrowserControl::OnUIActivate() {
    trace("ui::BrowserControl::OnUIActivate",
          std::string("OnUIActivate, isUIActivated was ") + (isUIActivated ? "1" : "0"));
    // Read by setFocus to decide whether the browser still has to be UI-activated.
    isUIActivated = true;
    return S_OK;
}

// Describes the surroundings to the browser during activation. This object is also the frame, and
// a null document window means that frame and document window are the same.
HRESULT BrowserControl::GetWindowContext(IOleInPlaceFrame **ppFrame, IOleInPlaceUIWindow **ppDoc,
                                         LPRECT lprcPosRect, LPRECT lprcClipRect,
                                         OLEINPLACEFRAMEINFO *lpFrameInfo) {
    if (ppFrame != nullptr) {
        *ppFrame = static_cast<IOleInPlaceFrame *>(this);
        // The browser releases the frame when done with it, so it needs its own reference.
        AddRef();
    }
    if (ppDoc != nullptr)
        *ppDoc = nullptr;
    if (lprcPosRect != nullptr)
        *lprcPosRect = rect;
    if (lprcClipRect != nullptr)
        *lprcClipRect = rect;
    if (lpFrameInfo != nullptr) {
        lpFrameInfo->fMDIApp = FALSE;
        lpFrameInfo->hwndFrame = parentWindow();
        // The host has no accelerator table, hence the count of 0.
        lpFrameInfo->haccel = nullptr;
        lpFrameInfo->cAccelEntries = 0;
    }
    return S_OK;
}

HRESULT BrowserControl::OnUIDeactivate(BOOL) {
    trace("ui::BrowserControl::OnUIDeactivate",
          std::string("OnUIDeactivate, isUIActivated was ") + (isUIActivated ? "1" : "0"));
    // Makes the next setFocus issue the activation verb again.
    isUIActivated = false;
    return S_OK;
}

HRESULT BrowserControl::OnInPlaceDeactivate() {
    trace("ui::BrowserControl::OnInPlaceDeactivate", "OnInPlaceDeactivate");
    return S_OK;
}

HRESULT BrowserControl::DiscardUndoState() {
    trace("ui::BrowserControl::DiscardUndoState", "DiscardUndoState");
    traceNotImplemented("ui::BrowserControl::DiscardUndoState");
    return E_NOTIMPL;
}

HRESULT BrowserControl::DeactivateAndUndo() {
    trace("ui::BrowserControl::DeactivateAndUndo", "DeactivateAndUndo");
    traceNotImplemented("ui::BrowserControl::DeactivateAndUndo");
    return E_NOTIMPL;
}

HRESULT BrowserControl::OnPosRectChange(const RECT *) {
    trace("ui::BrowserControl::OnPosRectChange", "OnPosRectChange");
    traceNotImplemented("ui::BrowserControl::OnPosRectChange");
    return E_NOTIMPL;
}

// ---- IOleInPlaceUIWindow, IOleInPlaceFrame

HRESULT BrowserControl::GetBorder(LPRECT) {
    // The frame grants no room for toolbars, so the page keeps the whole rectangle.
    return INPLACE_E_NOTOOLSPACE;
}

HRESULT BrowserControl::RequestBorderSpace(const RECT *) {
    return INPLACE_E_NOTOOLSPACE;
}

HRESULT BrowserControl::SetBorderSpace(const RECT *) {
    return S_OK;
}

HRESULT BrowserControl::SetActiveObject(IOleInPlaceActiveObject *pActiveObject, LPCOLESTR) {
    trace("ui::BrowserControl::SetActiveObject",
          std::string("ActiveObject: ") + (pActiveObject != nullptr ? "not-null" : "NULL"));
    return S_OK;
}

// Menu and status calls are accepted and ignored, because this frame has neither.
HRESULT BrowserControl::InsertMenus(HMENU, void *) {
    return S_OK;
}

HRESULT BrowserControl::SetMenu(HMENU, HANDLE, HWND) {
    return S_OK;
}

HRESULT BrowserControl::RemoveMenus(HMENU) {
    return S_OK;
}

HRESULT BrowserControl::SetStatusText(LPCOLESTR) {
    return S_OK;
}

HRESULT BrowserControl::EnableModeless(BOOL) {
    return S_OK;
}

HRESULT BrowserControl::TranslateAccelerator(MSG *, WORD) {
    return S_FALSE;
}

// ---- IAdviseSink

void BrowserControl::OnDataChange(void *, void *) {}
// createControl registers this sink for view changes, but no notification needs a reaction.
void BrowserControl::OnViewChange(DWORD, LONG) {}
void BrowserControl::OnRename(IMoniker *) {}
void BrowserControl::OnSave() {}
void BrowserControl::OnClose() {}

// ---- DWebBrowserEvents2

HRESULT BrowserControl::GetTypeInfoCount(UINT *pctinfo) {
    if (pctinfo != nullptr)
        *pctinfo = 0;
    return S_OK;
}

HRESULT BrowserControl::GetTypeInfo(UINT, LCID, ITypeInfo **) {
    return E_FAIL;
}

// Not needed for events, which the browser sends by number.
HRESULT BrowserControl::GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) {
    return E_NOTIMPL;
}

// Receives the browser's events. Most are just traced; document completion and navigation errors
// go to the handler, and BEFORENAVIGATE2 and NAVIGATEERROR can also write back a cancel flag.
// Exceptions end here, because they must not cross the COM boundary: they are logged and the
// browser still gets S_OK.
HRESULT BrowserControl::Invoke(DISPID dispIdMember, REFIID, LCID, WORD, DISPPARAMS *pDispParams, VARIANT *,
                               EXCEPINFO *, UINT *) {
    // Recorded before any handler runs, so that a handler calling execJScript from within an event
    // gets the direct path and does not wait for the UI thread. The value stays after the event
    // has ended.
    std::atomic_ref<LONG>(invokeThreadId).exchange(static_cast<LONG>(GetCurrentThreadId()));
    const UINT count = pDispParams != nullptr && pDispParams->rgvarg != nullptr ? pDispParams->cArgs : 0;
    // The event's argument n counted from the first one the browser passes.
    auto argument = [&](UINT n, UINT of) -> VARIANT * {
        // Arguments are stored last first, so with 7 of them argument 1 is rgvarg[5] and argument
        // 6 is rgvarg[0]. An unexpected count gives null, which the cases below accept.
        return count == of ? &pDispParams->rgvarg[of - 1 - n] : nullptr;
    };
    auto traceEvent = [&](const char *name) { trace(kInvoke, name + getParamString(pDispParams)); };
    try {
        switch (dispIdMember) {
        case DISPID_WINDOWRESIZE:
            traceEvent("DISPID_WINDOWRESIZE: ");
            break;
        case DISPID_WINDOWACTIVATE:
            traceEvent("DISPID_WINDOWACTIVATE: ");
            break;
        case DISPID_TITLECHANGE: {
            const VARIANT *title = referenced(argument(0, 1));
            onTitleChange(title != nullptr && title->vt == VT_BSTR ? title->bstrVal : nullptr);
            break;
        }
        case DISPID_FRAMEBEFORENAVIGATE:
            traceEvent("DISPID_FRAMEBEFORENAVIGATE: ");
            break;
        case DISPID_FRAMENAVIGATECOMPLETE:
            traceEvent("DISPID_FRAMENAVIGATECOMPLETE: ");
            break;
        case DISPID_FRAMENEWWINDOW:
            traceEvent("DISPID_FRAMENEWWINDOW: ");
            break;
        case DISPID_BEFORENAVIGATE2: {
            traceEvent("DISPID_BEFORENAVIGATE2: ");
            // The flag is written back through a pointer, so any type other than a by-reference
            // boolean is passed on as null.
            VARIANT *cancel = argument(6, 7);
            onBeforeNavigate2(argument(1, 7), cancel != nullptr && cancel->vt == (VT_BYREF | VT_BOOL)
                                                  ? cancel->pboolVal
                                                  : nullptr);
            break;
        }
        case DISPID_NAVIGATECOMPLETE2:
            traceEvent("DISPID_NAVIGATECOMPLETE2: ");
            break;
        case DISPID_ONVISIBLE:
            traceEvent("DISPID_ONVISIBLE: ");
            break;
        case DISPID_DOCUMENTCOMPLETE:
            traceEvent("DISPID_DOCUMENTCOMPLETE: ");
            // The browser raises this event for frames as well as for the top page, so one
            // navigation can call the handler more than once.
            if (handler != nullptr)
                handler->onLoadComplete();
            break;
        case DISPID_WINDOWCLOSING:
            traceEvent("DISPID_WINDOWCLOSING: ");
            break;
        case DISPID_CLIENTTOHOSTWINDOW:
            traceEvent("DISPID_CLIENTTOHOSTWINDOW: ");
            break;
        case DISPID_NAVIGATEERROR: {
            WPX_LOG(Logger::ERROR_LEVEL, kInvoke, "DISPID_NAVIGATEERROR: " + getParamString(pDispParams));
            VARIANT *cancel = argument(4, 5);
            // Cancelling keeps the browser from showing its own error page in place of the host's
            // handling.
            if (cancel != nullptr && cancel->vt == (VT_BYREF | VT_BOOL) && cancel->pboolVal != nullptr)
                *cancel->pboolVal = VARIANT_TRUE;
            const VARIANT *status = referenced(argument(3, 5));
            if (handler != nullptr) {
                // An empty VARIANT stands in when the event carries no status.
                VARIANT none;
                VariantInit(&none);
                handler->onNavigateError(status != nullptr ? *status : none);
            }
            break;
        }
        case DISPID_NEWWINDOW3:
            traceEvent("DISPID_NEWWINDOW3: ");
            break;
        case DISPID_HTMLWINDOWEVENTS_ONERROR:
            WPX_LOG(Logger::ERROR_LEVEL, kInvoke,
                    "DISPID_HTMLWINDOWEVENTS_ONERROR: " + getParamString(pDispParams));
            break;
        case DISPID_HTMLDOCUMENTEVENTS_ONREADYSTATECHANGE:
            traceEvent("DISPID_HTMLDOCUMENTEVENTS_ONREADYSTATECHANGE: ");
            break;
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
    } catch (const std::exception &e) {
        logException(WPX_SOURCE_LOCATION(kInvoke), e);
    } catch (...) {
        logUnknownException(WPX_SOURCE_LOCATION(kInvoke));
    }
    return S_OK;
}

// Cancels navigation to an address that ends in #, as produced by links that serve as buttons;
// following them would start a needless navigation. So page.htm# is cancelled while page.htm#top
// goes ahead. An address that is not a string counts as empty and is let through.
void BrowserControl::onBeforeNavigate2(const VARIANT *url, VARIANT_BOOL *cancel) {
    const VARIANT *value = referenced(url);
    std::string text =
        value != nullptr && value->vt == VT_BSTR ? tstrings::wideToAnsi(wpx::bstrText(value->bstrVal)) : "";
    trace("ui::BrowserControl::onBeforeNavigate2", "OnBeforeNavigate: " + text);
    if (!text.empty() && text.back() == '#' && cancel != nullptr)
        *cancel = VARIANT_TRUE;
}

void BrowserControl::onTitleChange(BSTR title) {
    trace("ui::BrowserControl::onTitleChange",
          "onTitleChange: " + tstrings::wideToUtf8(wpx::bstrText(title)));
}

// ---- IDocHostUIHandler

HRESULT BrowserControl::ShowContextMenu(DWORD, POINT *, IUnknown *, IDispatch *) {
    // S_OK means the host has dealt with the menu, so the browser's own context menu does not
    // appear.
    return S_OK;
}

HRESULT BrowserControl::GetHostInfo(DOCHOSTUIINFO *pInfo) {
    if (pInfo == nullptr)
        return E_INVALIDARG;
    pInfo->cbSize = sizeof(DOCHOSTUIINFO);
    // Makes the page look like part of a dialog: no selectable text, no sunken border, and themed
    // controls.
    pInfo->dwFlags = DOCHOSTUIFLAG_DIALOG | DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_THEME;
    pInfo->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
    return S_OK;
}

HRESULT BrowserControl::ShowUI(DWORD, IOleInPlaceActiveObject *, IOleCommandTarget *, IOleInPlaceFrame *,
                               IOleInPlaceUIWindow *) {
    // S_OK tells the browser that the host supplies its own user interface, so it does not add
    // menus or toolbars.
    return S_OK;
}

HRESULT BrowserControl::HideUI() {
    return S_OK;
}

HRESULT BrowserControl::UpdateUI() {
    return S_OK;
}

HRESULT BrowserControl::OnDocWindowActivate(BOOL) {
    return S_OK;
}

HRESULT BrowserControl::OnFrameWindowActivate(BOOL) {
    return S_OK;
}

HRESULT BrowserControl::ResizeBorder(const RECT *, IOleInPlaceUIWindow *, BOOL) {
    return S_OK;
}

HRESULT BrowserControl::TranslateAccelerator(MSG *, const GUID *, DWORD) {
    // S_FALSE leaves the key to the browser's normal handling.
    return S_FALSE;
}

// A null path with S_FALSE makes the browser use its default registry settings.
HRESULT BrowserControl::GetOptionKeyPath(LPOLESTR *pchKey, DWORD) {
    if (pchKey == nullptr)
        return E_INVALIDARG;
    *pchKey = nullptr;
    return S_FALSE;
}

HRESULT BrowserControl::GetDropTarget(IUnknown *, IUnknown **) {
    return E_NOTIMPL;
}

// Supplies the object that page scripts see as window.external.
HRESULT BrowserControl::GetExternal(IDispatch **ppDispatch) {
    if (ppDispatch == nullptr)
        return E_INVALIDARG;
    *ppDispatch = external;
    // The browser releases the pointer later, so a reference is added for it.
    external->AddRef();
    return S_OK;
}

HRESULT BrowserControl::TranslateUrl(DWORD, LPOLESTR, LPOLESTR *ppchURLOut) {
    if (ppchURLOut == nullptr)
        return E_INVALIDARG;
    *ppchURLOut = nullptr;
    // The address is used as it is.
    return E_NOTIMPL;
}

HRESULT BrowserControl::FilterDataObject(IUnknown *, IUnknown **ppDORet) {
    if (ppDORet == nullptr)
        return E_INVALIDARG;
    *ppDORet = nullptr;
    // The browser keeps its own clipboard or drag data object, as no replacement is given.
    return E_NOTIMPL;
}

} // namespace ui
