/*
 * Resolves a folder GUID to a path below the profile folder and returns it as UTF-16 text that the
 * caller owns. The Windows path is translated to a host path only to test for the directory or to
 * create it; the text returned comes from the Windows path.
 */
#include "WinKnownFolders.h"
#include "WinCodePage.h"
#include "WinError.h"
#include "WinFolders.h"
#include "WinHost.h"
#include "WinMachine.h"
#include "WinOle.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

const KNOWNFOLDERID FOLDERID_LocalAppDataLow = {
    0xA520A1A4, 0x1780, 0x4FF6, {0xBD, 0x18, 0x16, 0x73, 0x43, 0xC5, 0xAF, 0x16}};

namespace {

bool sameGuid(const GUID &a, const GUID &b) {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

std::string knownFolder(const KNOWNFOLDERID &id) {
    // Built on specialFolder, so a profile key that moves the profile folder moves this one with
    // it.
    if (sameGuid(id, FOLDERID_LocalAppDataLow))
        return wpx::specialFolder(CSIDL_PROFILE) + "\\AppData\\LocalLow";
    return "";
}

bool isFolder(const std::string &hostPath) {
    struct stat info;
    return wpx::host().stat(hostPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID rfid, DWORD dwFlags, HANDLE, PWSTR *ppszPath) {
    if (!ppszPath)
        return E_INVALIDARG;
    *ppszPath = nullptr;
    std::string folder = knownFolder(rfid);
    if (folder.empty())
        return E_INVALIDARG;
    std::string host;
    if (!wpx::toHostPath(folder, host))
        return HRESULT_FROM_WIN32(GetLastError());
    // A plain file of that name does not count as the folder.
    if (!isFolder(host)) {
        if (!(dwFlags & KF_FLAG_CREATE))
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        if (!wpx::makeHostDirs(host, 0755))
            return HRESULT_FROM_WIN32(wpx::errnoToWinError(errno));
    }
    std::u16string wide = wpx::utf8ToUtf16Lenient(folder);
    // The extra unit holds the terminator, which c_str() supplies to the copy below.
    auto *out = static_cast<WCHAR *>(CoTaskMemAlloc((wide.size() + 1) * sizeof(WCHAR)));
    if (!out)
        return E_OUTOFMEMORY;
    std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    *ppszPath = out;
    return S_OK;
}
