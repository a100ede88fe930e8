/*
 * Collects Windows helpers that are largely independent of one another: system and registry
 * queries, loading of system DLLs, per-user folders, closing of processes, URL checks, XML and
 * version text. A few build on others: getUserDataDir may go through getLocalAppDataLowDir, which
 * loads its DLL with OVM_System_LoadLibrary, and disableDynamicBaselining starts from the folder
 * that FindOrvikHome reads from the registry. Text results go into buffers the caller owns, and
 * handles opened here are held by guard objects, so early returns need no cleanup. Failures come
 * back as return values, some also logged, except that a failing WOW64 query throws.
 */
#include "common/AllUtils.h"
#include "common/Dll.h"
#include "common/FileUtils.h"
#include "common/HandleGuards.h"
#include "common/Logger.h"
#include "common/SysInfo.h"
#include "common/tstrings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace SysInfo {

bool isNativeAmd64() {
    // The native variant reports the real processor even to a 32-bit process under WOW64, where
    // GetSystemInfo would describe the emulated one.
    SYSTEM_INFO info;
    GetNativeSystemInfo(&info);
    return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
}

// Systems that predate WOW64 lack IsWow64Process, so it is looked up by name: absent means no WOW64.
bool isWow64() {
    using IsWow64ProcessFunction = BOOL (*)(HANDLE, BOOL *);
    DllFunction<IsWow64ProcessFunction> fnIsWow64Process(Dll::fromSystem32Dir("kernel32"), "IsWow64Process");
    if (!fnIsWow64Process.isAvailable())
        return false;
    BOOL wow64 = FALSE;
    // A FALSE result means the query itself failed, which says nothing about WOW64; it throws
    // rather than returning a guess, and the exception also passes through getRegistryAccess.
    if (!static_cast<IsWow64ProcessFunction>(fnIsWow64Process)(GetCurrentProcess(), &wow64))
        throw std::runtime_error("fnIsWow64Process() failed");
    return wow64 != FALSE;
}

bool is32BitProcess() {
    return !isNativeAmd64() || isWow64();
}

// On a processor other than AMD64 the answer is true without isWow64 being called; on AMD64 it is
// true just for a process running under WOW64.
bool is32BitInstaller() {
    return !isNativeAmd64() || isWow64();
}

} // namespace SysInfo

REGSAM getRegistryAccess(bool write) {
    // The view flag is explicit, so the registry view does not depend on the default of the
    // process: a read by a 64-bit process on AMD64 gives KEY_READ | KEY_WOW64_64KEY.
    return (write ? KEY_WRITE : KEY_READ) | (SysInfo::is32BitInstaller() ? KEY_WOW64_32KEY : KEY_WOW64_64KEY);
}

void logit(const std::string &text) {
    WPX_LOG(Logger::INFO_LEVEL, "logit", text);
}

void logit(const char *text) {
    // The explicit std::string selects the other overload; passing the pointer on would call this
    // function again without end. Null is logged as empty text.
    logit(std::string(text ? text : ""));
}

BOOL setDllDirectory(const char *folder) {
    return SetDllDirectoryA(folder);
}

// Loads a DLL by its full path in the system directory, so a file of the same name elsewhere on
// the search path is not picked up. Returns null after logging on failure; otherwise the caller
// must release the module.
HMODULE OVM_System_LoadLibrary(const char *name) {
    char folder[MAX_PATH];
    UINT length = GetSystemDirectoryA(folder, sizeof folder);
    // When the buffer is too small, the call returns the size it needs instead of failing with 0,
    // so both cases must be ruled out before folder is used.
    if (length == 0 || length > sizeof folder) {
        WPX_LOG(Logger::ERROR_LEVEL, "OVM_System_LoadLibrary",
                tstrings::format("GetSystemDirectory failed.  Return Code: %d, ErrorCode: %d",
                                 static_cast<int>(length), static_cast<int>(GetLastError())));
        return nullptr;
    }
    char path[MAX_PATH];
    int written = std::snprintf(path, sizeof path, "%s\\%s", folder, name ? name : "");
    if (written < 0 || written >= static_cast<int>(sizeof path)) {
        // A cut path would name another file.
        WPX_LOG(Logger::ERROR_LEVEL, "OVM_System_LoadLibrary",
                tstrings::format("_snprintf failed.  ErrorCode: %d", static_cast<int>(GetLastError())));
        return nullptr;
    }
    HMODULE module = LoadLibraryA(path);
    if (!module)
        WPX_LOG(Logger::ERROR_LEVEL, "OVM_System_LoadLibrary",
                tstrings::format("LoadLibrary(%s) failed.  ErrorCode: %d", path,
                                 static_cast<int>(GetLastError())));
    return module;
}

namespace {

using SHGetKnownFolderPathFunction = HRESULT (*)(REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR *);

} // namespace

// The out buffer must hold MAX_PATH bytes, since that is the limit given to the conversion. The
// function is looked up at run time because Windows versions before Vista do not export it.
bool getLocalAppDataLowDir(char *out) {
    OwnedModuleHandle shell32(OVM_System_LoadLibrary("shell32.dll"));
    if (!shell32.get())
        return false;
    FARPROC found = GetProcAddress(shell32.get(), "SHGetKnownFolderPath");
    if (!found)
        return false;
    auto getKnownFolderPath =
        reinterpret_cast<SHGetKnownFolderPathFunction>(reinterpret_cast<void (*)()>(found));
    PWSTR path = nullptr;
    if (FAILED(getKnownFolderPath(FOLDERID_LocalAppDataLow, 0, nullptr, &path)))
        return false;
    // Length -1 makes the conversion include the closing zero, so out is a complete string on
    // success; 0 means failure, for instance a path that does not fit.
    int converted = WideCharToMultiByte(CP_ACP, 0, path, -1, out, MAX_PATH, nullptr, nullptr);
    // The shell allocated path and the caller has to free it, which must wait until the conversion
    // has read it.
    CoTaskMemFree(path);
    return converted != 0;
}

bool getUserDataDir(char *out) {
    if (SysInfo::getWindowsVersionClass() >= 2)
        return getLocalAppDataLowDir(out);
    return SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, out));
}

namespace {

struct WindowCloser {
    DWORD processId;
    bool destroyWindows;
};

// EnumWindows calls this for each top-level window; param points to the WindowCloser on
// closeProcess's stack, which stays valid because the enumeration ends before that function goes
// on.
BOOL closeWindowOfProcess(HWND window, LPARAM param) {
    const auto *closer = reinterpret_cast<const WindowCloser *>(param);
    DWORD owner = 0;
    if (GetWindowThreadProcessId(window, &owner) != 0 && owner == closer->processId) {
        if (closer->destroyWindows)
            DestroyWindow(window);
        else
            PostMessageA(window, WM_CLOSE, 0, 0);
    }
    // TRUE keeps the enumeration going, as one process may own several windows.
    return TRUE;
}

} // namespace

// Returns 1 when the process ends within waitMs of the window requests, 2 when it ends after being
// terminated, and 0 when it cannot be opened or is still running. Both waits use waitMs, so 5000
// can block for about ten seconds.
int closeProcess(DWORD processId, DWORD waitMs, bool destroyWindows) {
    // Opened before the windows are searched: while this handle is held, Windows cannot give the
    // same process id to another process.
    OwnedHandle process(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, processId));
    if (!process.get())
        return 0;
    WindowCloser closer{processId, destroyWindows};
    EnumWindows(closeWindowOfProcess, reinterpret_cast<LPARAM>(&closer));
    if (WaitForSingleObject(process.get(), waitMs) == WAIT_OBJECT_0)
        return 1;
    TerminateProcess(process.get(), 0);
    return WaitForSingleObject(process.get(), waitMs) == WAIT_OBJECT_0 ? 2 : 0;
}

namespace {

// Site roots trusted as they are, and domains trusted for any host under them.
const char *const trustedSiteRoots[] = {"http://orvik.com/", "http://www.orvik.com/",
                                        "http://developer.quorvane.com/"};
const char *const makerDomain = ".orviksoft.com";
const char *const portDomains[] = {".orvik.com", ".quorvane.com"};

bool endsWith(const std::string &text, const std::string &suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// "/" directly, or ":" with a four-digit port and "/".
bool isPortThenPath(const std::string &rest) {
    if (!rest.empty() && rest[0] == '/')
        return true;
    // Six characters are the shortest match, as in ":8080/", and the size test must come first so
    // that rest[5] exists. ":80/" is refused.
    if (rest.size() < 6 || rest[0] != ':' || rest[5] != '/')
        return false;
    for (int i = 1; i <= 4; ++i)
        if (rest[i] < '0' || rest[i] > '9')
            return false;
    return true;
}

} // namespace

bool isTrustedUrl(const char *url) {
    if (!url)
        return false;
    std::string text = url;
    for (const char *root : trustedSiteRoots)
        if (text.compare(0, std::strlen(root), root) == 0)
            return true;
    size_t scheme = text.find("://");
    if (scheme == std::string::npos)
        return false;
    size_t hostStart = scheme + 3;
    // Unlike hostEnd below, this does not stop at ":", so the character check also covers whatever
    // follows a colon.
    size_t authorityEnd = text.find_first_of("/?#", hostStart);
    std::string authority = text.substr(
        hostStart, authorityEnd == std::string::npos ? std::string::npos : authorityEnd - hostStart);
    // User information or a backslash would let the host that is read differ from the one reached.
    if (authority.find_first_of("@\\") != std::string::npos)
        return false;
    size_t hostEnd = text.find_first_of("/:?#", hostStart);
    std::string host =
        text.substr(hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
    std::string rest = hostEnd == std::string::npos ? "" : text.substr(hostEnd);
    if (endsWith(host, makerDomain) && !rest.empty() && rest[0] == '/')
        return true;
    for (const char *domain : portDomains)
        if (endsWith(host, domain) && isPortThenPath(rest))
            return true;
    return false;
}

namespace {

// Works in one pass over the input, so the "&" of an entity just written is not escaped again:
// "a<b&c" becomes "a&lt;b&amp;c". The value must not be null.
std::string escapeXmlText(const char *value) {
    std::string out;
    for (const char *c = value; *c; ++c) {
        switch (*c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += *c;
        }
    }
    return out;
}

} // namespace

// Appends the whole element or leaves the buffer as it was. With size 16 and 5 characters used,
// "<a>x</a>" needs 5 + 8 + 1 = 14 and fits; the value "<" grows to "&lt;", needs 17 and is
// dropped. The tag is written unescaped.
void appendXmlElement(char *buffer, size_t size, const char *tag, const char *value) {
    if (!buffer || !tag || size == 0)
        return;
    std::string element = std::string("<") + tag + ">" + escapeXmlText(value ? value : "") + "</" + tag + ">";
    size_t used = strnlen(buffer, size);
    // used equals size when the buffer holds no closing zero, so there is no end to append at.
    if (used == size || used + element.size() + 1 > size)
        return;
    std::memcpy(buffer + used, element.c_str(), element.size() + 1);
}

namespace {

// Copies length characters (at most size - 1) and a zero.
void copyPart(char *out, int size, const char *start, size_t length) {
    // Requires size of at least 1: with 0, size - 1 would turn into a huge unsigned limit.
    // splitVersion checks this before its first call.
    size_t count = std::min(length, static_cast<size_t>(size - 1));
    std::memcpy(out, start, count);
    out[count] = '\0';
}

} // namespace

// Splits "1.6.0_21" into "1", "6", "0" and "21"; "1.7" gives "1", "7", "0" and an empty update.
// Each output needs room for size bytes, and longer parts are cut. Null text returns 0 with all
// four outputs empty.
int splitVersion(const char *text, char *major, char *minor, char *micro, char *update, int size) {
    if (size < 1)
        return 0;
    for (char *out : {major, minor, micro, update})
        out[0] = '\0';
    if (!text)
        return 0;
    // Defaults for parts the text lacks, set before parsing so that the early returns below leave
    // them in place.
    copyPart(minor, size, "0", 1);
    copyPart(micro, size, "0", 1);
    const char *dot = std::strchr(text, '.');
    copyPart(major, size, text, dot ? static_cast<size_t>(dot - text) : std::strlen(text));
    if (!dot)
        return 1;
    const char *minorStart = dot + 1;
    const char *secondDot = std::strchr(minorStart, '.');
    copyPart(minor, size, minorStart,
             secondDot ? static_cast<size_t>(secondDot - minorStart) : std::strlen(minorStart));
    // A trailing dot, as in "1.7.", keeps the default micro instead of replacing it with an empty
    // part.
    if (!secondDot || secondDot[1] == '\0')
        return 1;
    const char *microStart = secondDot + 1;
    const char *underscore = std::strchr(microStart, '_');
    copyPart(micro, size, microStart,
             underscore ? static_cast<size_t>(underscore - microStart) : std::strlen(microStart));
    if (underscore)
        copyPart(update, size, underscore + 1, std::strlen(underscore + 1));
    return 1;
}

// On entry *size is the capacity of buffer; on success it becomes the text length plus the zero,
// and on failure it is unchanged although buffer may have been written. Returns 1 or 0.
int FindOrvikHome(const char *version, char *buffer, DWORD *size, bool kit) {
    const char *mainKey =
        kit ? "SOFTWARE\\OrvikSoft\\Orvik Development Kit" : "SOFTWARE\\OrvikSoft\\Orvik Runtime Environment";
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, mainKey, 0, KEY_READ, &opened) != ERROR_SUCCESS) {
        WPX_LOG(Logger::INFO_LEVEL, "FindOrvikHome",
                kit ? "ERROR: FindOrvikHome Open(OVSMAINKEY) failed."
                    : "ERROR: FindOrvikHome Open(OVMMAINKEY) failed.");
        return 0;
    }
    OwnedRegKey main(opened);
    HKEY versionOpened = nullptr;
    if (!version || RegOpenKeyExA(main.get(), version, 0, KEY_READ, &versionOpened) != ERROR_SUCCESS) {
        WPX_LOG(Logger::INFO_LEVEL, "FindOrvikHome", "ERROR: FindOrvikHome Open(version) failed.");
        return 0;
    }
    OwnedRegKey versionKey(versionOpened);
    DWORD type = 0;
    DWORD bytes = *size;
    LSTATUS status = RegQueryValueExA(versionKey.get(), "OrvikHome", nullptr, &type,
                                      reinterpret_cast<LPBYTE>(buffer), &bytes);
    bool isString = type == REG_SZ || type == REG_EXPAND_SZ;
    // The text must end in a zero inside the buffer.
    if (status == ERROR_SUCCESS && isString && (bytes == 0 || buffer[bytes - 1] != '\0')) {
        // Registry strings may be stored without a zero. With a capacity of 260, 20 such bytes get
        // one at index 20; 260 such bytes leave no room and count as a failure.
        if (bytes < *size)
            buffer[bytes++] = '\0';
        else
            status = ERROR_MORE_DATA;
    }
    if (status != ERROR_SUCCESS || !isString) {
        WPX_LOG(Logger::INFO_LEVEL, "FindOrvikHome",
                "ERROR: FindOrvikHome QueryStringValue(OrvikHome) failed.");
        return 0;
    }
    size_t length = std::strlen(buffer);
    // Lets callers append "\\lib" without doubling the separator: "C:\\Orvik\\" as a C literal
    // shrinks from 9 characters to 8, and *size becomes 9.
    if (length > 0 && buffer[length - 1] == '\\')
        buffer[--length] = '\0';
    *size = static_cast<DWORD>(length + 1);
    return 1;
}

// Here size is a copy, so the final length is not reported back to the caller.
int FindOrvikHomeInBuffer(const char *version, char *buffer, DWORD size, bool kit) {
    return FindOrvikHome(version, buffer, &size, kit);
}

int disableDynamicBaselining(const char *version) {
    char home[MAX_PATH];
    DWORD size = sizeof home;
    if (!FindOrvikHome(version, home, &size, false)) {
        logit("Cannot determine OrvikHome.\n");
        return 0;
    }
    char path[MAX_PATH];
    int written = std::snprintf(path, sizeof path, "%s\\lib\\deployment.properties", home);
    if (written < 0 || written >= static_cast<int>(sizeof path)) {
        logit("Unable to create deployment configuration file.\n");
        return 0;
    }
    // An existing file is left untouched and reported as 0, so a second call after a success also
    // returns 0.
    if (fileExists(path)) {
        logit("Deployment configuration files already exists.\n");
        return 0;
    }
    OwnedHandle file(
        CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        logit("Unable to create deployment configuration file.\n");
        return 0;
    }
    static const char content[] = "deployment.baseline.url=\n";
    DWORD done = 0;
    // The zero that ends the literal is not written, hence sizeof content - 1; a write that stores
    // fewer bytes counts as a failure too.
    if (!WriteFile(file.get(), content, sizeof content - 1, &done, nullptr) || done != sizeof content - 1) {
        logit("Unable to write to deployment configuration file.\n");
        return 0;
    }
    logit("Successfully disabled dynamic baselining.\n");
    return 1;
}
