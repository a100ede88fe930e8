// Package and component installation: msiexec, an existing installation of this release, the LZMA
// coder, the auto-update component and a few registry and file chores under the runtime's keys.
#include "wrapper/WrapperUtils.h"

#include "common/AllUtils.h"
#include "common/Executor.h"
#include "common/FileUtils.h"
#include "common/InstalledRuntimes.h"
#include "common/Logger.h"
#include "common/OrvikVersion.h"
#include "common/RegistryKey.h"
#include "common/SysInfo.h"
#include "common/WpxError.h"
#include "common/tstrings.h"
#include "config/au/Config.h"
#include "res/resource.h"
#include "scrub/OCleaner.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

const char *const kInstallerKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer";
const char *const kAutoUpdateKey = "SOFTWARE\\OrvikSoft\\Auto Update";
const char *const kRuntimeKey = "SOFTWARE\\OrvikSoft\\Orvik Runtime Environment";
const char *const kKitKey = "SOFTWARE\\OrvikSoft\\Orvik Development Kit";
const char *const kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char *const kOrvikSoftKey = "SOFTWARE\\OrvikSoft";
const char *const kRegistrarTail = "\\Orvik\\Orvik Update\\orvaureg.exe";

// Also a contract between functions: IsSameOVMVersionInstalled writes up to this many bytes into
// its caller's buffer.
const size_t kTextSize = 2048;

void logInfo(const char *function, const std::string &text) {
    WPX_LOG(Logger::INFO_LEVEL, function, text);
}
void logWarning(const char *function, const std::string &text) {
    WPX_LOG(Logger::WARNING_LEVEL, function, text);
}
void logError(const char *function, const std::string &text) {
    WPX_LOG(Logger::ERROR_LEVEL, function, text);
}

// Appends text to the zero-terminated buffer of size bytes: false (buffer unchanged) when it does not
// fit.
bool appendBounded(char *buffer, size_t size, const char *text) {
    const size_t used = std::strlen(buffer), more = std::strlen(text);
    // The extra 1 is the terminator: 10 bytes used and 5 more need a buffer of at least 16.
    if (used + more + 1 > size)
        return false;
    std::memcpy(buffer + used, text, more + 1);
    return true;
}

// Reads a REG_SZ or REG_EXPAND_SZ value into buffer (size bytes), zero-terminated within the buffer;
// other types, or text that leaves no room for the zero, fail with ERROR_INVALID_DATA.
LONG queryString(HKEY key, const char *name, char *buffer, DWORD size) {
    DWORD type = REG_NONE, length = size;
    LONG status = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &length);
    if (status != ERROR_SUCCESS)
        return status;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return ERROR_INVALID_DATA;
    // The registry does not guarantee that stored text ends in a zero, so the last byte is
    // checked. With an 8-byte buffer, "1.8.0" stored as 5 bytes gets its zero at index 5, while 8
    // bytes without a zero are refused because there is no room left. An empty value becomes an
    // empty string.
    if (length > 0 && buffer[length - 1] == '\0')
        return ERROR_SUCCESS;
    if (length >= size)
        return ERROR_INVALID_DATA;
    buffer[length] = '\0';
    return ERROR_SUCCESS;
}

// Runs the command line (whose first word is the quoted program) while the thread's window messages
// are dispatched, window shown.
DWORD runPumping(const char *program, const std::string &commandLine) {
    return Executor::ExecProcessWithAtlMessageLoop(program, commandLine, false);
}

// The "%ld.%ld.%ld.%ld" parts of a version text, missing ones 0.
void scanAuVersion(const char *text, long parts[4]) {
    // Zeroed first because sscanf leaves the parts it does not reach untouched: "2.8.1" gives 2,
    // 8, 1, 0, and a null or unreadable text gives four zeros.
    parts[0] = parts[1] = parts[2] = parts[3] = 0;
    if (text != nullptr)
        std::sscanf(text, "%ld.%ld.%ld.%ld", &parts[0], &parts[1], &parts[2], &parts[3]);
}

int compareIgnoringCase(const char *a, const char *b) {
    for (;; ++a, ++b) {
        // The casts matter: tolower is undefined for negative values, which a plain char above 127
        // can be. The loop ends at the first difference or at the common terminator, so a text
        // sorts after its own prefix.
        const int x = std::tolower(static_cast<unsigned char>(*a)),
                  y = std::tolower(static_cast<unsigned char>(*b));
        if (x != y || x == 0)
            return x - y;
    }
}

std::string loadString(UINT id) {
    // Starting out empty makes a string resource that cannot be loaded come back as an empty text.
    // The null module means the running program's own resources.
    char text[kTextSize] = "";
    LoadStringA(nullptr, id, text, static_cast<int>(sizeof text));
    return text;
}

} // namespace

// Finds msiexec.exe by one of two routes: the system directory for one class of server systems,
// otherwise the folder Windows Installer records in the registry. Returns 1 with the full path.
// Once the buffer itself is usable, each failure leaves it empty, so a caller never sees a folder
// without the program name.
int GetWIPath(char *buffer, size_t size) {
    if (buffer == nullptr || size == 0)
        return 0;
    buffer[0] = '\0';
    if (SysInfo::getWindowsVersionClass() == 1 && SysInfo::isServer()) {
        const UINT length = GetSystemDirectoryA(buffer, static_cast<UINT>(size));
        // When the buffer is too small, GetSystemDirectoryA returns the size it needs instead of
        // failing with 0, hence the second test.
        if (length == 0 || length >= size || !appendBounded(buffer, size, "\\msiexec.exe")) {
            buffer[0] = '\0';
            return 0;
        }
        return 1;
    }
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kInstallerKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    const LONG status = queryString(key, "InstallerLocation", buffer, static_cast<DWORD>(size));
    RegCloseKey(key);
    // A folder that was read but leaves no room for the program name is a failure too, and the
    // partial path is wiped.
    if (status != ERROR_SUCCESS || !appendBounded(buffer, size, "\\msiexec.exe")) {
        buffer[0] = '\0';
        return 0;
    }
    return 1;
}

// ---- Auto-update component ----

bool GetInstalledAUVersion(char *buffer, DWORD size) {
    HKEY key = nullptr;
    // Asks for the 32-bit registry view explicitly, so a 32-bit and a 64-bit installer read the
    // same key.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAutoUpdateKey, 0, KEY_READ | KEY_WOW64_32KEY, &key) !=
        ERROR_SUCCESS)
        return false;
    const LONG status = queryString(key, "AUVersion", buffer, size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

int CompareAUVersions(const char *first, const char *second) {
    long a[4], b[4];
    scanAuVersion(first, a);
    scanAuVersion(second, b);
    for (int i = 0; i < 4; ++i) {
        if (a[i] != b[i])
            return a[i] > b[i] ? 1 : -1;
    }
    return 0;
}

namespace {

// Whether Windows Installer has the auto-update product registered: its version value alone may be
// left by an installation that never finished.
bool IsAUProductRegistered() {
    HKEY key = nullptr;
    const std::string path = std::string(kUninstallKey) + "\\" + release::autoUpdateProductCode;
    // The existence of the product's key under Uninstall is the whole test; no value in it is
    // read.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

} // namespace

bool IsAUUpgradable() {
    char installed[kTextSize];
    // A recorded version without a registered product still counts as upgradable, so an unfinished
    // installation can be repeated. With both present only a strictly newer bundled version will
    // do; an equal one gives false.
    if (!GetInstalledAUVersion(installed, sizeof installed) || !IsAUProductRegistered())
        return true;
    return CompareAUVersions(release::autoUpdateVersion, installed) > 0;
}

// Unlike IsAUUpgradable, this is false when no version is recorded. InstallAutoUpdate uses the
// difference to tell a first installation from the replacement of an older one, which has settings
// to carry over.
bool IsOlderAUInstalled() {
    char installed[kTextSize];
    return GetInstalledAUVersion(installed, sizeof installed) &&
           CompareAUVersions(installed, release::autoUpdateVersion) < 0;
}

// Tells which settings layout an installed component uses by comparing its version with the one in
// release::autoUpdateLayoutVersion. InstallAutoUpdate turns the answer into the argument for
// au::Config: 0 for the older layout, 1 otherwise. With no component installed the answer is
// false.
bool IsAUOlderThanOvs8() {
    char installed[kTextSize];
    if (!GetInstalledAUVersion(installed, sizeof installed)) {
        logInfo("IsAUOlderThanOvs8",
                "Failed to determine AU version. Most probably there is no AU installed");
        return false;
    }
    const int size = 64;
    char major[2][size], minor[2][size], micro[2][size], update[2][size];
    splitVersion(installed, major[0], minor[0], micro[0], update[0], size);
    splitVersion(release::autoUpdateLayoutVersion, major[1], minor[1], micro[1], update[1], size);
    const int numbers[2][3] = {{std::atoi(major[0]), std::atoi(minor[0]), std::atoi(micro[0])},
                               {std::atoi(major[1]), std::atoi(minor[1]), std::atoi(micro[1])}};
    // The first differing number decides, with the major part weighing most: 1.9.5 is older than
    // 2.0.0 although its later parts are larger.
    for (int i = 0; i < 3; ++i) {
        if (numbers[0][i] != numbers[1][i])
            return numbers[0][i] < numbers[1][i];
    }
    // Reached only when all three numbers agree. The update part is compared as text, not as a
    // number.
    return std::strcmp(update[0], update[1]) < 0;
}

// Installs the auto-update package in a fixed order: find msiexec, decide whether an upgrade is
// due, save the old settings, remove the old product, install, write the settings back, run the
// registrar. Returns 0 on success, -2 when there is nothing to upgrade, -3 when msiexec is not
// found or the registrar reports failure, -4 when starting the registrar throws, and otherwise the
// exit code of the msiexec installation.
int InstallAutoUpdate(int oemUpdate, const char *auPackagePath, int autoUpdateEnabled) {
    const char *const function = "InstallAutoUpdate";
    if (auPackagePath == nullptr)
        auPackagePath = "";
    char msiexec[MAX_PATH];
    if (!GetWIPath(msiexec, sizeof msiexec)) {
        logInfo(function, "Error: InstallAutoUpdate(), couldn't find WIPath");
        return -3;
    }
    if (!IsAUUpgradable()) {
        logInfo(function, "AU is not upgradable - Installed version >= the bundled version.\n");
        return -2;
    }
    // Determined once, before anything is changed. After the installation the registry describes
    // the new version, and asking again would lose the reason to restore settings.
    const bool older = IsOlderAUInstalled();
    au::Schedule schedule = au::makeRandomSchedule();
    bool scheduleStored = false;
    int notifyType = 0;
    if (older) {
        // Read before the old product is removed, with the layout that matches the installed
        // version. scheduleStored records whether the schedule really came from the old settings;
        // only then is it written back later.
        au::Config existing(IsAUOlderThanOvs8() ? 0 : 1);
        schedule = existing.getSchedule(&scheduleStored);
        notifyType = existing.getNotifyType();
        if (!scheduleStored)
            logWarning(function, "Failed to get existing AU schedule setting.");
    }
    // A separate, silent removal of the older product that has to finish before the installation
    // below. Its exit code does not influence what follows.
    if (older) {
        char path[kTextSize];
        if (GetWIPath(path, sizeof path))
            runPumping(path, tstrings::format("\"%s\" /x %s /qn", path, release::autoUpdateProductCode));
    }

    // Formatted whole rather than cut to a fixed buffer: a cut line would run msiexec on another path.
    std::string command;
    // The OEM case is tested first and therefore wins: with oemUpdate 1 and autoUpdateEnabled 0
    // the command carries OEMUPDATE=1 but not DISABLE=1.
    if (oemUpdate != 0) {
        command = tstrings::format("\"%s\" /i \"%s\" ALLUSERS=1 OEMUPDATE=1 /qn", msiexec, auPackagePath);
    } else if (autoUpdateEnabled != 0) {
        logInfo(function, "Auto Update is enabled");
        command = tstrings::format("\"%s\" /i \"%s\" ALLUSERS=1 /qn", msiexec, auPackagePath);
    } else {
        logInfo(function, "Auto Update is disabled via configuration settings");
        command = tstrings::format("\"%s\" /i \"%s\" DISABLE=1 ALLUSERS=1 /qn", msiexec, auPackagePath);
    }
    const DWORD exitCode = runPumping(msiexec, command);
    // A nonzero code ends the function here, so neither the saved settings are restored nor the
    // registrar run.
    if (exitCode != 0) {
        logInfo(function, "Auto Update install failed");
        return static_cast<int>(exitCode);
    }

    if (older) {
        // The package is already installed at this point, so a failure to restore the settings is
        // logged and does not change the result. The argument 1 selects the newer layout,
        // whichever layout the settings were read from.
        try {
            au::Config upgraded(1);
            if (scheduleStored)
                upgraded.setSchedule(schedule);
            upgraded.setNotifyType(notifyType);
        } catch (const std::exception &e) {
            logException(WPX_SOURCE_LOCATION("InstallAutoUpdate"), e);
        } catch (...) {
            logUnknownException(WPX_SOURCE_LOCATION("InstallAutoUpdate"));
        }
    }

    try {
        // The registrar lives in the 32-bit Common Files folder and is told this release's full
        // version. A nonzero exit code becomes -3; an exception, for example from finding the
        // folder, is logged and becomes -4.
        const std::string registrar = SysInfo::getProgramFilesCommonX86Dir() + kRegistrarTail;
        const std::string arguments = tstrings::format(" -r ovm %s", release::fullVersion);
        return Executor::ExecProcessWaitForFinish(registrar, arguments, true, INFINITE) == 0 ? 0 : -3;
    } catch (const std::exception &e) {
        logException(WPX_SOURCE_LOCATION("InstallAutoUpdate"), e);
    } catch (...) {
        logUnknownException(WPX_SOURCE_LOCATION("InstallAutoUpdate"));
    }
    return -4;
}

// ---- The LZMA coder ----

int WriteFileFromResource(HMODULE module, LPCSTR name, LPCSTR type, const char *filePath) {
    HRSRC found = FindResourceA(module, name, type);
    if (found == nullptr)
        return 0;
    const DWORD size = SizeofResource(module, found);
    HGLOBAL loaded = LoadResource(module, found);
    const unsigned char *bytes = loaded ? static_cast<const unsigned char *>(LockResource(loaded)) : nullptr;
    // An empty resource is allowed to have no data pointer: the loop below then does not run and
    // an empty file results.
    if (bytes == nullptr && size > 0)
        return 0;
    HANDLE file =
        CreateFileA(filePath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    // Progress follows the bytes really written, so a short write is continued where it stopped. A
    // resource of 20,000 bytes goes out as 8192, 8192 and 3616.
    for (DWORD done = 0; done < size;) {
        const DWORD piece = size - done < 8192 ? size - done : 8192;
        DWORD written = 0;
        // A write that succeeds with zero bytes would repeat without end, so it counts as a
        // failure. The handle is closed before the deletion because the file was opened without
        // sharing.
        if (!WriteFile(file, bytes + done, piece, &written, nullptr) || written == 0) {
            CloseHandle(file);
            DeleteFileA(filePath);
            return 0;
        }
        done += written;
    }
    // A failing close is treated like a failed write, since the content may then be incomplete on
    // disk.
    if (!CloseHandle(file)) {
        DeleteFileA(filePath);
        return 0;
    }
    return 1;
}

// Unpacks the package in place: write the coder into folder, let it decode into a temporary file
// there, then put that file where the package was. Returns 1 on success and 0 otherwise. The coder
// is left in folder in both cases; removing it is the job of DeleteLzmaCoder.
int ExtraUnCompression(HMODULE module, const char *folder, const char *packagePath) {
    const char *const function = "ExtraUnCompression";
    if (module == nullptr || folder == nullptr || packagePath == nullptr || !fileExists(packagePath))
        return 0;
    // The coder is always written afresh: a program already lying under that name in the user's own
    // folder is not run by the installer.
    const std::string coder = joinPath(folder, release::lzmaCoderFileName);
    if (!WriteFileFromResource(module, release::lzmaCoderResourceName, release::lzmaCoderResourceType,
                               coder.c_str())) {
        logInfo(function, tstrings::format("ExtraUnCompression: Unable write %s using WriteFileFromResource",
                                           coder.c_str()));
        return 0;
    }
    const std::string output = joinPath(folder, release::lzmaCoderOutputName);
    // A leftover from an earlier run must go first, otherwise old content could be taken for this
    // run's result. If it cannot be deleted, the run stops while the package is still untouched.
    if (fileExists(output.c_str()) && !DeleteFileA(output.c_str())) {
        logInfo(function,
                tstrings::format("ExtraUnCompression: Unable to delete temporary un-compressed file: %s",
                                 output.c_str()));
        return 0;
    }
    const std::string command =
        tstrings::format("\"%s\" d \"%s\" \"%s\"", coder.c_str(), packagePath, output.c_str());
    // Waits without a time limit, because the output may be moved only after the coder has
    // finished with it.
    const DWORD exitCode = Executor::ExecProcessWaitForFinish(coder, command, true, INFINITE);
    if (exitCode == 0) {
        // MoveFileA does not replace an existing file, so the compressed package has to go first.
        // If the move then fails, the package no longer exists and the output is deleted below as
        // well; the caller has to obtain the package again.
        DeleteFileA(packagePath);
        if (MoveFileA(output.c_str(), packagePath))
            return 1;
    }
    // Read before DeleteFileA, which can overwrite the thread's last error.
    const DWORD error = GetLastError();
    DeleteFileA(output.c_str());
    logInfo(function, tstrings::format("ExtraUnCompression: Failed with error %d", static_cast<int>(error)));
    return 0;
}

// Returns 1 only when the coder was there and has been deleted. 0 therefore also covers the
// harmless case that there was nothing to delete.
int DeleteLzmaCoder(const char *folder) {
    if (folder == nullptr)
        return 0;
    const std::string coder = joinPath(folder, release::lzmaCoderFileName);
    return fileExists(coder.c_str()) && DeleteFileA(coder.c_str()) ? 1 : 0;
}

// ---- An existing installation of this release ----

int IsSameOVMVersionInstalled(char *versionOut) {
    const char *const function = "IsSameOVMVersionInstalled";
    const std::string path = joinPath(kRuntimeKey, release::version);
    HKEY key = nullptr;
    const LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, getRegistryAccess(false), &key);
    if (status != ERROR_SUCCESS) {
        logError(function, tstrings::format("Error Opening registry key %s: %d", kRuntimeKey,
                                            static_cast<int>(status)));
        logInfo(function, "No same version OVM exists");
        return 0;
    }
    RegCloseKey(key);
    std::snprintf(versionOut, kTextSize, "%s", release::version);
    logInfo(function, tstrings::format("OVM with same version %s exists on the system", versionOut));
    return 1;
}

// Returns 1 when the installed build may be replaced. A 0 means either a newer build or no key at
// all, so callers ask IsSameOVMVersionInstalled first to be able to read 0 as "newer".
int IsSameOrOlderBuildInstalled(const char *version, bool kit) {
    const char *const function = "IsSameOrOlderBuildInstalled";
    const std::string path = joinPath(kit ? kKitKey : kRuntimeKey, version ? version : "");
    HKEY key = nullptr;
    LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, getRegistryAccess(false), &key);
    if (status != ERROR_SUCCESS) {
        logError(function, tstrings::format("Error Opening registry key %s: %d", path.c_str(),
                                            static_cast<int>(status)));
        return 0;
    }
    char value[MAX_PATH];
    status = queryString(key, "BuildNumber", value, sizeof value);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        // An installation interrupted inside msiexec leaves the key without its build number: the
        // installed build is not known to be newer, so it is treated as one to repair.
        logError(function, tstrings::format("OrvikKey.QueryValue(BuildNumber, Value); failed: %d",
                                            static_cast<int>(status)));
        logInfo(function, tstrings::format("Existing build is unknown: treated as same/older than current "
                                           "build: %d",
                                           release::build));
        return 1;
    }
    // Text that does not start with a number gives 0, which normally falls on the same/older side.
    // An equal build counts as replaceable too, so running the same installer again is a
    // reinstallation.
    const int build = std::atoi(value);
    if (build <= release::build) {
        logInfo(function, tstrings::format("Existing build: %d is same/older than current build: %d", build,
                                           release::build));
        return 1;
    }
    logInfo(function,
            tstrings::format("Existing build: %d is newer than current build: %d", build, release::build));
    return 0;
}

// An installation is static when its MSI key has a MODE value of "S". An exception while opening
// or reading the key gives false, so a runtime without that key counts as an ordinary
// installation.
bool IsStaticInstall(const char *version, bool view64) {
    try {
        const RegistryKey &root = view64 ? RegistryKey::HKLM_WOW64_64 : RegistryKey::HKLM_WOW64_32;
        RegistryKey msi(root, joinPath(joinPath(kRuntimeKey, version ? version : ""), "MSI"), 0);
        return msi.valueExists("MODE") && tstrings::equals(msi.queryString("MODE"), "S", 1);
    } catch (const std::exception &) {
        return false;
    }
}

bool IsProductRegistered(const char *productCode, bool view64) {
    HKEY uninstall = nullptr;
    // The same access flags are used for both opens, so the product is looked up in the registry
    // view that was asked for, whatever the installer's own bitness.
    const REGSAM access = KEY_READ | (view64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY);
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUninstallKey, 0, access, &uninstall) != ERROR_SUCCESS)
        return false;
    HKEY product = nullptr;
    const bool found = RegOpenKeyExA(uninstall, productCode, 0, access, &product) == ERROR_SUCCESS;
    if (found)
        RegCloseKey(product);
    RegCloseKey(uninstall);
    return found;
}

// Returns the exit code of msiexec, 0 meaning success. Quiet removal uses /qn, without any window;
// otherwise /qb! shows basic progress without a Cancel button. extra is appended unquoted, so it
// must already be in command-line form.
int UninstallProductByGUID(const char *productCode, const char *name, bool quiet, const char *extra) {
    std::string arguments = tstrings::format(" /x %s%s", productCode, quiet ? " /qn" : " /qb!");
    if (extra != nullptr)
        arguments += tstrings::format(" %s", extra);
    char msiexec[kTextSize];
    if (!GetWIPath(msiexec, sizeof msiexec))
        msiexec[0] = '\0'; // the runner reports an empty program as 1627
    const DWORD exitCode = Executor::ExecProcessWaitForFinish(msiexec, arguments, false, INFINITE);
    if (exitCode != 0)
        logInfo("UninstallProductByGUID", tstrings::format("uninstall %s of %s failed.  ErrorCode: %d", name,
                                                           productCode, static_cast<int>(exitCode)));
    return static_cast<int>(exitCode);
}

// Computes the product code from version and bitness and removes that product if it is registered
// in the given view. Returns 0 when removed or not registered, 1603 (the Windows Installer code
// for a fatal installation error) when the code cannot be computed, otherwise the exit code of
// msiexec.
int CheckGUIDAndUninstall(const char *version, int bits, bool view64, bool silent) {
    const char *const function = "CheckGUIDAndUninstall";
    std::string code;
    try {
        code = orvscrub::OCleaner::getProductGUID(version, bits, false);
    } catch (const std::exception &e) {
        logException(WPX_SOURCE_LOCATION("CheckGUIDAndUninstall"), e);
        return 1603;
    }
    if (IsProductRegistered(code.c_str(), view64)) {
        const int result = UninstallProductByGUID(code.c_str(), version, silent, nullptr);
        if (result != 0)
            logError(function, "Uninstall existing OVM failed" + code + ":" + std::to_string(result));
        return result;
    }
    logError(function, "GUID not found" + code + ":" + std::to_string(GetLastError()));
    // Nothing to remove is no error: the installation may go on.
    return 0;
}

// Leaves a static installation alone unless forced, and reports that with 1.
// ReplaceExistingInstall relies on this value to tell "left in place" from a failed removal.
int UninstallExistingVersion(const char *version, bool force, bool silent, int bits) {
    if (!IsStaticInstall(version, bits == 64) || force)
        return CheckGUIDAndUninstall(version, bits, bits == 64, silent);
    return 1;
}

// Three outcomes: proceed when this release is absent or its build can be replaced, refused when a
// static installation would be replaced by a non-static one, newer when the installed build is
// above this one. silent suppresses only the message boxes; the result stays the same.
int CheckExistingInstall(bool staticInstall, bool silent) {
    char version[kTextSize] = "";
    if (!IsSameOVMVersionInstalled(version))
        return kExistingInstallProceed;
    if (IsSameOrOlderBuildInstalled(version, false)) {
        // Only decided here: the installed build is removed once the installation begins
        // (ReplaceExistingInstall), so that a run ending before that leaves it in place.
        const int bits = SysInfo::is32BitInstaller() ? 32 : 64;
        // Asking for a static installation is enough to go on; otherwise the installed one must
        // not be static. The registry view searched follows the installer's bitness.
        if (staticInstall || !IsStaticInstall(version, bits == 64))
            return kExistingInstallProceed;
        logInfo(
            "CheckExistingInstall",
            tstrings::format("Unable to reinstall: %s is installed as a static installation and STATIC is "
                             "not set",
                             version));
        if (!silent) {
            const std::string caption = loadString(IDS_REINSTALL_CAPTION),
                              text = loadString(IDS_REINSTALL_STATIC_TEXT);
            MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
        }
        return kExistingInstallRefused;
    }
    if (!silent) {
        const std::string caption = loadString(IDS_NEWER_BUILD_CAPTION),
                          text = loadString(IDS_NEWER_BUILD_TEXT);
        MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
    }
    // Reached when this release's key exists but IsSameOrOlderBuildInstalled said 0. For example,
    // with an installer of build 13, an installed build 14 ends here while build 13 or 12 does
    // not.
    return kExistingInstallNewer;
}

// The removal that CheckExistingInstall only decided on. It looks at the registry again instead of
// taking over the earlier answer, and returns 0 when there is nothing to replace. staticInstall is
// passed on as force, so a static request also removes an existing static installation.
int ReplaceExistingInstall(bool staticInstall, bool silent) {
    char version[kTextSize] = "";
    if (!IsSameOVMVersionInstalled(version) || !IsSameOrOlderBuildInstalled(version, false))
        return 0;
    logInfo("ReplaceExistingInstall",
            tstrings::format("Removing the installed build %s before installing build %d", version,
                             release::build));
    const int result =
        UninstallExistingVersion(version, staticInstall, silent, SysInfo::is32BitInstaller() ? 32 : 64);
    // 1 stands for a static installation deliberately left in place, which is not a failure; other
    // nonzero codes are passed on to the caller.
    return result == 1 ? 0 : result;
}

// Returns 1 when the runtime family recorded as CurrentVersion sorts before this release's family.
// No runtime, or a value that cannot be read, counts as no upgrade.
int IsThisAFamilyUpgrade() {
    const char *const function = "IsThisAFamilyUpgrade";
    HKEY key = nullptr;
    LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRuntimeKey, 0, getRegistryAccess(false), &key);
    if (status != ERROR_SUCCESS) {
        logError(function, tstrings::format("Error Opening registry key %s: %d", kRuntimeKey,
                                            static_cast<int>(status)));
        return 0;
    }
    char family[MAX_PATH];
    status = queryString(key, "CurrentVersion", family, sizeof family);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        logError(function, tstrings::format("OrvikKey.QueryValue(CurrentVersion, Value); failed: %d",
                                            static_cast<int>(status)));
        return 0;
    }
    // A text comparison by character: for a release family of "1.8", an installed "1.7" differs at
    // the last character, '7' - '8' = -1, and is an upgrade. An equal family gives 0 and is not.
    if (compareIgnoringCase(family, release::family) < 0) {
        logInfo(function, "This is a Family Upgrade install");
        return 1;
    }
    return 0;
}

// Compares only the latest runtime of the chosen bitness with this release. An equal or newer one
// gives false, and versionOut is set only when the result is true.
bool IsOlderOvmVersionInstalled(bool view64, std::string &versionOut) {
    InstalledRuntimes runtimes;
    RuntimeInstallation *latest = runtimes.getList(view64 ? 2 : 1).getLatest();
    if (latest == nullptr)
        return false;
    const OrvikVersion ours(release::fullVersion);
    const OrvikVersion installed(latest->getFullVersion());
    if (!installed.lessThan(ours))
        return false;
    // The comparison uses full versions, but the caller receives the installation's version field.
    // The text is copied while runtimes is still alive.
    versionOut = latest->version;
    return true;
}

// Reads a text value from the MSI key of this release's runtime. size is input only: it gives the
// buffer's capacity and is not updated with the length, so callers rely on the terminator. A null
// size is reported as a failed query.
int QueryCurMSIValue(const char *valueName, char *buffer, DWORD *size) {
    const char *const function = "QueryCurMSIValue";
    const std::string path = joinPath(joinPath(kRuntimeKey, release::version), "MSI");
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        logInfo(function, "-- QueryCurMSIValue: Open failed.");
        return 0;
    }
    const LONG status = size ? queryString(key, valueName, buffer, *size) : ERROR_INVALID_PARAMETER;
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        logInfo(function, "-- QueryCurMSIValue: Query failed.");
        return 0;
    }
    return 1;
}

// Adds the target folder as an INSTALLDIR property. With nothing to add, because options or folder
// is null, it returns true; false means the option did not fit, and options is then unchanged.
bool AppendInstallDirOption(char *options, size_t size, const char *folder) {
    if (options == nullptr || folder == nullptr)
        return true;
    const size_t length = std::strlen(folder);
    // A folder that arrives quoted keeps its quotes instead of getting a second pair; the length
    // test keeps a single quote character from counting as both ends. C:\Orvik becomes
    // INSTALLDIR="C:\Orvik", with a space on each side to separate it from neighbouring options.
    const bool quoted = length >= 2 && folder[0] == '"' && folder[length - 1] == '"';
    char piece[kTextSize];
    const int written =
        std::snprintf(piece, sizeof piece, quoted ? " INSTALLDIR=%s " : " INSTALLDIR=\"%s\" ", folder);
    // A cut property would install elsewhere than asked: it is appended whole or not at all.
    if (written < 0 || static_cast<size_t>(written) >= sizeof piece || !appendBounded(options, size, piece)) {
        logError("AppendInstallDirOption", "INSTALLDIR option does not fit the msiexec options");
        return false;
    }
    return true;
}

int CreateOrvikSoftSubKey(const char *name) {
    const std::string path = joinPath(kOrvikSoftKey, name ? name : "");
    HKEY key = nullptr;
    // Opens the key if it already exists, so repeated calls succeed as well. Failure is reported
    // as 1603, the Windows Installer code for a fatal installation error, rather than as the
    // registry's own code.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return 1603;
    RegCloseKey(key);
    return 0;
}

void DeleteOrvikSoftSubKey(const char *name) {
    // An empty name would address the OrvikSoft key itself instead of a key below it.
    if (name == nullptr || *name == '\0')
        return;
    const std::string path = joinPath(kOrvikSoftKey, name);
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE,
                      &key) != ERROR_SUCCESS)
        return;
    RegCloseKey(key);
    // The view is named explicitly to match the installer's bitness. RegDeleteKeyExA does not
    // delete a key that still has subkeys; such a key stays, and the caller is not told.
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, path.c_str(),
                    SysInfo::is32BitInstaller() ? KEY_WOW64_32KEY : KEY_WOW64_64KEY, 0);
}

void DeleteStaleBaseImages() {
    // Both patch caches are visited regardless of the installer's own bitness; an image that does
    // not exist is passed over.
    for (int arch : {32, 64}) {
        const std::string image = joinPath(getPatchCache(arch), "baseimage8");
        if (pathExists(image))
            FileUtils::deleteFile(image);
    }
}
