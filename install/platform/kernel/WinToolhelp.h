// The process list: a snapshot of the host's processes with their parent ids, walked with
// Process32First and Process32Next in ascending process id order.
#pragma once

#include "WinTypes.h"

#define TH32CS_SNAPPROCESS 0x00000002u

struct PROCESSENTRY32 {
    DWORD dwSize; // set to sizeof(PROCESSENTRY32) by the caller
    DWORD cntUsage;
    DWORD th32ProcessID;
    ULONG_PTR th32DefaultHeapID;
    DWORD th32ModuleID;
    DWORD cntThreads;
    DWORD th32ParentProcessID;
    LONG pcPriClassBase;
    DWORD dwFlags;
    CHAR szExeFile[MAX_PATH]; // the program's file name
};
using LPPROCESSENTRY32 = PROCESSENTRY32 *;

// Only TH32CS_SNAPPROCESS is supported (else ERROR_NOT_SUPPORTED); the process id is ignored.
HANDLE CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID);
// ERROR_BAD_LENGTH when dwSize is not the size of the entry; ERROR_NO_MORE_FILES after the last.
BOOL Process32First(HANDLE hSnapshot, LPPROCESSENTRY32 lppe);
BOOL Process32Next(HANDLE hSnapshot, LPPROCESSENTRY32 lppe);
