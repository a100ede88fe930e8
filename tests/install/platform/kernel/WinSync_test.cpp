// The machine's waitable objects: events, mutexes with ownership and abandonment, threads with
// their exit codes, and the waits on them.
#include "TestMachine.h"
#include "WinError.h"
#include "WinSync.h"
#include "WinThread.h"
#include "WinTime.h"

#include <atomic>
#include <chrono>

namespace {

// Checks events, mutexes and threads through the waits on their handles. Where a second thread
// takes part, events hold it at a known point while the test looks at the state from outside, and
// its exit code or the mutex it leaves behind is checked afterwards. Waits expected to succeed on
// another thread's work have a limit of 5000 ms, so a fault there fails the test instead of
// hanging it.
class WinSyncTest : public wpxtest::MachineTest {};

TEST_F(WinSyncTest, AutoResetEventWakesOneWaitManualResetStaysSignalled) {
    // The third argument is the initial state: the automatic event starts signalled and the manual
    // one does not.
    HANDLE autoEvent = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    HANDLE manualEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, autoEvent);
    ASSERT_NE(nullptr, manualEvent);

    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(autoEvent, 0));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(autoEvent, 0)); // the first wait took the signal

    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(manualEvent, 20));
    EXPECT_TRUE(SetEvent(manualEvent));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(manualEvent, 0));
    // The wait before this one took nothing away; a manual event stays signalled until ResetEvent.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(manualEvent, 0));
    EXPECT_TRUE(ResetEvent(manualEvent));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(manualEvent, 0));

    EXPECT_TRUE(CloseHandle(autoEvent));
    EXPECT_TRUE(CloseHandle(manualEvent));
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(autoEvent, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    EXPECT_FALSE(SetEvent(autoEvent));
    SetLastError(wpxtest::kLastErrorSentinel);
    // Only unnamed events are supported, so a name makes creation fail.
    EXPECT_EQ(nullptr, CreateEventA(nullptr, TRUE, FALSE, "Named"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SUPPORTED), GetLastError());
}

// The delay gives the creating thread time to be inside its wait when the signal comes. The
// returned 7 becomes the thread's exit code.
DWORD setAfterDelay(LPVOID event) {
    Sleep(50);
    SetEvent(static_cast<HANDLE>(event));
    return 7;
}

TEST_F(WinSyncTest, WaitReturnsWhenAnotherThreadSignalsAndThreadCarriesItsExitCode) {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, setAfterDelay, event, 0, &id);
    ASSERT_NE(nullptr, thread);
    EXPECT_NE(0u, id);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 5000));
    // The event is set before the thread returns, so the thread itself must be waited for too;
    // until it ends, its exit code would read STILL_ACTIVE.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 5000));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(7u, code);

    // The thread has ended, but `thread` still holds a handle to it, and it can be opened by id.
    // The new handle is signalled at once.
    HANDLE again = OpenThread(SYNCHRONIZE, FALSE, id);
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(again, 0));
    CloseHandle(again);
    CloseHandle(thread);
    CloseHandle(event);
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_EQ(nullptr, OpenThread(SYNCHRONIZE, FALSE, 0x7FFFFFF0u));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

// Shared by the test and its thread: `go` holds the thread back, and `stage` moves from 0 to 1
// when it starts and to 2 when its stack is unwound. It is atomic because both threads use it.
struct Gate {
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> stage{0};
};

unsigned endsThroughEndThread(void *argument) {
    auto *gate = static_cast<Gate *>(argument);
    // Its destructor is the only place that sets stage 2, so that value shows that ending the
    // thread ran the destructors of its locals.
    struct Unwound {
        Gate *gate;
        ~Unwound() { gate->stage = 2; }
    } unwound{gate};
    gate->stage = 1;
    WaitForSingleObject(gate->go, INFINITE);
    _endthreadex(3);
}

TEST_F(WinSyncTest, EndThreadUnwindsAndReportsItsCodeStillActiveBefore) {
    // Lives on this stack while the thread uses it, so the thread must have ended before the test
    // returns.
    Gate gate;
    unsigned id = 0;
    auto handle = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, endsThroughEndThread, &gate, 0, &id));
    ASSERT_NE(nullptr, handle);
    DWORD code = 0;
    // The thread cannot get past `go` yet, so this reading does not depend on timing.
    EXPECT_TRUE(GetExitCodeThread(handle, &code));
    EXPECT_EQ(STILL_ACTIVE, code);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(handle, 30));
    SetEvent(gate.go);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(handle, 5000));
    EXPECT_TRUE(GetExitCodeThread(handle, &code));
    EXPECT_EQ(3u, code);
    EXPECT_EQ(2, gate.stage.load());
    CloseHandle(handle);
    CloseHandle(gate.go);
}

// Links the test with the thread that holds the mutex: `taken` tells the test that the thread owns
// it, and `release` lets the thread end. The destructor closes all three handles.
struct MutexCase {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    HANDLE taken = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ~MutexCase() {
        CloseHandle(mutex);
        CloseHandle(taken);
        CloseHandle(release);
    }
};

DWORD holdMutex(LPVOID argument) {
    auto *c = static_cast<MutexCase *>(argument);
    WaitForSingleObject(c->mutex, INFINITE);
    // Set only after the mutex is owned, so whoever sees this event knows that the mutex is held.
    SetEvent(c->taken);
    WaitForSingleObject(c->release, INFINITE);
    return 0; // ends without ReleaseMutex when `release` is set
}

TEST_F(WinSyncTest, MutexIsRecursiveOwnedAndAbandonedWhenItsOwnerEnds) {
    MutexCase c;
    ASSERT_NE(nullptr, c.mutex);
    // The owner may take the mutex again without blocking, but each wait needs its own release.
    // After two waits and two releases, the third release fails.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(c.mutex, 0));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(c.mutex, 0));
    EXPECT_TRUE(ReleaseMutex(c.mutex));
    EXPECT_TRUE(ReleaseMutex(c.mutex));
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(ReleaseMutex(c.mutex));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_OWNER), GetLastError());

    HANDLE thread = CreateThread(nullptr, 0, holdMutex, &c, 0, nullptr);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(c.taken, 5000));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(c.mutex, 20));
    EXPECT_FALSE(ReleaseMutex(c.mutex)); // another thread owns it
    SetEvent(c.release);
    // The wait lasts until the owner has ended. WAIT_ABANDONED still hands over ownership, which
    // is why a release follows.
    EXPECT_EQ(WAIT_ABANDONED, WaitForSingleObject(c.mutex, 5000));
    EXPECT_TRUE(ReleaseMutex(c.mutex)); // the abandoned mutex now belongs to this thread
    // Abandonment is reported once; the next wait gives the plain result.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(c.mutex, 0));
    EXPECT_TRUE(ReleaseMutex(c.mutex));
    CloseHandle(thread);
}

TEST_F(WinSyncTest, TimedWaitLastsItsTimeAndMsgWaitReportsTheSignalledIndex) {
    HANDLE first = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE second = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(first, 60));
    // Only a lower bound is checked, since a busy host may wake the thread later.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(60));

    HANDLE both[] = {first, second};
    // The result carries the index: `second` is at position 1. With two handles, queued input
    // would be WAIT_OBJECT_0 + 2.
    EXPECT_EQ(WAIT_OBJECT_0 + 1, MsgWaitForMultipleObjectsEx(2, both, 0, QS_ALLINPUT, MWMO_INPUTAVAILABLE));
    ResetEvent(second);
    EXPECT_EQ(WAIT_TIMEOUT, MsgWaitForMultipleObjectsEx(2, both, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE));
    SetLastError(wpxtest::kLastErrorSentinel);
    // Waiting for all handles together is refused as a parameter error.
    EXPECT_EQ(WAIT_FAILED, MsgWaitForMultipleObjectsEx(2, both, 0, QS_ALLINPUT, MWMO_WAITALL));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());

    // The same without input: the first signalled handle's index, or a time-out.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(2, both, FALSE, 10));
    SetEvent(second);
    EXPECT_EQ(WAIT_OBJECT_0 + 1, WaitForMultipleObjects(2, both, FALSE, 0));
    SetEvent(first);
    // Both events are signalled now, and the lowest index wins.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, both, FALSE, 0));
    SetLastError(wpxtest::kLastErrorSentinel);
    // Both handles are signalled, so the failure comes from asking to wait for all and not from
    // the time running out.
    EXPECT_EQ(WAIT_FAILED, WaitForMultipleObjects(2, both, TRUE, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    CloseHandle(first);
    CloseHandle(second);
}

} // namespace
