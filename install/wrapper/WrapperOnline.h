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
