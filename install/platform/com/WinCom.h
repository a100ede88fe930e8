// Automation basics: length-prefixed wide strings (BSTR), VARIANTs with their copy and conversion to
// text, late-bound IDispatch with its call parameters, and the COM error exception that
// _com_issue_error raises.
//
// A BSTR points at UTF-16 characters ending in a zero; the four bytes before them hold the length in
// bytes. VariantChangeType converts to VT_BSTR only (the one conversion the installer asks for).
#pragma once

#include "WinError.h"
#include "WinGuid.h"
#include "WinLocale.h" // LCID
#include "WinTypes.h"

#include <string>

using OLECHAR = WCHAR;
using BSTR = OLECHAR *;
using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
using DISPID = LONG;
using SCODE = LONG;

#define VARIANT_TRUE (static_cast<VARIANT_BOOL>(-1))
#define VARIANT_FALSE (static_cast<VARIANT_BOOL>(0))

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

// VariantChangeType flags
#define VARIANT_NOVALUEPROP 0x01
#define VARIANT_ALPHABOOL 0x02

// Invoke flags
#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8

#define DISPID_UNKNOWN (-1)
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_USER_DEFAULT 0x0400

#define DISP_E_UNKNOWNINTERFACE static_cast<HRESULT>(0x80020001L)
#define DISP_E_MEMBERNOTFOUND static_cast<HRESULT>(0x80020003L)
#define DISP_E_PARAMNOTFOUND static_cast<HRESULT>(0x80020004L)
#define DISP_E_TYPEMISMATCH static_cast<HRESULT>(0x80020005L)
#define DISP_E_UNKNOWNNAME static_cast<HRESULT>(0x80020006L)
#define DISP_E_NONAMEDARGS static_cast<HRESULT>(0x80020007L)
#define DISP_E_BADVARTYPE static_cast<HRESULT>(0x80020008L)
#define DISP_E_EXCEPTION static_cast<HRESULT>(0x80020009L)
#define DISP_E_BADPARAMCOUNT static_cast<HRESULT>(0x8002000EL)

struct IDispatch;

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        ULONGLONG ullVal;
        LONG lVal;
        ULONG ulVal;
        BYTE bVal;
        int16_t iVal;
        uint16_t uiVal;
        char cVal;
        int intVal;
        unsigned int uintVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        BSTR bstrVal;
        IUnknown *punkVal;
        IDispatch *pdispVal;
        VARIANT *pvarVal;
        BSTR *pbstrVal;
        LONG *plVal;
        VARIANT_BOOL *pboolVal;
        void *byref;
    };
};
using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT *;

struct DISPPARAMS {
    VARIANTARG *rgvarg; // arguments, the last one first
    DISPID *rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void *pvReserved;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO *);
    SCODE scode;
};

struct ITypeInfo;

struct IDispatch : IUnknown {
    virtual HRESULT GetTypeInfoCount(UINT *pctinfo) = 0;
    virtual HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo **ppTInfo) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR *rgszNames, UINT cNames, LCID lcid,
                                  DISPID *rgDispId) = 0;
    virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS *pDispParams,
                           VARIANT *pVarResult, EXCEPINFO *pExcepInfo, UINT *puArgErr) = 0;

protected:
    ~IDispatch() = default;
};

// A new BSTR holding the text up to its zero (null for a null text); null when out of memory.
BSTR SysAllocString(const OLECHAR *psz);
// A new BSTR of ui characters copied from pch (zeros when pch is null).
BSTR SysAllocStringLen(const OLECHAR *pch, UINT ui);
// Frees a BSTR; null is ignored.
void SysFreeString(BSTR bstrString);
// The characters of a BSTR (0 for null).
UINT SysStringLen(BSTR pbstr);

void VariantInit(VARIANTARG *pvarg);
// Frees what the VARIANT owns (its BSTR, its interface reference) and makes it VT_EMPTY;
// DISP_E_BADVARTYPE for a type this layer does not know (the VARIANT is left as it is).
HRESULT VariantClear(VARIANTARG *pvarg);
// Clears the destination, then copies the source: a BSTR is duplicated, an interface gains a
// reference. E_INVALIDARG for null arguments.
HRESULT VariantCopy(VARIANTARG *pvargDest, const VARIANTARG *pvargSrc);
// Converts pvarSrc (a by-reference VARIANT is read through) into pvargDest. Only vt == VT_BSTR is
// served (DISP_E_TYPEMISMATCH otherwise): empty gives "", numbers their decimal text, booleans
// "True"/"False" with VARIANT_ALPHABOOL (else "-1"/"0"); null, interfaces and arrays give
// DISP_E_TYPEMISMATCH and leave the destination as it was.
HRESULT VariantChangeType(VARIANTARG *pvargDest, const VARIANTARG *pvarSrc, WORD wFlags, VARTYPE vt);

// The COM error exception of the compiler's COM support.
class _com_error {
public:
    explicit _com_error(HRESULT hr) : hr(hr) {}
    HRESULT Error() const { return hr; }
    // The system's text for the HRESULT, or "Unknown error 0x<HRESULT>".
    std::string ErrorMessage() const;

private:
    HRESULT hr;
};

[[noreturn]] void _com_issue_error(HRESULT hr);

namespace wpx {

// A new BSTR from UTF-16 text.
BSTR allocBstr(const std::u16string &text);
// The UTF-16 text of a BSTR ("" for null).
std::u16string bstrText(BSTR text);

} // namespace wpx
