// Threads: started by CreateThread or the runtime library's _beginthreadex, each a waitable
// wpx::SignalObject that is signalled with its exit code when the thread ends. A thread's id (the
// host's thread id) finds its object again through OpenThread while any handle to it is open (or
// the thread itself has not quite left yet).
#pragma once

#include "WinSync.h"
#include "WinTypes.h"

#include <memory>

#define THREAD_QUERY_INFORMATION 0x0040u
#define THREAD_ALL_ACCESS 0x001FFFFFu
#define CREATE_SUSPENDED 0x00000004u

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID);

// Creation flags other than 0 give ERROR_NOT_SUPPORTED; the stack size 0 means the default.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                    LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, DWORD dwCreationFlags,
                    LPDWORD lpThreadId);
// As CreateThread; returns the handle as a number, or 0 with errno set.
uintptr_t _beginthreadex(void *security, unsigned stackSize, unsigned (*startAddress)(void *), void *argList,
                         unsigned initFlag, unsigned *threadAddress);
// Ends the calling thread with the exit code; the stack unwinds (destructors run) on the way.
[[noreturn]] void _endthreadex(unsigned retval);
// A new handle to the thread with that id; ERROR_INVALID_PARAMETER when no such thread is known.
HANDLE OpenThread(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwThreadId);
// STILL_ACTIVE while the thread runs, then its exit code.
BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
