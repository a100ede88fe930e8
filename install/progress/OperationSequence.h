// The reader of the operation mailbox: polls the record, moves a chunked progress from step to
// step, and while a step runs fills its share of the bar by elapsed time (a step of weight w
// milliseconds fills its share in w milliseconds).
#pragma once

#include "WinTypes.h"
#include "ipc/Timer.h"
#include "progress/OperationMailbox.h"
#include "progress/Progress.h"

#include <atomic>
#include <memory>

namespace progress {

class OperationSequence;

// The machine's performance counter and its frequency, read for the in-step interpolation.
struct Clock {
    LONGLONG (*counter)();
    LONGLONG frequency;
};
Clock performanceClock();

class OperationSequenceBuilder {
public:
    // The chunk's weight is seconds * 1000 (milliseconds); 0 removes it.
    OperationSequenceBuilder &setChunkWeight(int32_t id, int32_t seconds);
    // The clock of the interpolation (the performance counter unless set).
    OperationSequenceBuilder &setClock(Clock clock);
    OperationSequence *build(OperationMemory *mailbox, ProgressUpdater *sink) const;

private:
    int timerPeriodMs = 100;
    int pollMs = 100;
    ChunkWeights weights;
    Clock clock = performanceClock();
};

class OperationSequence {
public:
    OperationSequence(int timerPeriodMs, int pollMs, OperationMemory *mailbox, ChunkedProgress *progress,
                      Clock clock);
    ~OperationSequence();
    OperationSequence(const OperationSequence &) = delete;
    OperationSequence &operator=(const OperationSequence &) = delete;

    // Polls until stopped by stop(), by a Stopped record or after the last chunk (blocking).
    void run();
    // Ends run() after its current poll; callable from any thread.
    void stop() { stopped.store(true); }

    ChunkedProgress &getProgress() { return *progress; }

private:
    void onOperation(const Operation &op);
    void nextChunk();
    void deleteTimer();
    // A record another process left that is not well formed: no message, one warning per value.
    void ignoreMalformed(const Operation &op);

    int timerPeriodMs;
    int pollMs;
    OperationMemory *mailbox;
    Clock clock;
    std::unique_ptr<ChunkedProgress> progress;
    std::unique_ptr<ipc::Timer::Runnable> runnable;
    std::unique_ptr<ipc::Timer> currentTimer;
    int32_t timedChunkId = 0;
    std::atomic<bool> stopped{false};
    bool warned = false;
    Operation lastMalformed;
};

} // namespace progress
