// The install flow's checks of downloaded packages, the policy values written after the download,
// and the flow's status ping.
#include "wrapper/WrapperOnline.h"

#include "common/Logger.h"
#include "common/tstrings.h"
#include "wrapper/UpdateConf.h"
#include "wrapper/UpdateUtils.h"
#include "wrapper/WrapperUtils.h"

#include <cstdio>
#include <cstring>

namespace {

const int kMissingPackage = 900;
const int kCorruptPackage = 901;
const int kUncompressFailed = 904;

// The text after the last backslash or slash of a path.
const char *fileNameOf(const char *path) {
    // A path without separators is its own file name, and one that ends in a separator yields an
    // empty name. The result points into path and lives only as long as it does.
    const char *name = path;
    for (const char *c = path; *c; ++c)
        if (*c == '\\' || *c == '/')
            name = c + 1;
    return name;
}

bool fileExists(const char *path) {
    const DWORD attributes = GetFileAttributesA(path);
    // A directory with the package's name does not count as the file.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A null message or a zero size means the caller wants no text. A text that is too long is cut and
// still terminated.
template <typename... Args> void setMessage(char *message, size_t size, const char *format, Args... args) {
    if (message && size > 0)
        std::snprintf(message, size, format, args...);
}

} // namespace

int IsFileDownloaded(const char *path, char *message, size_t messageSize) {
    if (!path || !fileExists(path)) {
        setMessage(message, messageSize, "File %s does not exist.", path ? path : "(null)");
        SetFlowErrorCode(kMissingPackage);
        return 0;
    }
    const char *expected = FindPackageDigest(fileNameOf(path));
    // A name that is not in the table is accepted on existence alone, without reading the content.
    // The 32 is the length of a SHA-256 digest in bytes, written as 64 hexadecimal digits in the
    // table.
    if (!expected || verifyCheckSum(path, expected, CALG_SHA_256, 32))
        return 1;
    setMessage(message, messageSize, "Downloaded File %s is corrupt.", path);
    SetFlowErrorCode(kCorruptPackage);
    // Removes the rejected package so that it does not stay under the path where a good one is
    // expected.
    DeleteFileA(path);
    return 0;
}

int UncompressDownloadedFile(HMODULE module, const char *folder, const char *path, char *message,
                             size_t messageSize) {
    if (ExtraUnCompression(module, folder, path))
        return 1;
    setMessage(message, messageSize, "%s", "Uncompression of downloaded file failed.");
    SetFlowErrorCode(kUncompressFailed);
    // The path can be null here, because ExtraUnCompression reports null arguments as an ordinary
    // failure. DeleteLzmaCoder checks the folder for null itself.
    if (path)
        DeleteFileA(path);
    DeleteLzmaCoder(folder);
    return 0;
}

void UpdatePolicyAfterDownload() {
    ClearInstallStatus();
    if (IsPostStatusOn()) {
        char country[4] = {};
        // Only 3 of the 4 zeroed bytes are offered, so the last one stays zero and the text is
        // terminated even if all three are filled.
        DWORD size = 3;
        if (ReadPolicyValue(nullptr, "Country", country, &size)) {
            SetFlowCountry(country);
        } else {
            // The lookup is made only when the policy holds no country. Either way the value ends
            // up in the flow's state, where SendFlowStatusPing picks it up.
            GetCountry(GetCountryLookupUrl(), country);
            SetFlowCountry(country);
        }
    }
    WritePolicyValue(nullptr, "Method", GetInstallMethod());
    WritePolicyValue(nullptr, "PostStatusUrl", GetPostStatusUrl());
}

int SendFlowStatusPing(const char *oldOvmVersion, const char *oldAuVersion, int result, int auResult,
                       int sponsorCode, const char *deployStatus, int detail1, int detail2) {
    // URL, install method and country come from the flow's state rather than from parameters, so
    // they must be set before the ping; a country that was never set is sent as an empty text.
    return SendHeadRequest(GetPostStatusUrl(), GetInstallMethod(), "ic", GetFlowCountry(),
                           release::fullVersion, oldOvmVersion, release::fullVersion, 0, result, auResult,
                           sponsorCode, oldAuVersion, release::autoUpdateVersion, "", "32bit", nullptr,
                           nullptr, nullptr, deployStatus, detail1, detail2);
}
