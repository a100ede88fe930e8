// Wide-character (UTF-16) forms of the file functions, the runtime library's wide file calls,
// and the shell's common folders. The names are converted to UTF-8 and served by the functions of
// WinFile.h, so they follow the same path translation, share modes and error codes.
#pragma once

#include "WinError.h"
#include "WinFile.h"
#include "WinFolders.h"
#include "WinTypes.h"

#include <cstdio>

#define REPLACEFILE_WRITE_THROUGH 0x00000001

// A file created anew with a security descriptor (WinSecurity.h) gets the mode its list grants.
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
DWORD GetFileAttributesW(LPCWSTR lpFileName);
BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
BOOL DeleteFileW(LPCWSTR lpFileName);
BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags);
// Puts the replacement in place of the replaced file in one step; the result keeps the replaced
// file's mode. No backup file (lpBackupFileName must be null). ERROR_FILE_NOT_FOUND when the
// replaced file is missing, ERROR_ACCESS_DENIED when it is read-only, ERROR_SHARING_VIOLATION when
// an opener does not share deletion.
BOOL ReplaceFileW(LPCWSTR lpReplacedFileName, LPCWSTR lpReplacementFileName, LPCWSTR lpBackupFileName,
                  DWORD dwReplaceFlags, LPVOID lpExclude, LPVOID lpReserved);

// The runtime library's wide calls. Streams are always binary: "t" and "b" are the same here.
FILE *_wfopen(const char16_t *filename, const char16_t *mode);
// The current folder as a Windows path; null with errno ERANGE when it does not fit.
char16_t *_wgetcwd(char16_t *buffer, int maxlen);

// The special folders of WinFolders.h (without CSIDL flags); E_INVALIDARG for an unknown one.
HRESULT SHGetFolderPathW(HWND hwnd, int csidl, HANDLE hToken, DWORD dwFlags, LPWSTR pszPath);
