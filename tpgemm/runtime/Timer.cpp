/*
 * Sums steady-clock spans in whole microseconds; start opens a span, stop adds it to the total,
 * and elapsedSeconds can read the total mid-span.
 */
#include "Timer.h"

void Timer::clear() {
    accumulatedMicroseconds_ = 0;
    if (running_)
        startTime_ = Clock::now();
}

void Timer::start() {
    startTime_ = Clock::now();
    running_ = true;
}

void Timer::stop() {
    // Without this test, a second stop would count time since the same start again.
    if (!running_)
        return;
    accumulatedMicroseconds_ += microsecondsSinceStart();
    running_ = false;
}

double Timer::elapsedSeconds() const {
    const int64_t total = accumulatedMicroseconds_ + (running_ ? microsecondsSinceStart() : 0);
    return static_cast<double>(total) / 1000000.0;
}

int64_t Timer::microsecondsSinceStart() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - startTime_).count();
}
