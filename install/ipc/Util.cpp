/*
 * Wraps the Win32 wait so that a failed or expired wait leaves by exception and a returned value
 * means it ended.
 */
#include "ipc/Util.h"
#include "WinSync.h"
#include "ipc/Error.h"

namespace ipc {

DWORD waitForSingleObject(HANDLE handle, DWORD ms) {
    DWORD result = WaitForSingleObject(handle, ms);
    if (result == WAIT_FAILED)
        IPC_THROW(PlatformError, "ipc::waitForSingleObject");
    if (result == WAIT_TIMEOUT)
        IPC_THROW(TimeoutExpiredError, "ipc::waitForSingleObject");
    return result;
}

} // namespace ipc
