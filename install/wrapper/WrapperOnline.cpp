/*
 * Keeps the install flow's settings and results in one record and answers the small questions the
 * flow asks about launch mode, URLs and disk space. Setters and getters both go through state();
 * most fixed-size texts pass storeIfFits, which refuses an overlong text, while SetInstallMethod
 * cuts it. Text getters hand out pointers into the record, not copies, so what a caller holds
 * follows later setter calls. GetSponsorLibraryPath builds on the package folder, so
 * SetPackageFolder has to succeed first. CheckDiskSpace finds the drive and leaves the measuring
 * to IsFreeSpaceAvailable.
 */
#include "wrapper/WrapperOnline.h"

#include "common/AllUtils.h"
#include "common/tstrings.h"
#include "config/InstallConfigData.h"
#include "wrapper/UpdateConf.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The runtime installer (not the development kit installer) is what this program is.
const bool kRuntimeInstaller = true;
const char *const kSponsorLibraryName = "orvik_sp.dll";

// The defaults are what getters return before any setter has run: texts are empty strings rather
// than null, and the install method is "orvother", which IsAutoUpdateLaunch does not count as an
// auto-update launch.
struct FlowState {
    int sponsors = 1;
    int errorCode = 0;
    int postStatus = 0;
    int familyUpgrade = 0;
    int offer = 0;
    char installMethod[20] = "orvother";
    char packageFolder[1024] = "";
    char auFolder[1024] = "";
    char postStatusUrl[256] = "";
    char countryLookupUrl[256] = "";
    char country[4] = "";
    char sponsorChecksum[1024] = "";
    std::string sponsorPreference;
};

// The function-local static is built on the first call, so code that runs during static
// initialization can already use it. The reference stays valid from then on.
FlowState &state() {
    static FlowState instance;
    return instance;
}

// Copies text into a buffer of N bytes when it fits with its terminator.
template <size_t N> int storeIfFits(char (&buffer)[N], const char *text) {
    // Both refusals leave the buffer as it was, so an earlier value survives a rejected one. An
    // empty text is accepted and clears the buffer.
    if (text == nullptr)
        return 0;
    const size_t length = std::strlen(text);
    // The terminator needs a byte of its own: with N = 256, 255 characters are stored and 256 are
    // refused.
    if (length >= N)
        return 0;
    std::memcpy(buffer, text, length + 1);
    return 1;
}

} // namespace

int SetPostStatusUrl(const char *text) {
    return storeIfFits(state().postStatusUrl, text);
}
int SetCountryLookupUrl(const char *text) {
    return storeIfFits(state().countryLookupUrl, text);
}
int SetSponsorChecksum(const char *text) {
    return storeIfFits(state().sponsorChecksum, text);
}

int SetSponsorPreference(const char *text) {
    // A preference given on the command line or in a settings file wins over the configuration's.
    if (!IsStringConfigSet(SPONSORPREF))
        state().sponsorPreference = text ? text : "";
    return 1;
}

void SetFlowSponsorPreference(const char *text) {
    state().sponsorPreference = text ? text : "";
}

void SetPostStatus(int flag) {
    if (kRuntimeInstaller)
        state().postStatus = flag;
    // Tests the stored flag, not the argument, so the deletion follows what IsPostStatusOn will
    // report.
    if (!state().postStatus)
        WritePolicyValue(nullptr, "PostStatusUrl", nullptr);
}

const char *GetPostStatusUrl() {
    return state().postStatusUrl;
}
const char *GetCountryLookupUrl() {
    return state().countryLookupUrl;
}
const char *GetSponsorChecksum() {
    return state().sponsorChecksum;
}
const char *GetSponsorPreference() {
    // This pointer comes from a std::string, so the next call that sets the preference may
    // invalidate it, not merely change the text behind it.
    return state().sponsorPreference.c_str();
}
int IsPostStatusOn() {
    return state().postStatus;
}

int GetSponsorsFlag() {
    return state().sponsors;
}
void SetSponsorsFlag(int flag) {
    state().sponsors = flag;
}
bool IsRuntimeInstaller() {
    return kRuntimeInstaller;
}
const char *GetProductKind() {
    static const char *const kind = kRuntimeInstaller ? "ovm" : "ovs";
    return kind;
}
int GetFlowErrorCode() {
    return state().errorCode;
}
void SetFlowErrorCode(int code) {
    state().errorCode = code;
}
int GetFamilyUpgrade() {
    return state().familyUpgrade;
}
void SetFamilyUpgrade(int upgrade) {
    state().familyUpgrade = upgrade;
}

void SetInstallMethod(const char *method) {
    // The method travels in a 20-byte field; 18 characters are kept, as the command line allows.
    const std::string text = method ? std::string(method).substr(0, 18) : std::string();
    // At most 18 characters plus the terminator, 19 bytes, so the copy stays within the 20-byte
    // field. A null method becomes an empty text.
    std::memcpy(state().installMethod, text.c_str(), text.size() + 1);
}
const char *GetInstallMethod() {
    return state().installMethod;
}

int SetPackageFolder(const char *folder) {
    return storeIfFits(state().packageFolder, folder);
}
const char *GetPackageFolder() {
    return state().packageFolder;
}
int SetAuFolder(const char *folder) {
    return storeIfFits(state().auFolder, folder);
}
const char *GetAuFolder() {
    return state().auFolder;
}
int SetFlowCountry(const char *country) {
    return storeIfFits(state().country, country);
}
const char *GetFlowCountry() {
    return state().country;
}
int GetSponsorOfferCode() {
    return state().offer;
}
void SetSponsorOfferCode(int offer) {
    state().offer = offer;
}

bool IsAutoUpdateLaunch() {
    const std::string method = state().installMethod;
    return tstrings::equals(method, "orvau", 1) || tstrings::equals(method, "orvau-m", 1);
}

bool IsOverrideAllowed() {
    return !IsCommandFlagSet(CMD_NO_OVERRIDE);
}

bool IsMsiUrl(const char *text) {
    if (text == nullptr)
        return false;
    const size_t length = std::strlen(text);
    // The length test comes first and keeps length - 4 from wrapping below zero for short texts. A
    // bare ".msi" has 4 characters and is refused; "a.msi" has 5 and passes.
    return length >= 5 && tstrings::equals(std::string(text + length - 4), ".msi", 1);
}

bool CheckDiskSpace() {
    char dataDir[MAX_PATH] = {};
    if (!getUserDataDir(dataDir))
        dataDir[0] = '\0';
    // The drive ("C:"), as the path's drive part gives it, and its root.
    char drive[10] = {};
    // Without a drive letter, as with an unknown data folder or a network path, drive stays empty
    // and the root becomes "\", the root of the current drive.
    if (std::strlen(dataDir) >= 2 && dataDir[1] == ':') {
        drive[0] = dataDir[0];
        drive[1] = ':';
    }
    const std::string root = std::string(drive) + "\\";
    return IsFreeSpaceAvailable(root.c_str(), 15);
}

bool IsFreeSpaceAvailable(const char *folder, DWORD megabytes) {
    ULARGE_INTEGER available = {};
    ULARGE_INTEGER total = {};
    ULARGE_INTEGER free = {};
    // Uses the space available to the calling user, which a disk quota can make smaller than the
    // volume's free space. The shift by 20 drops part megabytes: 15.9 MB counts as 15 and still
    // meets a demand for 15.
    if (GetDiskFreeSpaceExA(folder, &available, &total, &free))
        return (available.QuadPart >> 20) >= megabytes;
    // The older query, in clusters; a volume that cannot tell its free space at all is not refused.
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    if (!GetDiskFreeSpaceA(folder, &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters))
        return true;
    // Widening the first factor makes the whole product 64-bit. For example, 2,000,000 free
    // clusters of 8 sectors with 512 bytes give 8,192,000,000 bytes, more than 32 bits can hold.
    const uint64_t freeBytes = uint64_t{freeClusters} * sectorsPerCluster * bytesPerSector;
    return (freeBytes >> 20) >= megabytes;
}

int GetSponsorLibraryPath(char *pathOut, size_t pathSize, char *nameBuffer, size_t nameSize) {
    const char *folder = state().packageFolder;
    const size_t nameLength = std::strlen(kSponsorLibraryName);
    // Both sizes are checked before either buffer is written, which keeps a failure free of
    // half-made results. The terms are folder, backslash, name and terminator: a 20-character
    // folder needs 20 + 1 + 12 + 1 = 34 bytes.
    if (std::strlen(folder) + 1 + nameLength + 1 > pathSize)
        return 0;
    // The buffer is also input: it must already hold zero-terminated text, to which the name is
    // appended without adding a separator.
    const size_t baseLength = std::strlen(nameBuffer);
    if (baseLength + nameLength + 1 > nameSize)
        return 0;
    std::memcpy(nameBuffer + baseLength, kSponsorLibraryName, nameLength + 1);
    std::snprintf(pathOut, pathSize, "%s\\%s", folder, kSponsorLibraryName);
    return 1;
}
