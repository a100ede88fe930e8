// Mutex, Lock and Unlock; the condition variable's wake order and time-out clean-up.
#include "IpcTest.h"
#include "WinSync.h"
#include "WinTime.h"
#include "ipc/Conditional.h"
#include "ipc/Error.h"
#include "ipc/Mutex.h"
#include "ipc/Thread.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

class MutexTest : public IpcTest {};

// Runs a function on an ipc thread, joined (without limit) when the object goes.
class Worker : public ipc::Runnable {
public:
    explicit Worker(std::function<void()> body)
        : body(std::move(body)), thread(ipc::Thread::start(this, false)) {}
    ~Worker() override { thread.join(-1); }
    void run() override { body(); }

private:
    std::function<void()> body;
    ipc::Thread thread;
};

// True once `done` holds, polled for up to five seconds.
bool eventually(const std::function<bool()> &done) {
    for (int i = 0; i < 500 && !done(); ++i)
        Sleep(10);
    return done();
}

TEST_F(MutexTest, NestedLocksAndUnlockHandTheMutexToAnotherThread) {
    ipc::Mutex mutex;
    std::atomic<bool> otherHasIt{false};
    ipc::Mutex::Lock outer(mutex);
    {
        ipc::Mutex::Lock inner(mutex); // recursive
        Worker other([&] {
            ipc::Mutex::Lock lock(mutex);
            otherHasIt = true;
        });
        Sleep(30);
        EXPECT_FALSE(otherHasIt.load());
        {
            ipc::Mutex::Unlock innerOut(inner);
            ipc::Mutex::Unlock outerOut(outer); // both levels released: the other thread gets in
            EXPECT_TRUE(eventually([&] { return otherHasIt.load(); }));
        }
    }
    EXPECT_EQ("", readLog());
}

TEST_F(MutexTest, MutexDestroyedWhileLockedStaysLockedUntilTheLockEnds) {
    // Handles are numbered in creation order: the mutex's own handle follows this event's.
    HANDLE before = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    auto *mutex = new ipc::Mutex;
    HANDLE mutexHandle = reinterpret_cast<HANDLE>(reinterpret_cast<uintptr_t>(before) + 4);
    CloseHandle(before);
    DWORD seenWhileLocked = 0;
    {
        ipc::Mutex::Lock lock(*mutex);
        delete mutex;
        std::thread([&] { seenWhileLocked = WaitForSingleObject(mutexHandle, 20); }).join();
    }
    EXPECT_EQ(WAIT_TIMEOUT, seenWhileLocked);                    // still held by the Lock
    EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(mutexHandle, 0)); // released and closed by it
    EXPECT_EQ("", readLog());
}

using MutexDeathTest = MutexTest;

TEST_F(MutexDeathTest, LockEndedOnAnotherThreadOrOutOfOrderIsAnAssertion) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ipc::Mutex mutex;
            auto *lock = new ipc::Mutex::Lock(mutex);
            std::thread([&] { delete lock; }).join();
        },
        "Assertion failed: Thread::getCurrent\\(\\).getId\\(\\) == tid, file install/ipc/Mutex.cpp");
    EXPECT_DEATH(
        {
            ipc::Mutex mutex;
            auto *outer = new ipc::Mutex::Lock(mutex);
            ipc::Mutex::Lock inner(mutex);
            ipc::Mutex::Unlock out(*outer);
        },
        "Assertion failed: &l.state == l.m.state");
}

class ConditionalTest : public IpcTest {};

TEST_F(ConditionalTest, WaitersWakeInArrivalOrderOneByOneOrAll) {
    for (bool all : {false, true}) {
        ipc::Conditional cond;
        int arrived = 0;
        std::vector<int> woken;
        std::vector<std::unique_ptr<Worker>> waiters;
        for (int i = 0; i < 3; ++i) {
            waiters.push_back(std::make_unique<Worker>([&, i] {
                ipc::Mutex::Lock lock(cond.mutex);
                arrived = i + 1;
                size_t before = woken.size();
                while (woken.size() == before) {
                    cond.wait(lock, -1);
                    woken.push_back(i);
                }
            }));
            // The waiter releases the mutex only once it is enqueued.
            EXPECT_TRUE(eventually([&] {
                ipc::Mutex::Lock lock(cond.mutex);
                return arrived == i + 1;
            }));
        }
        if (all) {
            ipc::Mutex::Lock lock(cond.mutex);
            cond.notifyAll();
        } else {
            for (size_t n = 1; n <= 3; ++n) {
                {
                    ipc::Mutex::Lock lock(cond.mutex);
                    cond.notifyOne();
                }
                EXPECT_TRUE(eventually([&] {
                    ipc::Mutex::Lock lock(cond.mutex);
                    return woken.size() == n;
                }));
            }
        }
        waiters.clear(); // joins
        if (all)         // all woken at once: they retake the mutex in any order
            std::sort(woken.begin(), woken.end());
        EXPECT_EQ((std::vector<int>{0, 1, 2}), woken) << (all ? "notifyAll" : "notifyOne");
    }
}

TEST_F(ConditionalTest, TimedOutWaitLeavesTheListHoldsTheMutexAndMissesLaterNotifies) {
    ipc::Conditional cond;
    {
        ipc::Mutex::Lock lock(cond.mutex);
        cond.notifyOne(); // nobody waits: nothing is kept for a later waiter
        cond.notifyAll();
        ULONGLONG begin = GetTickCount64();
        EXPECT_THROW(cond.wait(lock, 50), ipc::TimeoutExpiredError);
        EXPECT_GE(GetTickCount64() - begin, 50u);

        std::atomic<bool> otherHasIt{false};
        Worker other([&] {
            ipc::Mutex::Lock otherLock(cond.mutex);
            otherHasIt = true;
        });
        Sleep(30);
        EXPECT_FALSE(otherHasIt.load()); // the time-out gave the mutex back to this Lock
        cond.notifyOne();                // finds no stale record of the timed-out wait
        ipc::Mutex::Unlock out(lock);
        EXPECT_TRUE(eventually([&] { return otherHasIt.load(); }));
    }
    // The list still works: a new waiter is woken by the next notify.
    bool flag = false;
    Worker waiter([&] {
        ipc::Mutex::Lock lock(cond.mutex);
        while (!flag)
            cond.wait(lock, 5000);
    });
    Sleep(30);
    ipc::Mutex::Lock lock(cond.mutex);
    flag = true;
    cond.notifyOne();
}

} // namespace
