/*
 * Maps anonymous Windows pipes onto host pipes. CreatePipe wraps both descriptors of a new pipe in
 * handles, and PeekNamedPipe turns such a handle back into its descriptor to ask the host how much
 * is waiting. Failures of the host calls reach the caller as Windows error codes.
 */
#include "WinPipe.h"
#include "WinError.h"
#include "WinFile.h"
#include "WinHandle.h"
#include "WinHost.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

BOOL CreatePipe(HANDLE *hReadPipe, HANDLE *hWritePipe, LPSECURITY_ATTRIBUTES, DWORD nSize) {
    if (hReadPipe == nullptr || hWritePipe == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int fds[2];
    // Close-on-exec keeps both ends out of other programs; CreateProcessA passes a standard handle
    // on by duplicating it.
    if (wpx::host().pipe2(fds, O_CLOEXEC) != 0) {
        SetLastError(wpx::errnoToWinError(errno));
        return FALSE;
    }
    if (nSize > 0)
        wpx::host().fcntl(fds[1], F_SETPIPE_SZ,
                          static_cast<int>(nSize)); // a hint: the host may round or refuse it
    *hReadPipe = wpx::newDescriptorHandle(fds[0]);
    *hWritePipe = wpx::newDescriptorHandle(fds[1]);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL PeekNamedPipe(HANDLE hNamedPipe, LPVOID lpBuffer, DWORD nBufferSize, LPDWORD lpBytesRead,
                   LPDWORD lpTotalBytesAvail, LPDWORD lpBytesLeftThisMessage) {
    int fd = wpx::fileDescriptor(hNamedPipe);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (lpBuffer != nullptr && nBufferSize > 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    int waiting = 0;
    if (ioctl(fd, FIONREAD, &waiting) != 0) {
        SetLastError(errno == ENOTTY || errno == EINVAL ? ERROR_INVALID_HANDLE : wpx::errnoToWinError(errno));
        return FALSE;
    }
    // A hang-up counts only once the pipe is empty, so bytes left by a closed writer are still
    // reported first. The zero timeout keeps the probe from blocking.
    if (waiting == 0) {
        struct pollfd probe = {fd, POLLIN, 0};
        if (wpx::host().poll(&probe, 1, 0) == 1 && (probe.revents & POLLHUP)) {
            SetLastError(ERROR_BROKEN_PIPE);
            return FALSE;
        }
    }
    // Nothing was copied, and a byte pipe has no message remainder, so both counts are zero.
    if (lpBytesRead)
        *lpBytesRead = 0;
    if (lpTotalBytesAvail)
        *lpTotalBytesAvail = static_cast<DWORD>(waiting);
    if (lpBytesLeftThisMessage)
        *lpBytesLeftThisMessage = 0;
    return TRUE;
}

BOOL SetHandleInformation(HANDLE hObject, DWORD, DWORD) {
    if (!wpx::handleObject(hObject)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
