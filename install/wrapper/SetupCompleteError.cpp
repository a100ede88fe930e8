/*
 * Tells the user that the installation did not finish. OnInitDialog sets up fonts and the link,
 * while OnCtlColorStatic writes the error code and paints the icon when those controls ask for
 * their colours. The first visible paint creates the icon handles, and releaseIcon frees them from
 * OnClose or, failing that, from the destructor.
 */
#include "wrapper/SetupCompleteError.h"

#include "res/WizardPagesStrings.h"
#include "res/resource.h"

#include <cstdio>

namespace {

const int kIcon = 3065;
const int kTitle = 3067;
const int kText = 3068;
// The message map in SetupCompleteError.h uses the literal 3069 for this link, so the two must
// change together.
const int kHelpCenter = 3069;
const int kErrorCode = 3071;

} // namespace

CSetupCompleteError::~CSetupCompleteError() {
    releaseIcon();
}

// Puts the DC's own bitmap back first, since GDI will not delete a bitmap that is still selected.
// The nulls turn a repeated call into a no-op.
void CSetupCompleteError::releaseIcon() {
    if (iconDc) {
        if (previousBitmap)
            SelectObject(iconDc, previousBitmap);
        DeleteDC(iconDc);
    }
    if (icon)
        DeleteObject(icon);
    icon = nullptr;
    iconDc = nullptr;
    previousBitmap = nullptr;
}

LRESULT CSetupCompleteError::OnInitDialog(UINT, WPARAM, LPARAM, BOOL &) {
    style.pageBrush();
    pages::makeLinkLike(m_hWnd, kHelpCenter);
    cursorLinks = {kHelpCenter};
    style.setFont(m_hWnd, {IDCANCEL, kText, kHelpCenter, kErrorCode}, 10);
    style.setFont(m_hWnd, {kTitle}, 12, true);
    pages::bringToFront(m_hWnd, IDCANCEL);
    return TRUE;
}

LRESULT CSetupCompleteError::OnCtlColorStatic(UINT, WPARAM wParam, LPARAM lParam, BOOL &) {
    HDC dc = reinterpret_cast<HDC>(wParam);
    HWND control = reinterpret_cast<HWND>(lParam);
    switch (::GetDlgCtrlID(control)) {
    case IDC_PAGE_HEADER:
        return style.header().paint(control, dc);
    case kErrorCode: {
        char text[256];
        // The string resource is itself the format, so every translation must keep exactly one int
        // conversion, such as %d. Text beyond 255 characters is cut off.
        std::snprintf(text, sizeof text, pages::loadString(IDS_ERROR_CODE).c_str(), errorCode);
        ::SetWindowTextA(control, text);
        return pages::transparentOn(dc, pages::whiteBrush());
    }
    case kIcon:
        if (::IsWindowVisible(control)) {
            if (!iconDc) {
                icon = LoadBitmapA(_Module.GetResourceInstance(), MAKEINTRESOURCEA(IDB_ERROR_ICON));
                iconDc = CreateCompatibleDC(dc);
                if (icon && iconDc)
                    previousBitmap = SelectObject(iconDc, icon);
            }
            BITMAP size{};
            if (icon && GetObjectA(icon, sizeof size, &size))
                BitBlt(dc, 0, 0, size.bmWidth, size.bmHeight, iconDc, 0, 0, SRCCOPY);
        }
        // The null brush keeps the background fill from covering the icon just drawn.
        return reinterpret_cast<LRESULT>(pages::nullBrush());
    case kHelpCenter:
        return pages::linkColours(dc);
    case kTitle:
        return pages::transparentOn(dc, style.pageBrush());
    default:
        return pages::transparentOn(dc, pages::whiteBrush());
    }
}

LRESULT CSetupCompleteError::OnHelpCenter(WORD, WORD, HWND, BOOL &) {
    pages::openUrl(pages::loadString(IDS_HELP_CENTER_URL));
    return 0;
}

LRESULT CSetupCompleteError::OnClose(WORD, WORD, HWND, BOOL &) {
    releaseIcon();
    pages::endPage(m_hWnd, style, IDCANCEL);
    return 0;
}
