// The mutex on a Win32 mutex object.
#include "WinHandle.h"
#include "WinSync.h"
#include "WinTime.h"
#include "ipc/Error.h"
#include "ipc/Mutex.h"
#include "ipc/Util.h"

namespace ipc {

HANDLE Mutex::create() {
    // Created unowned and unnamed, so the first acquire takes it and no other process can open it
    // by name.
    HANDLE handle = CreateMutexA(nullptr, FALSE, nullptr);
    if (handle == nullptr)
        IPC_THROW(PlatformError, "ipc::Mutex::create");
    return handle;
}

void Mutex::destroy(HANDLE impl) {
    if (!CloseHandle(impl))
        IPC_THROW(PlatformError, "ipc::Mutex::destroy");
}

void Mutex::acquire(HANDLE impl) {
    // Waits without limit. A mutex abandoned by a thread that ended counts as acquired, because
    // the wait returns that result instead of throwing.
    waitForSingleObject(impl, INFINITE);
}

void Mutex::release(HANDLE impl) {
    // Windows refuses the release when the calling thread does not own the mutex.
    if (!ReleaseMutex(impl))
        IPC_THROW(PlatformError, "ipc::Mutex::release");
}

Mutex::Mutex() : impl(create()) {}

Mutex::~Mutex() {
    try {
        if (state != nullptr)
            *state = Lock::orphaned; // the active Lock releases and closes the handle
        else
            destroy(impl);
    } catch (const std::exception &e) {
        logException(WPX_SOURCE_LOCATION("ipc::Mutex::~Mutex"), e);
    } catch (...) {
        logUnknownException(WPX_SOURCE_LOCATION("ipc::Mutex::~Mutex"));
    }
}

} // namespace ipc
