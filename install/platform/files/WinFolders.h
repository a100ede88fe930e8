// Special folders of the machine. Each has a default that follows the user name and the 32/64-bit
// situation of the process, and a profile key Folder.<Name> that replaces it (names in README.md).
#pragma once

#include "WinTypes.h"

#include <string>
#include <vector>

#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_COMMON_DESKTOPDIRECTORY 0x0019
#define CSIDL_APPDATA 0x001a
#define CSIDL_LOCAL_APPDATA 0x001c
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_WINDOWS 0x0024
#define CSIDL_SYSTEM 0x0025
#define CSIDL_PROGRAM_FILES 0x0026
#define CSIDL_PROFILE 0x0028
#define CSIDL_SYSTEMX86 0x0029
#define CSIDL_PROGRAM_FILESX86 0x002a
#define CSIDL_PROGRAM_FILES_COMMON 0x002b
#define CSIDL_PROGRAM_FILES_COMMONX86 0x002c
#define CSIDL_FLAG_CREATE 0x8000
#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

// S_OK and the folder (MAX_PATH buffer); E_INVALIDARG for an unknown folder; the Windows error as an
// HRESULT when the folder is missing (unless CSIDL_FLAG_CREATE creates it) or cannot be created.
HRESULT SHGetFolderPathA(HWND hwnd, int csidl, HANDLE hToken, DWORD dwFlags, LPSTR pszPath);

namespace wpx {

// The names of the special folders that a profile key Folder.<Name> replaces.
std::vector<std::string> specialFolderNames();

// The Windows path of a special folder (without CSIDL flags), or "" for an unknown one.
std::string specialFolder(int csidl);

} // namespace wpx
