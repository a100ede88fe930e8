// What the machine reports about itself (profile keys OsVersion, OsBuild, ServicePack, ProductType,
// NativeArch, ProcessBits) and about the running process.
#pragma once

#include "WinHandle.h" // GetCurrentProcess
#include "WinTypes.h"

#define VER_NT_WORKSTATION 0x0000001
#define VER_NT_DOMAIN_CONTROLLER 0x0000002
#define VER_NT_SERVER 0x0000003
#define VER_PLATFORM_WIN32_NT 2

#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_AMD64 9
#define PROCESSOR_ARCHITECTURE_UNKNOWN 0xffff

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};

struct OSVERSIONINFOEXA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
using LPOSVERSIONINFOA = OSVERSIONINFOA *;

struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};
using LPSYSTEM_INFO = SYSTEM_INFO *;

// dwOSVersionInfoSize must be the size of OSVERSIONINFOA or OSVERSIONINFOEXA (else
// ERROR_INVALID_PARAMETER); the EX fields are filled only for the EX size.
BOOL GetVersionExA(LPOSVERSIONINFOA lpVersionInformation);
void GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo);
// TRUE in *Wow64Process when a 32-bit process runs on 64-bit Windows; only the current process
// (GetCurrentProcess()) is known here.
BOOL IsWow64Process(HANDLE hProcess, BOOL *Wow64Process);

// The ids of the running process and thread (their pseudo handles: WinHandle.h).
DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();

// The Windows path of the running program (hModule null): argv[0] when it names a file inside the
// machine, else the executable itself, outside the machine named through Z:. Truncates like
// Windows: a too small buffer gets nSize - 1 characters and a zero, the result is nSize and the
// last error ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
