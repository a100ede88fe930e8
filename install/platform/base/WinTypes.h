// Base types and constants of the emulated Windows machine, shared by every area: integer types,
// handles, window message parameters, GUIDs, IUnknown and the interface ids of COM and OLE. Sizes
// follow the 32-bit Windows ABI the installer was written for where it matters to data (DWORD, LONG,
// WORD are 32/32/16 bits); pointers and handles are native.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using BOOL = int;
using BOOLEAN = uint8_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using DWORD64 = uint64_t;
using DWORD_PTR = uintptr_t;
using ULONG_PTR = uintptr_t;
using SIZE_T = size_t;
using HRESULT = int32_t;
using REGSAM = DWORD;
using LSTATUS = LONG;
using CHAR = char;
using WCHAR = char16_t; // wide text is UTF-16
using LPSTR = char *;
using LPCSTR = const char *;
using LPWSTR = char16_t *;
using LPCWSTR = const char16_t *;
using LPVOID = void *;
using LPCVOID = const void *;
using LPBYTE = BYTE *;
using LPDWORD = DWORD *;
using PLONG = LONG *;
using LPBOOL = BOOL *;

using HANDLE = void *;
using HLOCAL = void *;
using HGLOBAL = void *;
struct HKEY__;
using HKEY = HKEY__ *;
using PHKEY = HKEY *;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__ *;
using HMODULE = HINSTANCE;
using FARPROC = intptr_t (*)();
struct HWND__;
using HWND = HWND__ *;
struct HFONT__;
using HFONT = HFONT__ *;
struct HDC__;
using HDC = HDC__ *;
struct HMENU__;
using HMENU = HMENU__ *;
struct HBRUSH__;
using HBRUSH = HBRUSH__ *;
struct HBITMAP__;
using HBITMAP = HBITMAP__ *;
struct HICON__;
using HICON = HICON__ *;
using HCURSOR = HICON;
using LONG_PTR = intptr_t;
using INT_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using HGDIOBJ = void *;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef MAX_PATH
#define MAX_PATH 260
#endif

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER *;

union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
};
using PULARGE_INTEGER = ULARGE_INTEGER *;

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME *;

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES *;

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
using LPRECT = RECT *;

struct POINT {
    LONG x;
    LONG y;
};
using LPPOINT = POINT *;

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
using REFIID = const GUID &;
using REFCLSID = const GUID &;
using LPCOLESTR = const WCHAR *;
using LPOLESTR = WCHAR *;

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void **ppvObject) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

// The interface ids of COM, the shell and the OLE interfaces between the web-browser control and its
// host (WinTypes.cpp).
extern const GUID IID_NULL;
extern const GUID IID_IUnknown;
extern const GUID IID_IShellLinkA;
extern const GUID IID_IPersistFile;
extern const GUID IID_IDispatch;
extern const GUID IID_IOleWindow;
extern const GUID IID_IOleClientSite;
extern const GUID IID_IOleInPlaceSite;
extern const GUID IID_IOleInPlaceUIWindow;
extern const GUID IID_IOleInPlaceFrame;
extern const GUID IID_IOleObject;
extern const GUID IID_IOleInPlaceObject;
extern const GUID IID_IOleInPlaceActiveObject;
extern const GUID IID_IAdviseSink;
extern const GUID IID_IViewObject;
extern const GUID IID_IConnectionPointContainer;
extern const GUID IID_IConnectionPoint;
extern const GUID IID_IWebBrowser2;
extern const GUID IID_IHTMLDocument2;
extern const GUID IID_IDocHostUIHandler;
