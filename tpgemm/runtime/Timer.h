// Wall-clock timer with microsecond resolution that accumulates the spans between start and stop.
#pragma once

#include <chrono>
#include <cstdint>

class Timer {
public:
    // Sets the accumulated time to 0; a running timer also restarts its span.
    void clear();
    void start();
    void stop();
    // Accumulated time, plus the current span while running, in seconds.
    double elapsedSeconds() const;
    bool running() const { return running_; }

private:
    using Clock = std::chrono::steady_clock;
    int64_t microsecondsSinceStart() const;

    int64_t accumulatedMicroseconds_ = 0;
    bool running_ = false;
    Clock::time_point startTime_{};
};
