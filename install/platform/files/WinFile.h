// Files and folders of the machine's drives. Paths are Windows paths (toHostPath). Share modes are
// kept between every opener of the machine, in this process and in others: an open that asks for
// an access another opener does not share, or that refuses to share an access another opener holds,
// fails with ERROR_SHARING_VIOLATION.
#pragma once

#include "WinHandle.h"
#include "WinTypes.h"

#include <string>

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u
#define DELETE 0x00010000u
#define FILE_READ_DATA 0x0001
#define FILE_WRITE_DATA 0x0002
#define FILE_APPEND_DATA 0x0004

#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000
#define FILE_FLAG_WRITE_THROUGH 0x80000000u

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu

#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_COPY_ALLOWED 0x00000002
#define MOVEFILE_DELAY_UNTIL_REBOOT 0x00000004
#define MOVEFILE_WRITE_THROUGH 0x00000008

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA *;

// CREATE_ALWAYS empties an existing file whatever the access asked (ERROR_ALREADY_EXISTS set). A folder
// opens only with FILE_FLAG_BACKUP_SEMANTICS, as it is (OPEN_EXISTING, OPEN_ALWAYS); otherwise
// ERROR_ACCESS_DENIED.
HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              void *lpOverlapped);
// Fails with ERROR_DISK_FULL, writing nothing, when the bytes it would add to the file take the
// program past the profile's FreeDiskSpace (counted per process and machine).
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               void *lpOverlapped);
DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
BOOL GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize);
DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod);
BOOL SetEndOfFile(HANDLE hFile);
BOOL FlushFileBuffers(HANDLE hFile);

BOOL DeleteFileA(LPCSTR lpFileName);
BOOL CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists);
BOOL MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName);
BOOL MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags);
BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
BOOL RemoveDirectoryA(LPCSTR lpPathName);

// READONLY is the absence of the owner's write permission; HIDDEN, SYSTEM and ARCHIVE are not kept.
DWORD GetFileAttributesA(LPCSTR lpFileName);
BOOL SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes);

// Wildcards * and ? in the last component, matched without regard to case; "." and ".." are listed
// for a folder pattern as on Windows, except in a drive's root folder.
HANDLE FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData);
BOOL FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData);
BOOL FindClose(HANDLE hFindFile);

// The user's temporary folder, with a final backslash: C:\Users\<user>\AppData\Local\Temp\. The
// folder is private to the user (created owner-only when missing).
DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer);
DWORD GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer);

// Free space of the drive; the profile's FreeDiskSpace (bytes) overrides the host's figure.
BOOL GetDiskFreeSpaceExA(LPCSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                         PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes);
// The same figures in clusters of 8 sectors of 512 bytes, counts capped at 32 bits as the older
// call reports them.
BOOL GetDiskFreeSpaceA(LPCSTR lpRootPathName, LPDWORD lpSectorsPerCluster, LPDWORD lpBytesPerSector,
                       LPDWORD lpNumberOfFreeClusters, LPDWORD lpTotalNumberOfClusters);

namespace wpx {

// The host descriptor of a file handle (-1 when the handle is not a file), for the layers that pass
// file handles to other services (pipes, processes).
int fileDescriptor(HANDLE file);

// A file handle over a host descriptor that has no path (a pipe end): ReadFile, WriteFile and
// CloseHandle serve it; the handle owns the descriptor.
HANDLE newDescriptorHandle(int fd);

// open(2) of a host path that must name a regular file: a FIFO, device or socket is refused with
// EACCES instead of being opened (opening a FIFO would wait for its other end). -1 with errno set.
int openRegularFile(const std::string &hostPath, int flags, unsigned mode);

// Takes the share-mode claim of an open descriptor: `access` in GENERIC_READ/GENERIC_WRITE/DELETE
// terms, `share` in FILE_SHARE_* terms. False with ERROR_SHARING_VIOLATION set when another opener
// is in the way. The claim ends when the descriptor is closed.
bool claimShareMode(int fd, DWORD access, DWORD share);

// Deletes the files that handles still open in this process were created delete-on-close for, as the
// end of the process closes every handle; ExitProcess calls it.
void deleteOnCloseFilesAtProcessEnd();

} // namespace wpx
