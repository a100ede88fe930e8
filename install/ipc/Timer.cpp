#include "ipc/Timer.h"
#include "common/WpxError.h"
#include "ipc/IpcAssert.h"
#include "ipc/Thread.h"

namespace ipc {

// The timer's thread: owned by that thread (deleted as it ends), never owns the runnable here.
class Timer::Worker : public ipc::Runnable {
public:
    Worker(Timer &timer, Timer::Runnable *runnable, bool ownsRunnable)
        : timer(timer), runnable(runnable), ownsRunnable(ownsRunnable) {}
    ~Worker() override {
        if (ownsRunnable)
            delete runnable;
    }

    // A runnable that throws ends the loop: the exception is logged here, before the timer is told
    // that its loop has ended, so that nothing of this thread still runs once join returns (the
    // program may then end and destroy what the log uses).
    void run() override {
        try {
            while (!timer.stopRequested.load()) {
                runnable->run(timer);
                Thread::sleep(static_cast<unsigned>(timer.periodMs));
            }
        } catch (const std::exception &e) {
            logException(WPX_SOURCE_LOCATION("ipc::Timer::Worker::run"), e);
        } catch (...) {
            logUnknownException(WPX_SOURCE_LOCATION("ipc::Timer::Worker::run"));
        }
        markFinished();
    }

private:
    void markFinished() {
        Mutex::Lock lock(timer.cond.mutex);
        timer.finished = true;
        timer.cond.notifyAll();
    }

    Timer &timer;
    Timer::Runnable *runnable;
    bool ownsRunnable;
};

Timer::Timer(Runnable *r, int periodMs) : periodMs(periodMs) {
    IPC_ASSERT(r);
    // The pause is taken as unsigned: a negative period would be a pause of weeks, and the
    // destructor, which waits for the loop, would wait as long.
    IPC_ASSERT(periodMs >= 0);
    Thread::start(new Worker(*this, r, false), true);
}

Timer::~Timer() {
    try {
        stopRequested.store(true);
        join(-1);
    } catch (const std::exception &e) {
        logException(WPX_SOURCE_LOCATION("ipc::Timer::~Timer"), e);
    } catch (...) {
        logUnknownException(WPX_SOURCE_LOCATION("ipc::Timer::~Timer"));
    }
}

void Timer::stop(bool wait) {
    stopRequested.store(true);
    if (wait)
        join(-1);
}

void Timer::join(int ms) {
    Mutex::Lock lock(cond.mutex);
    while (!finished)
        cond.wait(lock, ms);
}

} // namespace ipc
