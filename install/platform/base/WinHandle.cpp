// The calls on kernel handles; the table itself is the process's (WinState.cpp).
#include "WinHandle.h"
#include "WinError.h"

BOOL CloseHandle(HANDLE hObject) {
    if (!wpx::releaseHandle(hObject)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

HANDLE GetCurrentProcess() {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
}
