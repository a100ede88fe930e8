// Headless GDI: fonts are records of their LOGFONT, brushes, bitmaps and device contexts are
// records; painting calls check their arguments and draw nothing. Text is measured with a fixed
// metric: each character is half the font's height wide (rounded up, at least 1 pixel), a line is the
// font's height high; the screen has 96 pixels per inch. A bitmap loaded from the program's
// resources (RT_BITMAP, a BITMAPINFOHEADER and its pixels) or from a file keeps its size and where it
// came from, so a page can ask what it shows (wpx::bitmapRecord). Cursors are records of their id.
#pragma once

#include "WinTypes.h"
#include "WinUi.h"

#include <string>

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

using COLORREF = DWORD;
#define RGB(r, g, b)                                                                                         \
    (static_cast<COLORREF>(static_cast<BYTE>(r) | (static_cast<WORD>(static_cast<BYTE>(g)) << 8) |           \
                           (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
#define GetRValue(rgb) (static_cast<BYTE>(rgb))
#define GetGValue(rgb) (static_cast<BYTE>((rgb) >> 8))
#define GetBValue(rgb) (static_cast<BYTE>((rgb) >> 16))
#define CLR_INVALID 0xFFFFFFFFu

#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define DEFAULT_GUI_FONT 17

#define TRANSPARENT 1
#define OPAQUE 2

#define SRCCOPY 0x00CC0020u

#define RT_BITMAP MAKEINTRESOURCEA(2)

#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2
#define LR_DEFAULTCOLOR 0x0000
#define LR_LOADFROMFILE 0x0010
#define LR_CREATEDIBSECTION 0x2000

#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define IDC_IBEAM MAKEINTRESOURCEW(32513)
#define IDC_WAIT MAKEINTRESOURCEW(32514)
#define IDC_HAND MAKEINTRESOURCEW(32649)

#define COLOR_WINDOW 5
#define COLOR_BTNFACE 15

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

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

// Only DT_CALCRECT: sets right and bottom from left and top to the measured text (count -1: up to
// the zero); the text's height.
int DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format);

// A brush of one colour; DeleteObject releases it.
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH GetSysColorBrush(int nIndex);
// The stock brushes and DEFAULT_GUI_FONT: fixed objects that DeleteObject leaves alone.
HGDIOBJ GetStockObject(int i);

// A memory device context (for a window's DC or the screen, null).
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
int SetBkMode(HDC hdc, int mode);
COLORREF SetTextColor(HDC hdc, COLORREF color);
// Check both contexts; nothing is drawn.
BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
BOOL StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc,
                int wSrc, int hSrc, DWORD rop);

// A bitmap resource of the program (RT_BITMAP); null with ERROR_RESOURCE_NAME_NOT_FOUND (or
// ERROR_RESOURCE_TYPE_NOT_FOUND) when absent, ERROR_INVALID_DATA when its header is not a bitmap's.
HBITMAP LoadBitmapA(HINSTANCE hInstance, LPCSTR lpBitmapName);
// BITMAP of a bitmap record (size, 32 bits per pixel); 0 for anything else.
int GetObjectW(HANDLE h, int c, LPVOID pv);
int GetObjectA(HANDLE h, int c, LPVOID pv);

// System cursors by id; SetCursor remembers the current one and gives the previous one.
HCURSOR LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName);
HCURSOR SetCursor(HCURSOR hCursor);
HCURSOR GetCursor();

namespace wpx {

// The record of a font; false for an unknown handle.
bool fontRecord(HFONT font, LOGFONTA &out);

// What a bitmap record is: its size and source ("resource #2041", or the host path of a file).
struct BitmapRecord {
    LONG width = 0;
    LONG height = 0;
    std::string source;
};
bool bitmapRecord(HBITMAP bitmap, BitmapRecord &out);
// A bitmap record made from an image the caller decoded (CImage); DeleteObject releases it.
HBITMAP newBitmapRecord(LONG width, LONG height, const std::string &source);
// The colour of a brush made by CreateSolidBrush or a stock brush; false for an unknown one (the
// null brush has none).
bool brushColour(HBRUSH brush, COLORREF &out);
// The id of a cursor from LoadCursor (32649 for IDC_HAND...), 0 for an unknown one.
WORD cursorId(HCURSOR cursor);

} // namespace wpx
