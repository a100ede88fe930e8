// Waitable kernel objects: the one model behind threads, processes, mutexes and events, and the
// waits on them. Every waitable object of the process shares one lock and one condition: a state
// change notifies every waiter, and each waiter re-tests its own objects. A wait converts its
// time-out with wpx::realDuration, so the profile's time scale applies.
//
// A new waitable type derives from wpx::WaitableObject (or from wpx::SignalObject when it is
// signalled once and for good, as a thread or a process that has ended) and changes its state only
// under wpx::waitLock(), calling wpx::notifyWaiters() afterwards.
#pragma once

#include "WinHandle.h"
#include "WinTypes.h"

#include <memory>
#include <mutex>

#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu
#define STILL_ACTIVE 259u

#define SYNCHRONIZE 0x00100000u
#define MUTEX_ALL_ACCESS 0x001F0001u
#define EVENT_ALL_ACCESS 0x001F0003u

#define QS_ALLINPUT 0x04FFu
#define MWMO_WAITALL 0x0001u
#define MWMO_ALERTABLE 0x0002u
#define MWMO_INPUTAVAILABLE 0x0004u
#define MAXIMUM_WAIT_OBJECTS 64u

namespace wpx {

class WaitableObject : public KernelObject {
public:
    // Called under waitLock() on the waiting thread: true when a wait is satisfied now, after taking
    // what a satisfied wait takes (an auto-reset event's signal, a mutex's ownership). `abandoned`
    // is set when the wait got a mutex whose owner ended without releasing it.
    virtual bool tryAcquire(bool &abandoned) = 0;
};

// An object that becomes signalled once and stays so, with the exit code it ended with: a thread or
// a process. The code reads STILL_ACTIVE until then.
class SignalObject : public WaitableObject {
public:
    bool tryAcquire(bool &) override { return signalled; }
    // Stores the exit code, marks the object signalled and wakes its waiters.
    void signal(DWORD exitCode);
    bool isSignalled() const;
    DWORD exitCode() const;
    // For a caller that holds waitLock() already.
    bool isSignalledLocked() const { return signalled; }

private:
    bool signalled = false;    // guarded by waitLock()
    DWORD code = STILL_ACTIVE; // guarded by waitLock()
};

// A thread (WinThread.h): the threads' own functions live there, the object here, where a mutex
// notes its owner.
class ThreadObject : public SignalObject {
public:
    DWORD id = 0; // set once before the creating call returns
};

// The object of the calling thread, or null for a thread not started through this layer (the
// main thread, host threads).
std::shared_ptr<ThreadObject> currentThreadObject();

// The lock that guards the state of every waitable object.
std::mutex &waitLock();
// Wakes every waiting thread to re-test its objects; call after a state change, without the lock.
void notifyWaiters();

// Tells MsgWaitForMultipleObjectsEx whether the calling thread has input of the kinds in wakeMask
// (the window layer installs it, and calls notifyWaiters() when it queues a message). Called under
// waitLock(): it must not take that lock.
using InputProbe = bool (*)(DWORD wakeMask, DWORD flags);
void setInputProbe(InputProbe probe);

} // namespace wpx

// Unnamed objects only (a name gives ERROR_NOT_SUPPORTED); the security attributes are ignored.
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCSTR lpName);
// ERROR_NOT_OWNER when the calling thread does not own the mutex.
BOOL ReleaseMutex(HANDLE hMutex);
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                    LPCSTR lpName);
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);

// WAIT_OBJECT_0, WAIT_ABANDONED (a mutex whose owner thread ended while holding it), WAIT_TIMEOUT,
// or WAIT_FAILED with the last error (ERROR_INVALID_HANDLE for a handle that is not waitable).
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
// Waits for any one of the handles (bWaitAll is not supported: ERROR_INVALID_PARAMETER): WAIT_OBJECT_0 + i,
// WAIT_ABANDONED_0 + i, WAIT_TIMEOUT, WAIT_FAILED.
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE *lpHandles, BOOL bWaitAll, DWORD dwMilliseconds);
// Waits for any one of the handles (MWMO_WAITALL is not supported) or for input to the thread:
// WAIT_OBJECT_0 + i, WAIT_ABANDONED_0 + i, WAIT_OBJECT_0 + nCount for input, WAIT_TIMEOUT, WAIT_FAILED.
DWORD MsgWaitForMultipleObjectsEx(DWORD nCount, const HANDLE *pHandles, DWORD dwMilliseconds,
                                  DWORD dwWakeMask, DWORD dwFlags);
