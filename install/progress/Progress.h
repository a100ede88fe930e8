// Positions of a progress bar: the position-source interfaces, the operation record that writers
// post, and the chunked progress that turns weighted steps into positions of a sink.
#pragma once

#include <cstdint>
#include <vector>

namespace progress {

// The 8-byte record of the operation mailbox: {id, state}, both signed 32-bit, little-endian.
class Operation {
public:
    enum State : int32_t { Invalid = 0, Started = 1, Finished = 2, Stopped = 3 };

    Operation() = default;
    Operation(int32_t id, State state);

    int32_t getId() const { return id; }
    State getState() const { return static_cast<State>(state); }
    // A record as another process may have left it: id 0 goes only with Invalid, and the state is
    // one of the four above.
    bool isWellFormed() const;

private:
    int32_t id = 0;
    int32_t state = Invalid;
};
static_assert(sizeof(Operation) == 8, "the mailbox holds exactly one 8-byte record");

class Progress {
public:
    virtual ~Progress() = default;
    virtual int get() const = 0;
    virtual int getRange() const = 0;
};

class ProgressUpdater : public Progress {
public:
    virtual void step() { set(get() + 1); }
    virtual void set(int value) = 0;
    virtual void done() = 0;
};

class ChunkedProgress;

struct Chunk {
    int32_t id;
    int32_t weight;
};

// Chunks in the order their ids were first set.
class ChunkWeights {
public:
    // Replaces a known id's weight, removes it for weight 0, appends a new id with a non-zero weight.
    void set(int32_t id, int32_t weight);
    // A new progress over the chunks, the first one current.
    ChunkedProgress *createProgress(ProgressUpdater *sink) const;
    const std::vector<Chunk> &getChunks() const { return chunks; }

private:
    std::vector<Chunk> chunks;
};

// Drives a sink through weighted chunks: get/getRange/set address the position inside the current
// chunk; the sink sees the whole, scaled to its own range.
class ChunkedProgress : public ProgressUpdater {
public:
    ChunkedProgress(const std::vector<Chunk> &chunks, ProgressUpdater *sink);

    int get() const override { return static_cast<int>(inChunk); }
    int getRange() const override { return static_cast<int>(currentWeight); }
    void set(int value) override;
    // Completes the current chunk.
    void done() override;

    // Id of the current chunk, 0 when all are complete.
    int32_t getCurrentChunkId() const;
    // Completes every chunk before the one with this id (id 0: every chunk); false, with nothing
    // changed, when no current or later chunk has it.
    bool skipTo(int32_t id);

private:
    void report();

    std::vector<Chunk> chunks; // not yet completed; the first is current
    ProgressUpdater *sink;
    int32_t sinkRange;
    uint32_t total = 0;
    uint32_t finished = 0;
    uint32_t currentWeight = 0;
    uint32_t inChunk = 0;
};

} // namespace progress
