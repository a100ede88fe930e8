#include "WinBrowseFolder.h"
#include "WinDisplay.h"
#include "WinError.h"
#include "WinHost.h"
#include "WinMachine.h"
#include "WinUser.h"
#include "WinUserTexts.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// An item list record: the path of a file-system folder, empty for a virtual place.
struct ITEMIDLIST {
    char path[MAX_PATH];
};

namespace {

LPITEMIDLIST newItem(const std::string &path) {
    void *memory = CoTaskMemAlloc(sizeof(ITEMIDLIST));
    if (!memory)
        return nullptr;
    auto *item = new (memory) ITEMIDLIST{};
    std::strncpy(item->path, path.c_str(), MAX_PATH - 1);
    return item;
}

// The drive letter of a Windows path (lower case): C for a rooted path without one; 0 for a relative
// path, which lies on the current folder's drive.
char driveOf(std::string path) {
    if (path.rfind("\\\\?\\", 0) == 0 || path.rfind("//?/", 0) == 0)
        path = path.substr(4);
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
        return static_cast<char>(std::tolower(static_cast<unsigned char>(path[0])));
    if (!path.empty() && (path[0] == '\\' || path[0] == '/'))
        return 'c';
    return 0;
}

// The machine's drives, as "C:": a drive_<letter> folder each, and Z:, the program's own.
std::vector<std::string> machineDrives() {
    std::vector<std::string> drives;
    for (char letter = 'a'; letter < 'z'; ++letter) {
        struct stat st;
        const std::string folder = wpx::machineDir() + "/drive_" + letter;
        if (wpx::host().stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            drives.push_back(std::string(1, static_cast<char>(std::toupper(letter))) + ":");
    }
    drives.push_back("Z:");
    return drives;
}

// Why the path is not a folder the browser can give, whatever the drive: the browser, rooted at the
// drives, gives only "<drive>:\" followed by folder names, each a real name (not "." or "..") without
// a character Windows forbids in names or a control character; empty when it is one.
std::string formRefusal(const std::string &path) {
    const char letter =
        path.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
    const bool absolute =
        path.size() >= 3 && letter >= 'A' && letter <= 'Z' && path[1] == ':' && path[2] == '\\';
    if (!absolute)
        return wpx::fillText(wpx::displayTexts().notAFullPath, {path});
    const std::string names = path.substr(3);
    for (unsigned char c : names)
        if (c < 0x20 || c == 0x7F || std::strchr("<>:\"|?*/", c) != nullptr)
            return wpx::fillText(wpx::displayTexts().forbiddenInName, {path});
    // The names between backslashes; one trailing backslash is allowed, as after the drive.
    size_t start = 0;
    while (start < names.size()) {
        size_t end = names.find('\\', start);
        if (end == std::string::npos)
            end = names.size();
        const std::string name = names.substr(start, end - start);
        if (name == "." || name == "..")
            return wpx::fillText(wpx::displayTexts().dotName, {path});
        if (name.empty())
            return wpx::fillText(wpx::displayTexts().emptyName, {path});
        start = end + 1;
    }
    return "";
}

// Why the browser does not take the path (not an absolute folder path, or a drive the machine does
// not have); empty when it does.
std::string refusal(const std::string &path) {
    if (std::string form = formRefusal(path); !form.empty())
        return form;
    const char drive = driveOf(path);
    const std::string name = std::string(1, static_cast<char>(std::toupper(drive))) + ":";
    const std::vector<std::string> drives = machineDrives();
    if (std::find(drives.begin(), drives.end(), name) != drives.end())
        return "";
    std::string list;
    for (const std::string &each : drives)
        if (each != "Z:")
            list += (list.empty() ? "" : ", ") + each;
    return wpx::fillText(wpx::displayTexts().noSuchDrive, {path, name, list});
}

// The folder browser as a person at the terminal uses it: they type the folder's path. Caption and
// buttons are the machine's, in the user's language; `note` says why the last path was not taken.
wpx::UiScreen browseScreen(const BROWSEINFOA *info, const std::string &note) {
    wpx::UiScreen screen;
    screen.caption = wpx::browseForFolderCaption();
    screen.text = info->lpszTitle ? info->lpszTitle : "";
    screen.note = note;
    const std::string cancel = wpx::boxButtonText(IDCANCEL).label;
    screen.choices.push_back(
        {"", wpx::fillText(wpx::displayTexts().typeFolder, {wpx::boxButtonText(IDOK).label}), "", true});
    screen.choices.push_back({"-", cancel, "cancel"});
    screen.returnAction = "cancel";
    screen.returnLabel = cancel;
    screen.closeAction = "cancel";
    screen.closeLabel = cancel;
    screen.escapeAction = "cancel";
    return screen;
}

} // namespace

LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA *lpbi) {
    if (!lpbi) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    wpx::UiRecord record;
    record.caption = lpbi->lpszTitle ? lpbi->lpszTitle : "";
    std::string answer, note;
    wpx::UiRequest request;
    request.target = "browse";
    request.wait = true;
    request.screen = [&] { return browseScreen(lpbi, note); };
    request.unattended = "cancel";
    // A path that is not an absolute folder of one of the machine's drives cannot be chosen: the
    // browser stays open.
    request.played = [&](const std::string &chosen) {
        const bool refused = chosen != "cancel" && chosen != "virtual" && !refusal(chosen).empty();
        record.kind = refused ? "BrowseForFolderRefused" : "BrowseForFolder";
        record.text = chosen;
        return record;
    };
    for (;;) {
        answer = wpx::display().next(request).value_or(wpx::UiAction{"cancel"}).action;
        if (answer == "cancel" || answer == "virtual")
            break;
        note = refusal(answer);
        if (note.empty())
            break;
    }
    if (answer == "cancel" || answer.empty())
        return nullptr;
    std::string path = answer == "virtual" ? "" : answer;
    if (path.size() >= MAX_PATH)
        return nullptr;
    if (lpbi->pszDisplayName) {
        std::string name = path.empty() ? "Computer" : path.substr(path.find_last_of('\\') + 1);
        const std::string &shown = name.empty() ? path : name;
        size_t length = std::min<size_t>(shown.size(), MAX_PATH - 1);
        std::memcpy(lpbi->pszDisplayName, shown.data(), length);
        lpbi->pszDisplayName[length] = '\0';
    }
    return newItem(path);
}

BOOL SHGetPathFromIDListA(LPCITEMIDLIST pidl, LPSTR pszPath) {
    if (!pszPath)
        return FALSE;
    pszPath[0] = '\0';
    if (!pidl || pidl->path[0] == '\0')
        return FALSE;
    const size_t length = strnlen(pidl->path, MAX_PATH - 1);
    std::memcpy(pszPath, pidl->path, length);
    pszPath[length] = '\0';
    return TRUE;
}

HRESULT SHGetSpecialFolderLocation(HWND, int csidl, LPITEMIDLIST *ppidl) {
    if (!ppidl)
        return E_INVALIDARG;
    *ppidl = nullptr;
    if (csidl != CSIDL_DRIVES)
        return E_INVALIDARG;
    *ppidl = newItem("");
    return *ppidl ? S_OK : E_OUTOFMEMORY;
}
