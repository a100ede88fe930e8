// Threads of the ipc unit: start, ownership, exit codes, joins with and without time-out.
#include "IpcTest.h"
#include "WinSync.h"
#include "WinSystem.h"
#include "WinThread.h"
#include "WinTime.h"
#include "ipc/Error.h"
#include "ipc/Thread.h"

#include <atomic>
#include <regex>
#include <stdexcept>

namespace {

// Starts probes on ipc threads and judges them from outside, by exit code, by counters and by the
// log. The flags a probe reports to live on the test's stack and the probe only holds pointers to
// them, so they can still be read once the probe is deleted. exitCodeOf joins before it asks for
// the code, and the time-out test keeps its thread blocked on an event until both timed joins have
// thrown.
class ThreadTest : public IpcTest {};

struct Probe : ipc::Runnable {
    std::atomic<bool> *deleted;
    std::atomic<int> *runs;
    HANDLE release = nullptr; // run() waits for it when set
    bool fail = false;
    Probe(std::atomic<bool> *deleted, std::atomic<int> *runs) : deleted(deleted), runs(runs) {}
    ~Probe() override { *deleted = true; }
    void run() override {
        if (release != nullptr)
            WaitForSingleObject(release, INFINITE);
        // Counted before the throw, so a failing run counts too: one good and one failing probe
        // make 2.
        ++*runs;
        if (fail)
            throw std::runtime_error("probe failed");
    }
};

// The join comes first because GetExitCodeThread gives STILL_ACTIVE for a thread that is still
// running. The thread is then opened by its id, which must therefore still resolve after the
// thread has ended.
DWORD exitCodeOf(ipc::Thread thread) {
    thread.join(-1);
    HANDLE handle = OpenThread(THREAD_QUERY_INFORMATION, FALSE, thread.getId());
    EXPECT_NE(nullptr, handle);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(handle, &code));
    CloseHandle(handle);
    return code;
}

TEST_F(ThreadTest, ExitCodeIsZeroAfterRunAndOneAfterAThrowThatIsLoggedOnce) {
    std::atomic<bool> deleted{false};
    std::atomic<int> runs{0};
    Probe fine(&deleted, &runs);
    EXPECT_EQ(0u, exitCodeOf(ipc::Thread::start(&fine, false)));
    EXPECT_EQ(1, runs.load());
    EXPECT_FALSE(deleted.load()); // not passed: the caller keeps it

    auto *failing = new Probe(&deleted, &runs);
    // Set before the start, since the new thread may read it at once and then owns the probe.
    failing->fail = true;
    EXPECT_EQ(1u, exitCodeOf(ipc::Thread::start(failing, true)));
    EXPECT_EQ(2, runs.load());
    EXPECT_TRUE(deleted.load()); // passed: deleted although run() threw
    std::string log = readLog();
    EXPECT_EQ(1u, countOf(log, "Exception with message 'probe failed' caught"));
    EXPECT_NE(std::string::npos, log.find("(ThreadFunction)]"));
}

TEST_F(ThreadTest, NullRunnableStartsNothingAndCurrentIsTheCallingThread) {
    EXPECT_EQ(ipc::Thread::noThread, ipc::Thread::start(nullptr, true).getId());
    EXPECT_EQ(ipc::Thread::noThread, ipc::Thread().getId());
    EXPECT_EQ(GetCurrentThreadId(), ipc::Thread::getCurrent().getId());
}

TEST_F(ThreadTest, TimedJoinThrowsAfterItsTimeOutAndNotBefore) {
    std::atomic<bool> deleted{false};
    std::atomic<int> runs{0};
    Probe slow(&deleted, &runs);
    // Manual-reset and initially unset: run() blocks here until SetEvent, so the thread outlives
    // both timed joins.
    slow.release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ipc::Thread thread = ipc::Thread::start(&slow, false);

    for (int timeout : {50, 130}) { // one slice below 100 ms, and more than one slice
        ULONGLONG begin = GetTickCount64();
        try {
            thread.join(timeout);
            ADD_FAILURE() << "join returned while the thread runs";
        } catch (const ipc::TimeoutExpiredError &e) {
            // Only the lower bound is checked, as a busy machine may return later.
            EXPECT_GE(GetTickCount64() - begin, static_cast<ULONGLONG>(timeout));
            EXPECT_TRUE(std::regex_match(
                e.what(), std::regex(R"(Util\.cpp\(\d+\) at ipc::waitForSingleObject\(\): ipc error)")))
                << e.what();
        }
    }
    EXPECT_EQ(0, runs.load());
    SetEvent(slow.release);
    thread.join(-1); // waits beyond several 100 ms slices when needed
    EXPECT_EQ(1, runs.load());
    ULONGLONG begin = GetTickCount64();
    thread.join(5000); // an ended thread: at once
    EXPECT_LT(GetTickCount64() - begin, 1000u);
    // Closed only after the join, because run() waits on this handle.
    CloseHandle(slow.release);
}

TEST_F(ThreadTest, JoinOfAnUnknownThreadIsAPlatformError) {
    try {
        ipc::Thread(0x7FFFFFF0u).join(-1);
        FAIL() << "no error";
    } catch (const ipc::PlatformError &e) {
        EXPECT_TRUE(std::regex_match(
            e.what(), std::regex(R"(ThreadImpl\.cpp\(\d+\) at ipc::Thread::join\(\): ipc error)")))
            << e.what();
    }
}

} // namespace
