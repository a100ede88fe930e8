// Where the install flow keeps its downloads, and the digest table the downloaded packages are
// checked against.
#include "wrapper/WrapperOnline.h"

#include "common/AllUtils.h"

#include <cstdio>
#include <cstring>

namespace {

const char *const kReleaseVersion = "1.8.0_93";
const size_t kPathSize = 1024;

struct DigestTable {
    const PackageDigest *entries = nullptr;
    size_t count = 0;
};

DigestTable &digestTable() {
    static DigestTable table;
    return table;
}

// Appends formatted text to a path buffer of kPathSize bytes: false when it does not fit.
template <typename... Args> bool appendPath(char *path, const char *format, Args... args) {
    char piece[kPathSize];
    const int written = std::snprintf(piece, sizeof piece, format, args...);
    const size_t length = std::strlen(path);
    if (written < 0 || length + static_cast<size_t>(written) >= kPathSize)
        return false;
    std::memcpy(path + length, piece, static_cast<size_t>(written) + 1);
    return true;
}

// Creates a folder level; one that cannot be made is left to fail later, when a file is written.
void createFolder(const char *path) {
    CreateDirectoryA(path, nullptr);
}

// "<user data>\Meridane\Orvik\" in folder (kPathSize bytes), each level created: false when the data
// folder is unknown or the text does not fit.
bool buildOrvikFolder(char *folder) {
    char dataDir[MAX_PATH] = {};
    if (!getUserDataDir(dataDir))
        return false;
    folder[0] = '\0';
    if (!appendPath(folder, "%s\\Meridane\\", dataDir))
        return false;
    createFolder(folder);
    if (!appendPath(folder, "%s", "Orvik\\"))
        return false;
    createFolder(folder);
    return true;
}

} // namespace

void SetPackageDigests(const PackageDigest *table, size_t count) {
    digestTable() = DigestTable{table, table ? count : 0};
}

const char *FindPackageDigest(const char *fileName) {
    const DigestTable &table = digestTable();
    for (size_t i = 0; fileName && i < table.count; ++i)
        if (std::strcmp(table.entries[i].fileName, fileName) == 0)
            return table.entries[i].sha256;
    return nullptr;
}

int GetMsiDownloadPath(char *pathOut, char *folderOut, const char *packageName, bool is64) {
    if (!pathOut || !folderOut || !packageName)
        return 0;
    char folder[kPathSize];
    if (!buildOrvikFolder(folder) ||
        !appendPath(folder, is64 ? "%s%s_x64" : "%s%s", GetProductKind(), kReleaseVersion))
        return 0;
    createFolder(folder);
    char path[kPathSize] = {};
    if (!appendPath(path, "%s\\%s.msi", folder, packageName))
        return 0;
    std::memcpy(folderOut, folder, std::strlen(folder) + 1);
    std::memcpy(pathOut, path, std::strlen(path) + 1);
    SetPackageFolder(folder);
    return 1;
}

int GetAuDownloadPath(char *pathOut, char *folderOut) {
    if (!pathOut || !folderOut)
        return 0;
    char folder[kPathSize];
    if (!buildOrvikFolder(folder) || !appendPath(folder, "%s", "AU\\"))
        return 0;
    createFolder(folder);
    char path[kPathSize] = {};
    if (!appendPath(path, "%s%s", folder, "upagent.msi"))
        return 0;
    std::memcpy(folderOut, folder, std::strlen(folder) + 1);
    std::memcpy(pathOut, path, std::strlen(path) + 1);
    SetAuFolder(folder);
    return 1;
}
