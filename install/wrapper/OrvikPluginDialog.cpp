/*
 * Runs the plug-in notice as a modal page: the init handler sets up fonts, brush and window
 * buttons, the colour handler answers for each static as it paints, and Next ends the run with 1,
 * the code on which ShowDialogs moves to the next pane.
 */
#include "wrapper/OrvikPluginDialog.h"

#include "res/resource.h"

namespace {

const int kTitle = 5001;
const int kText = 5002;

} // namespace

int COrvikPluginDialog::Show() {
    return static_cast<int>(DoModal(::GetActiveWindow()));
}

LRESULT COrvikPluginDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL &) {
    style.pageBrush();
    ModifyStyle(WS_MAXIMIZEBOX, 0);
    EnableMenuItem(GetSystemMenu(FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    style.setFont(m_hWnd, {kTitle}, 11, true);
    style.setFont(m_hWnd, {IDOK, kText}, 10);
    pages::bringToFront(m_hWnd, IDOK);
    return TRUE;
}

LRESULT COrvikPluginDialog::OnCtlColorStatic(UINT, WPARAM wParam, LPARAM lParam, BOOL &) {
    HDC dc = reinterpret_cast<HDC>(wParam);
    HWND control = reinterpret_cast<HWND>(lParam);
    switch (::GetDlgCtrlID(control)) {
    case IDC_PAGE_HEADER:
        return style.header().paint(control, dc);
    case kTitle:
        return pages::transparentOn(dc, style.pageBrush());
    default:
        return pages::transparentOn(dc, pages::whiteBrush());
    }
}

LRESULT COrvikPluginDialog::OnNext(WORD, WORD, HWND, BOOL &) {
    // Ending through endPage frees the drawing objects first; style makes new ones if Show runs
    // again.
    pages::endPage(m_hWnd, style, 1);
    return 0;
}
