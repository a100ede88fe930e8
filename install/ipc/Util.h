// Waits on kernel objects that turn failures and time-outs into ipc errors.
#pragma once

#include "WinTypes.h"

namespace ipc {

// WaitForSingleObject: WAIT_FAILED throws WpxError<PlatformError>, WAIT_TIMEOUT
// WpxError<TimeoutExpiredError>; any other result (signalled, abandoned) is returned.
DWORD waitForSingleObject(HANDLE handle, DWORD ms);

} // namespace ipc
