/*
 * Runs Windows-style threads on detached pthreads. CreateThread and _beginthreadex both go through
 * startThread, which passes a StartInfo on its own stack to threadEntry, waits until the new
 * thread has published its id, then registers the thread object and wraps it in a handle. The
 * registry holds weak pointers, so being listed there does not keep an object alive. On the new
 * thread a ThreadEnd object signals the exit code, whether the start routine returns or
 * _endthreadex unwinds the stack past it.
 */
#include "WinThread.h"
#include "WinError.h"
#include "WinState.h"
#include "WinSystem.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <map>
#include <pthread.h>

namespace {

// Set only in threadEntry, so it stays empty on a thread that was started any other way, such as
// the main thread.
thread_local std::shared_ptr<wpx::ThreadObject> currentThread;

// The process's threads by id (wpx::Process::threads), for OpenThread.
std::mutex &registryLock() {
    return wpx::process().threadsLock;
}
std::map<DWORD, std::weak_ptr<wpx::ThreadObject>> &registry() {
    return wpx::process().threads;
}

void registerThread(const std::shared_ptr<wpx::ThreadObject> &thread) {
    std::lock_guard<std::mutex> guard(registryLock());
    // Sweeps out entries whose objects are gone, so the map does not grow with each thread ever
    // started. erase returns the next valid iterator, which is why the loop header does not
    // advance.
    for (auto it = registry().begin(); it != registry().end();)
        it = it->second.expired() ? registry().erase(it) : std::next(it);
    // Assignment rather than insert: the host may reuse the id of an ended thread, and the new
    // object must then replace the old entry.
    registry()[thread->id] = thread;
}

// Lives on the stack of startThread and is valid only until that function sees a nonzero thread
// id.
struct StartInfo {
    std::shared_ptr<wpx::ThreadObject> thread;
    LPTHREAD_START_ROUTINE routine;
    LPVOID parameter;
    std::mutex lock;
    std::condition_variable idKnown;
};

// Set by _endthreadex before the stack unwinds.
thread_local bool endRequested = false;
thread_local DWORD endCode = 0;

// Signals the thread's object with its exit code however the thread leaves its start routine.
class ThreadEnd {
public:
    explicit ThreadEnd(std::shared_ptr<wpx::ThreadObject> object) : thread(std::move(object)) {}
    ~ThreadEnd() {
        // A routine that returns 3 signals 3, _endthreadex(5) signals 5, and leaving by neither
        // way, such as a direct pthread_exit, signals 0.
        thread->signal(returned ? code : endRequested ? endCode : 0);
        currentThread.reset();
    }
    void setReturned(DWORD exitCode) {
        returned = true;
        code = exitCode;
    }

private:
    std::shared_ptr<wpx::ThreadObject> thread;
    bool returned = false;
    DWORD code = 0;
};

void *threadEntry(void *argument) {
    auto *start = static_cast<StartInfo *>(argument);
    // Everything needed later is copied out first, because the creator may destroy *start as soon
    // as the id is set and the lock released.
    std::shared_ptr<wpx::ThreadObject> thread = start->thread;
    LPTHREAD_START_ROUTINE routine = start->routine;
    LPVOID parameter = start->parameter;
    currentThread = thread;
    {
        // Notifying with the lock held keeps the creator from leaving its wait and destroying the
        // condition variable during the call.
        std::lock_guard<std::mutex> guard(start->lock);
        thread->id = GetCurrentThreadId();
        start->idKnown.notify_one();
    } // `start` belongs to the creator from here on
    // Must exist before the routine is called, so that its destructor also runs when the routine
    // is unwound and setReturned is not reached.
    ThreadEnd end(thread);
    end.setReturned(routine(parameter));
    return nullptr;
}

// Starts the thread and waits until its id is known; the handle, or null with the last error.
HANDLE startThread(SIZE_T stackSize, LPTHREAD_START_ROUTINE routine, LPVOID parameter, DWORD flags,
                   DWORD *threadId) {
    if (flags != 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    StartInfo start{std::make_shared<wpx::ThreadObject>(), routine, parameter, {}, {}};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // Nothing joins these threads, so the host has to free their resources itself when they end.
    // Waiting is done on the thread object instead.
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // A nonzero request below PTHREAD_STACK_MIN is raised to it, since pthread_attr_setstacksize
    // refuses smaller values.
    if (stackSize != 0)
        pthread_attr_setstacksize(&attributes,
                                  std::max<SIZE_T>(stackSize, static_cast<SIZE_T>(PTHREAD_STACK_MIN)));
    pthread_t host;
    int err = pthread_create(&host, &attributes, threadEntry, &start);
    pthread_attr_destroy(&attributes);
    if (err != 0) {
        SetLastError(err == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : wpx::errnoToWinError(err));
        return nullptr;
    }
    {
        std::unique_lock<std::mutex> lock(start.lock);
        // The predicate covers a spurious wakeup and a notification sent before the wait began. It
        // relies on 0 meaning that the id is not known yet.
        start.idKnown.wait(lock, [&] { return start.thread->id != 0; });
    }
    // The id is the registry's key, so this has to follow the wait. Once CreateThread returns,
    // OpenThread can find the thread.
    registerThread(start.thread);
    if (threadId != nullptr)
        *threadId = start.thread->id;
    return wpx::newHandle(start.thread);
}

// Carries a start routine of the runtime library's signature through startThread. It is on the
// heap because it must outlive the call to _beginthreadex.
struct CrtStart {
    unsigned (*routine)(void *);
    void *argument;
};

DWORD crtThreadEntry(LPVOID parameter) {
    std::unique_ptr<CrtStart> start(static_cast<CrtStart *>(parameter));
    auto routine = start->routine;
    void *argument = start->argument;
    // Freed before the routine runs, so the block is not held for the whole life of the thread.
    start.reset();
    return routine(argument);
}

} // namespace

namespace wpx {

std::shared_ptr<ThreadObject> currentThreadObject() {
    return currentThread;
}

} // namespace wpx

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                    LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId) {
    if (lpStartAddress == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return startThread(dwStackSize, lpStartAddress, lpParameter, dwCreationFlags, lpThreadId);
}

uintptr_t _beginthreadex(void *, unsigned stackSize, unsigned (*startAddress)(void *), void *argList,
                         unsigned initFlag, unsigned *threadAddress) {
    if (startAddress == nullptr) {
        errno = EINVAL;
        return 0;
    }
    auto *start = new CrtStart{startAddress, argList};
    DWORD id = 0;
    HANDLE handle = startThread(stackSize, crtThreadEntry, start, initFlag, &id);
    if (handle == nullptr) {
        // crtThreadEntry owns the block once the thread runs; here it is freed only when
        // startThread gave no handle.
        delete start;
        errno = EAGAIN;
        return 0;
    }
    if (threadAddress != nullptr)
        *threadAddress = id;
    return reinterpret_cast<uintptr_t>(handle);
}

void _endthreadex(unsigned retval) {
    endRequested = true;
    endCode = retval;
    pthread_exit(nullptr); // unwinds the stack; ThreadEnd reports the code
}

HANDLE OpenThread(DWORD, BOOL, DWORD dwThreadId) {
    std::shared_ptr<wpx::ThreadObject> thread;
    {
        std::lock_guard<std::mutex> guard(registryLock());
        auto found = registry().find(dwThreadId);
        // The lock on the weak pointer yields an owning reference, which keeps the object alive
        // until the new handle exists, even if the thread ends meanwhile.
        if (found != registry().end())
            thread = found->second.lock();
    }
    if (!thread) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return wpx::newHandle(thread);
}

BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
    auto thread = wpx::handleObject<wpx::ThreadObject>(hThread);
    if (!thread || lpExitCode == nullptr) {
        SetLastError(thread ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *lpExitCode = thread->exitCode();
    return TRUE;
}
