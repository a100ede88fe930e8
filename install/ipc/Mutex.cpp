// Lock and Unlock: scoped ownership of a Mutex, chained per mutex so that only the innermost Lock
// is released.
#include "ipc/Mutex.h"
#include "ipc/Error.h"
#include "ipc/IpcAssert.h"
#include "ipc/Thread.h"

namespace ipc {

// The assertion stores the thread id as well as testing it, which works because IPC_ASSERT is
// evaluated in every build. The state word is linked in only after acquire, since the mutex itself
// guards m.state.
Mutex::Lock::Lock(Mutex &m) : m(m), impl(m.impl), state(live), previous(nullptr), tid(0) {
    IPC_ASSERT(tid = Thread::getCurrent().getId());
    acquire(impl);
    previous = m.state;
    m.state = &state;
}

Mutex::Lock::~Lock() {
    try {
        IPC_ASSERT(Thread::getCurrent().getId() == tid);
        if (state == live) {
            IPC_ASSERT(&state == m.state);
            m.state = previous;
            release(impl);
        } else if (state == orphaned) {
            // The Mutex object is gone here, so m must not be touched; only the copied handle is
            // used.
            release(impl);
            destroy(impl);
        } else {
            IPC_ASSERT(0);
        }
    } catch (const std::exception &e) {
        logException(WPX_SOURCE_LOCATION("ipc::Mutex::Lock::~Lock"), e);
    } catch (...) {
        logUnknownException(WPX_SOURCE_LOCATION("ipc::Mutex::Lock::~Lock"));
    }
}

Mutex::Unlock::Unlock(Lock &l) : l(l) {
    IPC_ASSERT(Thread::getCurrent().getId() == l.tid);
    IPC_ASSERT(&l.state == l.m.state);
    // Unlinked while the mutex is still held. An outer Lock of the same thread keeps its own level
    // of ownership.
    l.m.state = l.previous;
    release(l.impl);
}

Mutex::Unlock::~Unlock() {
    try {
        IPC_ASSERT(Thread::getCurrent().getId() == l.tid);
        acquire(l.impl);
        // Relinked only once the mutex is held again.
        l.m.state = &l.state;
    } catch (const std::exception &e) {
        logException(WPX_SOURCE_LOCATION("ipc::Mutex::Unlock::~Unlock"), e);
    } catch (...) {
        logUnknownException(WPX_SOURCE_LOCATION("ipc::Mutex::Unlock::~Unlock"));
    }
}

} // namespace ipc
