// The periodic timer, shared memory of the ipc unit, and child processes.
#include "IpcTest.h"
#include "WinTime.h"
#include "ipc/Error.h"
#include "ipc/Process.h"
#include "ipc/SharedMemory.h"
#include "ipc/Timer.h"

#include <atomic>
#include <cstdint>
#include <regex>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class TimerTest : public IpcTest {};

struct Counter : ipc::Timer::Runnable {
    std::atomic<int> calls{0};
    int stopAt = 0; // stops its own timer at this call when not 0
    void run(ipc::Timer &timer) override {
        if (++calls == stopAt)
            timer.stop(false);
    }
};

TEST_F(TimerTest, TimerThatStopsItselfEndsAfterThatPause) {
    Counter counter;
    counter.stopAt = 3;
    auto timer = std::make_unique<ipc::Timer>(&counter, 20);
    timer->join(5000);
    EXPECT_EQ(3, counter.calls.load());
    ULONGLONG begin = GetTickCount64();
    timer.reset();
    EXPECT_LT(GetTickCount64() - begin, 20u); // ended already: no wait
    Sleep(60);
    EXPECT_EQ(3, counter.calls.load());
}

TEST_F(TimerTest, FirstCallAtOnceAndDestructionStopsIt) {
    Counter counter;
    {
        ipc::Timer timer(&counter, 200);
        Sleep(50);
        EXPECT_EQ(1, counter.calls.load()); // at once, then the first pause
        EXPECT_THROW(timer.join(10), ipc::TimeoutExpiredError);
    }
    int calls = counter.calls.load();
    Sleep(250);
    EXPECT_EQ(calls, counter.calls.load());
}

using TimerDeathTest = TimerTest;

// A negative period would be taken as a pause of about 49.7 days after the first call, and the
// destructor would wait that long: the constructor refuses it before any thread starts.
TEST_F(TimerDeathTest, ANegativePeriodIsAnAssertion) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Counter counter;
    EXPECT_DEATH(new ipc::Timer(&counter, -5), "Assertion failed: periodMs >= 0, file install/ipc/Timer.cpp");
    // A period of 0 is no pause at all: the timer calls again at once and still stops.
    counter.stopAt = 3;
    ipc::Timer timer(&counter, 0);
    timer.join(5000);
    EXPECT_EQ(3, counter.calls.load());
}

struct Thrower : ipc::Timer::Runnable {
    void run(ipc::Timer &) override { throw std::runtime_error("tick failed"); }
};

TEST_F(TimerTest, TimerWhoseRunnableThrowsEndsAndItsDestructorReturns) {
    Thrower thrower;
    auto timer = std::make_unique<ipc::Timer>(&thrower, 10);
    bool ended = false;
    try {
        timer->join(5000);
        ended = true;
    } catch (const ipc::TimeoutExpiredError &) {
    }
    if (!ended) {
        (void)timer.release(); // its destructor would wait for ever
        FAIL() << "the timer's loop did not end after its runnable threw";
    }
    timer.reset(); // returns: the loop has ended
}

// An exception whose text takes a while to read: the log of a throwing runnable is still being
// written for that long.
struct SlowToReadError : std::exception {
    std::atomic<bool> *read;
    explicit SlowToReadError(std::atomic<bool> *read) : read(read) {}
    const char *what() const noexcept override {
        Sleep(200);
        *read = true;
        return "tick failed slowly";
    }
};

struct SlowThrower : ipc::Timer::Runnable {
    std::atomic<bool> read{false};
    void run(ipc::Timer &) override { throw SlowToReadError(&read); }
};

// A program may end as soon as its timers have ended: nothing of the timer's thread (its log of
// the runnable's exception) may still be running then, or it would use what the exit destroys.
TEST_F(TimerTest, TimerEndsOnlyAfterItsRunnablesExceptionIsLogged) {
    SlowThrower thrower;
    ipc::Timer timer(&thrower, 10);
    timer.join(5000);
    EXPECT_TRUE(thrower.read.load());
}

class SharedMemoryTest : public IpcTest {};

struct Record {
    int32_t id;
    int32_t state;
};

TEST_F(SharedMemoryTest, UnnamedMemoriesGetGuidNamesAndNeverShare) {
    ipc::SharedMemory<Record> first, second;
    EXPECT_TRUE(std::regex_match(first.getName(), std::regex("[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}")));
    EXPECT_NE(first.getName(), second.getName());
    first.write(Record{5, 1});
    EXPECT_EQ(0, second.read().id);
    EXPECT_EQ(5, first.read().id);
}

TEST_F(SharedMemoryTest, CreateOfAnExistingNameSharesOpenOfAMissingNameThrows) {
    ipc::SharedMemory<Record> created("WpxTestRecord");
    created.write(Record{7, 2});
    ipc::SharedMemory<Record> again("WpxTestRecord");
    ipc::SharedMemory<Record> opened(ipc::openExisting, "WpxTestRecord");
    EXPECT_EQ(7, again.read().id);
    opened.write(Record{8, 3});
    Record seen = created.read();
    EXPECT_EQ(8, seen.id);
    EXPECT_EQ(3, seen.state);
    try {
        ipc::SharedMemory<Record> missing(ipc::openExisting, "WpxNoSuchRecord");
        FAIL() << "opened a missing name";
    } catch (const ipc::PlatformError &e) {
        EXPECT_NE(std::string::npos,
                  std::string(e.what()).find("at ipc::SharedMemoryUnsafe::open(): ipc error"));
    }
}

class ProcessTest : public IpcTest {};

TEST_F(ProcessTest, ChildrenAreTheProcessesThisOneStarted) {
    ipc::Process self = ipc::Process::getCurrent();
    EXPECT_EQ(static_cast<uint32_t>(getpid()), self.getId());
    EXPECT_TRUE(self.getChildren().empty());
    pid_t child = 0;
    char sleepPath[] = "/bin/sleep";
    char seconds[] = "5";
    char *argv[] = {sleepPath, seconds, nullptr};
    ASSERT_EQ(0, posix_spawn(&child, sleepPath, nullptr, nullptr, argv, environ));
    std::vector<uint32_t> children = self.getChildren();
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(std::vector<uint32_t>{static_cast<uint32_t>(child)}, children);
}

} // namespace
