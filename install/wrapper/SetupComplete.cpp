/*
 * Runs the page that closes a successful install and records whether the browser should restart.
 * Show blocks in DoModal; OnInitDialog hides what data rules out, OnCtlColorStatic sets the titles
 * and paints the icon as the controls ask for their colours, and OnClose or OnBack writes the
 * answer into data before ending the page. The icon bitmap and its memory DC are made by the first
 * paint and shared by later ones until releaseIcon frees them.
 */
#include "wrapper/SetupComplete.h"

#include "common/tstrings.h"
#include "res/EndPagesStrings.h"
#include "res/resource.h"

namespace {

const int kPlainIcon = 3035;
const int kPlainTitle = 3037;
const int kUpdatesText = 3038;
const int kVerifyText = 3039;
// SetupComplete.h repeats 3041 and 3046 as literals in its message map, so a changed link id has
// to change there as well.
const int kUpdateSettingsLink = 3041;
const int kRestartNote = 3043;
const int kRestartBox = 3044;
const int kSecurityLevelText = 3045;
const int kSecurityLevelLink = 3046;
const int kSponsorTitle = 3049;
const int kUnused = 3050;
const int kSponsorIcon = 3051;
const int kSponsorExtra = 3052;

// The maker's page on the minimum security level.
const char *const kSecurityLevelUrl = "https://www.orvik.com/securityminvalue/";

bool oneOf(const std::string &code, std::initializer_list<const char *> codes) {
    for (const char *candidate : codes)
        if (tstrings::equals(code, candidate, 1))
            return true;
    return false;
}

} // namespace

CSetupComplete::~CSetupComplete() {
    releaseIcon();
}

int CSetupComplete::Show() {
    return static_cast<int>(DoModal(::GetActiveWindow()));
}

void CSetupComplete::showControl(int id, bool visible) {
    GetDlgItem(id).ShowWindow(visible ? SW_SHOW : SW_HIDE);
}

LRESULT CSetupComplete::OnInitDialog(UINT, WPARAM, LPARAM, BOOL &) {
    style.pageBrush();
    showControl(IDC_BACK, data.showBack);
    pages::makeLinkLike(m_hWnd, kUpdateSettingsLink);
    cursorLinks = {kUpdateSettingsLink};
    pages::makeLinkLike(m_hWnd, kSecurityLevelLink);
    // With hasSponsor and "SP11" the plain icon and title go and the sponsor's stay; without a
    // sponsor it is the other way round. kSponsorExtra is hidden on both paths.
    if (data.hasSponsor && oneOf(data.sponsorCode, {"SP12", "SP14", "SP11"})) {
        for (int id : {kPlainIcon, kPlainTitle, kSponsorExtra})
            showControl(id, false);
    } else {
        for (int id : {kSponsorExtra, kSponsorIcon, kSponsorTitle})
            showControl(id, false);
    }
    showControl(kUnused, false);
    showControl(kVerifyText, data.showVerifyText);
    showControl(kSecurityLevelText, data.showSecurityLevel);
    showControl(kSecurityLevelLink, data.showSecurityLevel);
    showControl(kRestartBox, data.offerBrowserRestart);
    showControl(kRestartNote, data.offerBrowserRestart);
    // Starts from the stored answer, so a page shown again with the same data keeps the choice
    // OnBack saved.
    if (data.offerBrowserRestart && data.restartBrowser)
        CheckDlgButton(kRestartBox, BST_CHECKED);
    style.setFont(m_hWnd,
                  {IDCANCEL, IDC_BACK, kRestartBox, kUpdatesText, kVerifyText, kSecurityLevelText,
                   kRestartNote, kUpdateSettingsLink, kSecurityLevelLink},
                  10);
    style.setFont(m_hWnd, {kPlainTitle, kSponsorTitle}, 11, true);
    pages::bringToFront(m_hWnd, IDCANCEL);
    return TRUE;
}

void CSetupComplete::paintIcon(HWND control, HDC dc) {
    if (!::IsWindowVisible(control))
        return;
    // Loaded once and kept for later paints. SelectObject returns the bitmap the DC came with,
    // which has to go back before the DC is deleted.
    if (!iconDc) {
        icon = LoadBitmapA(_Module.GetResourceInstance(), MAKEINTRESOURCEA(IDB_COMPLETE_ICON));
        iconDc = CreateCompatibleDC(dc);
        if (icon && iconDc)
            previousBitmap = SelectObject(iconDc, icon);
    }
    BITMAP size{};
    if (icon && GetObjectA(icon, sizeof size, &size))
        BitBlt(dc, 0, 0, size.bmWidth, size.bmHeight, iconDc, 0, 0, SRCCOPY);
}

// GDI will not delete a bitmap while it is selected into a DC, so the DC's own bitmap goes back
// first, then the DC and the icon are deleted.
void CSetupComplete::releaseIcon() {
    if (iconDc) {
        if (previousBitmap)
            SelectObject(iconDc, previousBitmap);
        DeleteDC(iconDc);
    }
    if (icon)
        DeleteObject(icon);
    // With the handles null, the destructor's call after OnClose or OnBack deletes nothing twice.
    icon = nullptr;
    iconDc = nullptr;
    previousBitmap = nullptr;
}

LRESULT CSetupComplete::OnCtlColorStatic(UINT, WPARAM wParam, LPARAM lParam, BOOL &) {
    HDC dc = reinterpret_cast<HDC>(wParam);
    HWND control = reinterpret_cast<HWND>(lParam);
    switch (::GetDlgCtrlID(control)) {
    case IDC_PAGE_HEADER:
        return style.header().paint(control, dc);
    case kPlainTitle:
        ::SetWindowTextA(control, pages::loadString(IDS_SETUP_COMPLETE_TITLE).c_str());
        SelectObject(dc, style.font(11, true));
        return pages::transparentOn(dc, style.pageBrush());
    case kSponsorTitle:
        // "SP11" gets the add-on title and "SP12" the software one; a code in neither list keeps
        // the text the control already has.
        if (oneOf(data.sponsorCode, {"SP11"}))
            ::SetWindowTextA(control, pages::loadString(IDS_SETUP_COMPLETE_SPONSOR_ADDON).c_str());
        else if (oneOf(data.sponsorCode, {"SP12", "SP13", "SP14", "SP15"}))
            ::SetWindowTextA(control, pages::loadString(IDS_SETUP_COMPLETE_SPONSOR_SOFTWARE).c_str());
        SelectObject(dc, style.font(11, true));
        return pages::transparentOn(dc, style.pageBrush());
    case kPlainIcon:
    case kSponsorIcon:
    case kSponsorExtra:
        paintIcon(control, dc);
        // A null brush paints nothing, so the background fill does not cover the bitmap just
        // drawn.
        return reinterpret_cast<LRESULT>(pages::nullBrush());
    case kUpdatesText:
    case kSecurityLevelText:
    case kVerifyText:
        SelectObject(dc, style.font(10));
        return pages::transparentOn(dc, pages::whiteBrush());
    case kUpdateSettingsLink:
    case kSecurityLevelLink:
        return pages::linkColours(dc);
    case kRestartNote:
        return pages::transparentOn(dc, pages::whiteBrush());
    default:
        return pages::transparentOn(dc, pages::whiteBrush());
    }
}

LRESULT CSetupComplete::OnUpdateSettingsLink(WORD, WORD, HWND, BOOL &) {
    pages::openUrl(pages::loadString(IDS_UPDATE_SETTINGS_URL));
    return 0;
}

LRESULT CSetupComplete::OnSecurityLevelLink(WORD, WORD, HWND, BOOL &) {
    pages::openUrl(kSecurityLevelUrl);
    return 0;
}

LRESULT CSetupComplete::OnClose(WORD, WORD, HWND, BOOL &) {
    releaseIcon();
    style.release();
    // An unticked box leads to a warning whose default button is Cancel: OK still sets
    // restartBrowser to true, Cancel sets it to false. With no offer the field keeps the value it
    // came with.
    if (data.offerBrowserRestart) {
        if (IsDlgButtonChecked(kRestartBox) == BST_CHECKED) {
            data.restartBrowser = true;
        } else {
            const std::string question = pages::loadString(IDS_RESTART_BROWSER_QUESTION);
            const std::string caption = pages::loadString(IDS_RESTART_BROWSER_CAPTION);
            data.restartBrowser = MessageBoxA(m_hWnd, question.c_str(), caption.c_str(),
                                              MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2) == IDOK;
        }
    }
    pages::endPage(m_hWnd, style, IDCANCEL);
    return 0;
}

// Saves the tick as it stands, without the warning OnClose gives for an unticked box.
LRESULT CSetupComplete::OnBack(WORD, WORD, HWND, BOOL &) {
    if (data.offerBrowserRestart)
        data.restartBrowser = IsDlgButtonChecked(kRestartBox) == BST_CHECKED;
    releaseIcon();
    pages::endPage(m_hWnd, style, IDC_BACK);
    return 0;
}
