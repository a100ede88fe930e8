// What the installer asks about the machine: the Windows version (read once at start-up), the
// architecture and registry view (unit AllUtils), and the folders it works in.
#pragma once

#include "Windows.h"

#include <string>

namespace SysInfo {

// 0 up to Windows 2000, 1 XP/2003, 2 Vista/2008, 3 7/2008 R2, 4 8/2012, 5 later.
int getWindowsVersionClass();
bool isServer();
// Short name: "winxp", "win2008R2", "10.0"..., with "-sp<n>" for a service pack.
std::string getOsName();

// Unit AllUtils.
bool isNativeAmd64();
bool isWow64();
bool is32BitProcess();
bool is32BitInstaller();

// "amd64" on a native AMD64 system, else "i586".
std::string getArchName();
// The installer's own executable; throws WpxError<std::runtime_error> when it cannot be had.
std::string getProcessModulePath();
// The user's temporary folder without trailing separators.
std::string getTempDir();
// Shell folders; each throws std::runtime_error (after logging) when the system refuses.
std::string getCommonAppDataDir();
std::string getSystem32Dir();
std::string getWindowsDir();
std::string getProgramFilesCommonX86Dir();

} // namespace SysInfo

namespace SysInfoImpl {

// Reads the version record and computes the class; done once during static initialisation (and
// again by tests that switch machines).
void initialize();
const OSVERSIONINFOEXA &getVersionRecord();

} // namespace SysInfoImpl

// The class of a version number (the table of getWindowsVersionClass).
int windowsVersionClassOf(DWORD major, DWORD minor);

// Unit AllUtils: KEY_READ or KEY_WRITE with the installer's registry view.
REGSAM getRegistryAccess(bool write);

// <CommonAppData>\Quorvane\Orvik\installcache (arch 32) or ...\installcache_x64 (arch 64); any
// other arch throws std::runtime_error. The folder is not created.
std::string getPatchCache(int arch);
