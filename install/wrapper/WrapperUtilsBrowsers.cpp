// Browser functions: string values from either registry view, the runtime's verify page in Chrome,
// Firefox or Internet Explorer, and closing and restarting the browsers after an installation that
// asked for it.
#include "wrapper/WrapperUtils.h"

#include "common/AllUtils.h"
#include "common/Executor.h"
#include "common/Logger.h"
#include "common/SysInfo.h"
#include "common/tstrings.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

// Path below HKEY_LOCAL_MACHINE; BrowserRestart looks here for the values that ask for a browser
// to be closed.
const char *const kOrvikSoftKey = "SOFTWARE\\OrvikSoft";
// Ends in a backslash so that the callers can append an executable name directly to form the full
// key path.
const char *const kAppPaths = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
// GetFirefoxInstallDir passes this as the capacity of its caller's buffer, so a smaller buffer
// there would be overrun.
const size_t kTextSize = 2048;

void logInfo(const char *function, const std::string &text) {
    WPX_LOG(Logger::INFO_LEVEL, function, text);
}
void logError(const char *function, const std::string &text) {
    WPX_LOG(Logger::ERROR_LEVEL, function, text);
}

// Orders by character, not by number: "1.10" sorts before "1.2" because '1' is below '2'. The cast
// to unsigned char matters because tolower is undefined for negative char values.
int compareIgnoringCase(const char *a, const char *b) {
    for (;; ++a, ++b) {
        const int x = std::tolower(static_cast<unsigned char>(*a)),
                  y = std::tolower(static_cast<unsigned char>(*b));
        // A shared end gives 0, and a text that is a prefix of the other sorts first: "1.0" is
        // below "1.0.7".
        if (x != y || x == 0)
            return x - y;
    }
}

// A REG_SZ value of an open key into buffer (size bytes), zero-terminated: false otherwise.
bool readText(HKEY key, const char *name, char *buffer, DWORD size) {
    DWORD type = REG_NONE, length = size;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &length) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    // The registry stores text as it was written, with or without its closing zero, so the
    // terminator is checked here and added below when missing.
    if (length > 0 && buffer[length - 1] == '\0')
        return true;
    // Unterminated text needs one spare byte: with a size of 260, 259 characters fit and 260 are
    // refused. A value with no data passes and becomes an empty string.
    if (length >= size)
        return false;
    buffer[length] = '\0';
    return true;
}

// Deletes a value under "SOFTWARE\OrvikSoft"; failures are ignored.
void deleteOrvikSoftValue(const char *name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOrvikSoftKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS)
        return;
    RegDeleteValueA(key, name);
    RegCloseKey(key);
}

// The product key of GetFirefoxInstallDir, opened for reading; null when missing.
HKEY openFirefoxProduct(int product) {
    const char *vendor = nullptr;
    // An unused second slot stays null and is skipped by the loop; product 2 alone has a fallback
    // name.
    const char *names[2] = {nullptr, nullptr};
    switch (product) {
    case 0:
        vendor = "SOFTWARE\\Netscape";
        names[0] = "Netscape 6";
        break;
    case 1:
        vendor = "SOFTWARE\\mozilla.org";
        names[0] = "Mozilla";
        break;
    case 2:
        vendor = "SOFTWARE\\Mozilla";
        names[0] = "Mozilla Firefox";
        names[1] = "Minefield";
        break;
    default:
        return nullptr;
    }
    HKEY vendorKey = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, vendor, 0, KEY_READ, &vendorKey) != ERROR_SUCCESS)
        return nullptr;
    HKEY productKey = nullptr;
    // The first name that opens wins, so "Minefield" is tried after "Mozilla Firefox" has failed.
    for (const char *name : names) {
        if (name != nullptr && RegOpenKeyExA(vendorKey, name, 0, KEY_READ, &productKey) == ERROR_SUCCESS)
            break;
        productKey = nullptr;
    }
    // An open subkey stays valid after its parent is closed. The caller owns the returned handle
    // and must close it.
    RegCloseKey(vendorKey);
    return productKey;
}

} // namespace

int GetRegValueOfStringType(const char *valueName, char *buffer, const char *subKey, DWORD *size) {
    const char *const function = "GetRegValueOfStringType";
    HKEY key = nullptr;
    if (!SysInfo::is32BitInstaller()) {
        const LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ | KEY_WOW64_64KEY, &key);
        if (status != ERROR_SUCCESS) {
            logError(function, tstrings::format("Error Opening RegKey at 64 bit loaction: %d",
                                                static_cast<int>(status)));
            key = nullptr;
        }
    }
    // Reached with a null key by a 32-bit installer, or after the 64-bit view failed to open. The
    // fallback depends on the key alone: when the key opens in the 64-bit view but lacks the
    // value, the 32-bit view is not searched.
    if (key == nullptr) {
        const LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ | KEY_WOW64_32KEY, &key);
        if (status != ERROR_SUCCESS) {
            logError(function, tstrings::format("Error Opening RegKey at 32 or 64 bit loaction: %d",
                                                static_cast<int>(status)));
            return 0;
        }
    }
    DWORD type = REG_NONE;
    const LONG status =
        RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), size);
    // Closed before the results are examined, so that none of the returns below leaks the handle.
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        logError(function, tstrings::format("Registry Value not found: %d", static_cast<int>(status)));
        return 0;
    }
    // The data has already been copied by now, so after a 0 the buffer may hold bytes of another
    // type and must not be used.
    if (type != REG_SZ) {
        logError(function, tstrings::format("Registry Value not of type REG_SZ: %d", static_cast<int>(type)));
        return 0;
    }
    // Text that filled the buffer to its end without a zero is cut by one character rather than read
    // past the buffer.
    if (buffer != nullptr && size != nullptr && *size > 0 && buffer[*size - 1] != '\0')
        buffer[*size - 1] = '\0';
    return 1;
}

int LaunchChrome() {
    const char *const function = "LaunchChrome";
    char folder[kTextSize];
    DWORD size = sizeof folder;
    if (!GetRegValueOfStringType("path", folder, (std::string(kAppPaths) + "chrome.exe").c_str(), &size)) {
        logError(function, tstrings::format("LaunchChrome(): Failed to find Chrome.exe path: %d",
                                            static_cast<int>(GetLastError())));
        return 0;
    }
    const std::string program = tstrings::format("%s\\chrome.exe", folder);
    // The quotes keep a program path with spaces together as one argument.
    const std::string command =
        tstrings::format("\"%s\" -new-window \"%s\"", program.c_str(), release::verifyPageUrl);
    // ExecProcess reports success as 0, which is turned into this function's 1.
    if (Executor::ExecProcess(program, command, false) == 0)
        return 1;
    logError(function, "LaunchChrome(): ExecProcess() failed.");
    return 0;
}

int GetFirefoxInstallDir(char *folderOut, int product) {
    HKEY productKey = openFirefoxProduct(product);
    if (productKey == nullptr)
        return 0;
    char version[MAX_PATH];
    if (!readText(productKey, "CurrentVersion", version, sizeof version)) {
        RegCloseKey(productKey);
        return 0;
    }
    // Character order is enough for these limits: "0.9" is refused, "1.0.7" passes as the longer
    // text, and "10.0" passes because '0' sorts after '.'. Product 0 has no minimum.
    if ((product == 1 && compareIgnoringCase(version, "1.1") < 0) ||
        (product == 2 && compareIgnoringCase(version, "1.0") < 0)) {
        RegCloseKey(productKey);
        return 0;
    }
    HKEY main = nullptr;
    // The version text is itself a subkey name: "1.0.7" leads to "1.0.7\Main" below the product
    // key.
    const std::string mainPath = std::string(version) + "\\Main";
    const bool opened = RegOpenKeyExA(productKey, mainPath.c_str(), 0, KEY_READ, &main) == ERROR_SUCCESS;
    RegCloseKey(productKey);
    if (!opened)
        return 0;
    const bool read = readText(main, "Install Directory", folderOut, kTextSize);
    RegCloseKey(main);
    return read ? 1 : 0;
}

int LaunchFirefox() {
    char folder[kTextSize];
    if (!GetFirefoxInstallDir(folder, 2))
        return 0;
    const std::string program = tstrings::format("%s\\firefox.exe", folder);
    return static_cast<int>(Executor::ExecProcessAsDesktopUser(
        program, tstrings::format(" -new-window %s", release::verifyPageUrl)));
}

int LaunchIE() {
    const char *const function = "LaunchIE";
    logInfo(function, "Restart IE");
    HKEY key = nullptr;
    const LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kAppPaths) + "IEXPLORE.EXE").c_str(),
                                      0, KEY_ALL_ACCESS, &key);
    if (status != ERROR_SUCCESS) {
        logInfo(function, "LaunchIE ---- failed to open version IExplore key ---- ");
        return static_cast<int>(status);
    }
    char program[kTextSize];
    // A null name reads the key's default value, which under App Paths is the full path of the
    // executable, so no file name is appended as it is for Chrome.
    const bool read = readText(key, nullptr, program, sizeof program);
    RegCloseKey(key);
    if (!read) {
        logInfo(function, "LaunchIE ---- failed to get value of the IExplore.exe string ---- ");
        // Must be non-zero, since 0 tells the caller that the browser was started.
        return static_cast<int>(ERROR_INVALID_DATA);
    }
    return static_cast<int>(
        Executor::ExecProcessAsDesktopUser(program, tstrings::format(" %s", release::verifyPageUrl)));
}

void CloseProcessesByName(const char *exeName, int destroyWindows) {
    if (exeName == nullptr)
        return;
    // The snapshot is a fixed list; processes started after this call are not seen.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    PROCESSENTRY32 entry{};
    // Process32First fails unless the structure's size is filled in beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        if (compareIgnoringCase(entry.szExeFile, exeName) == 0)
            closeProcess(entry.th32ProcessID, 5000, destroyWindows == 1);
    }
    CloseHandle(snapshot);
}

int BrowserRestart() {
    const char *const function = "BrowserRestart";
    char value[kTextSize];
    bool restartIE = false, restarted = false;
    DWORD size = sizeof value;
    if (GetRegValueOfStringType("IERESTART", value, kOrvikSoftKey, &size)) {
        // Deleted before the browser is closed, so the request is used up even if a later step
        // fails. The value's text is ignored; its presence as REG_SZ is the request.
        deleteOrvikSoftValue("IERESTART");
        logInfo(function, "The IE browser will be closed");
        CloseProcessesByName("iexplore.exe", 0);
        // A 64-bit installer closes the browser without restarting it. The restart itself waits
        // until Firefox has been dealt with.
        restartIE = SysInfo::is32BitInstaller();
    }
    // The previous call may have replaced the capacity with the length it read: a stored "1" with
    // its zero leaves 2, too small for a longer text.
    size = sizeof value;
    if (GetRegValueOfStringType("FIREFOXRESTART", value, kOrvikSoftKey, &size)) {
        deleteOrvikSoftValue("FIREFOXRESTART");
        logInfo(function, "The Firefox browser will be closed");
        CloseProcessesByName("firefox.exe", 1);
        if (SysInfo::is32BitInstaller()) {
            logInfo(function, "The Firefox browser will be restarted");
            LaunchFirefox();
            // Records that a restart was attempted; the launch result is not consulted.
            restarted = true;
        }
    }
    if (restartIE) {
        logInfo(function, "The IE browser will be restarted");
        LaunchIE();
        restarted = true;
    }
    return restarted ? 1 : 0;
}

void DeleteOrvikSoftValue(const char *valueName) {
    // RegDeleteValueA takes a null name as the key's default value, so null is stopped here.
    if (valueName != nullptr)
        deleteOrvikSoftValue(valueName);
}
