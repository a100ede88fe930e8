// A periodic timer: its own thread calls the runnable at once, then again after each pause of
// periodMs, until stopped. The timer does not own its runnable, which must outlive it.
#pragma once

#include "ipc/Conditional.h"

#include <atomic>

namespace ipc {

class Timer {
public:
    class Runnable {
    public:
        virtual ~Runnable() = default;
        // Runs on the timer's thread. To end its own timer it calls stop(false): waiting there
        // would never end.
        virtual void run(Timer &timer) = 0;
    };

    Timer(Runnable *r, int periodMs);
    // Requests the end and waits for it: at most one call of run plus one period. Never throws.
    ~Timer();
    Timer(const Timer &) = delete;
    Timer &operator=(const Timer &) = delete;

    // Requests the end; with wait also joins.
    void stop(bool wait);
    // Returns once the worker loop has ended; WpxError<TimeoutExpiredError> after ms (-1: no limit).
    void join(int ms);

private:
    class Worker;

    Conditional cond;
    bool finished = false; // guarded by cond.mutex
    std::atomic<bool> stopRequested{false};
    int periodMs;
};

} // namespace ipc
