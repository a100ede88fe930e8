// A sink that records what it is told, from any thread.
#pragma once

#include "IpcTest.h"
#include "progress/Progress.h"

#include <mutex>
#include <vector>

// Test double for the code that reports progress. One mutex guards position, doneCalls and
// history, so a test may poll while another thread reports. Values are stored unchecked and
// repeats are logged too: set(143) then done() leaves calls() as {143, -1} and get() at 1000.
class RecordingSink : public progress::ProgressUpdater {
public:
    explicit RecordingSink(int range = 1000) : range(range) {}
    int get() const override {
        std::lock_guard<std::mutex> guard(lock);
        return position;
    }
    int getRange() const override { return range; }
    void set(int value) override {
        std::lock_guard<std::mutex> guard(lock);
        position = value;
        history.push_back(value);
    }
    void done() override {
        std::lock_guard<std::mutex> guard(lock);
        ++doneCalls;
        position = range;
        history.push_back(-1); // -1 marks done in the history
    }
    // Returns a copy made under the lock, so later reports don't disturb a comparison.
    std::vector<int> calls() const {
        std::lock_guard<std::mutex> guard(lock);
        return history;
    }
    int dones() const {
        std::lock_guard<std::mutex> guard(lock);
        return doneCalls;
    }

private:
    mutable std::mutex lock;
    int range;
    int position = 0;
    int doneCalls = 0;
    std::vector<int> history;
};
