/*
 * Paints the splash white with a stretched header strip, sets its two text fonts when it opens,
 * and on IDCANCEL frees its drawing objects and ends with that code.
 */
#include "wrapper/RetrySplashScreen.h"

#include "res/resource.h"

LRESULT CRetrySplashScreen::OnInitDialog(UINT, WPARAM, LPARAM, BOOL &) {
    style.setFont(m_hWnd, {2044}, 12, true);
    style.setFont(m_hWnd, {2045}, 10);
    // The text control 2044 stands in for a main button, which this dialog does not have.
    pages::bringToFront(m_hWnd, 2044);
    return TRUE;
}

LRESULT CRetrySplashScreen::OnCtlColorDlg(UINT, WPARAM, LPARAM, BOOL &) {
    return reinterpret_cast<LRESULT>(pages::whiteBrush());
}

LRESULT CRetrySplashScreen::OnCtlColorStatic(UINT, WPARAM wParam, LPARAM lParam, BOOL &) {
    HDC dc = reinterpret_cast<HDC>(wParam);
    HWND control = reinterpret_cast<HWND>(lParam);
    if (::GetDlgCtrlID(control) == IDC_PAGE_HEADER)
        return style.header().paint(control, dc);
    return pages::transparentOn(dc, pages::whiteBrush());
}

LRESULT CRetrySplashScreen::OnCancel(WORD, WORD, HWND, BOOL &) {
    pages::endPage(m_hWnd, style, IDCANCEL);
    return 0;
}
