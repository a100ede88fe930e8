// The install flow's Windows chores: locating msiexec, deciding what to do about a runtime of the
// same version that is already installed, decompressing downloaded packages with the LZMA coder that
// the installer keeps among its resources, installing and registering the auto-update component,
// uninstalling products by product code, the install lock, the sponsor library and the browser
// functions. Free functions that return integers or booleans, never throw (unless said) and log
// their failures; texts are ANSI.
#pragma once

#include "Windows.h"

#include <cstddef>
#include <string>

// Constants of this release.
namespace release {
inline constexpr char version[] = "1.8.0_93";
inline constexpr char fullVersion[] = "1.8.0_93-b27";
inline constexpr int build = 27;
inline constexpr char family[] = "1.8";
inline constexpr char autoUpdateVersion[] = "2.8.93.27";
inline constexpr char autoUpdateProductCode[] = "{B91C64E2-3A7D-4F58-8E20-C7D35A19F64B}";
inline constexpr char autoUpdateLayoutVersion[] = "2.8"; // from it on, the settings' newer layout
inline constexpr char lzmaCoderResourceType[] = "ORVIK_INSTALLER_UTIL";
inline constexpr char lzmaCoderResourceName[] = "#12342";
inline constexpr char lzmaCoderFileName[] = "LZMA_EXE";
inline constexpr char lzmaCoderOutputName[] = "msi.tmp";
// The runtime's verify page, opened in a browser after an installation.
inline constexpr char verifyPageUrl[] = "http://www.orvik.com/verify9/?src=install";
} // namespace release

// ---- Package and component installation ----

// 1 with the full path of msiexec.exe in buffer (size 260 or 2,048); 0 when it cannot be found.
int GetWIPath(char *buffer, size_t size);

// Installs the auto-update package and registers the component, keeping an older component's
// schedule and notification choice. 0 installed and registered; -2 the installed auto-update is the
// same or newer (nothing done); -3 msiexec not found or the registrar failed; -4 an exception while
// registering; else msiexec's non-zero exit code for the package.
int InstallAutoUpdate(int oemUpdate, const char *auPackagePath, int autoUpdateEnabled);

// Replaces the package file by its decompressed content, running the LZMA coder (written into folder
// from the program's resources when it is not there) as a child process: 1, else 0.
int ExtraUnCompression(HMODULE module, const char *folder, const char *packagePath);
// Writes the resource's bytes to the file: 1, else 0 with no file left behind.
int WriteFileFromResource(HMODULE module, LPCSTR name, LPCSTR type, const char *filePath);
// 1 when "LZMA_EXE" in the folder existed and was deleted; else 0.
int DeleteLzmaCoder(const char *folder);

// CheckExistingInstall's answers: proceed (none is installed, or a same or older build that
// ReplaceExistingInstall replaces); a newer build is installed; stop with failure (a static
// installation that STATIC does not allow to replace, after its box unless silent).
constexpr int kExistingInstallProceed = 1;
constexpr int kExistingInstallNewer = 0;
constexpr int kExistingInstallRefused = -1;
// What to do about an installed runtime of this release, without changing it: one of the answers
// above.
int CheckExistingInstall(bool staticInstall, bool silent);
// Uninstalls the same or older build of this release that CheckExistingInstall let the installation
// replace: 0 when it is gone or there was none, else msiexec's exit code.
int ReplaceExistingInstall(bool staticInstall, bool silent);
// 1 with "1.8.0_93" in versionOut (2,048) when this release's runtime key exists; else 0.
int IsSameOVMVersionInstalled(char *versionOut);
// 1 when the installed build of that version is at most this release's, or when its build number is
// missing or unreadable (an interrupted installation to repair); 0 when newer or the key cannot be opened.
int IsSameOrOlderBuildInstalled(const char *version, bool kit);
// That version's "MSI" key holds "MODE" equal to "S" (any case).
bool IsStaticInstall(const char *version, bool view64);
// 1 when a static installation stays in place; else the result of CheckGUIDAndUninstall.
int UninstallExistingVersion(const char *version, bool force, bool silent, int bits);
// 0 when uninstalled or not registered; else msiexec's exit code.
int CheckGUIDAndUninstall(const char *version, int bits, bool view64, bool silent);
// Runs msiexec /x for the product (" /qn" when quiet, else " /qb!", then extra when given): its
// exit code.
int UninstallProductByGUID(const char *productCode, const char *name, bool quiet, const char *extra);
// The product's uninstall key exists in the 64-bit (view64) or 32-bit view.
bool IsProductRegistered(const char *productCode, bool view64);
// 1 when the default runtime family is older than "1.8"; else 0.
int IsThisAFamilyUpgrade();
// True, with the newest installed runtime's version text, when its full version is older than this
// release's. Version parsing errors pass through.
bool IsOlderOvmVersionInstalled(bool view64, std::string &versionOut);

// The installed auto-update version ("AUVersion", 32-bit view): true when it can be read.
bool GetInstalledAUVersion(char *buffer, DWORD size);
// Four-part comparison of "%ld.%ld.%ld.%ld" texts (missing parts 0): 1, 0 or -1.
int CompareAUVersions(const char *first, const char *second);
// No installed auto-update, or one older than this release's.
bool IsAUUpgradable();
// An installed auto-update older than this release's.
bool IsOlderAUInstalled();
// The installed auto-update is older than "2.8"; false when none can be read.
bool IsAUOlderThanOvs8();

// 1 with the text of that value of this release's "MSI" key; 0 otherwise.
int QueryCurMSIValue(const char *valueName, char *buffer, DWORD *size);
// Appends " INSTALLDIR=\"<folder>\" " (a folder already in quotes is not quoted again) to options
// (size bytes), whole or not at all: false when it does not fit. A null folder appends nothing.
bool AppendInstallDirOption(char *options, size_t size, const char *folder);
// Creates the subkey under "SOFTWARE\OrvikSoft": 0, or 1603 on failure.
int CreateOrvikSoftSubKey(const char *name);
// Deletes the subkey under "SOFTWARE\OrvikSoft" when it exists.
void DeleteOrvikSoftSubKey(const char *name);
// Deletes "baseimage8" from both package cache folders; throws std::runtime_error "DeleteFile
// failed" when a present file cannot be deleted.
void DeleteStaleBaseImages();

// ---- Install lock ----

// 1 with "<user data>\Meridane\Orvik\ORVIK_INSTALL_FLAG" in path (size at least MAX_PATH), its two
// folders created when missing; 0 on failure.
int GetInstallFlagPath(char *path, size_t size);
// 1 when another installer holds the flag; else 0 (a flag left behind is removed).
int IsAnotherInstallRunning();
// 1 when this installer now holds the flag (created without sharing, deleted on close); else 0.
int SetInstallFlag();
// Closes the held flag; the file disappears.
void CloseInstallFlag();

// ---- Sponsor library ----

// The library's GetSponsorOffer(sponsorPreference); 0 when the library or the export is missing.
int CallGetSponsorOffer(const char *libraryPath, const char *sponsorPreference);
// The offer that asks the installer to stop: the run ends, with no sponsor deployed.
constexpr int kSponsorOfferStop = -2;
// The two offers whose sponsor location is the "MSDIR=" value of the installer options; every other
// offer's is the "SPWEB=" value.
constexpr int kSponsorOfferMsDir = 8;
constexpr int kSponsorOfferMsDirOther = 9;
// The library's DeploySponsor(sponsorCode, sponsorLocation); 0 when the library or export is missing.
int CallDeploySponsor(const char *libraryPath, int sponsorCode, const char *sponsorLocation);
// The rest of the first blank-separated token of options that contains key, copied into valueOut
// (260 characters): the number of characters copied; 0 (valueOut unchanged) when none holds it.
int ParseOptionValue(const char *options, char *valueOut, const char *key);

// ---- Browser functions ----

// 1 with the REG_SZ value of HKLM\subKey (64-bit view first for a 64-bit installer); else 0. With a
// null buffer and a null size only presence and type are tested.
int GetRegValueOfStringType(const char *valueName, char *buffer, const char *subKey, DWORD *size);
// 1 when Chrome was started with the verify page; else 0.
int LaunchChrome();
// The desktop-user launch result (0 started); 0 also when Firefox's folder cannot be found.
int LaunchFirefox();
// 1 with the install folder (2,048) of product 0 (Netscape 6), 1 (Mozilla) or 2 (Firefox); else 0.
int GetFirefoxInstallDir(char *folderOut, int product);
// The desktop-user launch result (0 started).
int LaunchIE();
// 1 when Internet Explorer or Firefox was restarted after an installation that asked for it.
int BrowserRestart();
// Closes every running process of that executable name (ignoring case).
void CloseProcessesByName(const char *exeName, int destroyWindows);
// Deletes the value under "SOFTWARE\OrvikSoft" when it exists.
void DeleteOrvikSoftValue(const char *valueName);
