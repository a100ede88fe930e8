// Addresses, content types, the page shim and the values crossing between page script and host.
#include "WinWebPage.h"

#include "WinCodePage.h"

#include <cmath>
#include <cstdio>
#include <strings.h>

namespace wpx::webpage {

// The reserved top-level name .invalid never resolves, so no real site can share this origin with
// the program's pages.
const char *const kOrigin = "http://res.wpx.invalid";
// The trailing slash matters: the shim appends the encoded method name directly, so a call of
// Close goes to /.wpx/external/Close. Being a path without a host, it resolves against the page's
// own origin, which keeps the request same-origin.
const char *const kExternalPath = "/.wpx/external/";
const char *const kBlankPath = "/.wpx/blank";
const char *const kPageHeader = "X-Wpx-Page";

namespace {

// The text of a VARIANT of any other type, through the machine's own conversion.
std::string convertedText(const VARIANT &value) {
    // Initialised first because VariantChangeType clears its destination before writing, and
    // because VariantClear below runs even when the conversion failed. A failed conversion gives
    // an empty string, with no sign of the error to the caller.
    VARIANT text;
    VariantInit(&text);
    std::string out;
    if (SUCCEEDED(VariantChangeType(&text, &value, 0, VT_BSTR)) && text.vt == VT_BSTR)
        out = utf16ToUtf8Lenient(wpx::bstrText(text.bstrVal));
    VariantClear(&text);
    return out;
}

} // namespace

std::string engineUrl(const std::string &address) {
    return std::string(kOrigin) + "/" + (address.size() > 6 ? address.substr(6) : std::string());
}

std::optional<std::string> resAddress(const std::string &engineAddress) {
    const std::string origin = std::string(kOrigin) + "/";
    if (engineAddress.compare(0, origin.size(), origin) != 0)
        return std::nullopt;
    return "res://" + engineAddress.substr(origin.size());
}

// Compares the end of the name without regard to case, so PAGE.HTM is text/html. A name with no
// listed extension gets the generic binary type.
std::string contentType(const std::string &name) {
    static const struct {
        const char *extension;
        const char *type;
    } types[] = {{".html", "text/html; charset=utf-8"},
                 {".htm", "text/html; charset=utf-8"},
                 {".css", "text/css; charset=utf-8"},
                 {".js", "text/javascript; charset=utf-8"},
                 {".png", "image/png"},
                 {".gif", "image/gif"},
                 {".jpg", "image/jpeg"},
                 {".wxl", "application/xml"},
                 {".xml", "application/xml"}};
    for (const auto &entry : types) {
        // The name must be at least as long as the extension, or the pointer passed to strcasecmp
        // would start before the string.
        const size_t length = std::char_traits<char>::length(entry.extension);
        if (name.size() >= length && strcasecmp(name.c_str() + name.size() - length, entry.extension) == 0)
            return entry.type;
    }
    return "application/octet-stream";
}

// The text is joined once, on first use, from raw pieces around kExternalPath and kPageHeader, so
// script and host code share those names. The call is synchronous because page script expects the
// result as the return value; an "error" in the answer is thrown as a TypeError. The proxy returns
// a function for any string name except "then" and "toJSON": a promise would otherwise take the
// object for a thenable, and JSON.stringify would call the host.
const std::string &pageShim() {
    static const std::string shim = std::string(R"JS((function () {
    var externalPath = ")JS") + kExternalPath +
                                    R"JS(";
    function tagged(value) {
        if (value === undefined) return ["u"];
        if (value === null) return ["z"];
        if (typeof value === "number") return ["n", value];
        if (typeof value === "boolean") return ["b", value];
        return ["s", String(value)];
    }
    function callHost(name, args) {
        var list = [];
        for (var i = 0; i < args.length; i++) list.push(tagged(args[i]));
        var request = new XMLHttpRequest();
        request.open("POST", externalPath + encodeURIComponent(name), false);
        request.setRequestHeader(")JS" +
                                    kPageHeader + R"JS(", location.href);
        request.send(JSON.stringify(list));
        var answer = JSON.parse(request.responseText);
        if (answer.error !== undefined) throw new TypeError(answer.error);
        return answer.value;
    }
    var external = new Proxy({}, {
        get: function (target, name) {
            if (typeof name !== "string" || name === "then" || name === "toJSON") return undefined;
            return function () { return callHost(name, arguments); };
        }
    });
    Object.defineProperty(window, "external", {value: external, configurable: true, writable: false});

    function XmlDocument() {
        this.async = true;
        this.documentElement = null;
        this.parseError = {errorCode: 0, reason: ""};
        this.document = null;
    }
    XmlDocument.prototype.loadXML = function (text) {
        var document = new DOMParser().parseFromString(text, "application/xml");
        var errors = document.getElementsByTagName("parsererror");
        if (errors.length > 0) {
            this.document = null;
            this.documentElement = null;
            this.parseError = {errorCode: -1072896760, reason: errors[0].textContent};
            return false;
        }
        this.document = document;
        this.documentElement = document.documentElement;
        this.parseError = {errorCode: 0, reason: ""};
        return true;
    };
    XmlDocument.prototype.load = function (url) {
        var request = new XMLHttpRequest();
        try {
            request.open("GET", url, false);
            request.send(null);
        } catch (e) {
            this.parseError = {errorCode: -2146697210, reason: String(e)};
            return false;
        }
        if (request.status !== 200) {
            this.parseError = {errorCode: -2146697210, reason: "status " + request.status};
            return false;
        }
        return this.loadXML(request.responseText);
    };
    XmlDocument.prototype.getElementsByTagName = function (name) {
        return this.document ? this.document.getElementsByTagName(name) : [];
    };
    window.ActiveXObject = function (progId) {
        if (/^(msxml2\.domdocument|microsoft\.xmldom)(\.[0-9.]+)?$/i.test(String(progId)))
            return new XmlDocument();
        throw new Error("Automation server can't create object");
    };
})();
)JS";
    return shim;
}

// Reads what the shim's tagged() wrote: [["n",3],["s","a"],["u"]] becomes VT_I4 3, VT_BSTR "a" and
// VT_EMPTY, in script order. The tags are needed because JSON has no undefined. The values are
// appended and belong to the caller, who must clear them; after a false return, those read before
// the bad entry are still in the vector.
bool argumentsOfJson(const nlohmann::json &list, std::vector<VARIANT> &arguments) {
    if (!list.is_array())
        return false;
    for (const nlohmann::json &entry : list) {
        if (!entry.is_array() || entry.empty() || !entry[0].is_string())
            return false;
        const std::string tag = entry[0].get<std::string>();
        VARIANT value;
        VariantInit(&value);
        if (tag == "u") {
            value.vt = VT_EMPTY;
        } else if (tag == "z") {
            value.vt = VT_NULL;
        } else if (tag == "b" && entry.size() > 1 && entry[1].is_boolean()) {
            value.vt = VT_BOOL;
            value.boolVal = entry[1].get<bool>() ? VARIANT_TRUE : VARIANT_FALSE;
        } else if (tag == "n" && entry.size() > 1 && entry[1].is_number()) {
            // Script has a single number type, so whole values within 32 bits go to the host as
            // VT_I4 and the rest as VT_R8: 3 is an integer, while 2.5 and 2147483648 are doubles.
            // The range test must come before the cast, which is undefined for a value that does
            // not fit.
            const double number = entry[1].get<double>();
            if (std::floor(number) == number && number >= INT32_MIN && number <= INT32_MAX) {
                value.vt = VT_I4;
                value.lVal = static_cast<LONG>(number);
            } else {
                value.vt = VT_R8;
                value.dblVal = number;
            }
        } else if (tag == "s" && entry.size() > 1 && entry[1].is_string()) {
            value.vt = VT_BSTR;
            // Allocated only after the entry has passed its checks, so the false return below
            // never leaves a string behind that is not in the vector.
            value.bstrVal = wpx::allocBstr(utf8ToUtf16Lenient(entry[1].get<std::string>()));
        } else {
            return false;
        }
        arguments.push_back(value);
    }
    return true;
}

// The shim returns answer.value to the page, so leaving "value" out for VT_EMPTY makes the call
// return undefined, whereas VT_NULL returns null. Types without a case of their own arrive as
// text.
nlohmann::json jsonOfVariant(const VARIANT &value) {
    nlohmann::json answer = nlohmann::json::object();
    switch (value.vt & VT_TYPEMASK) {
    case VT_EMPTY:
        break;
    case VT_NULL:
        answer["value"] = nullptr;
        break;
    case VT_BSTR:
        answer["value"] = utf16ToUtf8Lenient(wpx::bstrText(value.bstrVal));
        break;
    case VT_BOOL:
        answer["value"] = value.boolVal != VARIANT_FALSE;
        break;
    case VT_I4:
        answer["value"] = value.lVal;
        break;
    case VT_INT:
        answer["value"] = value.intVal;
        break;
    case VT_R8:
        answer["value"] = value.dblVal;
        break;
    default:
        answer["value"] = convertedText(value);
        break;
    }
    return answer;
}

// The caller owns the result and must clear it, since text is a newly allocated BSTR. Arrays and
// objects match no branch and stay VT_EMPTY.
VARIANT variantOfJson(const nlohmann::json &value) {
    VARIANT out;
    VariantInit(&out);
    if (value.is_string()) {
        out.vt = VT_BSTR;
        out.bstrVal = wpx::allocBstr(utf8ToUtf16Lenient(value.get<std::string>()));
    } else if (value.is_boolean()) {
        out.vt = VT_BOOL;
        // The integer test comes before is_number, which is true for integers as well. The JSON
        // form decides here: 5 becomes VT_I4 but 5.0 becomes VT_R8, unlike argumentsOfJson, which
        // turns a whole double into VT_I4.
        out.boolVal = value.get<bool>() ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (value.is_number_integer() && value.get<long long>() >= INT32_MIN &&
               value.get<long long>() <= INT32_MAX) {
        out.vt = VT_I4;
        out.lVal = static_cast<LONG>(value.get<long long>());
    } else if (value.is_number()) {
        out.vt = VT_R8;
        out.dblVal = value.get<double>();
    } else if (value.is_null()) {
        out.vt = VT_NULL;
    }
    return out;
}

// The result is meant to be placed in script source, so text must be quoted and escaped here, not
// by the caller.
std::string scriptLiteral(const VARIANT &value) {
    switch (value.vt & VT_TYPEMASK) {
    case VT_EMPTY:
        return "undefined";
    case VT_NULL:
        return "null";
    case VT_BOOL:
        return value.boolVal != VARIANT_FALSE ? "true" : "false";
    case VT_I4:
        return std::to_string(value.lVal);
    case VT_R8: {
        char text[64];
        // Seventeen significant digits are enough for a double to read back as the same value; 0.1
        // is written 0.10000000000000001.
        std::snprintf(text, sizeof text, "%.17g", value.dblVal);
        return text;
    }
    case VT_BSTR: {
        std::string out = "\"";
        // Going byte by byte is sound in UTF-8, where the bytes of a multibyte character are all
        // 0x80 or above and cannot be mistaken for a quote or backslash. Line breaks must be
        // escaped because a raw one would end the quoted literal with a syntax error.
        for (char c : utf16ToUtf8Lenient(wpx::bstrText(value.bstrVal))) {
            switch (c) {
            case '"':
            case '\\':
                out += '\\';
                out += c;
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
            }
        }
        return out + "\"";
    }
    default:
        // Written without quotes, so a number of another type, such as a VT_I2 of 7, stays the
        // number 7 in the script.
        return convertedText(value);
    }
}

} // namespace wpx::webpage
