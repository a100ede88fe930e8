/*
 * Asks for a folder as a text screen and hands the answer back as an item list that holds the path
 * itself. SHBrowseForFolderA builds the item and SHGetPathFromIDListA reads the path out of it; an
 * empty path marks a virtual place, which has no path to give. Items come from CoTaskMemAlloc, so
 * the caller frees them with CoTaskMemFree.
 */
#include "WinBrowseFolder.h"
#include "WinError.h"
#include "WinUiScript.h"
#include "WinUser.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

// An item list record: the path of a file-system folder, empty for a virtual place.
struct ITEMIDLIST {
    char path[MAX_PATH];
};

namespace {

LPITEMIDLIST newItem(const std::string &path) {
    void *memory = CoTaskMemAlloc(sizeof(ITEMIDLIST));
    if (!memory)
        return nullptr;
    // The braces zero the whole path, so copying at most MAX_PATH - 1 characters leaves a
    // terminator.
    auto *item = new (memory) ITEMIDLIST{};
    std::strncpy(item->path, path.c_str(), MAX_PATH - 1);
    return item;
}

// The folder browser as a person at the terminal uses it: they type the folder's path.
wpx::UiScreen browseScreen(const BROWSEINFOA *info) {
    wpx::UiScreen screen;
    screen.caption = "Browse For Folder";
    screen.text = info->lpszTitle ? info->lpszTitle : "";
    screen.choices.push_back({"", "type the folder's path, such as C:\\Folder", "", true});
    screen.choices.push_back({"-", "Cancel", "cancel"});
    screen.returnAction = "cancel";
    screen.closeAction = "cancel";
    return screen;
}

} // namespace

LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA *lpbi) {
    if (!lpbi) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string answer = wpx::waitUiAction("browse", [&] { return browseScreen(lpbi); }).value_or("cancel");
    // Recorded before the answer is checked, so cancelled and refused answers are recorded too.
    wpx::UiRecord record;
    record.kind = "BrowseForFolder";
    record.caption = lpbi->lpszTitle ? lpbi->lpszTitle : "";
    record.text = answer;
    wpx::appendUiRecord(record);
    if (answer == "cancel" || answer.empty())
        return nullptr;
    std::string path = answer == "virtual" ? "" : answer;
    // Refused here, before the display name is written, because newItem would cut the path short.
    if (path.size() >= MAX_PATH)
        return nullptr;
    if (lpbi->pszDisplayName) {
        // "C:\Folder" gives "Folder"; "C:\" leaves nothing after the backslash, so the whole path
        // is shown instead.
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
    // Cleared first, so a failed call leaves an empty string.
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
