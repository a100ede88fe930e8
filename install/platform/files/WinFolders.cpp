/*
 * Finds the Windows path for a CSIDL number and, on request, checks or creates the matching host
 * directory. One table ties a number to the name used in its profile key. specialFolder finds the
 * row, works out a default from the user name and the process's bitness, and offers it to the
 * profile, whose value wins. SHGetFolderPathA takes that path to its host form to look for the
 * folder, but hands the Windows form back.
 */
#include "WinFolders.h"
#include "WinError.h"
#include "WinHost.h"
#include "WinMachine.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

struct FolderRow {
    int csidl;
    const char *name; // the profile key is "Folder." and this name
};

const FolderRow folderRows[] = {
    {CSIDL_DESKTOPDIRECTORY, "Desktop"},
    {CSIDL_COMMON_DESKTOPDIRECTORY, "CommonDesktop"},
    {CSIDL_APPDATA, "AppData"},
    {CSIDL_LOCAL_APPDATA, "LocalAppData"},
    {CSIDL_COMMON_APPDATA, "CommonAppData"},
    {CSIDL_WINDOWS, "Windows"},
    {CSIDL_SYSTEM, "System"},
    {CSIDL_SYSTEMX86, "SystemX86"},
    {CSIDL_PROGRAM_FILES, "ProgramFiles"},
    {CSIDL_PROGRAM_FILESX86, "ProgramFilesX86"},
    {CSIDL_PROGRAM_FILES_COMMON, "ProgramFilesCommon"},
    {CSIDL_PROGRAM_FILES_COMMONX86, "ProgramFilesCommonX86"},
    {CSIDL_PROFILE, "Profile"},
};

std::string defaultFolder(int csidl) {
    bool amd64 = wpx::nativeAmd64();
    bool wow64 = amd64 && wpx::process32();
    std::string home = "C:\\Users\\" + wpx::userName();
    std::string x86Files = amd64 ? "C:\\Program Files (x86)" : "C:\\Program Files";
    switch (csidl) {
    case CSIDL_DESKTOPDIRECTORY:
        return home + "\\Desktop";
    case CSIDL_COMMON_DESKTOPDIRECTORY:
        return "C:\\Users\\Public\\Desktop";
    case CSIDL_APPDATA:
        return home + "\\AppData\\Roaming";
    case CSIDL_LOCAL_APPDATA:
        return home + "\\AppData\\Local";
    case CSIDL_COMMON_APPDATA:
        return "C:\\ProgramData";
    case CSIDL_WINDOWS:
        return "C:\\Windows";
    case CSIDL_SYSTEM:
        return "C:\\Windows\\System32";
    case CSIDL_SYSTEMX86:
        return amd64 ? "C:\\Windows\\SysWOW64" : "C:\\Windows\\System32";
    case CSIDL_PROGRAM_FILES:
        // A 32-bit process on a 64-bit machine gets "C:\Program Files (x86)" here; a 64-bit
        // process on the same machine gets "C:\Program Files". CSIDL_PROGRAM_FILESX86 depends on
        // the machine alone.
        return wow64 ? x86Files : "C:\\Program Files";
    case CSIDL_PROGRAM_FILESX86:
        return x86Files;
    case CSIDL_PROGRAM_FILES_COMMON:
        return (wow64 ? x86Files : std::string("C:\\Program Files")) + "\\Common Files";
    case CSIDL_PROGRAM_FILES_COMMONX86:
        return x86Files + "\\Common Files";
    case CSIDL_PROFILE:
        return home;
    default:
        return "";
    }
}

} // namespace

namespace wpx {

std::vector<std::string> specialFolderNames() {
    std::vector<std::string> names;
    for (const FolderRow &row : folderRows)
        names.push_back(row.name);
    return names;
}

std::string specialFolder(int csidl) {
    for (const FolderRow &row : folderRows)
        if (row.csidl == csidl)
            return profileValue(std::string("Folder.") + row.name, defaultFolder(csidl));
    return "";
}

} // namespace wpx

HRESULT SHGetFolderPathA(HWND, int csidl, HANDLE, DWORD, LPSTR pszPath) {
    if (pszPath == nullptr)
        return E_INVALIDARG;
    // Emptied first, so the failures below leave an empty string instead of the buffer's old
    // content.
    pszPath[0] = '\0';
    // The low byte is the folder and the higher bits are flags: 0x801a gives 0x1a, CSIDL_APPDATA.
    // Unmasked, the number would match no row.
    std::string folder = wpx::specialFolder(csidl & 0xFF);
    // A path of exactly MAX_PATH characters is refused too, as its terminator would not fit.
    if (folder.empty() || folder.size() >= MAX_PATH)
        return E_INVALIDARG;
    std::string host;
    if (!wpx::toHostPath(folder, host))
        return HRESULT_FROM_WIN32(GetLastError());
    struct stat st;
    if (wpx::host().stat(host.c_str(), &st) != 0) {
        if (!(csidl & CSIDL_FLAG_CREATE))
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        if (!wpx::makeHostDirs(host))
            return HRESULT_FROM_WIN32(wpx::errnoToWinError(errno));
    }
    std::memcpy(pszPath, folder.c_str(), folder.size() + 1);
    return S_OK;
}
