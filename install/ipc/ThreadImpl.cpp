// Threads started through the runtime library, joined by id.
#include "WinError.h"
#include "WinHandle.h"
#include "WinSystem.h"
#include "WinThread.h"
#include "WinTime.h"
#include "ipc/Error.h"
#include "ipc/IpcAssert.h"
#include "ipc/Thread.h"
#include "ipc/Util.h"

#include <memory>

namespace ipc {

namespace {

// Ends the thread with 0 after run() returns, with 1 after it threw (logged here).
unsigned ThreadFunction(void *argument) {
    unsigned code = 0;
    try {
        static_cast<Runnable *>(argument)->run();
    } catch (const std::exception &e) {
        logException(WPX_SOURCE_LOCATION("ThreadFunction"), e);
        code = 1;
    } catch (...) {
        logUnknownException(WPX_SOURCE_LOCATION("ThreadFunction"));
        code = 1;
    }
    // Ends the thread at this point without returning, so locals that need a destructor must not
    // be alive here. The code is what join reads through GetExitCodeThread.
    _endthreadex(code);
}

LONGLONG queryPerformanceCounter() {
    LARGE_INTEGER count;
    if (!QueryPerformanceCounter(&count))
        IPC_THROW(PlatformError, "queryPerformanceCounter");
    return count.QuadPart;
}

// Closes the thread handle that join opened, on every way out.
struct ThreadHandle {
    HANDLE handle;
    ~ThreadHandle() { CloseHandle(handle); }
};

} // namespace

RunnableOwner *RunnableOwner::create(Runnable *impl) {
    IPC_ASSERT(impl);
    std::unique_ptr<RunnableOwner> reply(new RunnableOwner(impl));
    IPC_ASSERT(reply.get());
    return reply.release();
}

RunnableOwner::~RunnableOwner() {
    delete impl;
}

void RunnableOwner::run() {
    // This object is gone once the function is left, so nothing may use a member after
    // impl->run(). When the runnable throws, it is deleted during unwinding, before ThreadFunction
    // logs the exception.
    std::unique_ptr<RunnableOwner> self(this); // deleted when run() returns, and when it throws
    impl->run();
}

Thread Thread::start(Runnable *runnable, bool passOwnership) {
    if (runnable == nullptr)
        return Thread();
    std::unique_ptr<RunnableOwner> owner(passOwnership ? RunnableOwner::create(runnable) : nullptr);
    Runnable *argument = owner ? owner.get() : runnable;
    unsigned id = 0;
    if (_beginthreadex(nullptr, 0, ThreadFunction, argument, 0, &id) == 0)
        IPC_THROW(PlatformError, "ipc::Thread::start"); // the owner, and the runnable, go with it
    // The new thread may already have finished and deleted the owner, so this only drops the
    // pointer and must not look at the object. Without passOwnership the pointer is null and
    // nothing happens.
    owner.release();                                    // the thread deletes it now
    return Thread(id);
}

Thread Thread::getCurrent() {
    return Thread(GetCurrentThreadId());
}

void Thread::sleep(unsigned ms) {
    Sleep(ms);
}

// Waits in slices of at most 100 ms and checks the exit code and the elapsed time between them.
// With ms 250, slices expire at about 100, 200 and 300 ms, so the time-out is thrown at about 300
// ms.
void Thread::join(int ms) const {
    HANDLE opened = OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, id);
    if (opened == nullptr)
        IPC_THROW(PlatformError, "ipc::Thread::join");
    ThreadHandle thread{opened};
    // A limit of 30 gives a slice of 30; 250 and -1 both give 100.
    DWORD slice = ms != -1 && ms < 100 ? static_cast<DWORD>(ms) : 100;
    LARGE_INTEGER frequency;
    if (!QueryPerformanceFrequency(&frequency))
        IPC_THROW(PlatformError, "ipc::Thread::join");
    LONGLONG start = queryPerformanceCounter();
    for (;;) {
        DWORD code = 0;
        if (!GetExitCodeThread(thread.handle, &code))
            IPC_THROW(PlatformError, "ipc::Thread::join");
        // STILL_ACTIVE is the value Windows reports for a running thread, so any other code means
        // it has ended.
        if (code != STILL_ACTIVE)
            return;
        try {
            waitForSingleObject(thread.handle, slice);
            return;
        } catch (const TimeoutExpiredError &) {
            double elapsedMs = static_cast<double>(queryPerformanceCounter() - start) * 1000.0 /
                               static_cast<double>(frequency.QuadPart);
            // Rethrows the slice's own time-out error once the whole limit is used up; otherwise
            // the loop tries again.
            if (ms != -1 && elapsedMs >= ms)
                throw;
        }
    }
}

} // namespace ipc
