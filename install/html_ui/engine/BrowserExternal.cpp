/*
 * Answers calls that page script makes on window.external. A call arrives in two steps:
 * GetIDsOfNames turns the method name into an id, which is its place in names plus one, and Invoke
 * takes that id back to the name and picks the branch. Invoke first turns the arguments into UTF-8
 * texts in script order, then the private methods pass them to the handler that the owning control
 * has at that moment. Without a handler the calls do nothing, apart from getLocale, which has a
 * default, and log, which needs none.
 */
#include "html_ui/engine/BrowserExternal.h"
#include "html_ui/engine/Dialog.h"

#include "WinCodePage.h"
#include "common/Logger.h"
#include "common/WpxError.h"
#include "common/tstrings.h"

#include <stdexcept>

namespace ui {

namespace {

const char *const kInvoke = "ui::BrowserControl::BrowserExternal::Invoke";

// Needs a VARIANT that the caller has initialised, because VariantClear frees whatever its type
// field names. Null means that the caller wants no result.
void setEmpty(VARIANT *result) {
    if (result != nullptr) {
        VariantClear(result);
        VariantInit(result);
    }
}

} // namespace

// The order fixes the ids, so a new name belongs at the end. It also needs its own branch in
// Invoke, which otherwise only logs a warning.
BrowserControl::BrowserExternal::BrowserExternal(BrowserControl *owner)
    : owner(owner), names{u"getLocale", u"notify", u"log", u"setWindowProp"} {}

HRESULT BrowserControl::BrowserExternal::QueryInterface(REFIID riid, void **ppvObject) {
    if (ppvObject == nullptr)
        return E_POINTER;
    if (wpx::sameGuid(riid, IID_IUnknown) || wpx::sameGuid(riid, IID_IDispatch)) {
        *ppvObject = static_cast<IDispatch *>(this);
        AddRef();
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

// There is no count here: a reference that script holds on this object keeps the whole control
// alive.
ULONG BrowserControl::BrowserExternal::AddRef() {
    return owner->AddRef();
}

ULONG BrowserControl::BrowserExternal::Release() {
    return owner->Release();
}

HRESULT BrowserControl::BrowserExternal::GetTypeInfoCount(UINT *pctinfo) {
    if (pctinfo != nullptr)
        *pctinfo = 0;
    return S_OK;
}

HRESULT BrowserControl::BrowserExternal::GetTypeInfo(UINT, LCID, ITypeInfo **) {
    return E_FAIL;
}

HRESULT BrowserControl::BrowserExternal::GetIDsOfNames(REFIID, LPOLESTR *rgszNames, UINT cNames, LCID,
                                                       DISPID *rgDispId) {
    HRESULT result = S_OK;
    try {
        if (cNames > 0 && (rgszNames == nullptr || rgDispId == nullptr))
            return E_INVALIDARG;
        for (UINT i = 0; i < cNames; ++i) {
            // Set first, so that a name without a match keeps -1 while the other names still get
            // their ids. Asking for "notify" and "foo" gives 2 and -1, and the call as a whole
            // returns DISP_E_UNKNOWNNAME.
            rgDispId[i] = DISPID_UNKNOWN;
            const std::u16string requested = rgszNames[i] != nullptr ? std::u16string(rgszNames[i]) : u"";
            for (size_t j = 0; j < names.size(); ++j) {
                if (names[j] == requested) {
                    rgDispId[i] = static_cast<DISPID>(j + 1);
                    break;
                }
            }
            if (rgDispId[i] == DISPID_UNKNOWN)
                result = DISP_E_UNKNOWNNAME;
        }
    } catch (const std::exception &e) {
        logException(WPX_SOURCE_LOCATION("ui::BrowserControl::BrowserExternal::GetIDsOfNames"), e);
    } catch (...) {
        logUnknownException(WPX_SOURCE_LOCATION("ui::BrowserControl::BrowserExternal::GetIDsOfNames"));
    }
    return result;
}

HRESULT BrowserControl::BrowserExternal::Invoke(DISPID dispIdMember, REFIID, LCID, WORD wFlags,
                                                DISPPARAMS *pDispParams, VARIANT *pVarResult, EXCEPINFO *,
                                                UINT *puArgErr) {
    // A bit test, since a caller may combine the method flag with property-get. A plain property
    // read or write is refused.
    if ((wFlags & DISPATCH_METHOD) == 0)
        return E_FAIL;
    // Ids below 1 are refused before the cast, which would turn a negative id into a huge index.
    if (dispIdMember < 1 || static_cast<size_t>(dispIdMember) > names.size())
        return DISP_E_MEMBERNOTFOUND;
    if (pDispParams != nullptr && pDispParams->cNamedArgs > 0)
        return DISP_E_NONAMEDARGS;
    try {
        // Page script's arguments: the DISPPARAMS hold them last first.
        const UINT count = pDispParams != nullptr && pDispParams->rgvarg != nullptr ? pDispParams->cArgs : 0;
        std::vector<std::string> arguments(count);
        for (UINT i = 0; i < count; ++i) {
            VARIANT text;
            VariantInit(&text);
            // VARIANT_ALPHABOOL makes a boolean "True" or "False" instead of a number. On failure
            // the index reported is the position in rgvarg, so it counts from the last argument.
            if (FAILED(VariantChangeType(&text, &pDispParams->rgvarg[i], VARIANT_ALPHABOOL, VT_BSTR))) {
                if (puArgErr != nullptr)
                    *puArgErr = i;
                return DISP_E_TYPEMISMATCH;
            }
            std::u16string wide = wpx::bstrText(text.bstrVal);
            VariantClear(&text);
            // Reverses the order. For notify("next", "x") rgvarg[0] is "x" and goes to
            // arguments[1], and rgvarg[1] is "next" and goes to arguments[0].
            arguments[count - 1 - i] = tstrings::wideToUtf8(wide);
        }
        const std::u16string &name = names[static_cast<size_t>(dispIdMember - 1)];
        if (name == u"getLocale") {
            std::u16string locale = tstrings::ansiToWide(getLocale());
            if (pVarResult != nullptr) {
                VariantClear(pVarResult);
                pVarResult->vt = VT_BSTR;
                // The string now belongs to the caller, who frees it with the VARIANT.
                pVarResult->bstrVal = wpx::allocBstr(locale);
            }
        } else if (name == u"notify") {
            // Emptied before the call, so that the result is already empty if the handler throws.
            setEmpty(pVarResult);
            notify(arguments);
        } else if (name == u"log") {
            setEmpty(pVarResult);
            log(arguments);
        } else if (name == u"setWindowProp") {
            setEmpty(pVarResult);
            setWindowProp(arguments);
        } else {
            std::string text = "(external) unknown method called: " + tstrings::wideToUtf8(name) + "(";
            for (size_t i = 0; i < arguments.size(); ++i)
                text += (i > 0 ? ",'" : "'") + arguments[i] + "'";
            WPX_LOG(Logger::WARNING_LEVEL, kInvoke, text + ")");
        }
    } catch (const std::exception &e) {
        logException(WPX_SOURCE_LOCATION(kInvoke), e);
    } catch (...) {
        logUnknownException(WPX_SOURCE_LOCATION(kInvoke));
    }
    // Also reached after a logged exception, so script does not see the failure as an error of its
    // call.
    return S_OK;
}

std::string BrowserControl::BrowserExternal::getLocale() {
    WindowHandler *handler = owner->getHandler();
    return handler != nullptr ? handler->getLocale() : std::string("en");
}

// The first argument is the event's name and the rest are its parameters: notify("a", "x") becomes
// onEvent("a", {"x"}). The exception for an empty call ends in Invoke's log.
void BrowserControl::BrowserExternal::notify(const std::vector<std::string> &arguments) {
    WindowHandler *handler = owner->getHandler();
    if (handler == nullptr)
        return;
    if (arguments.empty())
        throw std::runtime_error("external.notify: no parameters specified");
    handler->onEvent(arguments[0], EventParams(arguments.begin() + 1, arguments.end()));
}

void BrowserControl::BrowserExternal::setWindowProp(const std::vector<std::string> &arguments) {
    WindowHandler *handler = owner->getHandler();
    if (handler == nullptr)
        return;
    if (arguments.empty())
        throw std::runtime_error("external.setWindowProp: no parameters specified");
    handler->setWindowProp(arguments[0], EventParams(arguments.begin() + 1, arguments.end()));
}

// The texts are joined without a separator: log("n=", 5) writes "n=5".
void BrowserControl::BrowserExternal::log(const std::vector<std::string> &arguments) {
    std::string text;
    for (const std::string &argument : arguments)
        text += argument;
    WPX_LOG(Logger::INFO_LEVEL, "ui::BrowserControl::BrowserExternal::log", text);
}

} // namespace ui
