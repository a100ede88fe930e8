#include "WinGdi.h"
#include "WinCodePage.h"
#include "WinError.h"
#include "WinMachine.h"
#include "WinResource.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>

namespace {

struct MemoryContext {
    HGDIOBJ brush = nullptr;
    HGDIOBJ bitmap = nullptr;
    int bkMode = OPAQUE;
    COLORREF textColour = 0;
    COLORREF bkColour = 0xFFFFFF;
};

struct GdiState {
    std::mutex lock;
    std::map<HBRUSH, COLORREF> brushes;
    std::map<HBITMAP, wpx::BitmapRecord> bitmaps;
    std::map<HDC, MemoryContext> contexts; // memory DCs, and the settings of window DCs
    std::map<HFONT, LOGFONTA> fonts;
    std::map<HDC, HFONT> windowContexts; // DCs of windows (GetDC): the font selected into each
    HCURSOR cursor = nullptr;
    uintptr_t nextId = 0x60000;
    uintptr_t nextFontId = 0x30000;
    uintptr_t nextWindowContextId = 0x40000;
};

GdiState &gdi() {
    static auto *state = new GdiState;
    return *state;
}

// Stock objects: fixed handles below the handles made at run time.
const uintptr_t kStockBase = 0x5F000;
const COLORREF kStockColours[] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128), RGB(64, 64, 64),
                                  RGB(0, 0, 0)};
const uintptr_t kCursorBase = 0x5E0000;

bool isStock(HGDIOBJ object) {
    auto value = reinterpret_cast<uintptr_t>(object);
    return value >= kStockBase && value < kStockBase + 32;
}

// The height of the default GUI font, for a DC without a selected font.
const LONG defaultFontHeight = 11;

LONG fontHeight(HFONT font) {
    auto found = gdi().fonts.find(font);
    if (found == gdi().fonts.end() || found->second.lfHeight == 0)
        return defaultFontHeight;
    return std::abs(found->second.lfHeight);
}

template <class T> T newHandle() {
    return reinterpret_cast<T>(gdi().nextId++);
}

// A BITMAPINFOHEADER at the start of the bytes: its width and height.
std::optional<std::pair<LONG, LONG>> dibSize(const unsigned char *bytes, size_t size) {
    if (size < 40)
        return std::nullopt;
    uint32_t headerSize;
    int32_t width, height;
    std::memcpy(&headerSize, bytes, 4);
    std::memcpy(&width, bytes + 4, 4);
    std::memcpy(&height, bytes + 8, 4);
    if (headerSize < 40 || width <= 0 || height == 0)
        return std::nullopt;
    return std::make_pair(static_cast<LONG>(width), static_cast<LONG>(height < 0 ? -height : height));
}

HBITMAP loadBitmapResource(const wpx::ResourceId &name) {
    HRSRC found = nullptr;
    if (name.isInteger)
        found = FindResourceA(nullptr, MAKEINTRESOURCEA(name.id), RT_BITMAP);
    else
        found = FindResourceA(nullptr, name.text.c_str(), RT_BITMAP);
    if (!found)
        return nullptr; // FindResourceA set the error
    auto *bytes = static_cast<const unsigned char *>(LockResource(LoadResource(nullptr, found)));
    auto size = dibSize(bytes, SizeofResource(nullptr, found));
    if (!size) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    std::string source = name.isInteger ? "resource #" + std::to_string(name.id) : "resource " + name.text;
    return wpx::newBitmapRecord(size->first, size->second, source);
}

HBITMAP loadBitmapFile(const std::string &windowsPath) {
    std::string host;
    if (!wpx::toHostPath(windowsPath, host, wpx::PathUse::Read)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    std::ifstream in(host, std::ios::binary);
    if (!in) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    unsigned char header[54] = {};
    in.read(reinterpret_cast<char *>(header), sizeof header);
    auto size = in.gcount() == sizeof header && header[0] == 'B' && header[1] == 'M'
                    ? dibSize(header + 14, sizeof header - 14)
                    : std::nullopt;
    if (!size) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return wpx::newBitmapRecord(size->first, size->second, host);
}

} // namespace

namespace wpx {

bool fontRecord(HFONT font, LOGFONTA &out) {
    std::lock_guard<std::mutex> guard(gdi().lock);
    auto found = gdi().fonts.find(font);
    if (found == gdi().fonts.end())
        return false;
    out = found->second;
    return true;
}

bool bitmapRecord(HBITMAP bitmap, BitmapRecord &out) {
    std::lock_guard<std::mutex> guard(gdi().lock);
    auto found = gdi().bitmaps.find(bitmap);
    if (found == gdi().bitmaps.end())
        return false;
    out = found->second;
    return true;
}

HBITMAP newBitmapRecord(LONG width, LONG height, const std::string &source) {
    std::lock_guard<std::mutex> guard(gdi().lock);
    HBITMAP bitmap = newHandle<HBITMAP>();
    gdi().bitmaps[bitmap] = BitmapRecord{width, height, source};
    return bitmap;
}

bool brushColour(HBRUSH brush, COLORREF &out) {
    auto value = reinterpret_cast<uintptr_t>(brush);
    if (value >= kStockBase && value < kStockBase + NULL_BRUSH) {
        out = kStockColours[value - kStockBase];
        return true;
    }
    std::lock_guard<std::mutex> guard(gdi().lock);
    auto found = gdi().brushes.find(brush);
    if (found == gdi().brushes.end())
        return false;
    out = found->second;
    return true;
}

WORD cursorId(HCURSOR cursor) {
    auto value = reinterpret_cast<uintptr_t>(cursor);
    return value > kCursorBase && value <= kCursorBase + 0xFFFF ? static_cast<WORD>(value - kCursorBase) : 0;
}

} // namespace wpx

HFONT CreateFontIndirectA(const LOGFONTA *lplf) {
    if (!lplf) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(gdi().lock);
    HFONT font = reinterpret_cast<HFONT>(gdi().nextFontId++);
    LOGFONTA copy = *lplf;
    copy.lfFaceName[LF_FACESIZE - 1] = '\0';
    gdi().fonts[font] = copy;
    return font;
}

BOOL DeleteObject(HGDIOBJ ho) {
    if (isStock(ho))
        return TRUE;
    std::lock_guard<std::mutex> guard(gdi().lock);
    const size_t erased = gdi().fonts.erase(static_cast<HFONT>(ho)) +
                          gdi().brushes.erase(static_cast<HBRUSH>(ho)) +
                          gdi().bitmaps.erase(static_cast<HBITMAP>(ho));
    return erased > 0 ? TRUE : FALSE;
}

HDC GetDC(HWND hWnd) {
    if (hWnd && !IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(gdi().lock);
    HDC dc = reinterpret_cast<HDC>(gdi().nextWindowContextId++);
    gdi().windowContexts[dc] = nullptr;
    return dc;
}

int ReleaseDC(HWND, HDC hDC) {
    std::lock_guard<std::mutex> guard(gdi().lock);
    return gdi().windowContexts.erase(hDC) ? 1 : 0;
}

// A font goes into a window's DC; a brush or a bitmap into any DC's settings. The previous one of
// its kind, null when the object is none of them.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
    std::lock_guard<std::mutex> guard(gdi().lock);
    auto window = gdi().windowContexts.find(hdc);
    if (window != gdi().windowContexts.end() && gdi().fonts.count(static_cast<HFONT>(h))) {
        HFONT previous = window->second;
        window->second = static_cast<HFONT>(h);
        return previous;
    }
    bool brush = gdi().brushes.count(static_cast<HBRUSH>(h)) || isStock(h);
    bool bitmap = gdi().bitmaps.count(static_cast<HBITMAP>(h)) != 0;
    if (!brush && !bitmap)
        return nullptr;
    MemoryContext &context = gdi().contexts[hdc];
    HGDIOBJ &slot = brush ? context.brush : context.bitmap;
    HGDIOBJ previous = slot;
    slot = h;
    return previous ? previous : GetStockObject(brush ? WHITE_BRUSH : NULL_BRUSH);
}

int GetDeviceCaps(HDC, int index) {
    return (index == LOGPIXELSX || index == LOGPIXELSY) ? 96 : 0;
}

int MulDiv(int nNumber, int nNumerator, int nDenominator) {
    if (nDenominator == 0)
        return -1;
    long double exact = static_cast<long double>(nNumber) * nNumerator / nDenominator;
    long long rounded = std::llroundl(exact);
    if (rounded > INT32_MAX || rounded < INT32_MIN)
        return -1;
    return static_cast<int>(rounded);
}

int DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format) {
    std::lock_guard<std::mutex> guard(gdi().lock);
    auto context = gdi().windowContexts.find(hdc);
    if (context == gdi().windowContexts.end() || !lpchText || !lprc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    LONG length = cchText < 0 ? static_cast<LONG>(std::u16string(lpchText).size()) : cchText;
    LONG height = fontHeight(context->second);
    if (format & DT_CALCRECT) {
        lprc->right = lprc->left + length * std::max<LONG>(1, (height + 1) / 2);
        lprc->bottom = lprc->top + height;
    }
    return height;
}

HBRUSH CreateSolidBrush(COLORREF color) {
    std::lock_guard<std::mutex> guard(gdi().lock);
    HBRUSH brush = newHandle<HBRUSH>();
    gdi().brushes[brush] = color & 0xFFFFFF;
    return brush;
}

DWORD GetSysColor(int nIndex) {
    return nIndex == COLOR_WINDOW ? RGB(255, 255, 255) : RGB(240, 240, 240);
}

HBRUSH GetSysColorBrush(int nIndex) {
    return static_cast<HBRUSH>(GetStockObject(nIndex == COLOR_WINDOW ? WHITE_BRUSH : LTGRAY_BRUSH));
}

HGDIOBJ GetStockObject(int i) {
    if (i < 0 || i > DEFAULT_GUI_FONT)
        return nullptr;
    return reinterpret_cast<HGDIOBJ>(kStockBase + static_cast<uintptr_t>(i));
}

HDC CreateCompatibleDC(HDC) {
    std::lock_guard<std::mutex> guard(gdi().lock);
    HDC dc = newHandle<HDC>();
    gdi().contexts[dc] = MemoryContext{};
    return dc;
}

BOOL DeleteDC(HDC hdc) {
    std::lock_guard<std::mutex> guard(gdi().lock);
    return gdi().contexts.erase(hdc) ? TRUE : FALSE;
}

int SetBkMode(HDC hdc, int mode) {
    if (!hdc || (mode != TRANSPARENT && mode != OPAQUE))
        return 0;
    std::lock_guard<std::mutex> guard(gdi().lock);
    MemoryContext &context = gdi().contexts[hdc];
    int previous = context.bkMode;
    context.bkMode = mode;
    return previous;
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
    if (!hdc)
        return CLR_INVALID;
    std::lock_guard<std::mutex> guard(gdi().lock);
    MemoryContext &context = gdi().contexts[hdc];
    COLORREF previous = context.textColour;
    context.textColour = color;
    return previous;
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
    if (!hdc)
        return CLR_INVALID;
    std::lock_guard<std::mutex> guard(gdi().lock);
    MemoryContext &context = gdi().contexts[hdc];
    COLORREF previous = context.bkColour;
    context.bkColour = color;
    return previous;
}

BOOL BitBlt(HDC hdc, int, int, int, int, HDC hdcSrc, int, int, DWORD) {
    return hdc && hdcSrc ? TRUE : FALSE;
}

BOOL StretchBlt(HDC hdcDest, int, int, int, int, HDC hdcSrc, int, int, int, int, DWORD) {
    return hdcDest && hdcSrc ? TRUE : FALSE;
}

HDC BeginPaint(HWND hWnd, PAINTSTRUCT *lpPaint) {
    if (!lpPaint) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HDC dc = GetDC(hWnd);
    *lpPaint = PAINTSTRUCT{};
    lpPaint->hdc = dc;
    GetClientRect(hWnd, &lpPaint->rcPaint);
    return dc;
}

BOOL EndPaint(HWND hWnd, const PAINTSTRUCT *lpPaint) {
    if (lpPaint)
        ReleaseDC(hWnd, lpPaint->hdc);
    return TRUE;
}

int FillRect(HDC hDC, const RECT *lprc, HBRUSH hbr) {
    return hDC && lprc && hbr ? 1 : 0;
}

HBITMAP LoadBitmapW(HINSTANCE, LPCWSTR lpBitmapName) {
    if (!lpBitmapName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return loadBitmapResource(wpx::ResourceId::of(lpBitmapName));
}

HBITMAP LoadBitmapA(HINSTANCE, LPCSTR lpBitmapName) {
    if (!lpBitmapName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return loadBitmapResource(wpx::ResourceId::of(lpBitmapName));
}

HANDLE LoadImageA(HINSTANCE hInst, LPCSTR name, UINT type, int, int, UINT fuLoad) {
    if (type != IMAGE_BITMAP || !name) {
        SetLastError(name ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (fuLoad & LR_LOADFROMFILE)
        return IS_INTRESOURCE(name) ? nullptr : loadBitmapFile(name);
    return LoadBitmapA(hInst, name);
}

HANDLE LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad) {
    if (!name || IS_INTRESOURCE(name))
        return LoadImageA(hInst, reinterpret_cast<LPCSTR>(name), type, cx, cy, fuLoad);
    std::string text = wpx::utf16ToUtf8Lenient(name);
    return LoadImageA(hInst, text.c_str(), type, cx, cy, fuLoad);
}

int GetObjectW(HANDLE h, int c, LPVOID pv) {
    wpx::BitmapRecord record;
    if (!wpx::bitmapRecord(static_cast<HBITMAP>(h), record))
        return 0;
    if (!pv)
        return sizeof(BITMAP);
    if (c < static_cast<int>(sizeof(BITMAP)))
        return 0;
    BITMAP bitmap{0, record.width, record.height, record.width * 4, 1, 32, nullptr};
    std::memcpy(pv, &bitmap, sizeof bitmap);
    return sizeof(BITMAP);
}

int GetObjectA(HANDLE h, int c, LPVOID pv) {
    return GetObjectW(h, c, pv);
}

HCURSOR LoadCursorW(HINSTANCE, LPCWSTR lpCursorName) {
    if (!lpCursorName || !IS_INTRESOURCE(lpCursorName)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HCURSOR>(kCursorBase + reinterpret_cast<uintptr_t>(lpCursorName));
}

HCURSOR LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName) {
    return LoadCursorW(hInstance, reinterpret_cast<LPCWSTR>(lpCursorName));
}

HCURSOR SetCursor(HCURSOR hCursor) {
    std::lock_guard<std::mutex> guard(gdi().lock);
    HCURSOR previous = gdi().cursor;
    gdi().cursor = hCursor;
    return previous;
}

HCURSOR GetCursor() {
    std::lock_guard<std::mutex> guard(gdi().lock);
    return gdi().cursor;
}
