/*
 * Follows the operations that writers post and moves a chunked progress along with them. run()
 * polls the mailbox and hands each usable record to onOperation(), which skips to the record's
 * chunk and starts a timer for a Started step or completes the chunk for a Finished one. Between
 * records the timer's runnable fills the current chunk by elapsed time. The timer and the polling
 * loop both move the same progress, so the loop drops the timer before it moves the progress
 * itself.
 */
#include "progress/OperationSequence.h"
#include "WinTime.h"
#include "common/Logger.h"
#include "ipc/IpcAssert.h"
#include "ipc/Thread.h"

#include <cstring>
#include <string>

namespace progress {

namespace {

LONGLONG performanceCounter() {
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return count.QuadPart;
}

// Fills the timed chunk by the milliseconds elapsed since the chunk started; stops its timer
// once that chunk is no longer current.
class ProgressUpdaterRunnable : public ipc::Timer::Runnable {
public:
    // Chunk id and start time are taken here, so the runnable has to be made when its chunk is
    // already the current one.
    ProgressUpdaterRunnable(ChunkedProgress *progress, Clock clock)
        : progress(progress), chunkId(progress->getCurrentChunkId()), clock(clock), start(clock.counter()),
          frequency(static_cast<double>(clock.frequency)) {}

    void run(ipc::Timer &timer) override {
        // set() completes a chunk once its weight is reached, so the next tick may find another
        // chunk current; filling that one with this chunk's elapsed time would be wrong.
        if (progress->getCurrentChunkId() != chunkId) {
            timer.stop(false);
            return;
        }
        // Ticks to milliseconds: 5,000,000 ticks at a frequency of 10,000,000 give 500, a quarter
        // of a chunk of weight 2000.
        progress->set(static_cast<int>(static_cast<double>(clock.counter() - start) * 1000 / frequency));
    }

private:
    ChunkedProgress *progress;
    int32_t chunkId;
    Clock clock;
    LONGLONG start;
    double frequency;
};

} // namespace

Clock performanceClock() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return Clock{performanceCounter, frequency.QuadPart};
}

OperationSequenceBuilder &OperationSequenceBuilder::setChunkWeight(int32_t id, int32_t seconds) {
    IPC_ASSERT(id);
    weights.set(id, seconds * 1000);
    return *this;
}

OperationSequenceBuilder &OperationSequenceBuilder::setClock(Clock clock) {
    this->clock = clock;
    return *this;
}

// The caller owns the result, which in turn owns the new progress but neither the mailbox nor the
// sink.
OperationSequence *OperationSequenceBuilder::build(OperationMemory *mailbox, ProgressUpdater *sink) const {
    return new OperationSequence(timerPeriodMs, pollMs, mailbox, weights.createProgress(sink), clock);
}

OperationSequence::OperationSequence(int timerPeriodMs, int pollMs, OperationMemory *mailbox,
                                     ChunkedProgress *progress, Clock clock)
    : timerPeriodMs(timerPeriodMs), pollMs(pollMs), mailbox(mailbox), clock(clock), progress(progress) {}

OperationSequence::~OperationSequence() = default; // the timer goes first, then its runnable

void OperationSequence::run() {
    while (!stopped.load()) {
        Operation op = mailbox->read();
        if (!op.isWellFormed())
            ignoreMalformed(op);
        else if (op.getState() != Operation::Invalid)
            onOperation(op);
        ipc::Thread::sleep(static_cast<unsigned>(pollMs));
    }
    deleteTimer();
}

void OperationSequence::ignoreMalformed(const Operation &op) {
    // Only the last malformed value is remembered, so two values that alternate are logged each
    // time they change.
    if (warned && std::memcmp(&op, &lastMalformed, sizeof op) == 0)
        return; // the same record read again
    warned = true;
    lastMalformed = op;
    WPX_LOG(Logger::WARNING_LEVEL, "progress::OperationSequence::run",
            "Ignoring malformed operation record: id " + std::to_string(op.getId()) + ", state " +
                std::to_string(static_cast<int32_t>(op.getState())));
}

void OperationSequence::deleteTimer() {
    currentTimer.reset(); // stops and joins
    timedChunkId = 0;
}

void OperationSequence::onOperation(const Operation &op) {
    IPC_ASSERT(op.getState() != Operation::Invalid);
    IPC_ASSERT(op.getId());
    if (op.getId() == timedChunkId) {
        if (op.getState() == Operation::Finished || op.getState() == Operation::Stopped) {
            // With the timer gone, it can no longer move the current chunk between the check below
            // and nextChunk(). If it had already completed this step, another done() would
            // complete the following one too.
            deleteTimer();
            if (op.getState() == Operation::Stopped)
                stopped.store(true);
            else if (progress->getCurrentChunkId() == op.getId())
                nextChunk(); // unless the timer completed it already
            return;
        }
        // Starting over would take a new start time at each poll and throw the bar back to the
        // beginning of the step.
        if (op.getState() == Operation::Started && currentTimer)
            return; // the same record read again
    }
    deleteTimer();
    // Catches up on records the polling missed: with chunks 1, 2, 3 and 1 current, a record for 3
    // completes 1 and 2 first. An id whose chunk is already completed, such as a Finished read
    // again, ends here.
    if (!progress->skipTo(op.getId()))
        return;
    switch (op.getState()) {
    case Operation::Finished:
        nextChunk();
        break;
    case Operation::Stopped:
        stopped.store(true);
        break;
    case Operation::Started:
        IPC_ASSERT(progress->getCurrentChunkId());
        timedChunkId = progress->getCurrentChunkId();
        // Replacing the old runnable is possible only because deleteTimer() above has ended the
        // timer that used it.
        runnable = std::make_unique<ProgressUpdaterRunnable>(progress.get(), clock);
        currentTimer = std::make_unique<ipc::Timer>(runnable.get(), timerPeriodMs);
        break;
    case Operation::Invalid:
        break;
    }
}

void OperationSequence::nextChunk() {
    IPC_ASSERT(!currentTimer.get());
    progress->done();
    if (progress->getCurrentChunkId() == 0)
        stopped.store(true);
}

} // namespace progress
