/*
 * Keeps the records behind GDI handles without drawing: a handle leads to a font, brush, bitmap or
 * device context record, and the blits only look at whether their handles are null. The tables
 * belong to the process and share one mutex; findObject, fontHeight and newObject expect it to be
 * held already. Stock objects and cursors are plain arithmetic on fixed bases and need neither
 * table nor lock. Objects are made, selected into a context, which hands back what was there
 * before, and read back as copies through the wpx functions.
 */
#include "WinGdi.h"
#include "WinCodePage.h"
#include "WinError.h"
#include "WinHandleTable.h"
#include "WinMachine.h"
#include "WinResource.h"
#include "WinState.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

namespace {

// The starting values are those a context has before its first setting: opaque background, black
// text on white.
struct MemoryContext {
    HGDIOBJ brush = nullptr;
    HGDIOBJ bitmap = nullptr;
    int bkMode = OPAQUE;
    COLORREF textColour = 0;
    COLORREF bkColour = 0xFFFFFF;
};

// Brushes, bitmaps and memory DCs share one range of values.
struct GdiObject {
    // The tag is needed because one table holds all three kinds, so a handle's value alone does
    // not tell what it is.
    enum Kind { Brush, Bitmap, MemoryDc } kind;
    COLORREF colour = 0;
    wpx::BitmapRecord bitmap{};
};

} // namespace

// The process's GDI objects and device contexts (wpx::Process::gdi).
struct wpx::GdiState {
    // Not recursive: a function holding it must not call another that takes it, such as
    // newBitmapRecord or fontRecord.
    std::mutex lock;
    wpx::HandleTable<GdiObject, wpx::GdiHandles> objects;
    std::map<HDC, MemoryContext> contexts; // memory DCs, and the settings of window DCs
    wpx::HandleTable<LOGFONTA, wpx::FontHandles> fonts;
    wpx::HandleTable<HFONT, wpx::WindowDcHandles>
        windowContexts; // DCs of windows (GetDC): the font selected into each
    HCURSOR cursor = nullptr;
};

namespace {

wpx::GdiState &gdi() {
    return wpx::process().gdi.get();
}

// Stock objects: fixed handles below the handles made at run time.
const uintptr_t kStockBase = 0x5F000;
// Indexed by stock object number, WHITE_BRUSH (0) to BLACK_BRUSH (4), so the order must follow
// those constants.
const COLORREF kStockColours[] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128), RGB(64, 64, 64),
                                  RGB(0, 0, 0)};
const uintptr_t kCursorBase = 0x5E0000;

// The 32 values cover every index GetStockObject accepts, 0 to DEFAULT_GUI_FONT (17).
bool isStock(HGDIOBJ object) {
    auto value = reinterpret_cast<uintptr_t>(object);
    return value >= kStockBase && value < kStockBase + 32;
}

// The height of the default GUI font, for a DC without a selected font.
const LONG defaultFontHeight = 11;

// The caller holds the lock. A negative lfHeight only says that the height is measured by
// character instead of cell, so the sign is dropped: -13 gives 13. A null font or a zero height
// gives the default.
LONG fontHeight(HFONT font) {
    auto *found = gdi().fonts.find(reinterpret_cast<uintptr_t>(font));
    if (found == nullptr || found->lfHeight == 0)
        return defaultFontHeight;
    return std::abs(found->lfHeight);
}

// The brush, bitmap or memory DC of a handle; null for another kind or a value not open. Caller
// holds the lock.
GdiObject *findObject(HGDIOBJ handle, GdiObject::Kind kind) {
    GdiObject *found = gdi().objects.find(reinterpret_cast<uintptr_t>(handle));
    return found != nullptr && found->kind == kind ? found : nullptr;
}

// The caller holds the lock. T is only the handle type to return; the kind comes from the object,
// so the two must agree.
template <class T> T newObject(GdiObject object) {
    return reinterpret_cast<T>(gdi().objects.add(std::move(object)));
}

// A BITMAPINFOHEADER at the start of the bytes: its width and height.
std::optional<std::pair<LONG, LONG>> dibSize(const unsigned char *bytes, size_t size) {
    // 40 bytes is the size of a BITMAPINFOHEADER, so the three reads below stay inside the data.
    if (size < 40)
        return std::nullopt;
    uint32_t headerSize;
    int32_t width, height;
    // Copied out with memcpy because resource bytes need not be aligned for 32-bit reads.
    std::memcpy(&headerSize, bytes, 4);
    std::memcpy(&width, bytes + 4, 4);
    std::memcpy(&height, bytes + 8, 4);
    if (headerSize < 40 || width <= 0 || height == 0)
        return std::nullopt;
    // A negative height marks a bitmap stored top row first; the size is the same, so 20 by -10
    // gives 20 by 10.
    return std::make_pair(static_cast<LONG>(width), static_cast<LONG>(height < 0 ? -height : height));
}

// Must be called without the lock, since newBitmapRecord takes it. Only the size is kept, along
// with a source text such as "resource #101" for id 101.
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

} // namespace

namespace wpx {

// Copies the record while the lock is held, so the caller keeps no pointer into a table that
// another thread may change.
bool fontRecord(HFONT font, LOGFONTA &out) {
    std::lock_guard<std::mutex> guard(gdi().lock);
    auto *found = gdi().fonts.find(reinterpret_cast<uintptr_t>(font));
    if (found == nullptr)
        return false;
    out = *found;
    return true;
}

bool bitmapRecord(HBITMAP bitmap, BitmapRecord &out) {
    std::lock_guard<std::mutex> guard(gdi().lock);
    auto *found = findObject(bitmap, GdiObject::Bitmap);
    if (found == nullptr)
        return false;
    out = found->bitmap;
    return true;
}

HBITMAP newBitmapRecord(LONG width, LONG height, const std::string &source) {
    std::lock_guard<std::mutex> guard(gdi().lock);
    return newObject<HBITMAP>({GdiObject::Bitmap, 0, BitmapRecord{width, height, source}});
}

bool brushColour(HBRUSH brush, COLORREF &out) {
    auto value = reinterpret_cast<uintptr_t>(brush);
    // Only the stock brushes below NULL_BRUSH (5) have a colour. NULL_BRUSH and later stock
    // handles fall through to the table of made brushes.
    if (value >= kStockBase && value < kStockBase + NULL_BRUSH) {
        out = kStockColours[value - kStockBase];
        return true;
    }
    std::lock_guard<std::mutex> guard(gdi().lock);
    auto *found = findObject(brush, GdiObject::Brush);
    if (found == nullptr)
        return false;
    out = found->colour;
    return true;
}

WORD cursorId(HCURSOR cursor) {
    auto value = reinterpret_cast<uintptr_t>(cursor);
    // Undoes LoadCursorW's sum: 0x5E7F00 gives 0x7F00 (32512). The base itself is left out, so 0
    // can stand for no cursor of this kind.
    return value > kCursorBase && value <= kCursorBase + 0xFFFF ? static_cast<WORD>(value - kCursorBase) : 0;
}

} // namespace wpx

HFONT CreateFontIndirectA(const LOGFONTA *lplf) {
    if (!lplf) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(gdi().lock);
    LOGFONTA copy = *lplf;
    // Ends the face name inside its array even if the caller filled all of it.
    copy.lfFaceName[LF_FACESIZE - 1] = '\0';
    return reinterpret_cast<HFONT>(gdi().fonts.add(copy));
}

BOOL DeleteObject(HGDIOBJ ho) {
    // Stock objects are shared and have no table entry, so deleting one succeeds and changes
    // nothing.
    if (isStock(ho))
        return TRUE;
    std::lock_guard<std::mutex> guard(gdi().lock);
    const auto value = reinterpret_cast<uintptr_t>(ho);
    if (gdi().fonts.remove(value))
        return TRUE;
    // A memory DC is in the same table but is refused here; DeleteDC removes it together with its
    // settings.
    if (!findObject(ho, GdiObject::Brush) && !findObject(ho, GdiObject::Bitmap))
        return FALSE;
    gdi().objects.remove(value);
    return TRUE;
}

HDC GetDC(HWND hWnd) {
    if (hWnd && !IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(gdi().lock);
    // Each call makes a new DC, even for the same window, with no font selected until SelectObject
    // puts one in.
    return reinterpret_cast<HDC>(gdi().windowContexts.add(nullptr));
}

int ReleaseDC(HWND, HDC hDC) {
    std::lock_guard<std::mutex> guard(gdi().lock);
    return gdi().windowContexts.remove(reinterpret_cast<uintptr_t>(hDC)) ? 1 : 0;
}

// A font goes into a window's DC; a brush or a bitmap into any DC's settings. The previous one of
// its kind, null when the object is none of them.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
    std::lock_guard<std::mutex> guard(gdi().lock);
    HFONT *window = gdi().windowContexts.find(reinterpret_cast<uintptr_t>(hdc));
    // Fonts are taken only by DCs from GetDC. For any other DC a font handle reaches the brush and
    // bitmap tests below and gives null.
    if (window != nullptr && gdi().fonts.find(reinterpret_cast<uintptr_t>(h))) {
        HFONT previous = *window;
        *window = static_cast<HFONT>(h);
        return previous;
    }
    bool brush = findObject(h, GdiObject::Brush) || isStock(h);
    bool bitmap = findObject(h, GdiObject::Bitmap) != nullptr;
    if (!brush && !bitmap)
        return nullptr;
    // A window's DC gets its settings entry here on first use; a memory DC has had one since
    // CreateCompatibleDC.
    MemoryContext &context = gdi().contexts[hdc];
    HGDIOBJ &slot = brush ? context.brush : context.bitmap;
    HGDIOBJ previous = slot;
    slot = h;
    // An empty slot is answered with a stock handle, so null keeps meaning that nothing was
    // selected. GetStockObject takes no lock and can be called while it is held.
    return previous ? previous : GetStockObject(brush ? WHITE_BRUSH : NULL_BRUSH);
}

int GetDeviceCaps(HDC, int index) {
    return (index == LOGPIXELSX || index == LOGPIXELSY) ? 96 : 0;
}

// Rounds halves away from zero: 7 * 1 / 2 gives 4, and -7 * 1 / 2 gives -4. A zero divisor or a
// result outside 32 bits gives -1, which can also be a true result.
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
    HFONT *context = gdi().windowContexts.find(reinterpret_cast<uintptr_t>(hdc));
    if (context == nullptr || !lpchText || !lprc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    LONG length = cchText < 0 ? static_cast<LONG>(std::u16string(lpchText).size()) : cchText;
    LONG height = fontHeight(*context);
    if (format & DT_CALCRECT) {
        // Every character counts as half the font height, rounded up. Four characters at the
        // default height of 11 are 4 * 6 = 24 wide and 11 high, always on one line. Without
        // DT_CALCRECT the rectangle is left alone.
        lprc->right = lprc->left + length * std::max<LONG>(1, (height + 1) / 2);
        lprc->bottom = lprc->top + height;
    }
    return height;
}

HBRUSH CreateSolidBrush(COLORREF color) {
    std::lock_guard<std::mutex> guard(gdi().lock);
    // The top byte is cleared, so brushColour gives plain red, green and blue: 0xFF112233 is kept
    // as 0x112233.
    return newObject<HBRUSH>({GdiObject::Brush, color & 0xFFFFFF, {}});
}

HBRUSH GetSysColorBrush(int nIndex) {
    // Being a stock brush, the result need not be deleted, and DeleteObject on it does no harm.
    return static_cast<HBRUSH>(GetStockObject(nIndex == COLOR_WINDOW ? WHITE_BRUSH : LTGRAY_BRUSH));
}

HGDIOBJ GetStockObject(int i) {
    if (i < 0 || i > DEFAULT_GUI_FONT)
        return nullptr;
    return reinterpret_cast<HGDIOBJ>(kStockBase + static_cast<uintptr_t>(i));
}

HDC CreateCompatibleDC(HDC) {
    std::lock_guard<std::mutex> guard(gdi().lock);
    HDC dc = newObject<HDC>({GdiObject::MemoryDc, 0, {}});
    // The settings entry is made at once because DeleteDC reports success by whether it erased
    // one.
    gdi().contexts[dc] = MemoryContext{};
    return dc;
}

BOOL DeleteDC(HDC hdc) {
    std::lock_guard<std::mutex> guard(gdi().lock);
    if (findObject(hdc, GdiObject::MemoryDc))
        gdi().objects.remove(reinterpret_cast<uintptr_t>(hdc));
    return gdi().contexts.erase(hdc) ? TRUE : FALSE;
}

int SetBkMode(HDC hdc, int mode) {
    if (!hdc || (mode != TRANSPARENT && mode != OPAQUE))
        return 0;
    std::lock_guard<std::mutex> guard(gdi().lock);
    // Creates the settings with their defaults if the DC has none, so a first call returns OPAQUE.
    // The 0 returned above for bad arguments is neither of the two modes.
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

BOOL BitBlt(HDC hdc, int, int, int, int, HDC hdcSrc, int, int, DWORD) {
    return hdc && hdcSrc ? TRUE : FALSE;
}

BOOL StretchBlt(HDC hdcDest, int, int, int, int, HDC hdcSrc, int, int, int, int, DWORD) {
    return hdcDest && hdcSrc ? TRUE : FALSE;
}

HBITMAP LoadBitmapA(HINSTANCE, LPCSTR lpBitmapName) {
    if (!lpBitmapName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return loadBitmapResource(wpx::ResourceId::of(lpBitmapName));
}

int GetObjectW(HANDLE h, int c, LPVOID pv) {
    wpx::BitmapRecord record;
    if (!wpx::bitmapRecord(static_cast<HBITMAP>(h), record))
        return 0;
    // A null buffer asks only for the size needed. Handles other than bitmaps have already been
    // answered with 0.
    if (!pv)
        return sizeof(BITMAP);
    if (c < static_cast<int>(sizeof(BITMAP)))
        return 0;
    // Described as 32 bits per pixel whatever the source held, so a row takes four bytes per
    // pixel: width 10 gives 40. There are no pixels to point to.
    BITMAP bitmap{0, record.width, record.height, record.width * 4, 1, 32, nullptr};
    std::memcpy(pv, &bitmap, sizeof bitmap);
    return sizeof(BITMAP);
}

int GetObjectA(HANDLE h, int c, LPVOID pv) {
    // BITMAP holds no text, so both variants give the same bytes.
    return GetObjectW(h, c, pv);
}

HCURSOR LoadCursorW(HINSTANCE, LPCWSTR lpCursorName) {
    if (!lpCursorName || !IS_INTRESOURCE(lpCursorName)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // No table entry is made: loading the same id again gives the same handle, and cursorId can
    // recover the id from it.
    return reinterpret_cast<HCURSOR>(kCursorBase + reinterpret_cast<uintptr_t>(lpCursorName));
}

// Returns the cursor set before, null the first time, so that a caller can restore it.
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
