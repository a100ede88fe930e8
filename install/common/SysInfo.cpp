/*
 * Answers questions about the Windows version and the folders the installer uses. The version is
 * read once by a static object into versionRecord and windowsVersionClass, and the version queries
 * read only those two. Folder queries ask the system afresh on each call, most of them through
 * shellFolder, which logs the system's error and then throws a fixed text. Static initialisers
 * elsewhere that run before this unit's would still see a zero record and class 0.
 */
#include "common/SysInfo.h"
#include "common/FileUtils.h"
#include "common/Logger.h"
#include "common/WpxError.h"
#include "common/tstrings.h"

#include <cstring>
#include <vector>

namespace {

OSVERSIONINFOEXA versionRecord;
int windowsVersionClass = 0;

// Its constructor fills the two variables above during static initialisation. They have no dynamic
// initialisers of their own that could later overwrite the result.
struct SysInfoStartup {
    SysInfoStartup() { SysInfoImpl::initialize(); }
} sysInfoStartup;

// A shell folder, or a logged failure and std::runtime_error.
std::string shellFolder(int csidl, const char *loggedName, const char *thrownText,
                        const SourceLocation &where) {
    char path[MAX_PATH] = {};
    HRESULT hr = SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    if (FAILED(hr)) {
        Logger *logger = Logger::getInstance();
        // Writes to the logger directly so that the entry carries the location passed by the
        // public function, not the one of this helper. The HRESULT appears only in the log; the
        // exception has just thrownText.
        if (logger->isEnabled(Logger::ERROR_LEVEL))
            logger->write(Logger::ERROR_LEVEL, where.file, where.line, where.function,
                          tstrings::format("%s failed with %s", loggedName, formatComError(hr).c_str()));
        throw std::runtime_error(thrownText);
    }
    return stripTrailingSeparators(path);
}

} // namespace

int windowsVersionClassOf(DWORD major, DWORD minor) {
    if (major < 5 || (major == 5 && minor == 0))
        return 0;
    if (major == 5)
        return 1;
    if (major == 6 && minor == 0)
        return 2;
    if (major == 6 && minor == 1)
        return 3;
    if (major == 6 && minor == 2)
        return 4;
    return 5;
}

namespace SysInfoImpl {

void initialize() {
    std::memset(&versionRecord, 0, sizeof versionRecord);
    // GetVersionExA tells the extended structure from the short one by this size, so it must be
    // set before the call.
    versionRecord.dwOSVersionInfoSize = sizeof versionRecord;
    // From Windows 8.1 on, the answer depends on the executable's manifest: without an entry for
    // the newer system, 6.2 is reported, which is class 4.
    if (!GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&versionRecord))) {
        // Fetched first, before another call can replace the thread's last error.
        DWORD code = GetLastError();
        // Clears whatever the failed call may have left, so the class computed below is 0.
        std::memset(&versionRecord, 0, sizeof versionRecord);
        versionRecord.dwOSVersionInfoSize = sizeof versionRecord;
        WPX_LOG(Logger::ERROR_LEVEL, "SysInfoImpl::initialize",
                tstrings::format("%s failed with %s", "SysInfo::initialize(GetVersionEx)",
                                 formatSystemError(code).c_str()));
    }
    windowsVersionClass = windowsVersionClassOf(versionRecord.dwMajorVersion, versionRecord.dwMinorVersion);
}

const OSVERSIONINFOEXA &getVersionRecord() {
    return versionRecord;
}

} // namespace SysInfoImpl

namespace SysInfo {

int getWindowsVersionClass() {
    return windowsVersionClass;
}

bool isServer() {
    // Domain controllers have a product type of their own and so count as servers too.
    return versionRecord.wProductType != VER_NT_WORKSTATION;
}

std::string getOsName() {
    // Rows follow the version class, columns are workstation and server. Class 5 has no row and is
    // named by its numbers: 10.0 gives "10.0", while a 6.1 server with service pack 1 gives
    // "win2008R2-sp1".
    static const char *const names[5][2] = {{"win32", "win32"},
                                            {"winxp", "win2003"},
                                            {"winvista", "winlong"},
                                            {"win7", "win2008R2"},
                                            {"win8", "win2012"}};
    std::string name = windowsVersionClass < 5 ? names[windowsVersionClass][isServer() ? 1 : 0]
                                               : std::to_string(versionRecord.dwMajorVersion) + "." +
                                                     std::to_string(versionRecord.dwMinorVersion);
    if (versionRecord.wServicePackMajor != 0)
        name += "-sp" + std::to_string(versionRecord.wServicePackMajor);
    return name;
}

std::string getArchName() {
    return isNativeAmd64() ? "amd64" : "i586";
}

std::string getProcessModulePath() {
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        DWORD length = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            throw makeWpxError("GetModuleFileName(NULL) failed",
                               WPX_SOURCE_LOCATION("SysInfo::getProcessModulePath"));
        // A truncated path returns the full buffer size, so only a smaller length proves the path
        // complete. Otherwise the buffer doubles, from 260 to 520 and so on.
        if (length < buffer.size())
            return std::string(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
}

std::string getTempDir() {
    std::vector<char> buffer(MAX_PATH);
    DWORD length = GetTempPathA(static_cast<DWORD>(buffer.size()), buffer.data());
    // When the buffer is too small the result is the size needed, including the final zero; on
    // success it is the length without it. Hence one resize and a second call.
    if (length > buffer.size()) {
        buffer.resize(length);
        length = GetTempPathA(static_cast<DWORD>(buffer.size()), buffer.data());
    }
    // A failure here gives an empty string, not an exception as in the shell folder queries, so
    // callers must check for it.
    if (length == 0 || length >= buffer.size())
        return std::string();
    return stripTrailingSeparators(std::string(buffer.data(), length));
}

std::string getCommonAppDataDir() {
    return shellFolder(CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, "GetAppDataDir",
                       "SHGetFolderPath(CSIDL_COMMON_APPDATA) failed",
                       WPX_SOURCE_LOCATION("SysInfo::getCommonAppDataDir"));
}

std::string getSystem32Dir() {
    return shellFolder(CSIDL_SYSTEM, "GetSystem32Dir", "SHGetFolderPath(CSIDL_SYSTEM) failed",
                       WPX_SOURCE_LOCATION("SysInfo::getSystem32Dir"));
}

std::string getWindowsDir() {
    return shellFolder(CSIDL_WINDOWS, "getWindowsDir", "SHGetFolderPath(CSIDL_WINDOWS) failed",
                       WPX_SOURCE_LOCATION("SysInfo::getWindowsDir"));
}

std::string getProgramFilesCommonX86Dir() {
    // A 64-bit system has two common folders and the 32-bit one needs its own identifier; a 32-bit
    // system has just the plain one.
    int folder = isNativeAmd64() ? CSIDL_PROGRAM_FILES_COMMONX86 : CSIDL_PROGRAM_FILES_COMMON;
    return shellFolder(folder | CSIDL_FLAG_CREATE, "GetProgramFilesCommonX86Dir",
                       "SHGetFolderPath(CSIDL_PROGRAM_FILES_COMMONX86) failed",
                       WPX_SOURCE_LOCATION("SysInfo::getProgramFilesCommonX86Dir"));
}

} // namespace SysInfo

std::string getPatchCache(int arch) {
    // arch is checked before the shell folder is requested, so a wrong value throws without
    // touching the system or the log.
    const char *folder = arch == 32 ? "installcache" : arch == 64 ? "installcache_x64" : nullptr;
    if (folder == nullptr)
        throw std::runtime_error("getPatchCache() failed, invalid arch passed");
    return joinPath(joinPath(joinPath(SysInfo::getCommonAppDataDir(), "Quorvane"), "Orvik"), folder);
}
