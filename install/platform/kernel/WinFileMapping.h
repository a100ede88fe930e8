// Named shared memory: file mappings on the paging file, kept as POSIX shared memory objects of
// mode 0600. A mapping lives while any handle or view of it is open in any process and is gone
// with its last user, so a name that nobody holds can be neither opened nor found again. Names
// belong to the machine: two machine folders never share a mapping of the same name.
#pragma once

#include "WinTypes.h"

#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u

#define FILE_MAP_COPY 0x0001u
#define FILE_MAP_WRITE 0x0002u
#define FILE_MAP_READ 0x0004u
#define FILE_MAP_ALL_ACCESS 0x000F001Fu

// Only hFile INVALID_HANDLE_VALUE (the paging file) and a name are supported (else
// ERROR_NOT_SUPPORTED); the size of a new mapping must not be 0. A name that exists already opens
// that mapping, keeps its size and content, and sets the last error to ERROR_ALREADY_EXISTS
// (ERROR_SUCCESS otherwise).
HANDLE CreateFileMappingA(HANDLE hFile, LPSECURITY_ATTRIBUTES lpFileMappingAttributes, DWORD flProtect,
                          DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, LPCSTR lpName);
// ERROR_FILE_NOT_FOUND when no mapping of that name exists.
HANDLE OpenFileMappingA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
// Bytes 0 maps from the offset to the end; a view beyond the mapping's size gives ERROR_ACCESS_DENIED.
LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                     DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap);
// ERROR_INVALID_ADDRESS for an address that is not the start of a view.
BOOL UnmapViewOfFile(LPCVOID lpBaseAddress);
// Bytes 0 flushes to the end of the view; ERROR_INVALID_ADDRESS outside every view.
BOOL FlushViewOfFile(LPCVOID lpBaseAddress, SIZE_T dwNumberOfBytesToFlush);
