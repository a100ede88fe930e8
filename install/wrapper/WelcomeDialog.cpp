/*
 * Runs the welcome page: it fills in the texts, fonts and links, paints the static controls and
 * ends the page with IDOK or IDCANCEL. The changeFolder member carries the check box state in at
 * initialisation and out again on OK. A confirmed cancel writes the decline to the registry before
 * the page ends, while an unconfirmed one leaves the page open.
 */
#include "wrapper/WelcomeDialog.h"

#include "res/WizardPagesStrings.h"
#include "res/resource.h"

namespace {

const int kTitle = 1016;
const int kText = 1017;
const int kChangeFolder = 1025;

// "InstallStatus" = "decline" under HKLM "SOFTWARE\OrvikSoft"; failures are not reported.
void recordDecline() {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\OrvikSoft", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    static const char kDecline[] = "decline";
    // sizeof includes the terminating zero, which REG_SZ data must contain.
    RegSetValueExA(key, "InstallStatus", 0, REG_SZ, reinterpret_cast<const BYTE *>(kDecline),
                   sizeof kDecline);
    RegCloseKey(key);
}

} // namespace

LRESULT CWelcomeDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL &) {
    style.pageBrush();
    SetDlgItemText(kTitle, pages::loadString(IDS_WELCOME_TITLE).c_str());
    SetDlgItemText(kText, pages::loadString(IDS_WELCOME_TEXT).c_str());
    // A hidden check box still keeps its state, so OnOK hands back the changeFolder value that the
    // caller set.
    if (hideChangeFolder)
        GetDlgItem(kChangeFolder).ShowWindow(SW_HIDE);
    if (changeFolder)
        CheckDlgButton(kChangeFolder, BST_CHECKED);
    style.setFont(m_hWnd, {kTitle}, 12, true);
    // The title has its own larger bold font, so it is left out of the list that gets size 10.
    std::vector<int> others;
    for (HWND child = GetWindow(m_hWnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (::GetDlgCtrlID(child) != kTitle)
            others.push_back(::GetDlgCtrlID(child));
    style.setFont(m_hWnd, others, 10);
    pages::linkControl(m_hWnd, IDC_WELCOME_COLLECT_LINK, IDS_DATA_COLLECTION_URL);
    pages::linkControl(m_hWnd, IDC_WELCOME_LICENSE_LINK, IDS_LICENSE_URL);
    // Return does nothing: the default button is the hidden one.
    GotoDlgCtrl(GetDlgItem(IDC_WELCOME_HIDDEN_DEFAULT));
    pages::bringToFront(m_hWnd, IDOK);
    return FALSE; // the focus is set
}

LRESULT CWelcomeDialog::OnCtlColorStatic(UINT, WPARAM wParam, LPARAM lParam, BOOL &) {
    HDC dc = reinterpret_cast<HDC>(wParam);
    int id = ::GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
    // The header paints itself. The title and the check box lie on the page brush, other static
    // controls on white.
    if (id == IDC_PAGE_HEADER)
        return style.header().paint(reinterpret_cast<HWND>(lParam), dc);
    if (id == kTitle || id == kChangeFolder)
        return pages::transparentOn(dc, style.pageBrush());
    return pages::transparentOn(dc, pages::whiteBrush());
}

LRESULT CWelcomeDialog::OnOK(WORD, WORD, HWND, BOOL &) {
    // Read while the controls still exist, before the page is ended.
    changeFolder = IsDlgButtonChecked(kChangeFolder) == BST_CHECKED;
    pages::endPage(m_hWnd, style, IDOK);
    return 0;
}

LRESULT CWelcomeDialog::OnCancel(WORD, WORD, HWND, BOOL &) {
    if (!pages::confirmCancel(m_hWnd))
        return 0;
    // Recorded only after the user has confirmed; changeFolder keeps its old value on this path.
    recordDecline();
    pages::endPage(m_hWnd, style, IDCANCEL);
    return 0;
}
