// The headless web-browser control: pages from the program's RT_HTML resources, browser events to
// the host's sink, and page actions played from the UI script into the host's window.external.
#include "WinWebBrowser.h"

#include "WinCodePage.h"
#include "WinModule.h"
#include "WinResource.h"
#include "WinSystem.h"
#include "WinUser.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <strings.h>
#include <vector>

// Identifiers of this machine's own making: the machine's interfaces and classes are its own.
const GUID CLSID_WebBrowser = {0x57505801, 0x0001, 0x4000, {0x80, 0x57, 0x50, 0x58, 0x00, 0x00, 0x00, 0x01}};
const GUID IID_IOleWindow = {0x57505801, 0x0002, 0x4000, {0x80, 0x57, 0x50, 0x58, 0x00, 0x00, 0x00, 0x02}};
const GUID IID_IOleClientSite = {
    0x57505801, 0x0003, 0x4000, {0x80, 0x57, 0x50, 0x58, 0x00, 0x00, 0x00, 0x03}};
const GUID IID_IOleInPlaceSite = {
    0x57505801, 0x0004, 0x4000, {0x80, 0x57, 0x50, 0x58, 0x00, 0x00, 0x00, 0x04}};
const GUID IID_IOleInPlaceUIWindow = {
    0x57505801, 0x0005, 0x4000, {0x80, 0x57, 0x50, 0x58, 0x00, 0x00, 0x00, 0x05}};
const GUID IID_IOleInPlaceFrame = {
    0x57505801, 0x0006, 0x4000, {0x80, 0x57, 0x50, 0x58, 0x00, 0x00, 0x00, 0x06}};
const GUID IID_IOleObject = {0x57505801, 0x0007, 0x4000, {0x80, 0x57, 0x50, 0x58, 0x00, 0x00, 0x00, 0x07}};
const GUID IID_IOleInPlaceObject = {
    0x57505801, 0x0008, 0x4000, {0x80, 0x57, 0x50, 0x58, 0x00, 0x00, 0x00, 0x08}};
const GUID IID_IOleInPlaceActiveObject = {
    0x57505801, 0x0009, 0x4000, {0x80, 0x57, 0x50, 0x58, 0, 0, 0x00, 0x09}};
const GUID IID_IAdviseSink = {0x57505801, 0x000A, 0x4000, {0x80, 0x57, 0x50, 0x58, 0x00, 0x00, 0x00, 0x0A}};
const GUID IID_IViewObject = {0x57505801, 0x000B, 0x4000, {0x80, 0x57, 0x50, 0x58, 0x00, 0x00, 0x00, 0x0B}};
const GUID IID_IConnectionPointContainer = {
    0x57505801, 0x000C, 0x4000, {0x80, 0x57, 0x50, 0x58, 0, 0, 0, 0x0C}};
const GUID IID_IConnectionPoint = {
    0x57505801, 0x000D, 0x4000, {0x80, 0x57, 0x50, 0x58, 0x00, 0x00, 0x00, 0x0D}};
const GUID IID_IWebBrowser2 = {0x57505801, 0x000E, 0x4000, {0x80, 0x57, 0x50, 0x58, 0x00, 0x00, 0x00, 0x0E}};
const GUID IID_IHTMLDocument2 = {
    0x57505801, 0x000F, 0x4000, {0x80, 0x57, 0x50, 0x58, 0x00, 0x00, 0x00, 0x0F}};
const GUID IID_IDocHostUIHandler = {
    0x57505801, 0x0010, 0x4000, {0x80, 0x57, 0x50, 0x58, 0x00, 0x00, 0x00, 0x10}};
const GUID DIID_DWebBrowserEvents2 = {
    0x57505801, 0x0011, 0x4000, {0x80, 0x57, 0x50, 0x58, 0x00, 0x00, 0x00, 0x11}};

namespace {

const char16_t *const kViewClass = u"WpxWebBrowserView";
constexpr UINT kCompleteLoad = WM_APP + 0x57;
constexpr UINT_PTR kActionTimer = 1;
constexpr UINT kActionPeriod = 50; // machine milliseconds between looks at the UI script
constexpr DWORD kCookie = 1;

std::string narrow(const std::u16string &text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                   nullptr, nullptr);
    if (size <= 0)
        return std::string();
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}

std::u16string widen(const std::string &utf8) {
    int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (size <= 0)
        return std::u16string();
    std::u16string out(static_cast<size_t>(size), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
    return out;
}

std::string lower(std::string text) {
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The page a res:// address names in the program's resources, or nothing when the address is not
// one of the program's: "res://" + program path (with "%5C" and "%20") + "/" + name [+ "#..."].
std::optional<std::string> pageOfAddress(const std::string &url) {
    if (url.size() < 6 || strncasecmp(url.c_str(), "res://", 6) != 0)
        return std::nullopt;
    std::string rest = url.substr(6);
    size_t slash = rest.rfind('/');
    if (slash == std::string::npos)
        return std::nullopt;
    std::string page = rest.substr(slash + 1);
    size_t fragment = page.find('#');
    if (fragment != std::string::npos)
        page.resize(fragment);
    std::string module;
    const std::string encoded = rest.substr(0, slash);
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '%' && strncasecmp(encoded.c_str() + i, "%5C", 3) == 0) {
            module += '\\';
            i += 2;
        } else if (encoded[i] == '%' && strncasecmp(encoded.c_str() + i, "%20", 3) == 0) {
            module += ' ';
            i += 2;
        } else
            module += encoded[i];
    }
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
    const std::string text = lower(html);
    size_t open = text.find("<title");
    if (open == std::string::npos)
        return std::string();
    size_t start = text.find('>', open);
    size_t end = start == std::string::npos ? std::string::npos : text.find("</title", start);
    if (end == std::string::npos)
        return std::string();
    return html.substr(start + 1, end - start - 1);
}

void record(const std::string &kind, const std::string &page, const std::string &text, UINT type = 0,
            int answer = 0) {
    wpx::UiRecord entry;
    entry.kind = kind;
    entry.caption = page;
    entry.text = text;
    entry.type = type;
    entry.answer = answer;
    wpx::appendUiRecord(entry);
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
        value.bstrVal = wpx::allocBstr(widen(out));
        return true;
    }

    const std::string &text;
    size_t at = 0;
};

class WebBrowser;

// The page's script object: "eval" runs host script text, which is recorded.
class ScriptObject final : public IDispatch {
public:
    explicit ScriptObject(std::string page) : page(std::move(page)) {}
    HRESULT QueryInterface(REFIID riid, void **ppv) override {
        if (ppv == nullptr)
            return E_POINTER;
        if (wpx::sameGuid(riid, IID_IUnknown) || wpx::sameGuid(riid, IID_IDispatch)) {
            *ppv = static_cast<IDispatch *>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override {
        ULONG left = --references;
        if (left == 0)
            delete this;
        return left;
    }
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
        record("PageScript", page, narrow(wpx::bstrText(params->rgvarg[0].bstrVal)));
        if (result != nullptr) {
            VariantClear(result);
            VariantInit(result);
        }
        return S_OK;
    }

private:
    ~ScriptObject() = default;
    std::atomic<ULONG> references{1};
    std::string page;
};

class Document final : public IHTMLDocument2 {
public:
    explicit Document(std::string page) : page(std::move(page)) {}
    HRESULT QueryInterface(REFIID riid, void **ppv) override {
        if (ppv == nullptr)
            return E_POINTER;
        if (wpx::sameGuid(riid, IID_IUnknown) || wpx::sameGuid(riid, IID_IDispatch) ||
            wpx::sameGuid(riid, IID_IHTMLDocument2)) {
            *ppv = static_cast<IHTMLDocument2 *>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override {
        ULONG left = --references;
        if (left == 0)
            delete this;
        return left;
    }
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
        *p = new ScriptObject(page);
        return S_OK;
    }

private:
    ~Document() = default;
    std::atomic<ULONG> references{1};
    std::string page;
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

class WebBrowser final : public IWebBrowser2,
                         public IOleObject,
                         public IOleInPlaceObject,
                         public IOleInPlaceActiveObject,
                         public IViewObject,
                         public IConnectionPointContainer,
                         public IConnectionPoint {
public:
    // ---- IUnknown
    HRESULT QueryInterface(REFIID riid, void **ppv) override {
        if (ppv == nullptr)
            return E_POINTER;
        if (wpx::sameGuid(riid, IID_IUnknown) || wpx::sameGuid(riid, IID_IDispatch) ||
            wpx::sameGuid(riid, IID_IWebBrowser2))
            *ppv = static_cast<IWebBrowser2 *>(this);
        else if (wpx::sameGuid(riid, IID_IOleObject))
            *ppv = static_cast<IOleObject *>(this);
        else if (wpx::sameGuid(riid, IID_IOleWindow) || wpx::sameGuid(riid, IID_IOleInPlaceObject))
            *ppv = static_cast<IOleInPlaceObject *>(this);
        else if (wpx::sameGuid(riid, IID_IOleInPlaceActiveObject))
            *ppv = static_cast<IOleInPlaceActiveObject *>(this);
        else if (wpx::sameGuid(riid, IID_IViewObject))
            *ppv = static_cast<IViewObject *>(this);
        else if (wpx::sameGuid(riid, IID_IConnectionPointContainer))
            *ppv = static_cast<IConnectionPointContainer *>(this);
        else if (wpx::sameGuid(riid, IID_IConnectionPoint))
            *ppv = static_cast<IConnectionPoint *>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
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

private:
    ~WebBrowser() {
        stopActions();
        destroyView();
        releaseDocument();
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
        case WM_TIMER:
            if (wParam == kActionTimer) {
                browser->AddRef();
                browser->playNextAction();
                browser->Release();
            }
            return 0;
        case WM_DESTROY:
            // The host window went away with its children: this view is gone.
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            if (browser->view == hwnd)
                browser->view = nullptr;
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
        return view != nullptr ? S_OK : HRESULT_FROM_WIN32(GetLastError());
    }

    void destroyView() {
        if (view == nullptr)
            return;
        HWND window = view;
        view = nullptr;
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
    }

    void releaseDocument() {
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
        const std::string url = narrow(address);
        releaseDocument();
        std::optional<std::string> name = pageOfAddress(url);
        HRSRC resource = name ? FindResourceA(nullptr, name->c_str(), RT_HTML) : nullptr;
        if (resource == nullptr) {
            record("PageError", name.value_or(std::string()), url);
            VARIANT_BOOL cancel = VARIANT_FALSE;
            EventArguments args;
            args.add(selfVariant());
            args.addRef(bstrVariant(address));
            args.addRef(bstrVariant(u""));
            args.addRef(intVariant(INET_E_RESOURCE_NOT_FOUND));
            args.addBoolRef(&cancel);
            fire(DISPID_NAVIGATEERROR, args);
            return;
        }
        const char *bytes = static_cast<const char *>(LockResource(LoadResource(nullptr, resource)));
        const std::string html(bytes != nullptr ? bytes : "",
                               bytes != nullptr ? SizeofResource(nullptr, resource) : 0);
        page = lower(*name);
        document = new Document(page);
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
            args.add(bstrVariant(widen(title)));
            fire(DISPID_TITLECHANGE, args);
        }
        if (serial != navigation)
            return;
        {
            EventArguments args;
            args.add(selfVariant());
            args.addRef(bstrVariant(address));
            fire(DISPID_DOCUMENTCOMPLETE, args);
        }
        if (serial == navigation && view != nullptr) {
            currentLoad = loads;
            SetTimer(view, kActionTimer, kActionPeriod, nullptr);
        }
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
        std::optional<std::string> line =
            wpx::takeUiScriptLine("page " + page + " " + std::to_string(currentLoad));
        if (!line)
            line = wpx::takeUiScriptLine("page " + page);
        if (!line)
            return;
        // The action is recorded before it is played: it may end the page's dialog, and whoever
        // waits for that may read the transcript at once.
        record("PageAction", page, *line);
        if (lower(*line) == "close") {
            HMENU menu = GetSystemMenu(top, FALSE);
            if (menu == nullptr || wpx::menuItemEnabled(menu, SC_CLOSE))
                SendMessageW(top, WM_CLOSE, 0, 0);
            else
                record("PageActionRefused", page, *line);
            return;
        }
        PageAction action;
        HRESULT result = ActionReader(*line).read(action) ? callExternal(action) : E_INVALIDARG;
        if (FAILED(result))
            record("PageActionFailed", page, *line, 0, static_cast<int>(result));
    }

    // Calls window.external.<name>(arguments) as the page's script would.
    HRESULT callExternal(PageAction &action) {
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
        std::u16string name = widen(action.name);
        LPOLESTR names[] = {name.data()};
        DISPID id = DISPID_UNKNOWN;
        hr = external->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
        if (SUCCEEDED(hr)) {
            std::vector<VARIANT> reversed(action.arguments.rbegin(), action.arguments.rend());
            DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr,
                                 static_cast<UINT>(reversed.size()), 0};
            VARIANT result;
            VariantInit(&result);
            UINT argumentError = 0;
            hr = external->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result,
                                  nullptr, &argumentError);
            VariantClear(&result);
        }
        external->Release();
        return hr;
    }

    std::atomic<ULONG> references{1};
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
    std::map<std::string, unsigned> loadCounts;
};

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
    HRESULT result = static_cast<IWebBrowser2 *>(browser)->QueryInterface(riid, ppv);
    static_cast<IWebBrowser2 *>(browser)->Release();
    return result;
}

} // namespace wpx
