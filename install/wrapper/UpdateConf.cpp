/*
 * Keeps the installer's registry state: reads, writes and clears the update policy, the install
 * metrics and the status values, and derives the temp-folder path of a downloaded update. Most
 * functions open a key, hold it in an OwnedRegKey while they work, and turn the Win32 status into
 * a small result code. ReadPolicyValue and GetOvmMetrics share queryValue, which guarantees
 * terminated text, and take either a caller's key or null for their default HKLM key. State lives
 * in the registry rather than in memory, so order matters: cleanup must read the file name and URL
 * before it deletes the values holding them.
 */
#include "wrapper/UpdateConf.h"

#include "common/AllUtils.h"
#include "common/HandleGuards.h"
#include "common/Logger.h"
#include "common/SysInfo.h"
#include "common/tstrings.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Relative to a root on purpose: the same path is opened under HKLM, HKCU and the hives listed in
// HKEY_USERS.
const char *const kPolicyKey = "SOFTWARE\\OrvikSoft\\Orvik Update\\Policy";
const char *const kMetricsKey = "Software\\OvmMetrics";
const char *const kVendorKey = "SOFTWARE\\OrvikSoft";
// Deleting a value needs KEY_SET_VALUE, so functions that remove values open with this mask
// instead of plain KEY_READ.
const REGSAM kUpdateAccess = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;

// RegQueryValueExA that hands text values back zero-terminated: a text value may be stored without
// its final zero (written so by another program), so the caller's buffer must get one; no room for
// it is ERROR_MORE_DATA. *size stays the size of the stored data.
LONG queryValue(HKEY key, const char *name, void *buffer, DWORD *size) {
    // The query overwrites *size with the data's length, so the buffer's capacity has to be saved
    // first.
    const DWORD capacity = *size;
    DWORD type = REG_NONE;
    LONG status = RegQueryValueExA(key, name, nullptr, &type, static_cast<LPBYTE>(buffer), size);
    // A null buffer is a pure size query, and non-text data has no terminator to add; both go back
    // as they came.
    if (status != ERROR_SUCCESS || buffer == nullptr || (type != REG_SZ && type != REG_EXPAND_SZ))
        return status;
    char *text = static_cast<char *>(buffer);
    // The size test comes first because a zero-length value would otherwise index text[-1].
    if (*size > 0 && text[*size - 1] == '\0')
        return status;
    // With "abc" stored as 3 bytes, a 4-byte buffer gets its zero at text[3], while a 3-byte
    // buffer is full and the read fails even though the characters were copied.
    if (*size >= capacity)
        return ERROR_MORE_DATA;
    text[*size] = '\0';
    return status;
}

// A text value given by its characters alone: RegSetValueExA stores the zero that follows them too.
LONG setText(HKEY key, const char *name, const char *text) {
    // The byte count leaves out the terminator, so "abc" is passed as 3 bytes; text must not be
    // null, because strlen reads it.
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text),
                          static_cast<DWORD>(std::strlen(text)));
}

LONG setDword(HKEY key, const char *name, DWORD value) {
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof(value));
}

// Byte-wise comparison ignoring ASCII case, as the version key names are compared.
int compareIgnoringCase(const char *a, const char *b) {
    // The unsigned char casts keep bytes above 127 valid for tolower. The loop stops at the first
    // difference or when both strings end together, so a prefix sorts first: "1.8" against "1.8.0"
    // gives 0 - '.', which is negative.
    for (;; ++a, ++b) {
        const int ca = std::tolower(static_cast<unsigned char>(*a));
        const int cb = std::tolower(static_cast<unsigned char>(*b));
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

// Registry calls return their error instead of setting the thread's last error, so the first
// number logged is the one that names the failure.
void logMetricsFailure(const char *call, const char *name, LONG error) {
    WPX_LOG(Logger::INFO_LEVEL, "GetUpdatedOvmMetrics",
            tstrings::format("GetUpdatedOvmMetrics() - %s(%s): Error: %d Error Code: %d\n", call, name,
                             static_cast<int>(error), static_cast<int>(GetLastError())));
}

// Deletes a metrics value that may be missing; only real failures are logged.
void deleteMetricsValue(HKEY key, const char *name) {
    const LONG status = RegDeleteValueA(key, name);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        logMetricsFailure("RegDeleteValue", name, status);
}

// A failed write is logged and then dropped, so the remaining metrics are still written and the
// caller's result does not change.
void writeMetricsDword(HKEY key, const char *name, DWORD value) {
    const LONG status = setDword(key, name, value);
    if (status != ERROR_SUCCESS)
        logMetricsFailure("RegSetValueEx", name, status);
}

// Same policy as writeMetricsDword: a failure shows up in the log and nowhere else.
void writeMetricsText(HKEY key, const char *name, const char *text) {
    const LONG status = setText(key, name, text);
    if (status != ERROR_SUCCESS)
        logMetricsFailure("RegSetValueEx", name, status);
}

// The file name and extension of a URL path as _splitpath_s gives them (file name below 260
// characters, extension below 256); false when either does not fit.
bool splitFileName(const std::string &path, std::string &name, std::string &extension) {
    // Accepts both slash directions; without a slash the whole path is the last component.
    const size_t slash = path.find_last_of("/\\");
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    // Splits at the last dot and leaves the dot with the extension, so name + extension rebuilds
    // the component: "a.tar.gz" becomes "a.tar" and ".gz", and ".gz" alone has an empty name.
    const size_t dot = last.rfind('.');
    name = dot == std::string::npos ? last : last.substr(0, dot);
    extension = dot == std::string::npos ? "" : last.substr(dot);
    // Clearing both parts matters because GetDownloadTempPath ignores the result and recognises
    // failure by the empty name.
    if (name.size() >= MAX_PATH || extension.size() >= 256) {
        name.clear();
        extension.clear();
        return false;
    }
    return true;
}

// The URL's path with its query and fragment, as WinINet gives the path when the extra
// information is not asked for separately; false when the URL cannot be cracked or the path is
// 1,024 characters or more.
bool crackUrlPath(const char *url, std::string &path) {
    char urlPath[1024] = {};
    URL_COMPONENTSA parts = {};
    parts.dwStructSize = sizeof(parts);
    parts.lpszUrlPath = urlPath;
    parts.dwUrlPathLength = sizeof(urlPath);
    parts.lpszExtraInfo = nullptr;
    // A null pointer with a non-zero length asks WinINet to point into url instead of copying.
    // That text is not terminated at the end of the part, hence the append with an explicit length
    // below.
    parts.dwExtraInfoLength = 1; // a pointer into the URL
    if (!InternetCrackUrlA(url, 0, 0, &parts))
        return false;
    path = urlPath;
    if (parts.lpszExtraInfo != nullptr)
        path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    // The path alone fitted urlPath, but path plus query may not, so the limit is applied again to
    // the joined text.
    return path.size() < sizeof(urlPath);
}

// h = h * 31 + c over the URL's characters but blanks and tabs, c a signed byte, wrapping at 32 bits.
uint32_t hashUrl(const char *url) {
    // For "ab" the steps are 97, then 97 * 31 + 98 = 3105, printed by the caller as c21; "a b"
    // gives the same. A byte of 0xE9 counts as -23. Unsigned arithmetic makes the wrap well
    // defined. Changing the formula would change the file names that cleanup recomputes.
    uint32_t hash = 0;
    for (const char *c = url; *c; ++c)
        if (*c != ' ' && *c != '\t')
            hash = hash * 31u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*c)));
    return hash;
}

// The comparison is >= so that the terminator fits too: 259 characters go into a 260-byte buffer,
// 260 do not. On false, out is left untouched.
bool copyIfFits(const std::string &text, char *out, size_t size) {
    if (text.size() >= size)
        return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

// True for any 6.x and for 5.1, but not for 5.2 or 10.0. The numbers are those GetVersionExA
// reports, which on Windows 8.1 and later depend on the application's manifest.
bool isUpdateTransferSystem() {
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    if (!GetVersionExA(&version) || version.dwPlatformId != VER_PLATFORM_WIN32_NT)
        return false;
    return version.dwMajorVersion == 6 || (version.dwMajorVersion == 5 && version.dwMinorVersion == 1);
}

// Reads the value first to tell "missing", which counts as success, from a real error.
// ERROR_MORE_DATA means the value exists but is larger than a DWORD, so it is deleted as well.
LONG clearMsiStatusValue(HKEY key, const char *name) {
    DWORD value = 0;
    DWORD size = sizeof(value);
    const LONG status =
        RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(&value), &size);
    if (status == ERROR_FILE_NOT_FOUND)
        return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA)
        return status;
    const LONG deleted = RegDeleteValueA(key, name);
    if (deleted != ERROR_SUCCESS)
        WPX_LOG(Logger::INFO_LEVEL, "ClearMSIStatus",
                tstrings::format("Could not delete %s registry value.", name));
    return deleted;
}

// Writes *out on success alone, so the caller's variable keeps its earlier content when the value
// is missing. A null out merely tests that the value can be read. Unlike clearMsiStatusValue, a
// missing value is an error here.
LONG readMsiStatusValue(HKEY key, const char *name, DWORD *out) {
    DWORD value = 0;
    DWORD size = sizeof(value);
    const LONG status =
        RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(&value), &size);
    if (status != ERROR_SUCCESS)
        WPX_LOG(Logger::INFO_LEVEL, "GetMSIStatus",
                tstrings::format("Could not get %s registry value.", name));
    else if (out)
        *out = value;
    return status;
}

} // namespace

int ReadPolicyValue(HKEY key, const char *name, void *buffer, DWORD *size) {
    // Stays empty when the caller supplies a key; a key opened below is handed to it, so the
    // caller's handle remains the caller's to close.
    OwnedRegKey opened(nullptr, false);
    if (key == nullptr) {
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPolicyKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return 0;
        opened = OwnedRegKey(key);
    }
    const LONG status = queryValue(key, name, buffer, size);
    if (status == ERROR_SUCCESS)
        return 1;
    // A missing value is an ordinary state and is not logged; the caller still gets 0, the same as
    // for a real failure.
    if (status != ERROR_FILE_NOT_FOUND)
        WPX_LOG(Logger::INFO_LEVEL, "ReadPolicyValue",
                tstrings::format("RegQueryValueEx(%s): Error:%d, ErrorCode:%d\n", name,
                                 static_cast<int>(status), static_cast<int>(GetLastError())));
    return 0;
}

// The fixed size of 4 bytes makes a longer stored value fail with ERROR_MORE_DATA, which comes
// back as 0.
int ReadPolicyDword(HKEY key, const char *name, DWORD *value) {
    DWORD size = sizeof(DWORD);
    return ReadPolicyValue(key, name, value, &size);
}

bool WritePolicyValue(HKEY key, const char *name, const char *text) {
    OwnedRegKey opened(nullptr, false);
    if (key == nullptr) {
        // Writing may create the policy key, but deleting just opens it, so a deletion request
        // does not leave an empty key behind.
        const LONG status =
            text ? RegCreateKeyExA(HKEY_LOCAL_MACHINE, kPolicyKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_ALL_ACCESS, nullptr, &key, nullptr)
                 : RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPolicyKey, 0, kUpdateAccess, &key);
        if (status != ERROR_SUCCESS)
            return false;
        opened = OwnedRegKey(key);
    }
    if (text)
        return setText(key, name, text) == ERROR_SUCCESS;
    // Deleting a value that is not there returns false, as does deletion when the policy key
    // itself is missing.
    return RegDeleteValueA(key, name) == ERROR_SUCCESS;
}

bool GetVersionXmlURL(char *urlOut) {
    HKEY key = nullptr;
    // The key is opened here and passed on explicitly because a null key would make
    // ReadPolicyValue look in HKLM instead of the user's hive.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kPolicyKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    OwnedRegKey policy(key);
    char url[256] = {};
    DWORD size = sizeof(url);
    const bool read = ReadPolicyValue(key, "VersionXmlURL", url, &size) == 1;
    policy.close();
    if (!read)
        return false;
    // The copy comes before the emptiness test, so urlOut also receives an empty URL when the
    // function then returns false; it is untouched when the read fails.
    if (urlOut)
        std::memcpy(urlOut, url, std::strlen(url) + 1);
    return size != 0 && url[0] != '\0';
}

bool GetDownloadTempPath(const char *url, char *pathOut) {
    // Emptied before the first return, so that callers find an empty path on failure.
    pathOut[0] = '\0';
    if (url == nullptr)
        return false;
    char temp[MAX_PATH] = {};
    // GetTempPathA returns the length it needs when the buffer is too small, so a result of
    // MAX_PATH or more means temp was not filled. A good result ends with a backslash, which is
    // why names are appended directly.
    const DWORD tempLength = GetTempPathA(MAX_PATH, temp);
    if (tempLength == 0 || tempLength >= MAX_PATH)
        return false;

    std::string path, name, extension;
    // Failure at either step leaves name empty, and that selects the hashed name below.
    if (crackUrlPath(url, path))
        splitFileName(path, name, extension);
    // A query may follow the file name: a "?" in the name or the extension is no part of a file
    // name, so the name then comes from the URL's hash and the extension ends before the "?".
    const size_t query = extension.find('?');
    // The plain name is kept when neither part holds a "?" and the path fits. "/dl/setup.exe"
    // yields setup.exe in the temporary folder. With "/get.exe?id=5" the extension is ".exe?id=5",
    // so the hashed name is used with ".exe". A name too long for pathOut also falls through to
    // the hash.
    if (!name.empty() && name.find('?') == std::string::npos && query == std::string::npos &&
        copyIfFits(temp + name + extension, pathOut, MAX_PATH))
        return true;
    if (query != std::string::npos)
        extension.erase(query);
    // Depends on nothing but the URL and the temporary folder, so CleanUpAutoUpdatePolicy can find
    // the file again without a stored path.
    const std::string hashed = temp + tstrings::format("orvupdate_%x", hashUrl(url)) + extension;
    return copyIfFits(hashed, pathOut, MAX_PATH);
}

void CleanUpAutoUpdatePolicy() {
    // Has to run before ClearUpdatePolicyValues, which deletes "LocalFileName" and with it the
    // record of where the file is.
    char localFile[1024] = {};
    DWORD size = sizeof(localFile);
    if (ReadPolicyValue(nullptr, "LocalFileName", localFile, &size) == 1 && localFile[0] != '\0')
        DeleteFileA(localFile);

    char url[256] = {};
    // The download's path is recomputed from the current user's URL, so this must precede the loop
    // below that removes "VersionXmlURL" from the user hives.
    if (GetVersionXmlURL(url)) {
        char downloaded[MAX_PATH] = {};
        if (GetDownloadTempPath(url, downloaded))
            DeleteFileA(downloaded);
    }

    ClearUpdatePolicyValues();

    // "PreDownldStatus" is not in the list of ClearUpdatePolicyValues, so clearing the policy on
    // its own keeps it and a full cleanup removes it here.
    HKEY policy = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPolicyKey, 0, kUpdateAccess, &policy) == ERROR_SUCCESS) {
        OwnedRegKey held(policy);
        RegDeleteValueA(policy, "PreDownldStatus");
    }

    // HKEY_USERS lists the hives currently loaded. Counting the index upwards is sound because the
    // loop deletes values inside the hives and not the enumerated keys. A hive that cannot be
    // opened, or has no policy key, is skipped; an enumeration error ends the loop.
    for (DWORD index = 0;; ++index) {
        char user[1024] = {};
        // Reset on each pass, since RegEnumKeyExA replaces it with the length of the name found.
        DWORD length = sizeof(user);
        if (RegEnumKeyExA(HKEY_USERS, index, user, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        HKEY userKey = nullptr;
        if (RegOpenKeyExA(HKEY_USERS, user, 0, KEY_READ, &userKey) != ERROR_SUCCESS)
            continue;
        OwnedRegKey heldUser(userKey);
        HKEY userPolicy = nullptr;
        if (RegOpenKeyExA(userKey, kPolicyKey, 0, kUpdateAccess, &userPolicy) != ERROR_SUCCESS)
            continue;
        OwnedRegKey heldPolicy(userPolicy);
        RegDeleteValueA(userPolicy, "VersionXmlURL");
    }
}

int ClearUpdatePolicyValues() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPolicyKey, 0, kUpdateAccess, &key) != ERROR_SUCCESS)
        return 0;
    OwnedRegKey policy(key);
    static const char *const names[] = {
        "LocalFileName", "InstallOptions",    "UpdateDescription",  "UpdateTitle1",
        "UpdateTitle2",  "UpdateMoreInfoUrl", "BalloonTitle",       "BalloonTip",
        "DlgCaption",    "MoreInfoTxt",       "PreDownld",          "UrlInfo",
        "NumTries",      "LastUDCheckTime",   "VersionXmlChecksum", "Country"};
    // Individual results are ignored because many of these values may be absent; the return value
    // of 1 says that the key opened, not that something was deleted.
    for (const char *name : names)
        RegDeleteValueA(key, name);
    if (isUpdateTransferSystem())
        RegDeleteValueA(key, "TransferJobID");
    return 1;
}

// Hands back the Win32 code instead of 1 or 0 because GetUpdatedOvmMetrics must tell a missing
// value from a failed read. A missing value is not logged, but a key that cannot be opened is.
LONG GetOvmMetrics(HKEY key, const char *name, void *buffer, DWORD *size) {
    OwnedRegKey opened(nullptr, false);
    if (key == nullptr) {
        const LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMetricsKey, 0, KEY_READ, &key);
        if (status != ERROR_SUCCESS) {
            WPX_LOG(Logger::INFO_LEVEL, "GetOvmMetrics",
                    tstrings::format("GetOvmMetrics() - RegOpenKeyEx(%s): Error:%d, ErrorCode:%d\n", name,
                                     static_cast<int>(status), static_cast<int>(GetLastError())));
            return status;
        }
        opened = OwnedRegKey(key);
    }
    const LONG status = queryValue(key, name, buffer, size);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        WPX_LOG(Logger::INFO_LEVEL, "GetOvmMetrics",
                tstrings::format("GetOvmMetrics() - RegQueryValueEx(%s): Error:%d, ErrorCode:%d\n", name,
                                 static_cast<int>(status), static_cast<int>(GetLastError())));
    return status;
}

LONG GetUpdatedOvmMetrics(const char *version, int result, char *machineCounted, char *updateCount,
                          char *installAttempts) {
    if (version == nullptr)
        version = "";
    // "XX" means not determined. It stays in all three texts when the key cannot be opened, and in
    // machineCounted when "MachineCount" cannot be read or created.
    std::strcpy(machineCounted, "XX");
    std::strcpy(updateCount, "XX");
    std::strcpy(installAttempts, "XX");

    HKEY key = nullptr;
    // Names the 32-bit view explicitly and creates the key if needed. The handle is then passed to
    // the GetOvmMetrics calls below so that reads and writes meet in the same key.
    const LONG opened = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kMetricsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        kUpdateAccess | KEY_WOW64_32KEY, nullptr, &key, nullptr);
    if (opened != ERROR_SUCCESS) {
        logMetricsFailure("RegCreateKeyEx", kMetricsKey, opened);
        return opened;
    }
    OwnedRegKey metrics(key);

    DWORD machineCount = 0;
    DWORD size = sizeof(machineCount);
    const LONG counted = GetOvmMetrics(key, "MachineCount", &machineCount, &size);
    // Two facts make four codes: whether "MachineCount" existed and whether the installation
    // succeeded. Missing gives "ZZ" after a failure and "false" after a success; present gives
    // "YY" after a failure and "true" after a success.
    if (counted == ERROR_FILE_NOT_FOUND && result != 0) {
        std::strcpy(machineCounted, "ZZ");
        WPX_LOG(
            Logger::INFO_LEVEL, "GetUpdatedOvmMetrics",
            tstrings::format("GetUpdatedOvmMetrics() - MachineCount registry value does not exist and will "
                             "not be created  because install was not successful. Error: %d\n",
                             static_cast<int>(counted)));
    } else if (counted == ERROR_FILE_NOT_FOUND) {
        // The value serves as a marker: it is set to 1 on the first success and not incremented by
        // later installations.
        const LONG written = setDword(key, "MachineCount", 1);
        if (written != ERROR_SUCCESS) {
            logMetricsFailure("RegSetValueEx", "MachineCount", written);
        } else {
            std::strcpy(machineCounted, "false");
            WPX_LOG(Logger::INFO_LEVEL, "GetUpdatedOvmMetrics",
                    "GetUpdatedOvmMetrics() - MachineCount registry value created\n");
        }
    } else if (counted == ERROR_SUCCESS) {
        WPX_LOG(Logger::INFO_LEVEL, "GetUpdatedOvmMetrics",
                "GetUpdatedOvmMetrics() - MachineCount registry value exists\n");
        std::strcpy(machineCounted, result != 0 ? "YY" : "true");
    }

    // Attempts count up only while the same version keeps failing.
    DWORD storedAttempts = 0;
    size = sizeof(storedAttempts);
    char attemptedVersion[128] = {};
    DWORD versionSize = sizeof(attemptedVersion);
    const bool sameVersion =
        GetOvmMetrics(key, "InstallAttempts", &storedAttempts, &size) == ERROR_SUCCESS &&
        GetOvmMetrics(key, "NewOvmVersion", attemptedVersion, &versionSize) == ERROR_SUCCESS &&
        std::strcmp(attemptedVersion, version) == 0;
    // With 2 attempts stored for the same version this one is number 3; for another version, or if
    // either value cannot be read, it is number 1.
    const int attempts = sameVersion ? static_cast<int>(storedAttempts + 1u) : 1;

    DWORD storedUpdates = 0;
    size = sizeof(storedUpdates);
    // Starting at -1 makes the first successful installation bring the count to 0, since it is no
    // update; the next newer version makes it 1.
    int updates = GetOvmMetrics(key, "UpdateCount", &storedUpdates, &size) == ERROR_SUCCESS
                      ? static_cast<int>(storedUpdates)
                      : -1;

    if (result != 0) {
        // Result -128 wipes the attempt record instead of extending it, although the attempt
        // number worked out above is still reported.
        if (result == -128) {
            deleteMetricsValue(key, "InstallAttempts");
            deleteMetricsValue(key, "NewOvmVersion");
        } else {
            writeMetricsDword(key, "InstallAttempts", static_cast<DWORD>(attempts));
            writeMetricsText(key, "NewOvmVersion", version);
        }
    } else {
        char installedVersion[128] = {};
        versionSize = sizeof(installedVersion);
        // Counts when no version is recorded or the recorded one sorts lower as text: "1.8.0_91"
        // before "1.8.0_93" counts, while installing the same version again leaves both values as
        // they are.
        if (GetOvmMetrics(key, "OvmVersion", installedVersion, &versionSize) != ERROR_SUCCESS ||
            std::strcmp(installedVersion, version) < 0) {
            ++updates;
            writeMetricsText(key, "OvmVersion", version);
            writeMetricsDword(key, "UpdateCount", static_cast<DWORD>(updates));
        }
        // A success ends the run of failures, so the next failed attempt starts again at 1.
        deleteMetricsValue(key, "InstallAttempts");
        deleteMetricsValue(key, "NewOvmVersion");
    }

    // Reached when no count could be read and none was added, as after a failed first
    // installation; the report shows 0 and the registry is not written.
    if (updates == -1)
        updates = 0;
    // 12 bytes hold the longest int, "-2147483648", with its terminator.
    std::snprintf(updateCount, 12, "%d", updates);
    std::snprintf(installAttempts, 12, "%d", attempts);
    WPX_LOG(Logger::INFO_LEVEL, "GetUpdatedOvmMetrics",
            tstrings::format(
                "GetUpdatedOvmMetrics() - MachineCounted: %s, InstallAttempts: %s, UpdateCount: %s\n",
                machineCounted, installAttempts, updateCount));
    return ERROR_SUCCESS;
}

int TakeOfferedSponsorCount() {
    HKEY key = nullptr;
    // Creates the key when it is missing, so a machine without metrics ends up at -1 below; 0 is
    // left for a key that cannot be opened or created, or for a stored 0.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kMetricsKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return 0;
    OwnedRegKey metrics(key);
    DWORD count = static_cast<DWORD>(-1);
    DWORD size = sizeof(count);
    const LONG status =
        RegQueryValueExA(key, "OfferedSPCnt", nullptr, nullptr, reinterpret_cast<LPBYTE>(&count), &size);
    if (status == ERROR_SUCCESS) {
        RegDeleteValueA(key, "OfferedSPCnt");
        return static_cast<int>(count);
    }
    // A value wider than a DWORD fails with ERROR_MORE_DATA, giving -2, and is not deleted.
    return status == ERROR_FILE_NOT_FOUND ? -1 : -2;
}

bool IsInstallRetryPending() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\MicroSoft\\Windows\\CurrentVersion\\RunOnce", 0,
                      KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    OwnedRegKey runOnce(key);
    char command[1024] = {};
    DWORD size = sizeof(command);
    // The policy reader is reused for its guaranteed terminator, which strstr relies on. A command
    // too long for the buffer counts as no pending retry, and the match on the runtime's own
    // program is case-sensitive.
    return ReadPolicyValue(key, "OrvikInstallRetry", command, &size) == 1 &&
           std::strstr(command, "OVMRunOnce.exe") == nullptr;
}

int TakeFIUCancel() {
    HKEY marker = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\OrvikSoft\\FIUCancel", 0, kUpdateAccess, &marker) !=
        ERROR_SUCCESS)
        return 0;
    // Closed before the deletion because a key with open handles is merely marked for deletion
    // until the last one closes.
    RegCloseKey(marker);
    HKEY vendor = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kVendorKey, 0, kUpdateAccess, &vendor) == ERROR_SUCCESS) {
        OwnedRegKey held(vendor);
        // The outcome is not checked: the function reports that the marker existed, so a marker
        // that could not be deleted is reported again by the next call.
        RegDeleteKeyA(vendor, "FIUCancel");
    }
    return 1;
}

int FindNewestOtherOvmVersion(char *versionOut) {
    HKEY software = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &software) != ERROR_SUCCESS)
        return 0;
    OwnedRegKey heldSoftware(software);
    HKEY vendor = nullptr;
    if (RegOpenKeyExA(software, "OrvikSoft", 0, KEY_READ, &vendor) != ERROR_SUCCESS)
        return 0;
    OwnedRegKey heldVendor(vendor);
    HKEY runtimes = nullptr;
    if (RegOpenKeyExA(vendor, "Orvik Runtime Environment", 0, KEY_READ, &runtimes) != ERROR_SUCCESS)
        return 0;
    OwnedRegKey heldRuntimes(runtimes);

    // The empty string sorts below any name, so the first acceptable key becomes the newest, and a
    // still empty string afterwards means none was found.
    char newest[128] = {};
    for (DWORD index = 0;; ++index) {
        char name[128] = {};
        DWORD length = sizeof(name);
        const LONG status = RegEnumKeyExA(runtimes, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        // A name too long for a version does not hide the keys after it.
        if (status == ERROR_MORE_DATA)
            continue;
        if (status != ERROR_SUCCESS)
            break;
        // Leaves out the version named here and names of up to three characters, such as "1.8".
        // The rest compare as text, so "1.8.0_91" beats "1.7.0_80" at the second number.
        if (std::strcmp(name, "1.8.0_93") != 0 && std::strlen(name) > 3 &&
            compareIgnoringCase(name, newest) > 0)
            std::strcpy(newest, name);
    }
    if (newest[0] == '\0')
        return 0;
    // Writes up to 128 bytes whatever the caller's real size, hence the minimum the header asks
    // for; versionOut is untouched when nothing is found.
    std::snprintf(versionOut, sizeof(newest), "%s", newest);
    return 1;
}

int ReadOrvikSoftValue(const char *name, char *buffer, DWORD size) {
    // Checked first because the failure path below writes buffer[0], which needs at least one
    // byte.
    if (buffer == nullptr || size == 0)
        return 0;
    HKEY software = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &software) != ERROR_SUCCESS)
        return 0;
    OwnedRegKey heldSoftware(software);
    HKEY vendor = nullptr;
    if (RegOpenKeyExA(software, "OrvikSoft", 0, KEY_READ, &vendor) != ERROR_SUCCESS)
        return 0;
    OwnedRegKey heldVendor(vendor);
    DWORD type = REG_NONE;
    DWORD length = size;
    LONG status = RegQueryValueExA(vendor, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &length);
    // Other value types are turned into an error so that binary data is not handed out as text.
    if (status == ERROR_SUCCESS && type != REG_SZ && type != REG_EXPAND_SZ)
        status = ERROR_INVALID_DATA;
    // Supplies a missing terminator if there is room: "abc" stored as 3 bytes passes with size 4
    // and fails with size 3. A zero-length value becomes an empty string.
    if (status == ERROR_SUCCESS && (length == 0 || buffer[length - 1] != '\0')) {
        if (length < size)
            buffer[length] = '\0';
        else
            status = ERROR_INVALID_DATA;
    }
    if (status != ERROR_SUCCESS) {
        // A failed query may leave partial data, so the buffer is emptied. If one of the keys
        // could not be opened, the function returned earlier and the buffer is as the caller left
        // it.
        buffer[0] = '\0';
        return 0;
    }
    return length != 0 && buffer[0] != '\0' ? 1 : 0;
}

void ClearInstallStatus() {
    HKEY software = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &software) != ERROR_SUCCESS)
        return;
    OwnedRegKey heldSoftware(software);
    HKEY vendor = nullptr;
    if (RegOpenKeyExA(software, "OrvikSoft", 0, kUpdateAccess, &vendor) != ERROR_SUCCESS)
        return;
    OwnedRegKey heldVendor(vendor);
    RegDeleteValueA(vendor, "InstallStatus");
    // Both counts start at 1 so that the key does not look empty unless the query really filled in
    // zeros.
    DWORD subkeys = 1;
    DWORD values = 1;
    const LONG queried = RegQueryInfoKeyA(vendor, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                          &values, nullptr, nullptr, nullptr, nullptr);
    // The handle is released before the key is deleted through its parent, so the deletion can
    // complete at once. The counts above had to be taken while it was open.
    heldVendor.close();
    // RegDeleteKeyExA accepts just the registry view as its access argument, so the mask strips
    // the other rights. A key still holding values or subkeys of other components is kept.
    if (queried == ERROR_SUCCESS && subkeys == 0 && values == 0)
        RegDeleteKeyExA(software, "OrvikSoft", getRegistryAccess(false) & KEY_WOW64_RES, 0);
}

LONG ClearMSIStatus() {
    HKEY key = nullptr;
    const LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kVendorKey, 0, KEY_ALL_ACCESS, &key);
    // No vendor key means there is no old status to clear, which counts as success.
    if (opened == ERROR_FILE_NOT_FOUND) {
        WPX_LOG(Logger::INFO_LEVEL, "ClearMSIStatus",
                "Could not find HKEY_LOCAL_MACHINE, SOFTWARE\\OrvikSoft registry key.");
        return ERROR_SUCCESS;
    }
    if (opened != ERROR_SUCCESS) {
        WPX_LOG(Logger::INFO_LEVEL, "ClearMSIStatus",
                "Could not open HKEY_LOCAL_MACHINE, SOFTWARE\\OrvikSoft registry key.");
        return opened;
    }
    // The second value is cleared even if the first fails, so that as little stale status as
    // possible survives; the return then prefers the first error, then the second, then that of
    // closing the key.
    const LONG first = clearMsiStatusValue(key, "MSIStatusError");
    const LONG second = clearMsiStatusValue(key, "MSIStatusExtendedError");
    const LONG closed = RegCloseKey(key);
    return first != ERROR_SUCCESS ? first : second != ERROR_SUCCESS ? second : closed;
}

LONG GetMSIStatus(DWORD *status, DWORD *extendedStatus) {
    HKEY key = nullptr;
    // A missing key is an error here, unlike in ClearMSIStatus, because the caller wants values
    // that then do not exist.
    const LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kVendorKey, 0, KEY_READ, &key);
    if (opened != ERROR_SUCCESS) {
        WPX_LOG(Logger::INFO_LEVEL, "GetMSIStatus", "Could not open the registry key.");
        return opened;
    }
    // Both reads are attempted, so one output may be filled although the result reports an error
    // for the other; callers should preset both variables.
    const LONG first = readMsiStatusValue(key, "MSIStatusError", status);
    const LONG second = readMsiStatusValue(key, "MSIStatusExtendedError", extendedStatus);
    const LONG closed = RegCloseKey(key);
    return first != ERROR_SUCCESS ? first : second != ERROR_SUCCESS ? second : closed;
}
