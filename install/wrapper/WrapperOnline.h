// The install flow's state shared with the download page, its download thread and the
// configuration reader (one process-wide instance, ANSI texts), and the small tests the flow uses
// for its checks. The download thread writes through the setters while the main thread waits for
// the download page; the flow reads only afterwards, so nothing here is locked.
#pragma once

#include "Windows.h"

#include <cstddef>

// Setters of the configuration reader: 1 when stored, 0 when the text does not fit (a null text
// does not fit either).
int SetPostStatusUrl(const char *text);    // below 256 characters
int SetCountryLookupUrl(const char *text); // below 256 characters
int SetSponsorChecksum(const char *text);  // below 1024 characters
// Stored only when the setting SPONSORPREF is not set; always 1.
int SetSponsorPreference(const char *text);
// The status-pings flag (in the runtime installer); when it is off the policy value
// "PostStatusUrl" is deleted.
void SetPostStatus(int flag);

const char *GetPostStatusUrl();
const char *GetCountryLookupUrl();
const char *GetSponsorChecksum();
const char *GetSponsorPreference();
int IsPostStatusOn();

// Values the flow sets itself. The flow's own sponsor preference (the setting SPONSORPREF, or
// empty) is stored unconditionally.
void SetFlowSponsorPreference(const char *text);
int GetSponsorsFlag();
void SetSponsorsFlag(int flag);
bool IsRuntimeInstaller();
// "ovm" for the runtime installer, else "ovs".
const char *GetProductKind();
int GetFlowErrorCode();
void SetFlowErrorCode(int code);
int GetFamilyUpgrade();
void SetFamilyUpgrade(int upgrade);
// At most 18 characters are kept.
void SetInstallMethod(const char *method);
const char *GetInstallMethod();
// Folders of the downloads (below 1024 characters) and the country (at most 3 characters): 1 when
// stored, 0 when the text does not fit.
int SetPackageFolder(const char *folder);
const char *GetPackageFolder();
int SetAuFolder(const char *folder);
const char *GetAuFolder();
int SetFlowCountry(const char *country);
const char *GetFlowCountry();
int GetSponsorOfferCode();
void SetSponsorOfferCode(int offer);

// The install method is "orvau" or "orvau-m", ignoring case.
bool IsAutoUpdateLaunch();
// The command flag "-no_override" is not set.
bool IsOverrideAllowed();
// At least 5 characters ending in ".msi", ignoring case.
bool IsMsiUrl(const char *text);
// At least 15 MB free on the drive of the per-user data folder.
bool CheckDiskSpace();
// The folder's volume has at least megabytes whole MB free; yes when the free space cannot be had.
bool IsFreeSpaceAvailable(const char *folder, DWORD megabytes);

// Appends "orvik_sp.dll" to nameBuffer (the sponsor base URL and "/") and writes
// "<package folder>\orvik_sp.dll" into pathOut: 1, or 0 (nothing changed) when either does not fit.
int GetSponsorLibraryPath(char *pathOut, size_t pathSize, char *nameBuffer, size_t nameSize);

// The release's packages and the SHA-256 digests they must have (64 lower-case hexadecimal digits),
// as the installer carries them; IsFileDownloaded checks a file whose name is in the table.
struct PackageDigest {
    const char *fileName;
    const char *sha256;
};
// The table IsFileDownloaded looks names up in (the program installs its own at start-up); the
// entries must outlive every check.
void SetPackageDigests(const PackageDigest *table, size_t count);
// The expected digest of a file name (compared case-sensitively), or null when it is not in the table.
const char *FindPackageDigest(const char *fileName);

// Builds and creates the runtime package folder under the per-user data folder
// ("<data>\Meridane\Orvik\ovm1.8.0_93", "_x64" appended for a 64-bit installer) and the package path
// "<folder>\<packageName>.msi"; the folder becomes the flow's package folder. pathOut and folderOut
// hold 1024 bytes. 1, or 0 when the data folder is unknown or a path does not fit.
int GetMsiDownloadPath(char *pathOut, char *folderOut, const char *packageName, bool is64);
// The same for the auto-update package: "<data>\Meridane\Orvik\AU\" and "<folder>upagent.msi"; the
// folder becomes the flow's auto-update folder.
int GetAuDownloadPath(char *pathOut, char *folderOut);
// 1 when the package at path may be used: it exists and, when its file name is in the digest
// table, has the expected digest. Otherwise 0 with the reason in message (when given; messageSize
// bytes) and the flow's error code set: 900 missing, 901 corrupt (the file is then deleted).
int IsFileDownloaded(const char *path, char *message, size_t messageSize = 2048);
// Replaces the package at path by its decompressed content, running the LZMA coder in folder: 1,
// else 0 with a message (when given), error code 904, and the package and the coder deleted.
int UncompressDownloadedFile(HMODULE module, const char *folder, const char *path, char *message,
                             size_t messageSize = 2048);
// Clears the install status; with status pings on, takes the country (the policy value, or the
// lookup service); then records the install method and the status URL as policy values.
void UpdatePolicyAfterDownload();
// The flow's status ping (page "ic" of this release) with the run's old versions, result codes,
// the deploy status text (or null) and two numeric details; SendHeadRequest's result.
int SendFlowStatusPing(const char *oldOvmVersion, const char *oldAuVersion, int result, int auResult,
                       int sponsorCode, const char *deployStatus, int detail1, int detail2);
// Values that only the status ping carries, never an exit code. auResult before the auto-update
// package was installed:
constexpr int kPingNoAutoUpdateResult = -99;
// sponsorCode when a check of the downloaded sponsor library failed: its SHA-256 digest differs,
// it does not decompress, or its integrity check fails.
constexpr int kPingSponsorDigestMismatch = -30;
constexpr int kPingSponsorNotDecompressed = -31;
constexpr int kPingSponsorIntegrityFailed = -32;
