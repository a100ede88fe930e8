/*
 * Runs groups of tasks on a process-wide pool of threads, with the calling thread helping.
 * TaskGroup::run queues the shared group state; workers and caller then claim tasks from it by an
 * atomic index until none is left. Separate counters track running tasks, unfinished tasks in the
 * process and finished tasks per group, and the waiting functions poll them.
 */
#include "Tasks.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<int64_t> runningTasks{1}; // the initial task runs from the start
std::atomic<int64_t> unfinishedTasks{0};

} // namespace

struct TaskGroupState {
    struct Task {
        TaskFunction function;
        void *argument;
    };
    std::vector<Task> tasks;
    std::atomic<size_t> next{0};
    std::atomic<size_t> finished{0}; // tasks that have returned and no longer count as running

    // Claims and runs the next unstarted task; false when none is left.
    bool runNext() {
        // Each caller gets a distinct index, and the counter may run past the end: with 3 tasks,
        // claims 0, 1 and 2 run, while a fourth gets 3 and returns false.
        const size_t index = next.fetch_add(1, std::memory_order_relaxed);
        if (index >= tasks.size())
            return false;
        runningTasks.fetch_add(1, std::memory_order_relaxed);
        tasks[index].function(tasks[index].argument);
        runningTasks.fetch_sub(1, std::memory_order_relaxed);
        unfinishedTasks.fetch_sub(1, std::memory_order_release);
        // Release order: whoever sees the task finished also sees it no longer running.
        finished.fetch_add(1, std::memory_order_release);
        return true;
    }
};

namespace {

class WorkerPool {
public:
    explicit WorkerPool(int64_t workers) {
        for (int64_t i = 0; i < workers; ++i)
            threads_.emplace_back([this] { work(); });
    }

    ~WorkerPool() {
        {
            // Setting the flag under the lock keeps a worker from testing it, missing the
            // notification and then sleeping forever, which would block the join below.
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread &thread : threads_)
            thread.join();
    }

    void submit(const std::shared_ptr<TaskGroupState> &group) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            groups_.push_back(group);
        }
        wake_.notify_all();
    }

    // Removes a group whose tasks have all been claimed.
    void withdraw(const TaskGroupState *group) {
        // Several threads can find the same group exhausted; the first removes it and the others
        // find nothing to erase.
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = groups_.begin(); it != groups_.end(); ++it)
            if (it->get() == group) {
                groups_.erase(it);
                return;
            }
    }

private:
    void work() {
        for (;;) {
            // This copy keeps the state alive for a late worker even after the TaskGroup itself is
            // destroyed.
            std::shared_ptr<TaskGroupState> group;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !groups_.empty(); });
                if (stopping_)
                    return;
                // The group stays at the front so that other workers can share it. The lock ends
                // with this block, so tasks run without holding it.
                group = groups_.front();
            }
            if (!group->runNext())
                withdraw(group.get());
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<TaskGroupState>> groups_;
    bool stopping_ = false;
    // Declared last because the constructor starts threads that use the members above at once.
    std::vector<std::thread> threads_;
};

WorkerPool &workerPool() {
    static WorkerPool pool(processorCount());
    return pool;
}

} // namespace

int64_t processorCount() {
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    return cores > 0 ? cores : 1;
}

int64_t runningTaskCount() {
    return runningTasks.load(std::memory_order_relaxed);
}

void startWorkers() {
    workerPool();
}

void waitForAllTasks() {
    while (unfinishedTasks.load(std::memory_order_acquire) != 0)
        std::this_thread::yield();
}

void JoinCounter::waitForZero() const {
    while (value() != 0)
        std::this_thread::yield();
}

TaskGroup::TaskGroup() : state_(std::make_shared<TaskGroupState>()) {}

void TaskGroup::add(TaskFunction function, void *argument) {
    // Counted before the task can start, so the total cannot drop below zero. Add every task
    // before run: workers read the vector without a lock.
    unfinishedTasks.fetch_add(1, std::memory_order_relaxed);
    state_->tasks.push_back({function, argument});
}

void TaskGroup::run() {
    WorkerPool &pool = workerPool();
    pool.submit(state_);
    while (state_->runNext()) {
    }
    // The caller may have claimed the last task before any worker noticed, so it removes the group
    // itself.
    pool.withdraw(state_.get());
}

void TaskGroup::waitUntilFinished() const {
    while (state_->finished.load(std::memory_order_acquire) < state_->tasks.size())
        std::this_thread::yield();
}
