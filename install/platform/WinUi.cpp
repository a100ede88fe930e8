/*
 * Keeps windows, fonts and device contexts as entries in three maps keyed by invented handles, and
 * answers the Windows UI calls from those entries. One mutex covers the maps and the handle
 * counters; the internal helpers expect their caller to hold it. To measure text, a program
 * creates a font, gets a context, selects the font into it and calls DrawTextW. The font a window
 * gets through WM_SETFONT is only stored and plays no part in measuring.
 */
#include "WinUi.h"
#include "WinError.h"
#include "WinSystem.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Window {
    std::u16string text;
    int x, y, width, height; // in the parent's client area (the screen for top-level windows)
    // Null for a top-level window. Otherwise a live window: creation checks the parent, and
    // destroying a parent removes its children too.
    HWND parent;
    DWORD thread; // the thread that made it
    HFONT font = nullptr;
};

struct DeviceContext {
    HFONT font = nullptr;
};

// Not recursive: code holding it must use findWindow or windowOrError, since IsWindow, GetParent
// and the like lock it again and would deadlock.
std::mutex uiLock;
std::map<HWND, Window> windows;
std::map<HFONT, LOGFONTA> fonts;
std::map<HDC, DeviceContext> contexts;
// Handles are counter values, not addresses, so they must never be dereferenced. The counters only
// go up, so a stale handle does not come to mean a newer object.
uintptr_t nextWindowId = 0x20000;
uintptr_t nextFontId = 0x30000;
uintptr_t nextContextId = 0x40000;

// The height of the default GUI font when no font is selected.
const LONG defaultFontHeight = 11;

// The pointer is good only while uiLock is held, as another thread could erase the entry
// afterwards.
Window *findWindow(HWND hWnd) {
    auto found = windows.find(hWnd);
    return found == windows.end() ? nullptr : &found->second;
}

Window *windowOrError(HWND hWnd) {
    Window *window = findWindow(hWnd);
    if (!window)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return window;
}

// The sign of lfHeight is dropped, so -16 and 16 both measure as 16. A null or deleted font gets
// the default of 11.
LONG fontHeight(HFONT font) {
    auto found = fonts.find(font);
    if (found == fonts.end() || found->second.lfHeight == 0)
        return defaultFontHeight;
    return std::abs(found->second.lfHeight);
}

// The children are gathered before any is destroyed, because each recursive call erases entries
// from the map being walked. The caller holds uiLock.
void destroyTree(HWND hWnd) {
    std::vector<HWND> children;
    for (auto &[handle, window] : windows)
        if (window.parent == hWnd)
            children.push_back(handle);
    for (HWND child : children)
        destroyTree(child);
    windows.erase(hWnd);
}

} // namespace

HFONT CreateFontIndirectA(const LOGFONTA *lplf) {
    if (!lplf) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(uiLock);
    HFONT font = reinterpret_cast<HFONT>(nextFontId++);
    LOGFONTA copy = *lplf;
    // A face name that fills the whole array would otherwise have no terminator; it is cut to 31
    // characters.
    copy.lfFaceName[LF_FACESIZE - 1] = '\0';
    fonts[font] = copy;
    return font;
}

// Windows and contexts that still hold the handle are not updated; measuring with it then falls
// back to the default height.
BOOL DeleteObject(HGDIOBJ ho) {
    std::lock_guard<std::mutex> guard(uiLock);
    return fonts.erase(static_cast<HFONT>(ho)) ? TRUE : FALSE;
}

HDC GetDC(HWND hWnd) {
    std::lock_guard<std::mutex> guard(uiLock);
    if (hWnd && !windowOrError(hWnd))
        return nullptr;
    HDC dc = reinterpret_cast<HDC>(nextContextId++);
    // Each call makes a separate context, even for the same window, and it stays in the map until
    // ReleaseDC. It starts with no font, not with the window's.
    contexts[dc] = DeviceContext{};
    return dc;
}

int ReleaseDC(HWND, HDC hDC) {
    std::lock_guard<std::mutex> guard(uiLock);
    return contexts.erase(hDC) ? 1 : 0;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
    std::lock_guard<std::mutex> guard(uiLock);
    auto context = contexts.find(hdc);
    if (context == contexts.end() || !fonts.count(static_cast<HFONT>(h)))
        return nullptr;
    // Null for the first selection into a context, so a null result does not by itself mean
    // failure.
    HFONT previous = context->second.font;
    context->second.font = static_cast<HFONT>(h);
    return previous;
}

int GetDeviceCaps(HDC, int index) {
    return (index == LOGPIXELSX || index == LOGPIXELSY) ? 96 : 0;
}

int MulDiv(int nNumber, int nNumerator, int nDenominator) {
    if (nDenominator == 0)
        return -1;
    // The cast makes the multiplication happen in floating point, where it cannot overflow int.
    // Halves round away from zero: 5 * 1 / 2 gives 3, and -5 * 1 / 2 gives -3.
    long double exact = static_cast<long double>(nNumber) * nNumerator / nDenominator;
    long long rounded = std::llroundl(exact);
    // A quotient outside the int range gives -1, which can also be a genuine result.
    if (rounded > INT32_MAX || rounded < INT32_MIN)
        return -1;
    return static_cast<int>(rounded);
}

HWND CreateWindowExW(DWORD, LPCWSTR, LPCWSTR lpWindowName, DWORD, int X, int Y, int nWidth, int nHeight,
                     HWND hWndParent, HMENU, HINSTANCE, LPVOID) {
    std::lock_guard<std::mutex> guard(uiLock);
    if (hWndParent && !windowOrError(hWndParent))
        return nullptr;
    HWND handle = reinterpret_cast<HWND>(nextWindowId++);
    windows[handle] =
        Window{lpWindowName ? lpWindowName : u"", X, Y, nWidth, nHeight, hWndParent, GetCurrentThreadId()};
    return handle;
}

BOOL DestroyWindow(HWND hWnd) {
    std::lock_guard<std::mutex> guard(uiLock);
    if (!windowOrError(hWnd))
        return FALSE;
    destroyTree(hWnd);
    return TRUE;
}

BOOL EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam) {
    if (!lpEnumFunc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The callback runs without the lock: it may destroy windows or ask about them. Handles grow with
    // age, so the map's order is the order of creation.
    std::vector<HWND> topLevel;
    {
        // The lock must end with this block, since IsWindow below takes it again.
        std::lock_guard<std::mutex> guard(uiLock);
        for (auto &[handle, window] : windows)
            if (!window.parent)
                topLevel.push_back(handle);
    }
    for (HWND handle : topLevel) {
        // Checked just before each call, because an earlier callback may have destroyed this
        // window. Windows created during the enumeration are not visited.
        if (IsWindow(handle) && !lpEnumFunc(handle, lParam))
            return FALSE;
    }
    return TRUE;
}

DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
    std::lock_guard<std::mutex> guard(uiLock);
    Window *window = windowOrError(hWnd);
    if (!window)
        return 0;
    if (lpdwProcessId)
        *lpdwProcessId = GetCurrentProcessId();
    return window->thread;
}

BOOL IsWindow(HWND hWnd) {
    std::lock_guard<std::mutex> guard(uiLock);
    return findWindow(hWnd) ? TRUE : FALSE;
}

HWND GetParent(HWND hWnd) {
    std::lock_guard<std::mutex> guard(uiLock);
    Window *window = windowOrError(hWnd);
    // Null means either a top-level window or an unknown handle; only the latter sets the last
    // error.
    return window ? window->parent : nullptr;
}

int GetWindowTextLengthW(HWND hWnd) {
    std::lock_guard<std::mutex> guard(uiLock);
    Window *window = windowOrError(hWnd);
    return window ? static_cast<int>(window->text.size()) : 0;
}

int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
    std::lock_guard<std::mutex> guard(uiLock);
    Window *window = windowOrError(hWnd);
    if (!window || !lpString || nMaxCount <= 0)
        return 0;
    // Room is kept for the zero: "Setup" with nMaxCount 4 copies min(5, 3) = 3 characters, "Set".
    // With nMaxCount 1 only the zero is written.
    int count = std::min(static_cast<int>(window->text.size()), nMaxCount - 1);
    std::copy_n(window->text.begin(), count, lpString);
    lpString[count] = u'\0';
    return count;
}

BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
    std::lock_guard<std::mutex> guard(uiLock);
    Window *window = windowOrError(hWnd);
    if (!window)
        return FALSE;
    window->text = lpString ? lpString : u"";
    return TRUE;
}

BOOL GetClientRect(HWND hWnd, LPRECT lpRect) {
    std::lock_guard<std::mutex> guard(uiLock);
    Window *window = windowOrError(hWnd);
    if (!window || !lpRect)
        return FALSE;
    *lpRect = RECT{0, 0, window->width, window->height};
    return TRUE;
}

BOOL GetWindowRect(HWND hWnd, LPRECT lpRect) {
    std::lock_guard<std::mutex> guard(uiLock);
    Window *window = windowOrError(hWnd);
    if (!window || !lpRect)
        return FALSE;
    LONG x = window->x, y = window->y;
    // Uses findWindow so that reaching the null parent at the top ends the loop without setting an
    // error. A 30 by 40 child at (10, 20) in a top-level window at (100, 50) gives (110, 70, 140,
    // 110).
    for (Window *parent = findWindow(window->parent); parent; parent = findWindow(parent->parent)) {
        x += parent->x;
        y += parent->y;
    }
    *lpRect = RECT{x, y, x + window->width, y + window->height};
    return TRUE;
}

BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
    RECT rect;
    // No lock is taken here because GetWindowRect takes it. Its top left corner serves as the
    // client origin, since windows have no border or caption area.
    if (!lpPoint || !GetWindowRect(hWnd, &rect))
        return FALSE;
    lpPoint->x -= rect.left;
    lpPoint->y -= rect.top;
    return TRUE;
}

BOOL SetWindowPos(HWND hWnd, HWND, int X, int Y, int cx, int cy, UINT uFlags) {
    std::lock_guard<std::mutex> guard(uiLock);
    Window *window = windowOrError(hWnd);
    if (!window)
        return FALSE;
    // Children need no update when a window moves, as their positions are relative to it.
    if (!(uFlags & SWP_NOMOVE)) {
        window->x = X;
        window->y = Y;
    }
    if (!(uFlags & SWP_NOSIZE)) {
        window->width = cx;
        window->height = cy;
    }
    return TRUE;
}

LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM) {
    std::lock_guard<std::mutex> guard(uiLock);
    Window *window = windowOrError(hWnd);
    if (!window)
        return 0;
    if (Msg == WM_SETFONT)
        window->font = reinterpret_cast<HFONT>(wParam);
    else if (Msg == WM_GETFONT)
        return reinterpret_cast<LRESULT>(window->font);
    return 0;
}

int DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format) {
    std::lock_guard<std::mutex> guard(uiLock);
    auto context = contexts.find(hdc);
    if (context == contexts.end() || !lpchText || !lprc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A negative count means the text ends at its zero; otherwise the count is used as given.
    LONG length = cchText < 0 ? static_cast<LONG>(std::u16string(lpchText).size()) : cchText;
    LONG height = fontHeight(context->second.font);
    if (format & DT_CALCRECT) {
        // With the default height of 11 a character is (11 + 1) / 2 = 6 pixels wide, so "Hello"
        // measures 30 by 11. Line breaks count as ordinary characters.
        lprc->right = lprc->left + length * std::max<LONG>(1, (height + 1) / 2);
        lprc->bottom = lprc->top + height;
    }
    return height;
}

namespace wpx {

bool fontRecord(HFONT font, LOGFONTA &out) {
    std::lock_guard<std::mutex> guard(uiLock);
    auto found = fonts.find(font);
    if (found == fonts.end())
        return false;
    // Copied out under the lock, so the caller's record stays usable after the font is deleted.
    out = found->second;
    return true;
}

} // namespace wpx
