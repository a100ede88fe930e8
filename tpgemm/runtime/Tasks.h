// Tasks of the runtime: a pool of worker threads created once per process (one per processor
// core), task groups that the calling task hands to the workers and helps to run, and the join
// counter on which a loop waits for its tasks.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

using TaskFunction = void (*)(void *);

// Number of online processor cores.
int64_t processorCount();

// Tasks running now, counting the process's initial task.
int64_t runningTaskCount();

// Starts the worker threads if they are not running yet.
void startWorkers();

// Waits, yielding, until every task added to any group has returned.
void waitForAllTasks();

// A 64-bit counter with atomic increment and decrement: a loop counts its tasks up before they
// start, each task counts down when its work is done, and the loop waits for zero.
class JoinCounter {
public:
    void increment() { count_.fetch_add(1, std::memory_order_relaxed); }
    // Release order: the task's writes are visible to the waiter once it sees the decrement.
    void decrement() { count_.fetch_sub(1, std::memory_order_release); }
    int64_t value() const { return count_.load(std::memory_order_acquire); }
    void waitForZero() const;

private:
    std::atomic<int64_t> count_{0};
};

struct TaskGroupState;

// The tasks of one parallel loop.
class TaskGroup {
public:
    TaskGroup();
    void add(TaskFunction function, void *argument);
    // Hands the tasks to the workers and runs on the calling thread every task that no worker has
    // started; returns once each task has been started (not necessarily finished).
    void run();
    // Waits, yielding, until every task of the group has returned. A task counts as running until
    // then, even after it has counted its join counter down: a loop that joins on both hands the
    // next loop a running-task count without its own tasks.
    void waitUntilFinished() const;

private:
    std::shared_ptr<TaskGroupState> state_;
};
