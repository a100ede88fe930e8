// A thread known by its id alone: no handle is kept, so an ipc::Thread does not end or close its
// thread when it goes away. A thread ends with exit code 0, or 1 after its runnable threw (the
// exception is logged).
#pragma once

#include "ipc/Runnable.h"

#include <cstdint>

namespace ipc {

class Thread {
public:
    static constexpr uint32_t noThread = 0xFFFFFFFFu;

    Thread() = default;
    explicit Thread(uint32_t id) : id(id) {}

    // Starts a thread that runs the runnable; with passOwnership the runnable is deleted when its
    // run() returns. A null runnable starts nothing and gives a Thread with id noThread.
    static Thread start(Runnable *runnable, bool passOwnership);
    static Thread getCurrent();
    static void sleep(unsigned ms);

    // Returns when the thread has ended; ms -1 waits without limit, otherwise
    // WpxError<TimeoutExpiredError> once ms milliseconds have passed.
    void join(int ms = -1) const;

    uint32_t getId() const { return id; }
    bool operator==(const Thread &other) const { return id == other.id; }

private:
    uint32_t id = noThread;
};

} // namespace ipc
