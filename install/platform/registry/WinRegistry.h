// The machine's registry: one file-backed store in <machine>/registry/, shared by every process of
// the machine (a cross-process lock around each call, atomic replacement on each change). Key and
// value names are case-insensitive and case-preserving; subkeys enumerate in sorted order; values
// keep their type and bytes exactly. On a 64-bit machine HKLM\SOFTWARE has a 32-bit view kept
// under HKLM\SOFTWARE\WOW6432Node (HKLM\SOFTWARE\Classes is shared by both views); the view comes
// from KEY_WOW64_32KEY/KEY_WOW64_64KEY, else the parent key's, else the process's own (profile
// ProcessBits). HKEY_CLASSES_ROOT is HKLM\SOFTWARE\Classes.
//
// The store is text (see registryExport): a key line "[HKEY_LOCAL_MACHINE\SOFTWARE\x]", optionally
// followed by " !deny=write" or " !deny=all" to refuse that access and by " !volatile" for a key
// created with REG_OPTION_VOLATILE (which takes no non-volatile subkey), then value lines
//   "name"="text"  "name"=expand:"text"  "name"=dword:0000002a  "name"=qword:...  "name"=hex:01,02
//   "name"=hex(7):...   @ for the default value
// Text escapes: \\ \" \xHH. A key name may hold any character but the backslash: in a key line its
// controls, brackets and percent signs are written %XX. The store's first lines say so with
// "!version 2"; text without a version line is read with key names as they stand (how stores were
// written before), so older stores and hand-written seeds read as they always did. A profile with
// Elevated=0 refuses writes under HKLM.
#pragma once

#include "WinRegistryTypes.h"
#include "WinTypes.h"

#include <string>

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000003u)))

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define KEY_WOW64_RES 0x0300
#define READ_CONTROL 0x00020000
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_EXECUTE KEY_READ
#define KEY_ALL_ACCESS 0xF003F

#define REG_OPTION_NON_VOLATILE 0x00000000
#define REG_OPTION_VOLATILE 0x00000001
#define REG_CREATED_NEW_KEY 0x00000001
#define REG_OPENED_EXISTING_KEY 0x00000002

LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                        LPDWORD lpdwDisposition);
LSTATUS RegCloseKey(HKEY hKey);
LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData);
LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE *lpData,
                       DWORD cbData);
LSTATUS RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);
// A key with subkeys is not deleted (ERROR_ACCESS_DENIED), as on Windows.
LSTATUS RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);
LSTATUS RegDeleteKeyExA(HKEY hKey, LPCSTR lpSubKey, REGSAM samDesired, DWORD Reserved);
LSTATUS RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                      LPSTR lpClass, LPDWORD lpcchClass, FILETIME *lpftLastWriteTime);
LSTATUS RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                      LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
LSTATUS RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                         LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                         LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                         FILETIME *lpftLastWriteTime);
LSTATUS RegFlushKey(HKEY hKey);
// A key of the current user's root (HKEY_CURRENT_USER) with the access asked for.
LSTATUS RegOpenCurrentUser(REGSAM samDesired, PHKEY phkResult);

namespace wpx {

// The whole registry of the current machine as text (the store's own format).
std::string registryExport();

// Merges registry text into the store: keys are created, values set, " !deny=" and " !volatile"
// marks replaced.
// False and a message naming the line when the text is malformed (nothing is changed then).
bool registryImport(const std::string &text, std::string &error);

} // namespace wpx
