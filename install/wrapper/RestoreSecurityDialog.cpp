/*
 * Runs the restore offer as a modal page over a RestoreSecurityData owned by the caller. The init
 * handler fills the controls from it, and both Next and Back go through end, which stores the
 * check box there before the page closes. ShowDialogs may run the same object again after a Back,
 * so the data carries the choice between runs.
 */
#include "wrapper/RestoreSecurityDialog.h"

#include "res/EndPagesStrings.h"
#include "res/resource.h"

namespace {

const int kRestore = 6001;
const int kTitle = 6002;
const int kMoreInformation = 6005;

} // namespace

int CRestoreSecurityDialog::Show() {
    return static_cast<int>(DoModal(::GetActiveWindow()));
}

LRESULT CRestoreSecurityDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL &) {
    style.pageBrush();
    GetDlgItem(IDC_BACK).ShowWindow(data.showBack ? SW_SHOW : SW_HIDE);
    // On a return to this page the box shows what the user chose before.
    CheckDlgButton(kRestore, data.restore ? BST_CHECKED : BST_UNCHECKED);
    ModifyStyle(WS_MAXIMIZEBOX, 0);
    EnableMenuItem(GetSystemMenu(FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    style.setFont(m_hWnd, {kTitle}, 11, true);
    style.setFont(m_hWnd, {IDOK, IDC_BACK, kRestore, 6003, kMoreInformation}, 10);
    pages::linkControl(m_hWnd, kMoreInformation, IDS_RESTORE_PROMPTS_URL);
    return TRUE;
}

LRESULT CRestoreSecurityDialog::OnCtlColorStatic(UINT, WPARAM wParam, LPARAM lParam, BOOL &) {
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

void CRestoreSecurityDialog::end(int code) {
    // Must come before endPage, while the check box can still be read.
    data.restore = IsDlgButtonChecked(kRestore) == BST_CHECKED;
    pages::endPage(m_hWnd, style, code);
}

LRESULT CRestoreSecurityDialog::OnNext(WORD, WORD, HWND, BOOL &) {
    end(1);
    return 0;
}

LRESULT CRestoreSecurityDialog::OnBack(WORD, WORD, HWND, BOOL &) {
    // ShowDialogs takes this code as a step to the previous pane.
    end(IDC_BACK);
    return 0;
}
