// A condition variable made of one event per waiter. Waiters lock `mutex` with Mutex::Lock, test
// their predicate and call wait while it is false; notifiers change the predicate under a Lock of
// the same mutex. Waiters wake in the order they began to wait.
#pragma once

#include "ipc/Mutex.h"

namespace ipc {

class Conditional {
public:
    Conditional();
    ~Conditional();
    Conditional(const Conditional &) = delete;
    Conditional &operator=(const Conditional &) = delete;

    // Blocks until notified; ms -1 waits without limit, otherwise WpxError<TimeoutExpiredError>
    // after ms milliseconds. The caller's Lock holds the mutex again on every way out.
    void wait(Mutex::Lock &lock, int ms = -1);
    // Wakes the longest-waiting waiter, if any.
    void notifyOne();
    // Wakes every waiter, oldest first, including any that begins to wait meanwhile.
    void notifyAll();

    Mutex mutex;

private:
    class Impl;
    Impl *impl;
};

} // namespace ipc
