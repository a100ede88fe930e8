// The install lock (a per-user marker file held open without sharing by a running installer) and the
// sponsor library, loaded by path for each call of one of its two exports.
#include "wrapper/WrapperUtils.h"

#include "common/AllUtils.h"
#include "common/Logger.h"
#include "common/tstrings.h"

#include <cstring>
#include <string>

namespace {

HANDLE installFlag = INVALID_HANDLE_VALUE;

void logInfo(const char *function, const std::string &text) {
    WPX_LOG(Logger::INFO_LEVEL, function, text);
}

// Appends a backslash (when the path does not end in one) and the name, within MAX_PATH.
bool appendName(char *path, const char *name) {
    const size_t used = std::strlen(path);
    const bool separator = used > 0 && path[used - 1] != '\\';
    if (used + (separator ? 1 : 0) + std::strlen(name) + 1 > MAX_PATH)
        return false;
    if (separator)
        std::strcat(path, "\\");
    std::strcat(path, name);
    return true;
}

// Appends the folder name and creates the folder; false after the log line when that fails.
bool appendAndCreate(char *path, const char *name) {
    if (!appendName(path, name)) {
        logInfo("GetInstallFlagPath", tstrings::format("Fail to create directory %s, ErrorCode is %d", path,
                                                       static_cast<int>(ERROR_FILENAME_EXCED_RANGE)));
        return false;
    }
    if (!CreateDirectoryA(path, nullptr)) {
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS) {
            logInfo("GetInstallFlagPath", tstrings::format("Fail to create directory %s, ErrorCode is %d",
                                                           path, static_cast<int>(error)));
            return false;
        }
    }
    return true;
}

// Removes a folder and everything in it; false with the last error of the first failure.
bool removeFolderTree(const std::string &folder) {
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = entry.cFileName;
            if (name == "." || name == "..")
                continue;
            const std::string path = folder + "\\" + name;
            const bool removed = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                                     ? removeFolderTree(path)
                                     : (SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL),
                                        DeleteFileA(path.c_str()) != FALSE);
            if (!removed) {
                const DWORD error = GetLastError();
                FindClose(search);
                SetLastError(error);
                return false;
            }
        } while (FindNextFileA(search, &entry));
        FindClose(search);
    }
    return RemoveDirectoryA(folder.c_str()) != FALSE;
}

// Only a file held open by a running installer is a lock. What else stands in the flag's place and
// makes the deletion fail with ERROR_ACCESS_DENIED is cleared away: a folder (true, even when it
// cannot be removed, so that creating the flag reports the failure) or a read-only file (true once
// deleted). False, with the last error of the deletion, when a held file is there.
bool clearNonLock(const char *path) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        logInfo(
            "IsAnotherInstallRunning",
            tstrings::format("Removing the folder %s that stands in the place of the install flag", path));
        removeFolderTree(path);
        return true;
    }
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    return DeleteFileA(path) != FALSE;
}

using GetSponsorOfferFunction = int (*)(const char *);
using DeploySponsorFunction = int (*)(int, const char *);

} // namespace

int GetInstallFlagPath(char *path, size_t size) {
    if (path == nullptr || size < MAX_PATH) {
        logInfo("GetInstallFlagPath",
                "Input flag name buffer size should be MAX_PATH to ensure that it is large "
                "enough to hold the returned string.");
        return 0;
    }
    char built[MAX_PATH] = "";
    if (!getUserDataDir(built))
        return 0;
    if (!appendAndCreate(built, "Meridane") || !appendAndCreate(built, "Orvik"))
        return 0;
    if (!appendName(built, "ORVIK_INSTALL_FLAG")) {
        logInfo("GetInstallFlagPath", tstrings::format("Fail to create directory %s, ErrorCode is %d", built,
                                                       static_cast<int>(ERROR_FILENAME_EXCED_RANGE)));
        return 0;
    }
    std::strcpy(path, built);
    return 1;
}

int IsAnotherInstallRunning() {
    char path[MAX_PATH];
    if (!GetInstallFlagPath(path, sizeof path)) {
        logInfo("IsAnotherInstallRunning", "Fail to get the file path for Orvik install flag ");
        return 0;
    }
    if (DeleteFileA(path))
        return 0; // left behind by an installer that has ended
    DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED && clearNonLock(path))
        return 0;
    error = GetLastError();
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION
               ? 1
               : 0;
}

int SetInstallFlag() {
    char path[MAX_PATH];
    if (!GetInstallFlagPath(path, sizeof path)) {
        logInfo("SetInstallFlag", "Fail to get the file path for Orvik install flag ");
        return 0;
    }
    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        logInfo("SetInstallFlag", tstrings::format("Fail to set installation flag, ErrorCode is %d",
                                                   static_cast<int>(GetLastError())));
        return 0;
    }
    if (installFlag != INVALID_HANDLE_VALUE)
        CloseHandle(installFlag);
    installFlag = file;
    return 1;
}

void CloseInstallFlag() {
    if (installFlag != INVALID_HANDLE_VALUE && installFlag != nullptr)
        CloseHandle(installFlag);
    installFlag = INVALID_HANDLE_VALUE;
}

int CallGetSponsorOffer(const char *libraryPath, const char *sponsorPreference) {
    HMODULE library = LoadLibraryA(libraryPath);
    if (library == nullptr)
        return 0;
    auto offer = reinterpret_cast<GetSponsorOfferFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(library, "GetSponsorOffer")));
    const int result = offer ? offer(sponsorPreference) : 0;
    FreeLibrary(library);
    return result;
}

int CallDeploySponsor(const char *libraryPath, int sponsorCode, const char *sponsorLocation) {
    HMODULE library = LoadLibraryA(libraryPath);
    if (library == nullptr)
        return 0;
    auto deploy = reinterpret_cast<DeploySponsorFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(library, "DeploySponsor")));
    const int result = deploy ? deploy(sponsorCode, sponsorLocation) : 0;
    FreeLibrary(library);
    return result;
}

int ParseOptionValue(const char *options, char *valueOut, const char *key) {
    if (options == nullptr || valueOut == nullptr || key == nullptr || *key == '\0')
        return 0;
    char work[MAX_PATH];
    std::strncpy(work, options, MAX_PATH - 1);
    work[MAX_PATH - 1] = '\0';
    const size_t keyLength = std::strlen(key);
    for (char *token = work; *token != '\0';) {
        while (*token == ' ')
            ++token;
        char *end = token;
        while (*end != '\0' && *end != ' ')
            ++end;
        const char saved = *end;
        *end = '\0';
        if (const char *found = std::strstr(token, key)) {
            const char *value = found + keyLength;
            size_t length = std::strlen(value);
            if (length > MAX_PATH - 1)
                length = MAX_PATH - 1;
            std::memcpy(valueOut, value, length);
            valueOut[length] = '\0';
            return static_cast<int>(length);
        }
        *end = saved;
        token = end;
    }
    return 0;
}
