// A headless window and font layer: windows are records of their text, position, size, parent and
// font; fonts are records of their LOGFONT; nothing is drawn. The layer knows only the windows of
// this process: another process's windows are none of its records, so to this process every other
// process is one without windows (EnumWindows finds none of them). Text is measured with a fixed metric:
// each character is half the font's height wide (rounded up, at least 1 pixel), a line is the
// font's height high; the screen has 96 pixels per inch.
#pragma once

#include "WinFolders.h" // HWND
#include "WinTypes.h"

struct HFONT__;
using HFONT = HFONT__ *;
struct HDC__;
using HDC = HDC__ *;
struct HMENU__;
using HMENU = HMENU__ *;
using HGDIOBJ = void *;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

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

#define LF_FACESIZE 32
struct LOGFONTA {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];
};

#define FW_NORMAL 400
#define FW_MEDIUM 500
#define FW_BOLD 700
#define LOGPIXELSX 88
#define LOGPIXELSY 90

#define WM_CLOSE 0x0010
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004

#define DT_SINGLELINE 0x00000020
#define DT_CALCRECT 0x00000400

// Fonts: a copy of the record; DeleteObject releases it (FALSE for an unknown object).
HFONT CreateFontIndirectA(const LOGFONTA *lplf);
BOOL DeleteObject(HGDIOBJ ho);

// Device contexts of windows (or of the screen for null): only a selected font.
HDC GetDC(HWND hWnd);
int ReleaseDC(HWND hWnd, HDC hDC);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);
int GetDeviceCaps(HDC hdc, int index);
// number * numerator / denominator rounded to the nearest integer; -1 for a zero denominator.
int MulDiv(int nNumber, int nNumerator, int nDenominator);

// Windows: the class and the styles are kept but mean nothing; x, y are in the parent's client area.
HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                     LPVOID lpParam);
// Destroys the window and its children; ERROR_INVALID_WINDOW_HANDLE for an unknown one.
BOOL DestroyWindow(HWND hWnd);
using WNDENUMPROC = BOOL (*)(HWND hWnd, LPARAM lParam);
// Calls lpEnumFunc for each top-level window (one without a parent), oldest first, until it returns
// FALSE; a window destroyed meanwhile is skipped. FALSE when the callback stopped the enumeration
// (the callback sets the last error if it wants one), ERROR_INVALID_PARAMETER without a callback.
BOOL EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam);
// The id of the thread that made the window, and this process's id in *lpdwProcessId (when given);
// 0 with ERROR_INVALID_WINDOW_HANDLE for an unknown window.
DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId);
BOOL IsWindow(HWND hWnd);
HWND GetParent(HWND hWnd);
int GetWindowTextLengthW(HWND hWnd);
// Copies at most nMaxCount - 1 characters and a zero; the number copied.
int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount);
BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString);
// The client area is the whole window: (0, 0, width, height).
BOOL GetClientRect(HWND hWnd, LPRECT lpRect);
// Screen coordinates: a top-level window's position, plus each parent's.
BOOL GetWindowRect(HWND hWnd, LPRECT lpRect);
BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint);
BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);
// WM_SETFONT and WM_GETFONT; 0 for anything else.
LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Only DT_CALCRECT: sets right and bottom from left and top to the measured text (count -1: up to
// the zero); the text's height.
int DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format);

namespace wpx {

// The record of a font; false for an unknown handle.
bool fontRecord(HFONT font, LOGFONTA &out);

} // namespace wpx
