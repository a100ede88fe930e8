/*
 * Manages BSTR memory and the VARIANTs that may own such strings or interface references, and
 * turns VARIANT values into text. SysAllocStringLen makes the blocks and SysFreeString releases
 * them; VariantClear and VariantCopy go through these two, so that a copied VARIANT has a string
 * of its own. VariantChangeType reads through a reference if there is one, formats the value, and
 * replaces the destination last. The COM error exception takes its message from
 * wpx::systemMessageText.
 */
#include "WinCom.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr size_t kPrefix = sizeof(uint32_t);

// The block a BSTR lives in starts with its byte length, kPrefix bytes before the characters.
char *blockOf(BSTR text) {
    // The pointer must come from SysAllocStringLen; for other wide text the bytes before it are no
    // length, and freeing them is undefined.
    return reinterpret_cast<char *>(text) - kPrefix;
}

std::u16string asciiToWide(const std::string &text) {
    // Widens char by char, which is right for ASCII alone; the callers pass formatted numbers and
    // fixed words.
    return std::u16string(text.begin(), text.end());
}

bool isInterface(VARTYPE vt) {
    return vt == VT_UNKNOWN || vt == VT_DISPATCH;
}

// VariantClear and VariantCopy refuse a plain type outside this list, since they could not tell
// what such a value owns. A type added here that owns memory needs its release and its duplication
// added there.
bool isKnownPlainType(VARTYPE vt) {
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_BOOL:
    case VT_ERROR:
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
        return true;
    default:
        return false;
    }
}

std::string doubleText(double value) {
    char buffer[64];
    // Fifteen significant digits hide binary rounding: 0.1 gives "0.1", and 1e20 gives "1E+20".
    std::snprintf(buffer, sizeof buffer, "%.15G", value);
    return buffer;
}

// The text of a plain (not by-reference) VARIANT; false when it has none.
bool plainText(const VARIANT &v, WORD flags, std::u16string &out) {
    switch (v.vt) {
    case VT_EMPTY:
        out.clear();
        return true;
    case VT_BSTR:
        out = wpx::bstrText(v.bstrVal);
        return true;
    case VT_BOOL:
        out = asciiToWide((flags & VARIANT_ALPHABOOL) ? (v.boolVal ? "True" : "False")
                                                      : (v.boolVal ? "-1" : "0"));
        return true;
    case VT_I1:
        // Plain char may be unsigned, so the cast keeps the byte 0xFF as -1.
        out = asciiToWide(std::to_string(static_cast<int>(static_cast<signed char>(v.cVal))));
        return true;
    case VT_I2:
        out = asciiToWide(std::to_string(v.iVal));
        return true;
    case VT_I4:
    case VT_ERROR:
        out = asciiToWide(std::to_string(v.lVal));
        return true;
    case VT_INT:
        out = asciiToWide(std::to_string(v.intVal));
        return true;
    case VT_I8:
        out = asciiToWide(std::to_string(v.llVal));
        return true;
    case VT_UI1:
        out = asciiToWide(std::to_string(v.bVal));
        return true;
    case VT_UI2:
        out = asciiToWide(std::to_string(v.uiVal));
        return true;
    case VT_UI4:
        out = asciiToWide(std::to_string(v.ulVal));
        return true;
    case VT_UINT:
        out = asciiToWide(std::to_string(v.uintVal));
        return true;
    case VT_UI8:
        out = asciiToWide(std::to_string(v.ullVal));
        return true;
    case VT_R4:
        out = asciiToWide(doubleText(v.fltVal));
        return true;
    case VT_R8:
        out = asciiToWide(doubleText(v.dblVal));
        return true;
    default:
        return false;
    }
}

// The value a by-reference VARIANT points at, as a plain VARIANT (sharing its BSTR); false when the
// reference is null or of a kind not read here.
bool dereference(const VARIANT &v, VARIANT &out) {
    if (v.byref == nullptr)
        return false;
    VARTYPE base = static_cast<VARTYPE>(v.vt & VT_TYPEMASK);
    if (base == VT_VARIANT) {
        // A shallow copy: a string in it still belongs to the VARIANT pointed at, so the result
        // must not be cleared. A second level of reference is refused.
        out = *v.pvarVal;
        return (out.vt & VT_BYREF) == 0;
    }
    VariantInit(&out);
    out.vt = base;
    switch (base) {
    case VT_BSTR:
        out.bstrVal = *v.pbstrVal;
        return true;
    case VT_I4:
        out.lVal = *v.plVal;
        return true;
    case VT_BOOL:
        out.boolVal = *v.pboolVal;
        return true;
    default:
        return false;
    }
}

} // namespace

BSTR SysAllocStringLen(const OLECHAR *pch, UINT ui) {
    const size_t bytes = static_cast<size_t>(ui) * sizeof(OLECHAR);
    // The limit keeps the byte count within the 32-bit prefix and the sum below from overflowing.
    // "abc" takes 12 bytes: 4 of prefix holding the number 6, 6 of characters and 2 of terminator.
    if (bytes > 0x7FFFFFF0u)
        return nullptr;
    char *block = static_cast<char *>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
    if (block == nullptr)
        return nullptr;
    const uint32_t length = static_cast<uint32_t>(bytes);
    std::memcpy(block, &length, kPrefix);
    BSTR text = reinterpret_cast<BSTR>(block + kPrefix);
    if (pch != nullptr)
        std::memcpy(text, pch, bytes);
    else
        std::memset(text, 0, bytes);
    text[ui] = 0;
    return text;
}

BSTR SysAllocString(const OLECHAR *psz) {
    if (psz == nullptr)
        return nullptr;
    UINT length = 0;
    while (psz[length] != 0)
        ++length;
    return SysAllocStringLen(psz, length);
}

void SysFreeString(BSTR bstrString) {
    if (bstrString != nullptr)
        std::free(blockOf(bstrString));
}

UINT SysStringLen(BSTR pbstr) {
    if (pbstr == nullptr)
        return 0;
    uint32_t bytes = 0;
    // The length comes from the prefix, so zeros inside the text are counted too.
    std::memcpy(&bytes, blockOf(pbstr), kPrefix);
    return bytes / sizeof(OLECHAR);
}

void VariantInit(VARIANTARG *pvarg) {
    if (pvarg == nullptr)
        return;
    std::memset(pvarg, 0, sizeof *pvarg);
    pvarg->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG *pvarg) {
    if (pvarg == nullptr)
        return E_INVALIDARG;
    // A by-reference VARIANT owns nothing, so its target is left alone and just the pointer is
    // dropped.
    if ((pvarg->vt & VT_BYREF) == 0) {
        if (!isKnownPlainType(pvarg->vt))
            return DISP_E_BADVARTYPE;
        if (pvarg->vt == VT_BSTR)
            SysFreeString(pvarg->bstrVal);
        else if (isInterface(pvarg->vt) && pvarg->punkVal != nullptr)
            pvarg->punkVal->Release();
    }
    VariantInit(pvarg);
    return S_OK;
}

HRESULT VariantCopy(VARIANTARG *pvargDest, const VARIANTARG *pvargSrc) {
    if (pvargDest == nullptr || pvargSrc == nullptr)
        return E_INVALIDARG;
    // Checked before the destination is cleared, so an unknown source type leaves it untouched.
    if ((pvargSrc->vt & VT_BYREF) == 0 && !isKnownPlainType(pvargSrc->vt))
        return DISP_E_BADVARTYPE;
    // Clearing first would destroy the source when both are the same VARIANT.
    if (pvargDest == pvargSrc)
        return S_OK;
    HRESULT cleared = VariantClear(pvargDest);
    if (FAILED(cleared))
        return cleared;
    VARIANT copy = *pvargSrc;
    // By-reference types carry VT_BYREF and match neither branch, so the bare pointer is copied.
    // When the allocation fails, the destination stays VT_EMPTY from the clear above.
    if (copy.vt == VT_BSTR && copy.bstrVal != nullptr) {
        copy.bstrVal = SysAllocStringLen(pvargSrc->bstrVal, SysStringLen(pvargSrc->bstrVal));
        if (copy.bstrVal == nullptr)
            return E_OUTOFMEMORY;
    } else if (isInterface(copy.vt) && copy.punkVal != nullptr)
        copy.punkVal->AddRef();
    *pvargDest = copy;
    return S_OK;
}

HRESULT VariantChangeType(VARIANTARG *pvargDest, const VARIANTARG *pvarSrc, WORD wFlags, VARTYPE vt) {
    if (pvargDest == nullptr || pvarSrc == nullptr)
        return E_INVALIDARG;
    if (vt != VT_BSTR)
        return DISP_E_TYPEMISMATCH;
    VARIANT source = *pvarSrc;
    if ((source.vt & VT_BYREF) != 0 && !dereference(*pvarSrc, source))
        return DISP_E_TYPEMISMATCH;
    std::u16string text;
    // The text is built and allocated before the destination changes, because the source may be
    // the destination and its string is still read here.
    if (!plainText(source, wFlags, text))
        return DISP_E_TYPEMISMATCH;
    BSTR converted = wpx::allocBstr(text);
    if (converted == nullptr)
        return E_OUTOFMEMORY;
    if (pvargDest != pvarSrc) {
        HRESULT cleared = VariantClear(pvargDest);
        if (FAILED(cleared)) {
            // Nothing owns the new string yet, so it is freed here.
            SysFreeString(converted);
            return cleared;
        }
    } else
        VariantClear(pvargDest);
    pvargDest->vt = VT_BSTR;
    pvargDest->bstrVal = converted;
    return S_OK;
}

std::string _com_error::ErrorMessage() const {
    const char *text = wpx::systemMessageText(static_cast<DWORD>(hr));
    if (text == nullptr) {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "Unknown error 0x%08" PRIX32, static_cast<uint32_t>(hr));
        return buffer;
    }
    std::string message = text;
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    return message;
}

void _com_issue_error(HRESULT hr) {
    throw _com_error(hr);
}

namespace wpx {

BSTR allocBstr(const std::u16string &text) {
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

std::u16string bstrText(BSTR text) {
    return text == nullptr ? std::u16string() : std::u16string(text, SysStringLen(text));
}

} // namespace wpx
