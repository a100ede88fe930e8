// Anonymous pipes: both ends are file handles (ReadFile, WriteFile, CloseHandle). Only the standard
// handles of a child cross into it (CreateProcessA), so a handle's inheritance flag is accepted and
// has nothing further to decide.
#pragma once

#include "WinTypes.h"

#define HANDLE_FLAG_INHERIT 0x00000001u
#define HANDLE_FLAG_PROTECT_FROM_CLOSE 0x00000002u

// nSize 0 keeps the host's default buffer; another size is asked of the host as a hint.
BOOL CreatePipe(HANDLE *hReadPipe, HANDLE *hWritePipe, LPSECURITY_ATTRIBUTES lpPipeAttributes, DWORD nSize);
// The number of bytes waiting in the pipe (lpTotalBytesAvail), without reading them. Copying the
// bytes out (a buffer with a size) is not supported (ERROR_NOT_SUPPORTED). An empty pipe whose
// writing ends are all closed gives ERROR_BROKEN_PIPE.
BOOL PeekNamedPipe(HANDLE hNamedPipe, LPVOID lpBuffer, DWORD nBufferSize, LPDWORD lpBytesRead,
                   LPDWORD lpTotalBytesAvail, LPDWORD lpBytesLeftThisMessage);
// Checks the handle; the flags are kept by no one (see above).
BOOL SetHandleInformation(HANDLE hObject, DWORD dwMask, DWORD dwFlags);
