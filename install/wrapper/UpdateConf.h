// The installer's registry state: policy values shared with the auto-update component, the
// metrics key, the status values under the vendor key and a few markers. Every function uses the
// ANSI registry calls in the 32-bit installer's view (unless a view is named), reports through its
// result and INFO log lines, and never throws.
#pragma once

#include "Windows.h"

#include <cstddef>
#include <string>

// Reads a value of any type into buffer; *size is the buffer's size in bytes and becomes the data's.
// A null key means HKLM "SOFTWARE\OrvikSoft\Orvik Update\Policy", opened for this call. Text values
// (stored without a final zero) come back zero-terminated; one that leaves no room for the zero
// fails with ERROR_MORE_DATA. 1 when read, else 0.
int ReadPolicyValue(HKEY key, const char *name, void *buffer, DWORD *size);
int ReadPolicyDword(HKEY key, const char *name, DWORD *value);
// Writes text as REG_SZ without a final zero, or deletes the value when text is null. A null key
// means the policy key (created when writing). True when the write or deletion succeeded.
bool WritePolicyValue(HKEY key, const char *name, const char *text);

// HKCU policy "VersionXmlURL" into urlOut (256 bytes, may be null): true when it exists and is not
// empty.
bool GetVersionXmlURL(char *urlOut);
// The temporary-folder path (pathOut: 260 bytes) under which a download of url is stored: the URL
// path's file name and extension, or "orvupdate_<hash>" and the extension (up to a "?") when the
// file name is empty, a "?" follows it or the URL cannot be cracked. False (pathOut empty) when no
// path fits.
bool GetDownloadTempPath(const char *url, char *pathOut);
// Removes what the auto-update component left: its downloaded files, its policy values and every
// user's "VersionXmlURL".
void CleanUpAutoUpdatePolicy();
// Deletes the auto-update policy values: 1 when the policy key opened, else 0.
int ClearUpdatePolicyValues();

// Reads a value of HKLM "Software\OvmMetrics" (key null) or of key; text values as ReadPolicyValue.
// The Win32 result of the read (0 = read).
LONG GetOvmMetrics(HKEY key, const char *name, void *buffer, DWORD *size);
// Updates the metrics after an installation with result (0 = success) of version and fills the
// three texts (machineCounted at least 6 bytes, the other two at least 12). The Win32 result of
// opening the metrics key (0 = done).
LONG GetUpdatedOvmMetrics(const char *version, int result, char *machineCounted, char *updateCount,
                          char *installAttempts);
// "OfferedSPCnt", deleted once read: its value, -1 when there is none, -2 when it cannot be read, 0
// when the metrics key cannot be opened.
int TakeOfferedSponsorCount();

// A retry of the installer waits in the user's RunOnce key, and it is not the runtime's own one.
bool IsInstallRetryPending();
// 1 when the marker key HKCU "Software\OrvikSoft\FIUCancel" existed (it is deleted), else 0.
int TakeFIUCancel();
// The greatest other runtime version key (versionOut: at least 128 bytes): 1 when one is found.
int FindNewestOtherOvmVersion(char *versionOut);

// A text value of HKLM "Software\OrvikSoft": 1 when it is read, zero-terminated within size and
// not empty.
int ReadOrvikSoftValue(const char *name, char *buffer, DWORD size);
// Deletes "InstallStatus", and the vendor key when that leaves it empty.
void ClearInstallStatus();
// Deletes the Windows Installer status values before msiexec runs: 0 or the Win32 error that
// stopped it.
LONG ClearMSIStatus();
// Reads the Windows Installer status values after a failed msiexec run: 0 or the first Win32 error.
LONG GetMSIStatus(DWORD *status, DWORD *extendedStatus);

// ---- Status ping (UpdateConfPing.cpp) ----

// Sends the status ping of an installation step to statusUrl (optionally "<url>,<report suite>"):
// an XML request document assembled from the arguments, the registry state and system and browser
// facts, posted over HTTPS and logged with the analytics token masked. pageName "ic" (install
// complete), "ud" or "ua" selects the page's elements. 1 when sent or when no ping is due (pings
// disabled, a URL that is not the maker's, install status "reinstall" or "decline"); 0 when sending
// failed. Arguments 16 and 17 are not used.
int SendHeadRequest(const char *statusUrl, const char *method, const char *pageName, const char *country,
                    const char *version, const char *fromVersion, const char *evar15, int evar10, int result,
                    int auResult, int evar30, const char *evar28, const char *evar27,
                    const char *otherBitsVersion, const char *bitsText, const char *unused16,
                    const char *unused17, const char *reportSuite, const char *evar42, int evar24,
                    int evar25);
// Logs a ping document at INFO as "Ping Values: $tag#value...", the prop20 token as a run of "X".
void LogHeadRequestBuffer(const char *document);
// Posts document to the first urlLength characters of statusUrl (HTTPS only): 1 when the server
// answered 200, else 0. The document is logged in every case.
int PostStatusPing(const char *statusUrl, size_t urlLength, const char *document);
// 0 none found, 1 Internet Explorer, 2 Firefox, 3 another browser.
int GetDefaultBrowser();
// "B" and a digit (1 or 0) each for Internet Explorer, Firefox and Chrome, then "00".
std::string GetBrowserPresence(bool view32);
// Forgets the visitor id and the newest other version worked out once per process (for tests that
// run on a fresh machine within one process).
void ResetStatusPingIdentity();
