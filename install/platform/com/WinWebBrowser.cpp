// The headless web-browser control: pages from the program's RT_HTML resources, browser events to
// the host's sink, and page actions played from the UI script into the host's window.external.
#include "WinWebBrowser.h"

#include "WinBrowserEngine.h"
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
#include "WinWebPage.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <strings.h>
#include <vector>

// Identifiers of this machine's own making: the machine's interfaces and classes are its own.
const GUID CLSID_WebBrowser = {0x57505801, 0x0001, 0x4000, {0x80, 0x57, 0x50, 0x58, 0x00, 0x00, 0x00, 0x01}};
const GUID DIID_DWebBrowserEvents2 = {
    0x57505801, 0x0011, 0x4000, {0x80, 0x57, 0x50, 0x58, 0x00, 0x00, 0x00, 0x11}};

namespace {

const char16_t *const kViewClass = u"WpxWebBrowserView";
constexpr UINT kCompleteLoad = WM_APP + 0x57;
constexpr UINT kEngineEvents = WM_APP + 0x58;
#define CO_E_SERVER_EXEC_FAILURE static_cast<HRESULT>(0x80080005L)
// Page actions on elements: none matches, or the element cannot be reached where a person would
// click it (outside the window, or covered by another element).
#define PAGE_E_NOELEMENT HRESULT_FROM_WIN32(ERROR_NOT_FOUND)
#define PAGE_E_UNREACHABLE static_cast<HRESULT>(0x8007139FL)
constexpr UINT_PTR kActionTimer = 1;
constexpr UINT kActionPeriod = 50; // machine milliseconds between looks at the UI script
// A page load that the engine has not completed by then (machine time) will not complete: the
// engine is taken for broken.
constexpr UINT_PTR kLoadTimer = 2;
constexpr UINT kLoadLimit = 90000;
constexpr DWORD kCookie = 1;
// The page's function that tells this control the page has changed since it was last described.
constexpr const char *kChangeBinding = "wpxScreenChanged";

using wpx::utf16ToUtf8Lenient;
using wpx::utf8ToUtf16Lenient;

// Every %XX escape decoded, as an engine decodes an address's path.
std::string percentDecoded(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else
            out += text[i];
    }
    return out;
}

// The page a res:// address names in the program's resources, or nothing when the address is not
// one of the program's: "res://" + program path (escaped) + "/" + name. As in any address, a
// fragment begins at the first "#" and a query at the first "?", and %XX escapes are decoded.
std::optional<std::string> pageOfAddress(const std::string &url) {
    if (url.size() < 6 || strncasecmp(url.c_str(), "res://", 6) != 0)
        return std::nullopt;
    std::string rest = url.substr(6);
    rest.resize(std::min(rest.size(), rest.find_first_of("#?")));
    size_t slash = rest.rfind('/');
    if (slash == std::string::npos)
        return std::nullopt;
    const std::string page = percentDecoded(rest.substr(slash + 1));
    const std::string module = percentDecoded(rest.substr(0, slash));
    char own[MAX_PATH] = {};
    DWORD length = GetModuleFileNameA(nullptr, own, MAX_PATH);
    const std::string program(own, length < MAX_PATH ? length : MAX_PATH - 1);
    const size_t base = program.find_last_of("\\/");
    const std::string programName = base == std::string::npos ? program : program.substr(base + 1);
    if (page.empty() || (strcasecmp(module.c_str(), program.c_str()) != 0 &&
                         strcasecmp(module.c_str(), programName.c_str()) != 0))
        return std::nullopt;
    return page;
}

// The text of the page's <title> element, or "".
std::string titleOf(const std::string &html) {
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

// What the engine sent, read without trusting its shape: a member of the wanted type, else the
// fallback.
const nlohmann::json &member(const nlohmann::json &object, const char *key) {
    static const nlohmann::json none;
    if (!object.is_object())
        return none;
    auto it = object.find(key);
    return it != object.end() ? *it : none;
}
std::string textOf(const nlohmann::json &object, const char *key, const std::string &fallback = "") {
    const nlohmann::json &value = member(object, key);
    return value.is_string() ? value.get<std::string>() : fallback;
}
double numberOf(const nlohmann::json &object, const char *key, double fallback = 0) {
    const nlohmann::json &value = member(object, key);
    return value.is_number() ? value.get<double>() : fallback;
}
bool flagOf(const nlohmann::json &object, const char *key) {
    const nlohmann::json &value = member(object, key);
    return value.is_boolean() && value.get<bool>();
}

wpx::UiRecord recordOf(const std::string &kind, const std::string &page, const std::string &text,
                       UINT type = 0, int answer = 0) {
    wpx::UiRecord entry;
    entry.kind = kind;
    entry.caption = page;
    entry.text = text;
    entry.type = type;
    entry.answer = answer;
    return entry;
}

void record(const std::string &kind, const std::string &page, const std::string &text, UINT type = 0,
            int answer = 0) {
    wpx::display().record(recordOf(kind, page, text, type, answer));
}

// Page actions: name(arguments), the arguments written as script literals.
struct PageAction {
    std::string name;
    std::vector<VARIANT> arguments; // in script order
    ~PageAction() {
        for (VARIANT &argument : arguments)
            VariantClear(&argument);
    }
};

class ActionReader {
public:
    explicit ActionReader(const std::string &text) : text(text) {}

    bool read(PageAction &action) {
        skipBlanks();
        size_t start = at;
        while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_'))
            ++at;
        action.name = text.substr(start, at - start);
        if (action.name.empty())
            return false;
        skipBlanks();
        if (at == text.size())
            return true; // a bare name: a call without arguments
        if (text[at] != '(')
            return false;
        ++at;
        skipBlanks();
        if (at < text.size() && text[at] == ')') {
            ++at;
            return atEnd();
        }
        for (;;) {
            VARIANT value;
            VariantInit(&value);
            if (!readValue(value))
                return false;
            action.arguments.push_back(value);
            skipBlanks();
            if (at < text.size() && text[at] == ',') {
                ++at;
                continue;
            }
            if (at < text.size() && text[at] == ')') {
                ++at;
                return atEnd();
            }
            return false;
        }
    }

private:
    void skipBlanks() {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
    }
    bool atEnd() {
        skipBlanks();
        return at == text.size();
    }
    bool word(const char *w) {
        size_t n = std::char_traits<char>::length(w);
        if (text.compare(at, n, w) != 0)
            return false;
        if (at + n < text.size() && std::isalnum(static_cast<unsigned char>(text[at + n])))
            return false;
        at += n;
        return true;
    }
    bool readValue(VARIANT &value) {
        skipBlanks();
        if (at >= text.size())
            return false;
        const char c = text[at];
        if (c == '"' || c == '\'')
            return readString(value);
        if (word("true") || word("false")) {
            value.vt = VT_BOOL;
            value.boolVal = text[at - 1] == 'e' && text[at - 2] == 'u' ? VARIANT_TRUE : VARIANT_FALSE;
            return true;
        }
        if (word("null")) {
            value.vt = VT_NULL;
            return true;
        }
        if (word("undefined")) {
            value.vt = VT_EMPTY;
            return true;
        }
        return readNumber(value);
    }
    bool readNumber(VARIANT &value) {
        size_t start = at;
        if (at < text.size() && (text[at] == '-' || text[at] == '+'))
            ++at;
        bool digits = false, fraction = false;
        while (at < text.size() && (std::isdigit(static_cast<unsigned char>(text[at])) || text[at] == '.')) {
            digits = digits || text[at] != '.';
            fraction = fraction || text[at] == '.';
            ++at;
        }
        if (!digits)
            return false;
        const std::string number = text.substr(start, at - start);
        char *end = nullptr;
        if (!fraction) {
            long long whole = std::strtoll(number.c_str(), &end, 10);
            if (*end == '\0' && whole >= INT32_MIN && whole <= INT32_MAX) {
                value.vt = VT_I4;
                value.lVal = static_cast<LONG>(whole);
                return true;
            }
        }
        double real = std::strtod(number.c_str(), &end);
        if (*end != '\0')
            return false;
        value.vt = VT_R8;
        value.dblVal = real;
        return true;
    }
    bool readString(VARIANT &value) {
        const char quote = text[at++];
        std::string out;
        while (at < text.size() && text[at] != quote) {
            char c = text[at++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at >= text.size())
                return false;
            char e = text[at++];
            switch (e) {
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            default:
                out += e;
                break;
            }
        }
        if (at >= text.size())
            return false;
        ++at;
        value.vt = VT_BSTR;
        value.bstrVal = wpx::allocBstr(utf8ToUtf16Lenient(out));
        return true;
    }

    const std::string &text;
    size_t at = 0;
};

class WebBrowser;

// Runs the host's script text in the page of its control; the control lets go of it when it closes,
// and script text then only is recorded.
struct ScriptRunner {
    WebBrowser *owner = nullptr;
    HRESULT run(const std::string &text, VARIANT *result);
};

// The page's script object: "eval" runs host script text, which is recorded.
class ScriptObject final : public wpx::ComObject<IDispatch> {
public:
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
        if ((flags & DISPATCH_METHOD) == 0)
            return DISP_E_MEMBERNOTFOUND;
        if (params == nullptr || params->cArgs != 1 || params->rgvarg == nullptr)
            return DISP_E_BADPARAMCOUNT;
        if (params->rgvarg[0].vt != VT_BSTR)
            return DISP_E_TYPEMISMATCH;
        const std::string text = utf16ToUtf8Lenient(wpx::bstrText(params->rgvarg[0].bstrVal));
        record("PageScript", page, text);
        if (result != nullptr) {
            VariantClear(result);
            VariantInit(result);
        }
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
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *, EXCEPINFO *, UINT *) override {
        return DISP_E_MEMBERNOTFOUND;
    }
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

// The documents served to a control's frames and not yet shown there, by frame id.
struct Loading {
    std::mutex lock;
    std::map<std::string, std::string> frames;
};

std::string withoutFragment(const std::string &address) {
    return address.substr(0, address.find('#'));
}

class WebBrowser final
    : public wpx::ComObject<IWebBrowser2, IOleObject, IOleInPlaceObject, IOleInPlaceActiveObject, IViewObject,
                            IConnectionPointContainer, IConnectionPoint> {
public:
    // ---- IDispatch (the browser's own automation: not late-bound here)
    HRESULT GetTypeInfoCount(UINT *count) override {
        if (count != nullptr)
            *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo **) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *, EXCEPINFO *, UINT *) override {
        return DISP_E_MEMBERNOTFOUND;
    }

    // ---- IWebBrowser2
    HRESULT Navigate(BSTR URL, VARIANT *, VARIANT *, VARIANT *, VARIANT *) override {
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
            args.addBoolRef(&cancel);
            fire(DISPID_BEFORENAVIGATE2, args);
        }
        if (cancel != VARIANT_FALSE)
            return S_OK;
        pendingAddress = address;
        const unsigned serial = ++navigation;
        stopActions();
        awaitingLoad = false;
        closedForEngine = false;
        if (engine && startEngineLoad(address, serial))
            return S_OK;
        if (view != nullptr)
            PostMessageW(view, kCompleteLoad, serial, 0);
        else
            completeLoad(serial);
        return S_OK;
    }
    HRESULT get_Document(IDispatch **ppDisp) override {
        if (ppDisp == nullptr)
            return E_POINTER;
        *ppDisp = nullptr;
        if (document == nullptr)
            return S_FALSE;
        document->AddRef();
        *ppDisp = document;
        return S_OK;
    }
    HRESULT put_MenuBar(VARIANT_BOOL) override { return S_OK; }
    HRESULT put_AddressBar(VARIANT_BOOL) override { return S_OK; }
    HRESULT put_StatusBar(VARIANT_BOOL) override { return S_OK; }
    HRESULT put_ToolBar(int) override { return S_OK; }
    HRESULT put_RegisterAsBrowser(VARIANT_BOOL) override { return S_OK; }
    HRESULT put_RegisterAsDropTarget(VARIANT_BOOL) override { return S_OK; }
    HRESULT put_Visible(VARIANT_BOOL) override { return S_OK; }

    // ---- IOleObject
    HRESULT SetClientSite(IOleClientSite *pClientSite) override {
        if (pClientSite != nullptr)
            pClientSite->AddRef();
        if (site != nullptr)
            site->Release();
        site = pClientSite;
        return S_OK;
    }
    HRESULT GetClientSite(IOleClientSite **ppClientSite) override {
        if (ppClientSite == nullptr)
            return E_POINTER;
        *ppClientSite = site;
        if (site != nullptr)
            site->AddRef();
        return S_OK;
    }
    HRESULT SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    HRESULT Close(DWORD) override {
        ++navigation; // a load still queued is dropped
        stopActions();
        destroyView();
        releaseDocument();
        engine.reset(); // the control's page ends with it
        return S_OK;
    }
    HRESULT DoVerb(LONG iVerb, MSG *, IOleClientSite *activeSite, LONG, HWND hwndParent,
                   const RECT *lprcPosRect) override {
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
    HRESULT GetWindow(HWND *phwnd) override {
        if (phwnd == nullptr)
            return E_POINTER;
        *phwnd = view;
        return view != nullptr ? S_OK : E_FAIL;
    }
    HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT InPlaceDeactivate() override {
        destroyView();
        return S_OK;
    }
    HRESULT UIDeactivate() override {
        uiActive = false;
        return S_OK;
    }
    HRESULT SetObjectRects(const RECT *lprcPosRect, const RECT *) override {
        if (lprcPosRect == nullptr)
            return E_INVALIDARG;
        if (view != nullptr)
            SetWindowPos(view, nullptr, lprcPosRect->left, lprcPosRect->top,
                         lprcPosRect->right - lprcPosRect->left, lprcPosRect->bottom - lprcPosRect->top,
                         SWP_NOZORDER);
        sizeEnginePage(lprcPosRect->right - lprcPosRect->left, lprcPosRect->bottom - lprcPosRect->top);
        return S_OK;
    }
    // The page has no keyboard shortcuts of its own.
    HRESULT TranslateAccelerator(MSG *) override { return S_FALSE; }
    HRESULT OnFrameWindowActivate(BOOL) override { return S_OK; }

    // ---- IViewObject
    HRESULT SetAdvise(DWORD, DWORD, IAdviseSink *pAdvSink) override {
        if (pAdvSink != nullptr)
            pAdvSink->AddRef();
        if (viewSink != nullptr)
            viewSink->Release();
        viewSink = pAdvSink;
        return S_OK;
    }

    // ---- IConnectionPointContainer, IConnectionPoint (one sink of DWebBrowserEvents2)
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint **ppCP) override {
        if (ppCP == nullptr)
            return E_POINTER;
        *ppCP = nullptr;
        if (!wpx::sameGuid(riid, DIID_DWebBrowserEvents2))
            return CONNECT_E_NOCONNECTION;
        *ppCP = static_cast<IConnectionPoint *>(this);
        AddRef();
        return S_OK;
    }
    HRESULT Advise(IUnknown *pUnkSink, DWORD *pdwCookie) override {
        if (pUnkSink == nullptr || pdwCookie == nullptr)
            return E_POINTER;
        IDispatch *dispatch = nullptr;
        if (FAILED(pUnkSink->QueryInterface(DIID_DWebBrowserEvents2, reinterpret_cast<void **>(&dispatch))))
            return E_NOINTERFACE;
        if (sink != nullptr)
            sink->Release();
        sink = dispatch;
        *pdwCookie = kCookie;
        return S_OK;
    }
    HRESULT Unadvise(DWORD dwCookie) override {
        if (dwCookie != kCookie || sink == nullptr)
            return CONNECT_E_NOCONNECTION;
        sink->Release();
        sink = nullptr;
        return S_OK;
    }

    // Starts the browser engine behind this control; a clear line on the standard error stream and
    // a failure when it cannot start.
    HRESULT startEngine() {
        try {
            const std::string program =
                wpx::profileValue("BrowserEngine", wpx::BrowserEngine::defaultProgram());
            // Where the page waits for its first navigation: at an address of the pages' own site, so
            // that it opens in the renderer of the site's other pages.
            const std::string blank = std::string(wpx::webpage::kOrigin) + wpx::webpage::kBlankPath;
            // The process's engine; one that ended unnoticed (killed since its last page) is started
            // again, one that fell silent is not.
            for (int attempt = 0; !engine; ++attempt) {
                std::shared_ptr<wpx::BrowserEngine> shared = wpx::BrowserEngine::shared(program);
                try {
                    std::shared_ptr<Loading> documents = loading;
                    engine = std::make_unique<wpx::BrowserPage>(
                        shared,
                        [documents](const Json &params, const wpx::BrowserPage::Sender &send) {
                            return serveResource(params, send, *documents);
                        },
                        blank);
                } catch (const std::exception &) {
                    if (attempt > 0 || !shared->ended() || shared->silent())
                        throw;
                }
            }
            mainFrame = engine->target();
            std::shared_ptr<std::atomic<HWND>> target = eventTarget;
            engine->setEventSignal([target] {
                if (HWND window = target->load())
                    PostMessageW(window, kEngineEvents, 0, 0);
            });
            // Sent together, answered together: the page is ready after one round trip.
            const std::vector<std::string> failures =
                engine->callEach({{"Page.enable", Json::object()},
                                  {"Runtime.enable", Json::object()},
                                  {"Page.addScriptToEvaluateOnNewDocument",
                                   {{"source", wpx::webpage::pageShim() + lineBreaking()}}},
                                  {"Fetch.enable", {{"patterns", Json::array({{{"urlPattern", "*"}}})}}},
                                  {"Emulation.setFocusEmulationEnabled", {{"enabled", true}}},
                                  {"Runtime.addBinding", {{"name", kChangeBinding}}}});
            for (size_t i = 0; i + 1 < failures.size(); ++i)
                if (!failures[i].empty())
                    throw std::runtime_error(failures[i]);
            // Without the binding the page is described at every look instead.
            changeSignals = failures.back().empty();
            return S_OK;
        } catch (const std::exception &e) {
            engine.reset();
            std::fprintf(stderr, "wpx: the web-browser control cannot be made: %s\n", e.what());
            return CO_E_SERVER_EXEC_FAILURE;
        }
    }

    // In the East Asian languages the page's lines break strictly, as the user's own software breaks
    // them: no line starts with a closing mark, the long-vowel mark or a small kana. Run before each
    // document's scripts; the page's texts stay as they are.
    static std::string lineBreaking() {
        const LANGID primary = GetUserDefaultUILanguage() & 0x3FF;
        if (primary != 0x04 && primary != 0x11 && primary != 0x12)
            return "";
        return R"JS(;
(function () {
    function strict() { document.documentElement.style.setProperty("line-break", "strict"); }
    if (document.documentElement) strict();
    else document.addEventListener("DOMContentLoaded", strict);
})();
)JS";
    }

    // Host script text run in the page (the document script's "eval").
    HRESULT evaluateScript(const std::string &text, VARIANT *result) {
        if (!engine)
            return S_OK;
        describedScreen.reset(); // the host's script may change what the page shows
        try {
            Json answer = engine->call("Runtime.evaluate", {{"expression", text}, {"returnByValue", true}},
                                       engineHandler());
            if (answer.contains("exceptionDetails")) {
                scriptError(member(answer, "exceptionDetails"));
                return DISP_E_EXCEPTION;
            }
            if (result != nullptr)
                *result = wpx::webpage::variantOfJson(member(member(answer, "result"), "value"));
            return S_OK;
        } catch (const std::exception &e) {
            record("PageScriptError", page, e.what());
            return E_FAIL;
        }
    }

private:
    using Json = nlohmann::json;

    ~WebBrowser() override {
        scriptRunner->owner = nullptr;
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

    static LRESULT viewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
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
            if (browser->view == hwnd) {
                browser->view = nullptr;
                browser->eventTarget->store(nullptr);
            }
            return 0;
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
        }
    }

    HRESULT createView(HWND parent, const RECT &position) {
        if (view != nullptr)
            return S_OK;
        WNDCLASSEXW existing = {};
        existing.cbSize = sizeof existing;
        HINSTANCE instance = GetModuleHandleW(nullptr);
        if (!GetClassInfoExW(instance, kViewClass, &existing)) {
            WNDCLASSEXW windowClass = {};
            windowClass.cbSize = sizeof windowClass;
            windowClass.lpfnWndProc = &WebBrowser::viewProc;
            windowClass.hInstance = instance;
            windowClass.lpszClassName = kViewClass;
            RegisterClassExW(&windowClass);
        }
        view = CreateWindowExW(0, kViewClass, u"", WS_CHILD | WS_VISIBLE, position.left, position.top,
                               position.right - position.left, position.bottom - position.top, parent,
                               nullptr, instance, this);
        if (view == nullptr)
            return HRESULT_FROM_WIN32(GetLastError());
        eventTarget->store(view);
        sizeEnginePage(position.right - position.left, position.bottom - position.top);
        PostMessageW(view, kEngineEvents, 0, 0); // what came before the view had a window
        return S_OK;
    }

    void destroyView() {
        if (view == nullptr)
            return;
        HWND window = view;
        view = nullptr;
        eventTarget->store(nullptr);
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
    }

    void releaseDocument() {
        describedScreen.reset();
        if (document != nullptr) {
            document->Release();
            document = nullptr;
        }
        page.clear();
    }

    VARIANT selfVariant() {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_DISPATCH;
        v.pdispVal = static_cast<IWebBrowser2 *>(this);
        AddRef();
        return v;
    }

    void fireDocumentComplete(const std::u16string &address) {
        EventArguments args;
        args.add(selfVariant());
        args.addRef(bstrVariant(address));
        fire(DISPID_DOCUMENTCOMPLETE, args);
    }
    void fire(DISPID id, EventArguments &args) {
        if (sink == nullptr)
            return;
        IDispatch *target = sink;
        target->AddRef();
        DISPPARAMS params = args.params();
        target->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr,
                       nullptr);
        target->Release();
    }

    void completeLoad(unsigned serial) {
        if (serial != navigation)
            return; // another navigation or a close came since
        const std::u16string address = pendingAddress;
        const std::string url = utf16ToUtf8Lenient(address);
        releaseDocument();
        std::optional<std::string> name = pageOfAddress(url);
        // With an engine, a load comes here only when it could not be handed to the engine.
        HRSRC resource = name && !engine ? FindResourceA(nullptr, name->c_str(), RT_HTML) : nullptr;
        if (resource == nullptr) {
            navigationFailed(address, INET_E_RESOURCE_NOT_FOUND);
            return;
        }
        const char *bytes = static_cast<const char *>(LockResource(LoadResource(nullptr, resource)));
        const std::string html(bytes != nullptr ? bytes : "",
                               bytes != nullptr ? SizeofResource(nullptr, resource) : 0);
        page = wpx::asciiLower(*name);
        document = new Document(page, scriptRunner);
        const unsigned loads = ++loadCounts[page];
        record("Page", page, url, loads);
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
        if (serial != navigation)
            return;
        fireDocumentComplete(address);
        if (serial == navigation && view != nullptr) {
            currentLoad = loads;
            SetTimer(view, kActionTimer, kActionPeriod, nullptr);
        }
    }

    void navigationFailed(const std::u16string &address, HRESULT status) {
        const std::string url = utf16ToUtf8Lenient(address);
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

    // The engine has ended (exited, closed its pipe, or failed): a load under way fails with the
    // navigation error, and the window of a page that was shown is closed as its close command
    // closes it, so that nobody waits for a page that cannot answer any more.
    void engineEnded() {
        if (awaitingLoad && loadSerial == navigation) {
            awaitingLoad = false;
            if (view != nullptr)
                KillTimer(view, kLoadTimer);
            navigationFailed(pendingAddress, INET_E_DOWNLOAD_FAILURE);
        }
        if (!pageShown || closedForEngine || view == nullptr)
            return;
        closedForEngine = true;
        stopActions();
        if (HWND top = GetAncestor(view, GA_ROOT))
            SendMessageW(top, WM_CLOSE, 0, 0);
    }

    void loadTimedOut() {
        if (view != nullptr)
            KillTimer(view, kLoadTimer);
        if (!engine || !awaitingLoad || loadSerial != navigation)
            return;
        engine->fallSilent("the page " + utf16ToUtf8Lenient(pendingAddress) + " did not load within " +
                           std::to_string(kLoadLimit / 1000) + " s");
        engineEnded();
    }

    void stopActions() {
        if (view != nullptr)
            KillTimer(view, kActionTimer);
    }

    // One scripted user action for the page shown, once its window is visible.
    void playNextAction() {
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
            if (menu == nullptr || wpx::menuItemEnabled(menu, SC_CLOSE))
                SendMessageW(top, WM_CLOSE, 0, 0);
            else
                record("PageActionRefused", page, *line);
            return;
        }
        HRESULT result = E_INVALIDARG;
        if (std::optional<ElementAction> element = elementActionOf(*line)) {
            result = engine ? playElementAction(*element) : E_NOTIMPL;
        } else {
            PageAction action;
            if (ActionReader(*line).read(action))
                result = callExternal(action.name, action.arguments, nullptr);
        }
        describedScreen.reset();
        if (FAILED(result))
            record("PageActionFailed", page, *line, 0, static_cast<int>(result));
    }

    // The page's next action: the script's line for the page's current load, else the display's for
    // the page. A page is put before the person only while it has something to use (a page that runs
    // by itself, such as the progress page at work, is not); its close command reaches every page.
    // A page has no unattended default: without an action it waits.
    std::optional<wpx::UiAction> nextPageAction(HWND top) {
        std::optional<wpx::UiScreen> screen;
        wpx::UiRequest request;
        request.target = "page " + page;
        request.firstTarget = request.target + " " + std::to_string(currentLoad);
        request.ask = wpx::UiAsk::WhileChoices;
        request.screen = [&] {
            if (!screen)
                screen = pageScreen(top);
            return *screen;
        };
        request.played = [&](const std::string &action) { return recordOf("PageAction", page, action); };
        return wpx::display().next(request);
    }

    // Rendered text without the blanks that the page's layout leaves around and between lines.
    static std::string tidiedText(const std::string &text) {
        std::string tidied;
        bool gap = false;
        for (size_t start = 0; start <= text.size();) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            const std::string line = text.substr(start, end - start);
            const size_t first = line.find_first_not_of(" \t\r");
            if (first == std::string::npos) {
                gap = !tidied.empty();
            } else {
                tidied += std::string(tidied.empty() ? ""
                                      : gap          ? "\n\n"
                                                     : "\n") +
                          line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
                gap = false;
            }
            start = end + 1;
        }
        return tidied;
    }

    // The page as a person sees it: the window's caption (else the page's title), the text the
    // engine renders, the visible elements one can click or tick, and where its screenshot is. The
    // page is described again only when it may have changed since (a load, an action played, a
    // script of the host run in it, a new size, a change that the page signalled), so that a page
    // waiting for the person is not asked at every look; the caption is the window's at each look.
    wpx::UiScreen pageScreen(HWND top) {
        if (engine && (!describedScreen || !changeSignals))
            describedScreen = describePage();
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

    // The screen of the page's description by the engine, with the page's title as its caption;
    // nothing when the engine could not describe the page (the next look asks again).
    std::optional<wpx::UiScreen> describePage() {
        wpx::UiScreen screen;
        Json shown;
        try {
            const Json answer =
                engine->call("Runtime.evaluate", {{"expression", kDescribePage}, {"returnByValue", true}},
                             engineHandler());
            if (answer.contains("exceptionDetails")) {
                record("PageError", page,
                       textOf(member(answer, "exceptionDetails"), "text", "the page cannot be described"));
                return std::nullopt;
            }
            shown = member(member(answer, "result"), "value");
        } catch (const std::exception &e) {
            record("PageError", page, e.what());
            return std::nullopt;
        }
        screen.caption = textOf(shown, "title", page);
        screen.text = tidiedText(textOf(shown, "text"));
        int number = 0;
        const Json &elements = member(shown, "elements");
        for (const Json &element : elements.is_array() ? elements : Json::array()) {
            const std::string target = textOf(element, "target");
            const std::string label = textOf(element, "label");
            const std::string kind = textOf(element, "kind");
            if (target.empty())
                continue;
            wpx::UiChoice choice;
            choice.key = std::to_string(++number);
            if (kind == "checkbox") {
                const bool ticked = flagOf(element, "checked");
                choice.label = std::string(ticked ? "[x] " : "[ ] ") + label;
                choice.action = "tick " + target + (ticked ? " 0" : " 1");
            } else {
                choice.label = kind == "link" ? wpx::fillText(wpx::displayTexts().link, {label}) : label;
                choice.action = "click " + target;
            }
            screen.choices.push_back(choice);
        }
        // Return presses the element with the keyboard focus, if it is one that Return presses.
        if (const std::string focus = textOf(shown, "focus"); !focus.empty()) {
            screen.returnAction = "key return";
            screen.returnLabel = focus;
        }
        screen.escapeAction = "key escape";
        return screen;
    }

    // Calls window.external.<name>(arguments) as the page's script would; the result goes to
    // `answer` when given.
    HRESULT callExternal(const std::string &method, std::vector<VARIANT> &arguments, VARIANT *answer) {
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
            std::vector<VARIANT> reversed(arguments.rbegin(), arguments.rend());
            DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr,
                                 static_cast<UINT>(reversed.size()), 0};
            VARIANT result;
            VariantInit(&result);
            UINT argumentError = 0;
            hr = external->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result,
                                  nullptr, &argumentError);
            if (answer != nullptr)
                *answer = result;
            else
                VariantClear(&result);
        }
        external->Release();
        return hr;
    }

    // ---- The engine: page loads, the page's host calls, script errors, screenshots, user actions

    std::function<void(const Json &)> engineHandler() {
        return [this](const Json &event) { onEngineEvent(event); };
    }

    // Paused requests for the program's resources are answered on the engine's reading thread; the
    // page's host calls wait for this control's thread. Anything else fails: no page reaches out. A
    // document served to a frame is noted as the one the frame is loading.
    static bool serveResource(const Json &params, const wpx::BrowserPage::Sender &send, Loading &documents) {
        const std::string url = textOf(member(params, "request"), "url");
        const std::string id = textOf(params, "requestId");
        if (url.rfind(std::string(wpx::webpage::kOrigin) + wpx::webpage::kExternalPath, 0) == 0)
            return false;
        std::optional<std::string> address = wpx::webpage::resAddress(url);
        if (!address) {
            send("Fetch.failRequest", {{"requestId", id}, {"errorReason", "BlockedByClient"}});
            return true;
        }
        std::optional<std::string> name = pageOfAddress(*address);
        HRSRC resource = name ? FindResourceA(nullptr, name->c_str(), RT_HTML) : nullptr;
        std::string bytes;
        if (resource != nullptr) {
            const char *data = static_cast<const char *>(LockResource(LoadResource(nullptr, resource)));
            if (data != nullptr)
                bytes.assign(data, SizeofResource(nullptr, resource));
        }
        if (resource != nullptr && textOf(params, "resourceType") == "Document" &&
            !textOf(params, "frameId").empty()) {
            std::lock_guard<std::mutex> guard(documents.lock);
            documents.frames[textOf(params, "frameId")] = withoutFragment(url);
        }
        send("Fetch.fulfillRequest",
             {{"requestId", id},
              {"responseCode", resource != nullptr ? 200 : 404},
              {"responseHeaders", Json::array({{{"name", "Content-Type"},
                                                {"value", wpx::webpage::contentType(name.value_or(""))}}})},
              {"body", wpx::base64Encode(bytes)}});
        return true;
    }

    // Hands a load of one of the program's pages to the engine; false when there is nothing to load.
    bool startEngineLoad(const std::u16string &address, unsigned serial) {
        std::optional<std::string> name = pageOfAddress(utf16ToUtf8Lenient(address));
        if (!name || FindResourceA(nullptr, name->c_str(), RT_HTML) == nullptr)
            return false;
        awaitingLoad = true;
        loadSerial = serial;
        if (view != nullptr) {
            SetTimer(view, kLoadTimer, kLoadLimit, nullptr);
            if (engine->ended())
                PostMessageW(view, kEngineEvents, 0, 0); // fails as a load, on the control's thread
        }
        engine->send("Page.navigate", {{"url", wpx::webpage::engineUrl(utf16ToUtf8Lenient(address))}});
        return true;
    }

    void sizeEnginePage(LONG width, LONG height) {
        if (!engine || width <= 0 || height <= 0)
            return;
        describedScreen.reset(); // the page's layout may show other elements at another size
        try {
            engine->call("Emulation.setDeviceMetricsOverride",
                         {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}},
                         engineHandler());
        } catch (const std::exception &e) {
            record("PageError", page, e.what());
        }
    }

    // One event of the page. The engine's side has checked its envelope (a method name, params that
    // are an object); what an event's params must hold is checked here, and an event that does not
    // fit is noted in the engine's log and dropped.
    void onEngineEvent(const Json &event) {
        try {
            const std::string method = textOf(event, "method");
            const Json &params = member(event, "params");
            const Json &frame = member(params, "frame");
            if (method == "Fetch.requestPaused")
                serveHostCall(params);
            else if (method == "Page.frameNavigated" &&
                     (!frame.is_object() || textOf(frame, "id").empty() || !member(frame, "url").is_string()))
                engine->note("dropped a frame navigation without its frame");
            else if (method == "Page.frameNavigated")
                frameNavigated(frame);
            else if (method == "Page.loadEventFired")
                pageLoaded();
            else if (method == "Runtime.exceptionThrown")
                scriptError(member(params, "exceptionDetails"));
            else if (method == "Runtime.bindingCalled" && textOf(params, "name") == kChangeBinding)
                describedScreen.reset();
        } catch (const std::exception &e) {
            if (engine)
                engine->note("an event of the page could not be handled: " + std::string(e.what()));
        }
    }

    // A frame has a new document. The control's main frame has a new page: the load under way, else
    // a navigation of the page's own.
    void frameNavigated(const Json &frame) {
        const std::string id = textOf(frame, "id");
        const std::string url = withoutFragment(textOf(frame, "url"));
        {
            // The reading thread may have served the frame's next document already.
            std::lock_guard<std::mutex> guard(loading->lock);
            auto served = loading->frames.find(id);
            if (served != loading->frames.end() && served->second == url)
                loading->frames.erase(served);
        }
        frameDocuments[id] = url;
        if (frame.contains("parentId"))
            return;
        mainFrame = id;
        if (awaitingLoad && loadSerial == navigation) {
            pageCommitted();
            return;
        }
        if (!shownEarly.empty() && shownEarly == url) {
            shownEarly.clear(); // recorded at its first call
            return;
        }
        pageNavigatedItself(url, textOf(frame, "unreachableUrl"));
    }

    // The page went to another address by itself (a link, its script): the page shown is that one.
    void pageNavigatedItself(const std::string &engineAddress, const std::string &unreachable = "") {
        shownEarly.clear();
        releaseDocument();
        const std::optional<std::string> address = wpx::webpage::resAddress(engineAddress);
        const std::optional<std::string> name = address ? pageOfAddress(*address) : std::nullopt;
        if (!name || FindResourceA(nullptr, name->c_str(), RT_HTML) == nullptr) {
            const std::string shown = unreachable.empty() ? engineAddress : unreachable;
            const std::optional<std::string> missing = wpx::webpage::resAddress(shown);
            record("PageError", wpx::asciiLower(pageOfAddress(missing.value_or("")).value_or("")),
                   missing.value_or(shown));
            return;
        }
        page = wpx::asciiLower(*name);
        document = new Document(page, scriptRunner);
        currentLoad = ++loadCounts[page];
        record("Page", page, *address, currentLoad);
    }

    void pageCommitted() {
        if (!awaitingLoad || loadSerial != navigation || committedSerial == navigation)
            return;
        committedSerial = navigation;
        const std::string url = utf16ToUtf8Lenient(pendingAddress);
        releaseDocument();
        page = wpx::asciiLower(pageOfAddress(url).value_or(""));
        document = new Document(page, scriptRunner);
        currentLoad = ++loadCounts[page];
        record("Page", page, url, currentLoad);
        EventArguments args;
        args.add(selfVariant());
        args.addRef(bstrVariant(pendingAddress));
        fire(DISPID_NAVIGATECOMPLETE2, args);
    }

    void pageLoaded() {
        if (!awaitingLoad || loadSerial != navigation || document == nullptr)
            return;
        awaitingLoad = false;
        if (view != nullptr)
            KillTimer(view, kLoadTimer);
        const unsigned serial = navigation;
        const std::u16string address = pendingAddress;
        VARIANT title;
        VariantInit(&title);
        if (SUCCEEDED(evaluateScript("document.title", &title)) && title.vt == VT_BSTR &&
            !wpx::bstrText(title.bstrVal).empty()) {
            EventArguments args;
            args.add(title); // the arguments own it now
            fire(DISPID_TITLECHANGE, args);
        } else
            VariantClear(&title);
        if (serial != navigation)
            return;
        fireDocumentComplete(address);
        if (serial != navigation)
            return;
        pageShown = true;
        describedScreen.reset(); // what the load's handlers did to the page
        saveScreenshot();
        if (view != nullptr) {
            currentLoad = loadCounts[page];
            SetTimer(view, kActionTimer, kActionPeriod, nullptr);
        }
    }

    // A call of the page's window.external: recorded, made through the host's external object, and
    // its result (or the failure) handed back to the page.
    void serveHostCall(const Json &params) {
        const Json &request = member(params, "request");
        const std::string id = textOf(params, "requestId");
        const std::string url = textOf(request, "url");
        const std::string prefix = std::string(wpx::webpage::kOrigin) + wpx::webpage::kExternalPath;
        const std::string method = percentDecoded(url.substr(std::min(url.size(), prefix.size())));
        // The call is recorded for the page that made it: the document that the engine says its
        // frame shows. A call of a document being loaded may come before the engine's word that
        // the document has replaced the one before: the document that was served to the frame
        // counts as shown from its first call, when the call comes with its address (what the page
        // says of itself is taken for nothing else).
        const std::string frame = textOf(params, "frameId");
        const std::string claimed =
            withoutFragment(textOf(member(request, "headers"), wpx::webpage::kPageHeader));
        std::string loaded;
        {
            std::lock_guard<std::mutex> guard(loading->lock);
            auto found = loading->frames.find(frame);
            if (found != loading->frames.end() && found->second == claimed) {
                loaded = found->second;
                loading->frames.erase(found);
            }
        }
        if (!loaded.empty()) {
            frameDocuments[frame] = loaded;
            if (frame == mainFrame && awaitingLoad && loadSerial == navigation)
                pageCommitted();
            else if (frame == mainFrame) {
                pageNavigatedItself(loaded);
                shownEarly = loaded;
            }
        }
        auto shown = frameDocuments.find(frame);
        const std::string callerPage =
            shown == frameDocuments.end()
                ? page
                : wpx::asciiLower(
                      pageOfAddress(wpx::webpage::resAddress(shown->second).value_or("")).value_or(""));
        Json answer;
        PageAction call;
        if (!wpx::webpage::argumentsOfJson(Json::parse(textOf(request, "postData", "[]"), nullptr, false),
                                           call.arguments)) {
            answer = {{"failure", "unreadable arguments"}};
        } else {
            std::string text = method + "(";
            for (size_t i = 0; i < call.arguments.size(); ++i)
                text += (i > 0 ? ", " : "") + wpx::webpage::scriptLiteral(call.arguments[i]);
            record("PageCall", callerPage, text + ")");
            VARIANT result;
            VariantInit(&result);
            HRESULT hr = callExternal(method, call.arguments, &result);
            if (hr == DISP_E_UNKNOWNNAME || hr == DISP_E_MEMBERNOTFOUND)
                answer = {{"error", "Object doesn't support property or method '" + method + "'"}};
            else if (FAILED(hr))
                answer = {{"failure", "window.external." + method + " failed: " + std::to_string(hr)}};
            else
                answer = wpx::webpage::jsonOfVariant(result);
            VariantClear(&result);
        }
        if (engine)
            engine->send("Fetch.fulfillRequest",
                         {{"requestId", id},
                          {"responseCode", 200},
                          {"responseHeaders",
                           Json::array({{{"name", "Content-Type"}, {"value", "application/json"}}})},
                          {"body", wpx::base64Encode(answer.dump())}});
    }

    // A script error of the page: a transcript record, and the window's error event to the host.
    void scriptError(const Json &details) {
        std::string message = textOf(details, "text", "script error");
        message = textOf(member(details, "exception"), "description", message);
        record("PageScriptError", page, message);
        EventArguments args;
        args.add(bstrVariant(utf8ToUtf16Lenient(message)));
        args.add(bstrVariant(utf8ToUtf16Lenient(textOf(details, "url"))));
        args.add(intVariant(static_cast<LONG>(numberOf(details, "lineNumber")) + 1));
        fire(DISPID_HTMLWINDOWEVENTS_ONERROR, args);
    }

    // What the page shows now, as a PNG in <machine>/state/screenshots/<n>-<page>.png.
    void saveScreenshot() {
        try {
            Json shot = engine->call("Page.captureScreenshot", {{"format", "png"}}, engineHandler());
            const std::string folder = wpx::machineDir() + "/state/screenshots";
            wpx::makeHostDirs(folder);
            std::error_code error;
            size_t taken = 0;
            for (auto it = std::filesystem::directory_iterator(folder, error);
                 !error && it != std::filesystem::directory_iterator(); it.increment(error))
                ++taken;
            char name[32];
            std::snprintf(name, sizeof name, "%04zu-", taken + 1);
            lastScreenshot = folder + "/" + name + page + ".png";
            std::ofstream(lastScreenshot, std::ios::binary)
                << *wpx::base64Decode(textOf(shot, "data"), false);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "wpx: no screenshot of %s: %s\n", page.c_str(), e.what());
        }
    }

    // "click <element>", "tick <element> [1|0]", "key <name>": an element is named by its id when
    // the name is a plain word, else by a selector.
    struct ElementAction {
        std::string verb;
        std::string target;
        std::string argument;
    };

    static std::optional<ElementAction> elementActionOf(const std::string &line) {
        const size_t blank = line.find_first_of(" \t");
        if (blank == std::string::npos)
            return std::nullopt;
        ElementAction action{wpx::asciiLower(line.substr(0, blank)),
                             line.substr(line.find_first_not_of(" \t", blank)), ""};
        if (action.verb != "click" && action.verb != "tick" && action.verb != "key")
            return std::nullopt;
        if (action.verb == "tick") {
            const size_t last = action.target.find_last_of(" \t");
            if (last != std::string::npos &&
                (action.target.substr(last + 1) == "0" || action.target.substr(last + 1) == "1")) {
                action.argument = action.target.substr(last + 1);
                action.target.resize(action.target.find_last_not_of(" \t", last) + 1);
            }
        }
        return action;
    }

    HRESULT playElementAction(const ElementAction &action) {
        try {
            if (action.verb == "key")
                return pressKey(wpx::asciiLower(action.target));
            const Json where = engine->call(
                "Runtime.evaluate",
                {{"expression", std::string(kLocateElement) + "(" + Json(action.target).dump() + ")"},
                 {"returnByValue", true}},
                engineHandler());
            const Json &found = member(member(where, "result"), "value");
            if (!flagOf(found, "found"))
                return PAGE_E_NOELEMENT;
            if (action.verb == "tick" && flagOf(found, "checked") == (action.argument != "0"))
                return S_OK; // already as wanted
            if (!flagOf(found, "reachable"))
                return PAGE_E_UNREACHABLE;
            const double x = numberOf(found, "x"), y = numberOf(found, "y");
            for (const char *type : {"mouseMoved", "mousePressed", "mouseReleased"}) {
                Json mouse = {{"type", type}, {"x", x}, {"y", y}};
                if (std::string(type) != "mouseMoved")
                    mouse.update({{"button", "left"}, {"clickCount", 1}});
                engine->call("Input.dispatchMouseEvent", mouse, engineHandler());
            }
            return S_OK;
        } catch (const std::exception &e) {
            record("PageError", page, e.what());
            return E_FAIL;
        }
    }

    HRESULT pressKey(const std::string &name) {
        static const struct {
            const char *name;
            const char *key;
            const char *code;
            int virtualKey;
            const char *text;
        } keys[] = {{"return", "Enter", "Enter", 13, "\r"},
                    {"enter", "Enter", "Enter", 13, "\r"},
                    {"escape", "Escape", "Escape", 27, ""},
                    {"tab", "Tab", "Tab", 9, ""},
                    {"space", " ", "Space", 32, " "}};
        for (const auto &key : keys) {
            if (name != key.name)
                continue;
            Json down = {{"type", "keyDown"},
                         {"key", key.key},
                         {"code", key.code},
                         {"windowsVirtualKeyCode", key.virtualKey}};
            if (key.text[0] != '\0')
                down["text"] = key.text;
            engine->call("Input.dispatchKeyEvent", down, engineHandler());
            engine->call("Input.dispatchKeyEvent",
                         {{"type", "keyUp"},
                          {"key", key.key},
                          {"code", key.code},
                          {"windowsVirtualKeyCode", key.virtualKey}},
                         engineHandler());
            return S_OK;
        }
        return E_INVALIDARG;
    }

    // Where a person would click an element: the centre of its box, if that is inside the window
    // and the element (or something inside it) is what is there.
    static constexpr const char *kLocateElement = R"JS((function (name) {
    var element = /^[A-Za-z0-9_.:-]+$/.test(name) ? document.getElementById(name) : document.querySelector(name);
    if (!element) return {found: false};
    var box = element.getBoundingClientRect();
    var x = box.left + box.width / 2, y = box.top + box.height / 2;
    var inside = box.width > 0 && box.height > 0 && x >= 0 && y >= 0 &&
        x < document.documentElement.clientWidth && y < document.documentElement.clientHeight;
    var hit = inside ? document.elementFromPoint(x, y) : null;
    return {found: true, x: x, y: y, checked: element.checked === true,
            reachable: hit !== null && (hit === element || element.contains(hit))};
}))JS";

    // What a person can see and use on the page: its title, its rendered text, and its visible,
    // usable buttons, links, check boxes and clickable elements (an element inside another one that
    // is listed is left to that one), each with a target that the click and tick actions find: the
    // element's id when it is a plain word, else a selector from the nearest ancestor with an id.
    // In the text, a link's text is marked _so_ and a button's label stands apart in brackets, as a
    // person sees them on the page; the page itself is left as it is. The first description of a
    // document starts watching it: its next change after each description calls the control's
    // change binding, once.
    static constexpr const char *kDescribePage = R"JS((function () {
    var watchKey = Symbol.for("wpx.screenWatch");
    var watch = window[watchKey];
    if (!watch && typeof window.wpxScreenChanged === "function") {
        var signal = window.wpxScreenChanged;
        watch = {signalled: false};
        Object.defineProperty(window, watchKey, {value: watch});
        var changed = function () {
            if (watch.signalled) return;
            watch.signalled = true;
            signal("");
        };
        new MutationObserver(changed).observe(document, {subtree: true, childList: true, attributes: true,
                                                         characterData: true});
        document.addEventListener("focusin", changed, true); // Return acts on what has the focus
        document.addEventListener("focusout", changed, true);
    }
    if (watch) watch.signalled = false;
    var usable = "button, a, input[type=checkbox], [onclick]";
    function shown(element) {
        var box = element.getBoundingClientRect();
        var style = window.getComputedStyle(element);
        return box.width > 0 && box.height > 0 && style.visibility !== "hidden" && !element.disabled;
    }
    function targetOf(element) {
        if (/^[A-Za-z0-9_.:-]+$/.test(element.id)) return element.id;
        var path = [];
        for (var at = element; at && at !== document.documentElement; at = at.parentElement) {
            if (at !== element && at.id) { path.unshift("#" + CSS.escape(at.id)); break; }
            var index = Array.prototype.indexOf.call(at.parentElement.children, at) + 1;
            path.unshift(at.tagName.toLowerCase() + ":nth-child(" + index + ")");
        }
        return path.join(" > ");
    }
    function labelOf(element) {
        var text = element.type === "checkbox" && element.labels && element.labels.length
            ? element.labels[0].innerText : element.innerText || element.value || element.title || "";
        return text.replace(/\s+/g, " ").trim() || element.id || element.tagName.toLowerCase();
    }
    // Each mark's text is looked for in the rendered text from where the previous one ended, as the
    // elements come in the page's order; a text that is not there (an input's value) is left out.
    function markedText(text, marks) {
        var out = "", at = 0;
        marks.forEach(function (mark) {
            var found = mark.text ? text.indexOf(mark.text, at) : -1;
            if (found < 0) return;
            var button = mark.kind === "button";
            out += text.slice(at, found);
            if (button && /\S$/.test(out)) out += " ";
            out += (button ? "[" : "_") + mark.text + (button ? "]" : "_");
            at = found + mark.text.length;
            if (button && /^\S/.test(text.charAt(at))) out += " ";
        });
        return out + text.slice(at);
    }
    var elements = [], marks = [];
    document.querySelectorAll(usable).forEach(function (element) {
        var outer = element.parentElement && element.parentElement.closest(usable);
        if (!shown(element) || (outer && shown(outer))) return;
        var kind = element.type === "checkbox" ? "checkbox" : element.tagName === "A" ? "link" : "button";
        elements.push({target: targetOf(element), label: labelOf(element), checked: element.checked === true,
                       kind: kind});
        if (kind !== "checkbox") marks.push({kind: kind, text: (element.innerText || "").trim()});
    });
    var text = document.body ? document.body.innerText : "";
    var focused = document.activeElement, presses = false;
    if (focused && !focused.disabled) {
        var tag = focused.tagName;
        presses = tag === "BUTTON" || (tag === "INPUT" && /^(button|submit|reset|image)$/.test(focused.type)) ||
            (tag === "A" && focused.hasAttribute("href"));
    }
    return {title: document.title, text: markedText(text, marks), elements: elements,
            focus: presses ? labelOf(focused) : ""};
})())JS";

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

HRESULT ScriptRunner::run(const std::string &text, VARIANT *result) {
    return owner != nullptr ? owner->evaluateScript(text, result) : S_OK;
}

} // namespace

HRESULT OleRun(IUnknown *pUnknown) {
    return pUnknown != nullptr ? S_OK : E_INVALIDARG;
}

HRESULT OleSetContainedObject(IUnknown *pUnknown, BOOL) {
    return pUnknown != nullptr ? S_OK : E_INVALIDARG;
}

namespace wpx {

HRESULT createWebBrowser(REFIID riid, void **ppv) {
    auto *browser = new WebBrowser();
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
    HRESULT result = static_cast<IWebBrowser2 *>(browser)->QueryInterface(riid, ppv);
    static_cast<IWebBrowser2 *>(browser)->Release();
    return result;
}

} // namespace wpx
