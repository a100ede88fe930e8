// Modules: LoadLibrary opens a shared library of the host at the translated path of a Windows module
// name (the name keeps its ".dll" form; a name without an extension gets ".dll"). The system
// libraries the installer asks for by name in the system folder (kernel32.dll, shell32.dll) are built
// into the machine: their exports are the machine's own functions, present from the Windows version
// that introduced them.
#pragma once

#include "WinTypes.h"

// This program's module (any name) or null with ERROR_MOD_NOT_FOUND for another module's name.
HMODULE GetModuleHandleA(LPCSTR lpModuleName);
HMODULE GetModuleHandleW(LPCWSTR lpModuleName);

// A bare name is looked for in the folder given to SetDllDirectoryA, then in the system folder; a
// path is used as it is. Missing file: ERROR_MOD_NOT_FOUND; a file that is no loadable library:
// ERROR_BAD_EXE_FORMAT. Loading a module again counts one more reference on the same handle.
HMODULE LoadLibraryA(LPCSTR lpLibFileName);
HMODULE LoadLibraryW(LPCWSTR lpLibFileName);
// Drops one reference; the last one unloads the module. An unknown handle: ERROR_INVALID_HANDLE.
BOOL FreeLibrary(HMODULE hLibModule);
// An export by name; ERROR_PROC_NOT_FOUND when the module has none of that name.
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
// The extra folder of the module search (null or "" restores the default search).
BOOL SetDllDirectoryA(LPCSTR lpPathName);

// The system folder (C:\Windows\System32): its length, or the size needed (with the zero) when the
// buffer is too small.
UINT GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize);
