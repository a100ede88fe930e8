/*
 * Fills the page with the message whose id the caller has set in messageId, makes the help control
 * look like a link and ends with IDOK for Retry or IDCANCEL for Cancel. OnInitDialog() takes
 * smallFont from style, and OnCtlColorStatic() selects it each time the message is painted. A
 * click on the help link opens its address and leaves the page up.
 */
#include "wrapper/ErrorHelpDialog.h"

#include "res/WizardPagesStrings.h"

namespace {

const int kMessage = 204;
const int kHelpLink = 205;
const COLORREF kHelpLinkColour = 0x0000FF; // red

} // namespace

LRESULT CErrorHelpDialog::OnInitDialog(UINT, WPARAM, LPARAM, BOOL &) {
    // At most 256 characters of the message.
    SetDlgItemText(kMessage, pages::loadString(messageId).substr(0, 256).c_str());
    pages::makeLinkLike(m_hWnd, kHelpLink);
    cursorLinks = {kHelpLink};
    smallFont = style.font(8);
    GetDlgItem(IDOK).SetFont(smallFont);
    GetDlgItem(IDCANCEL).SetFont(smallFont);
    style.setFont(m_hWnd, {kHelpLink}, 8, false, true);
    ::SetForegroundWindow(GetDlgItem(IDOK));
    return TRUE;
}

LRESULT CErrorHelpDialog::OnCtlColorStatic(UINT, WPARAM wParam, LPARAM lParam, BOOL &) {
    HDC dc = reinterpret_cast<HDC>(wParam);
    int id = ::GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
    if (id == kHelpLink)
        return pages::linkColours(dc, kHelpLinkColour);
    // smallFont is null until OnInitDialog() has set it; until then the message keeps the font
    // already in the DC.
    if (id == kMessage && smallFont)
        SelectObject(dc, smallFont);
    return reinterpret_cast<LRESULT>(pages::whiteBrush());
}

LRESULT CErrorHelpDialog::OnHelpLink(WORD, WORD, HWND, BOOL &) {
    pages::openUrl(pages::loadString(IDS_DOWNLOAD_HELP_URL));
    return 0;
}

LRESULT CErrorHelpDialog::OnRetry(WORD, WORD, HWND, BOOL &) {
    pages::endPage(m_hWnd, style, IDOK);
    return 0;
}

LRESULT CErrorHelpDialog::OnCancel(WORD, WORD, HWND, BOOL &) {
    pages::endPage(m_hWnd, style, IDCANCEL);
    return 0;
}
