/*
 * Drawing, link and window helpers that the pages call from their message handlers. PageStyle
 * makes its brush and fonts on demand and keeps them, and PageHeader does the same with its
 * bitmap, so repeated paint messages reuse the same GDI objects. A page ends through endPage,
 * which frees these objects; a later modal run of the same page makes new ones.
 */
#include "wrapper/PageStyle.h"

#include "common/AllUtilsATL.h"
#include "common/SysInfo.h"
#include "common/browsers.h"
#include "res/WizardPagesStrings.h"
#include "res/resource.h"

#include <cstdio>

namespace pages {

std::string loadString(UINT id) {
    char text[2048];
    // Text that does not fit is cut to 2047 characters plus the terminator; a missing string and
    // an empty one both give an empty result.
    if (LoadStringA(nullptr, id, text, sizeof text) <= 0)
        return "";
    return text;
}

LRESULT PageHeader::paint(HWND control, HDC dc) {
    if (!memoryDc) {
        bitmap = LoadBitmapA(_Module.GetResourceInstance(), MAKEINTRESOURCEA(IDB_PAGE_HEADER));
        memoryDc = CreateCompatibleDC(dc);
        if (bitmap && memoryDc)
            previous = SelectObject(memoryDc, bitmap);
    }
    BITMAP size{};
    RECT area{};
    if (bitmap && memoryDc && GetObjectA(bitmap, sizeof size, &size) && GetClientRect(control, &area))
        StretchBlt(dc, 0, 0, area.right, area.bottom, memoryDc, 0, 0, size.bmWidth, size.bmHeight, SRCCOPY);
    // With the null brush the control's background is not filled, so the stretched bitmap stays
    // visible.
    return reinterpret_cast<LRESULT>(nullBrush());
}

void PageHeader::release() {
    if (memoryDc) {
        // A bitmap cannot be deleted while it is selected into a DC, so the DC's former bitmap
        // goes back in first.
        if (previous)
            SelectObject(memoryDc, previous);
        DeleteDC(memoryDc);
    }
    if (bitmap)
        DeleteObject(bitmap);
    memoryDc = nullptr;
    bitmap = nullptr;
    previous = nullptr;
}

HBRUSH PageStyle::pageBrush() {
    if (!brush)
        brush = CreateSolidBrush(kPageColour);
    return brush;
}

HFONT PageStyle::font(int pointSize, bool bold, bool underline) {
    for (const MadeFont &made : fonts)
        if (made.pointSize == pointSize && made.bold == bold && made.underline == underline)
            return made.font;
    HFONT made = createUiFont(pointSize, bold, underline);
    // Only a font that was made is kept; after a failure the next request tries again.
    if (made)
        fonts.push_back(MadeFont{pointSize, bold, underline, made});
    return made;
}

void PageStyle::setFont(HWND page, const std::vector<int> &controls, int pointSize, bool bold,
                        bool underline) {
    HFONT made = font(pointSize, bold, underline);
    for (int id : controls)
        if (HWND control = GetDlgItem(page, id))
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(made), TRUE);
}

// Clears each handle it deletes, so a second call, such as the destructor's after endPage, finds
// nothing left to delete.
void PageStyle::release() {
    if (brush)
        DeleteObject(brush);
    brush = nullptr;
    for (const MadeFont &made : fonts)
        DeleteObject(made.font);
    fonts.clear();
    header_.release();
}

HBRUSH whiteBrush() {
    return static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
}

HBRUSH nullBrush() {
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}

LRESULT transparentOn(HDC dc, HBRUSH brush) {
    SetBkMode(dc, TRANSPARENT);
    return reinterpret_cast<LRESULT>(brush);
}

LRESULT linkColours(HDC dc, COLORREF colour) {
    SetTextColor(dc, colour);
    SetBkMode(dc, TRANSPARENT);
    return reinterpret_cast<LRESULT>(nullBrush());
}

void makeLinkLike(HWND page, int control) {
    CWindow(GetDlgItem(page, control)).ModifyStyle(0, SS_NOTIFY);
}

LRESULT setCursorOver(HWND underCursor, HWND page, const std::vector<int> &linkControls) {
    for (int id : linkControls) {
        // GetDlgItem gives null for a control the page lacks; without the first test a null
        // underCursor would match it and show the hand.
        if (underCursor && underCursor == GetDlgItem(page, id)) {
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            return TRUE;
        }
    }
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    return TRUE;
}

void linkControl(HWND page, int control, UINT urlStringId) {
    std::string url = loadString(urlStringId);
    linkifyControlText(GetDlgItem(page, control), url.c_str(), 1);
}

void openUrl(const std::string &url) {
    browsers::launchDefault(url); // logs its own failures; the page stays as it is
}

void openLink(LPNMHDR header) {
    if (!header || (header->code != NM_CLICK && header->code != NM_RETURN))
        return;
    const auto *link = reinterpret_cast<const NMLINK *>(header);
    openUrl(wpx::utf16ToUtf8Lenient(link->item.szUrl));
}

void bringToFront(HWND page, int mainButton) {
    if (SysInfo::getWindowsVersionClass() <= 1) {
        SetForegroundWindow(GetDlgItem(page, mainButton));
        return;
    }
    // Going topmost and straight back raises the page above other windows without leaving it
    // pinned there.
    SetWindowPos(page, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(page, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
}

void endPage(HWND page, PageStyle &style, int code) {
    EnableWindow(page, FALSE);
    style.release();
    EndDialog(page, code);
}

bool confirmCancel(HWND page) {
    char question[1024];
    // The loaded text is itself the format, and the release name fills its placeholder; a result
    // over 1023 characters is cut.
    std::snprintf(question, sizeof question, loadString(IDS_CANCEL_QUESTION).c_str(), kReleaseVersion);
    std::string caption = loadString(IDS_SETUP_CAPTION);
    // No is the default button, so a stray Enter does not cancel the installation; a box that
    // fails to open counts as No too.
    return MessageBoxA(page, question, caption.c_str(), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

} // namespace pages
