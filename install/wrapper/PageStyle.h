// The conventions every page of the installer shares: the page brush, the header bitmap, the fonts,
// link-like statics and SysLink controls, bringing a page to the front, and how a page ends.
#pragma once

#include "AtlWin.h"
#include "Windows.h"

#include <string>
#include <vector>

namespace pages {

// The page background (red 231, green 229, blue 213) and the text colour of link-like statics
// (red 33, green 79, blue 131).
inline constexpr COLORREF kPageColour = 0xD5E5E7;
inline constexpr COLORREF kLinkColour = 0x834F21;

// The release these pages install, as the pages name it.
inline constexpr const char *kReleaseVersion = "1.8.0_93";

// A string of the program's string table as ANSI text (empty when absent).
std::string loadString(UINT id);

// The header strip (static 2040): bitmap 2041, loaded once into a memory DC on the first paint and
// stretched over the control.
class PageHeader {
public:
    PageHeader() = default;
    PageHeader(const PageHeader &) = delete;
    PageHeader &operator=(const PageHeader &) = delete;
    ~PageHeader() { release(); }
    // Paints the header into the control's DC; the null brush, its colour answer.
    LRESULT paint(HWND control, HDC dc);
    void release();

private:
    HDC memoryDc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
};

// The drawing objects of one modal run of a page: its brush, fonts and header.
class PageStyle {
public:
    PageStyle() = default;
    PageStyle(const PageStyle &) = delete;
    PageStyle &operator=(const PageStyle &) = delete;
    ~PageStyle() { release(); }

    // The page brush (made on first use).
    HBRUSH pageBrush();
    // A UI font (createUiFont) kept until release; the same size and weight give the same font, so
    // pages that pick fonts while painting do not make one per repaint.
    HFONT font(int pointSize, bool bold = false, bool underline = false);
    // Sets a font of the given size on each listed control of the page.
    void setFont(HWND page, const std::vector<int> &controls, int pointSize, bool bold = false,
                 bool underline = false);
    PageHeader &header() { return header_; }
    // Deletes the brush, the fonts and the header's memory DC.
    void release();

private:
    HBRUSH brush = nullptr;
    struct MadeFont {
        int pointSize;
        bool bold;
        bool underline;
        HFONT font;
    };
    std::vector<MadeFont> fonts;
    PageHeader header_;
};

// NM_CLICK or NM_RETURN on a SysLink: opens its link's URL.
void openLink(LPNMHDR header);
// The cursor over a page: the hand over the listed controls, else the arrow. TRUE (handled).
LRESULT setCursorOver(HWND underCursor, HWND page, const std::vector<int> &linkControls);

// What the pages share beside their dialog class (T derives from both): their drawing objects and
// the colour, cursor and link handlers their message maps name. The dialog's background is the page
// brush; the cursor is the hand over the controls a page lists in cursorLinks (in its
// WM_INITDIALOG); a SysLink opens its URL.
template <class T> class Page {
public:
    LRESULT OnCtlColorDlg(UINT, WPARAM, LPARAM, BOOL &) {
        return reinterpret_cast<LRESULT>(style.pageBrush());
    }
    LRESULT OnSetCursor(UINT, WPARAM wParam, LPARAM, BOOL &) {
        return setCursorOver(reinterpret_cast<HWND>(wParam), static_cast<T *>(this)->m_hWnd, cursorLinks);
    }
    LRESULT OnLink(int, LPNMHDR header, BOOL &) {
        openLink(header);
        return 0;
    }

protected:
    PageStyle style;
    std::vector<int> cursorLinks;
};

// Colour answers: transparent text on a brush, and link-like text (colour kLinkColour) on the null
// brush.
LRESULT transparentOn(HDC dc, HBRUSH brush);
LRESULT linkColours(HDC dc, COLORREF colour = kLinkColour);
HBRUSH whiteBrush();
HBRUSH nullBrush();

// Makes a static link-like: SS_NOTIFY, so that a click sends WM_COMMAND.
void makeLinkLike(HWND page, int control);
// Turns the "<l>...</l>" text of a SysLink into a link to the URL of the string (centred).
void linkControl(HWND page, int control, UINT urlStringId);
// Opens a URL with the default browser as the desktop user; a failure leaves the page as it was.
void openUrl(const std::string &url);
// Brings the page to the front: on Windows XP and older the main button's window becomes the
// foreground window; otherwise topmost and back, shown.
void bringToFront(HWND page, int mainButton);
// Disables the page, releases its drawing objects, then ends it with the code.
void endPage(HWND page, PageStyle &style, int code);
// Asks "Are you sure you want to cancel Orvik 1.8.0_93 installation?" over the page; true for Yes.
bool confirmCancel(HWND page);

} // namespace pages
