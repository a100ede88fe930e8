/*
 * Implements mutexes, events and the waits on them over one process-wide lock and one condition
 * variable. A wait first resolves its handles to shared pointers, then loops in waitForAny: it
 * tries the objects in order, then the input probe, then the time-out, and sleeps until a
 * notification or the next poll. Releasing a mutex, setting an event and signalling an ended
 * object change the state under the lock and notify after dropping it. Since the waiters share the
 * condition, a wake-up promises nothing and the objects are tested again.
 */
#include "WinSync.h"
#include "WinError.h"
#include "WinHost.h"
#include "WinSystem.h"
#include "WinTime.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

std::condition_variable &waitChanged() {
    static auto *changed = new std::condition_variable; // never destroyed: threads may wait at exit
    return *changed;
}

// Atomic because setInputProbe stores it without taking waitLock().
std::atomic<wpx::InputProbe> inputProbe{nullptr};

// A thread that ended without the model seeing it (one not started by CreateThread or
// _beginthreadex) is found through the host: its task entry is gone.
bool hostThreadGone(DWORD threadId) {
    struct stat st;
    return wpx::host().stat(("/proc/self/task/" + std::to_string(threadId)).c_str(), &st) != 0;
}

class MutexObject : public wpx::WaitableObject {
public:
    bool tryAcquire(bool &abandoned) override {
        DWORD self = GetCurrentThreadId();
        // The owner may take the mutex again without blocking, and each such wait needs its own
        // ReleaseMutex: after two waits, the first release leaves count at 1 and the mutex still
        // owned.
        if (owner == self) {
            ++count;
            return true;
        }
        if (owner != 0 && !ownerEnded())
            return false;
        // Must be worked out before owner is overwritten: a nonzero owner at this point is one
        // that has ended.
        abandoned = owner != 0;
        owner = self;
        // Held weakly, so the mutex does not keep an ended thread's object alive. It is empty for
        // a thread that has no object, such as the main thread.
        ownerThread = wpx::currentThreadObject();
        count = 1;
        return true;
    }

    // Under waitLock(); false when the calling thread is not the owner.
    bool release() {
        if (owner != GetCurrentThreadId())
            return false;
        if (--count == 0) {
            owner = 0;
            ownerThread.reset();
        }
        return true;
    }

private:
    bool ownerEnded() const {
        // The caller holds waitLock(), which is not recursive, so isSignalled() would deadlock
        // here. Without a thread object the host is asked about the id instead.
        if (auto thread = ownerThread.lock())
            return thread->isSignalledLocked();
        return hostThreadGone(owner);
    }

    DWORD owner = 0;
    unsigned count = 0;
    std::weak_ptr<wpx::SignalObject> ownerThread;
};

class EventObject : public wpx::WaitableObject {
public:
    EventObject(bool manualReset, bool initialState) : manual(manualReset), set(initialState) {}

    bool tryAcquire(bool &) override {
        if (!set)
            return false;
        // The wait that takes an auto-reset event clears it, so one SetEvent lets one waiter
        // through although all of them are woken. Setting an event that is already set adds no
        // second signal.
        if (!manual)
            set = false;
        return true;
    }

    // The caller holds waitLock() and notifies the waiters itself.
    void setState(bool state) { set = state; }

private:
    bool manual;
    bool set;
};

// A waiter re-tests its objects at least this often, so that a mutex whose owner ended outside
// the model's sight is found abandoned.
constexpr std::chrono::milliseconds pollSlice(100);

// Waits for the first of the objects (or for input when wakeMask is not 0); returns the wait result.
DWORD waitForAny(const std::vector<std::shared_ptr<wpx::WaitableObject>> &objects, DWORD milliseconds,
                 DWORD wakeMask, DWORD flags) {
    // Fixed once before the loop, so wake-ups that satisfy nothing do not prolong the wait. The
    // tests below ignore it for INFINITE.
    auto deadline = std::chrono::steady_clock::now() + wpx::realDuration(milliseconds);
    std::unique_lock<std::mutex> lock(wpx::waitLock());
    for (;;) {
        // The lowest ready index wins, and the objects after it are left untouched. If index 1 is
        // the first ready one, the result is 1, or 0x81 when it is an abandoned mutex.
        for (size_t i = 0; i < objects.size(); ++i) {
            bool abandoned = false;
            if (objects[i]->tryAcquire(abandoned))
                return static_cast<DWORD>(i) + (abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0);
        }
        wpx::InputProbe probe = inputProbe.load();
        // Input is reported as the index just past the objects: 3 for a wait on three handles, 0
        // for a wait on none.
        if (wakeMask != 0 && probe != nullptr && probe(wakeMask, flags))
            return WAIT_OBJECT_0 + static_cast<DWORD>(objects.size());
        auto now = std::chrono::steady_clock::now();
        // Tested after the objects, so a time-out of 0 still tries each of them once and works as
        // a poll.
        if (milliseconds != INFINITE && now >= deadline)
            return WAIT_TIMEOUT;
        // With 250 ms to wait and no notification, the sleeps last about 100, 100 and 50 ms.
        auto until = now + pollSlice;
        if (milliseconds != INFINITE && deadline < until)
            until = deadline;
        // Gives up the lock while asleep and holds it again on return, as tryAcquire and the probe
        // require. A spurious wake-up only costs another round.
        waitChanged().wait_until(lock, until);
    }
}

template <class T> std::shared_ptr<T> objectOrFail(HANDLE handle) {
    auto object = wpx::handleObject<T>(handle);
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

HANDLE createUnnamed(LPCSTR name, std::shared_ptr<wpx::WaitableObject> object) {
    if (name != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    // Clears any older error, since Windows programs read the last error after a successful create
    // to learn whether the object already existed.
    SetLastError(ERROR_SUCCESS);
    return wpx::newHandle(std::move(object));
}

} // namespace

namespace wpx {

std::mutex &waitLock() {
    static auto *lock = new std::mutex; // never destroyed: threads may still use it at exit
    return *lock;
}

void notifyWaiters() {
    waitChanged().notify_all();
}

void setInputProbe(InputProbe probe) {
    inputProbe.store(probe);
}

void SignalObject::signal(DWORD exitCode) {
    {
        // The code and the flag change together, so a thread that sees the object signalled also
        // reads its final exit code. The block ends before the notification, so woken threads need
        // not wait for this lock.
        std::lock_guard<std::mutex> guard(waitLock());
        code = exitCode;
        signalled = true;
    }
    notifyWaiters();
}

bool SignalObject::isSignalled() const {
    std::lock_guard<std::mutex> guard(waitLock());
    return signalled;
}

DWORD SignalObject::exitCode() const {
    std::lock_guard<std::mutex> guard(waitLock());
    return code;
}

} // namespace wpx

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCSTR lpName) {
    auto mutex = std::make_shared<MutexObject>();
    if (bInitialOwner) {
        std::lock_guard<std::mutex> guard(wpx::waitLock());
        bool abandoned = false;
        // Cannot fail on a new mutex; it makes the calling thread the owner with a count of 1.
        mutex->tryAcquire(abandoned);
    }
    return createUnnamed(lpName, std::move(mutex));
}

BOOL ReleaseMutex(HANDLE hMutex) {
    auto mutex = objectOrFail<MutexObject>(hMutex);
    if (!mutex)
        return FALSE;
    {
        std::lock_guard<std::mutex> guard(wpx::waitLock());
        if (!mutex->release()) {
            SetLastError(ERROR_NOT_OWNER);
            return FALSE;
        }
    }
    wpx::notifyWaiters();
    return TRUE;
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName) {
    return createUnnamed(lpName,
                         std::make_shared<EventObject>(bManualReset != FALSE, bInitialState != FALSE));
}

static BOOL setEventState(HANDLE hEvent, bool state) {
    auto event = objectOrFail<EventObject>(hEvent);
    if (!event)
        return FALSE;
    {
        std::lock_guard<std::mutex> guard(wpx::waitLock());
        event->setState(state);
    }
    // Clearing an event cannot satisfy a wait, so only setting it wakes anyone.
    if (state)
        wpx::notifyWaiters();
    return TRUE;
}

BOOL SetEvent(HANDLE hEvent) {
    return setEventState(hEvent, true);
}

BOOL ResetEvent(HANDLE hEvent) {
    return setEventState(hEvent, false);
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    auto object = objectOrFail<wpx::WaitableObject>(hHandle);
    if (!object)
        return WAIT_FAILED;
    return waitForAny({object}, dwMilliseconds, 0, 0);
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE *lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
    if (bWaitAll) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // With a wake mask of 0 the input probe is not called, so the wait ends only through a handle
    // or the time-out.
    return MsgWaitForMultipleObjectsEx(nCount, lpHandles, dwMilliseconds, 0, 0);
}

DWORD MsgWaitForMultipleObjectsEx(DWORD nCount, const HANDLE *pHandles, DWORD dwMilliseconds,
                                  DWORD dwWakeMask, DWORD dwFlags) {
    // A count of 0 is allowed: the wait then ends on input or at the time-out.
    if (nCount > MAXIMUM_WAIT_OBJECTS || (nCount > 0 && pHandles == nullptr) || (dwFlags & MWMO_WAITALL)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<wpx::WaitableObject>> objects;
    for (DWORD i = 0; i < nCount; ++i) {
        // All handles are resolved before anything is acquired, so one bad handle fails the call
        // without consuming a signal or taking a mutex. The shared pointers keep the objects alive
        // during the wait.
        auto object = objectOrFail<wpx::WaitableObject>(pHandles[i]);
        if (!object)
            return WAIT_FAILED;
        objects.push_back(std::move(object));
    }
    return waitForAny(objects, dwMilliseconds, dwWakeMask, dwFlags);
}
