/*
 * Runs the page on which the user sees and changes the install destination. The constructor
 * settles the first value of folder, from the INSTALLDIR setting or else from the registry's
 * program files folder, and leaves it empty when neither gives one. From then on folder is the
 * page's one copy of the choice: the folder browser overwrites it, painting the path control
 * brings the shown text in line with it, and GetFolder hands it out. Next, Back and a confirmed
 * Cancel end the page without touching it.
 */
#include "wrapper/ChangeFolder.h"

#include "common/Logger.h"
#include "config/InstallConfigData.h"
#include "res/WizardPagesStrings.h"
#include "res/resource.h"

#include <cstdio>
#include <cstring>

namespace {

// Must stay equal to the 1028 that the header's message map ties to OnChange.
const int kChange = 1028;
const int kTitle = 1031;
const int kPath = 1034;

// The program files folder from the registry; empty when it cannot be read.
std::string programFilesFolder() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0, KEY_READ,
                      &key) != ERROR_SUCCESS)
        return "";
    char value[MAX_PATH] = "";
    // One byte is held back because a registry string may be stored without its closing zero,
    // which is then added after the read.
    DWORD size = sizeof value - 1;
    DWORD type = 0;
    LONG status =
        RegQueryValueExA(key, "ProgramFilesDir", nullptr, &type, reinterpret_cast<LPBYTE>(value), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ)
        return "";
    value[std::min<DWORD>(size, sizeof value - 1)] = '\0';
    return value;
}

// Text that does not fit is cut to size - 1 characters; a null or zero-sized buffer is left alone.
void copyBounded(char *out, size_t size, const std::string &text) {
    if (!out || size == 0)
        return;
    std::snprintf(out, size, "%s", text.c_str());
}

} // namespace

CChangeFolder::CChangeFolder() {
    if (IsStringConfigSet(INSTALLDIR)) {
        copyBounded(folder, sizeof folder, GetStringConfigValue(INSTALLDIR));
        return;
    }
    std::string programFiles = programFilesFolder();
    if (programFiles.empty())
        return;
    char formatted[sizeof folder];
    std::snprintf(formatted, sizeof formatted, "%s\\Orvik\\ovm%s", programFiles.c_str(),
                  pages::kReleaseVersion);
    copyBounded(folder, sizeof folder, std::string(formatted) + "\\");
}

void CChangeFolder::GetFolder(char *buffer, size_t size) const {
    copyBounded(buffer, size, folder);
}

LRESULT CChangeFolder::OnInitDialog(UINT, WPARAM, LPARAM, BOOL &) {
    style.pageBrush();
    if (hideBack)
        GetDlgItem(IDC_BACK).ShowWindow(SW_HIDE);
    style.setFont(m_hWnd, {IDOK, kChange, IDC_BACK, 1032, 1033}, 10);
    style.setFont(m_hWnd, {kPath}, 8);
    style.setFont(m_hWnd, {kTitle}, 12, true);
    return TRUE;
}

LRESULT CChangeFolder::OnCtlColorStatic(UINT, WPARAM wParam, LPARAM lParam, BOOL &) {
    HDC dc = reinterpret_cast<HDC>(wParam);
    HWND control = reinterpret_cast<HWND>(lParam);
    int id = ::GetDlgCtrlID(control);
    if (id == IDC_PAGE_HEADER)
        return style.header().paint(control, dc);
    if (id == kPath) { // the path shows the folder each time it is drawn
        char shown[sizeof folder] = "";
        ::GetWindowTextA(control, shown, sizeof shown);
        // Setting the text makes the control paint again, so it is set only when it differs;
        // otherwise each paint would cause the next.
        if (std::strcmp(shown, folder) != 0)
            ::SetWindowTextA(control, folder);
    }
    if (id == kTitle)
        return pages::transparentOn(dc, style.pageBrush());
    return pages::transparentOn(dc, pages::whiteBrush());
}

LRESULT CChangeFolder::OnChange(WORD, WORD, HWND, BOOL &) {
    // Keeps the page from being ended or changed while the folder browser is open; every path
    // reaches the EnableWindow(TRUE) below.
    EnableWindow(FALSE);
    std::string title = pages::loadString(IDS_CHANGE_FOLDER_TITLE);
    char name[MAX_PATH] = "";
    BROWSEINFOA browse{};
    browse.hwndOwner = GetDlgItem(kChange);
    browse.pszDisplayName = name;
    browse.lpszTitle = title.c_str();
    browse.ulFlags = BIF_NEWDIALOGSTYLE | BIF_RETURNFSANCESTORS | BIF_RETURNONLYFSDIRS;
    LPITEMIDLIST root = nullptr;
    // If this fails, pidlRoot stays null and the browser starts at the desktop instead.
    if (SHGetSpecialFolderLocation(m_hWnd, CSIDL_DRIVES, &root) == S_OK)
        browse.pidlRoot = root;
    // A cancelled browser gives null, and an item without a file system path fails the inner test;
    // both leave folder as it was.
    if (LPITEMIDLIST chosen = SHBrowseForFolderA(&browse)) {
        char path[MAX_PATH] = "";
        if (SHGetPathFromIDListA(chosen, path)) {
            copyBounded(folder, sizeof folder, path);
            WPX_LOG(Logger::INFO_LEVEL, "CChangeFolder::OnChange",
                    std::string("Selected Folder: ") + folder + "\n");
            SetDlgItemText(kPath, folder);
        }
        CoTaskMemFree(chosen);
    }
    // The shell allocated both item lists, and the caller has to free them.
    if (root)
        CoTaskMemFree(root);
    EnableWindow(TRUE);
    return 0;
}

LRESULT CChangeFolder::OnNext(WORD, WORD, HWND, BOOL &) {
    pages::endPage(m_hWnd, style, IDOK);
    return 0;
}

LRESULT CChangeFolder::OnBack(WORD, WORD, HWND, BOOL &) {
    pages::endPage(m_hWnd, style, IDC_BACK);
    return 0;
}

LRESULT CChangeFolder::OnCancel(WORD, WORD, HWND, BOOL &) {
    if (pages::confirmCancel(m_hWnd))
        pages::endPage(m_hWnd, style, IDCANCEL);
    return 0;
}
