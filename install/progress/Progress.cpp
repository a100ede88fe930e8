/*
 * Turns weighted steps into positions of one sink. ChunkWeights collects the steps in order and
 * hands a copy to a ChunkedProgress, which takes them off the front as they complete. set() moves
 * within the front chunk, done() and skipTo() complete chunks, and report() passes the overall
 * position to the sink.
 */
#include "progress/Progress.h"
#include "ipc/IpcAssert.h"

#include <algorithm>
#include <cmath>

namespace progress {

Operation::Operation(int32_t id, State state) : id(id), state(state) {
    IPC_ASSERT(id);
    IPC_ASSERT(state != Invalid);
}

bool Operation::isWellFormed() const {
    return state >= Invalid && state <= Stopped && (id != 0 || state == Invalid);
}

void ChunkWeights::set(int32_t id, int32_t weight) {
    IPC_ASSERT(id);
    auto known = std::find_if(chunks.begin(), chunks.end(), [id](const Chunk &c) { return c.id == id; });
    if (known != chunks.end()) {
        if (weight == 0)
            chunks.erase(known);
        else
            known->weight = weight;
    } else if (weight != 0) {
        chunks.push_back(Chunk{id, weight});
    }
}

ChunkedProgress *ChunkWeights::createProgress(ProgressUpdater *sink) const {
    return new ChunkedProgress(chunks, sink);
}

ChunkedProgress::ChunkedProgress(const std::vector<Chunk> &chunks, ProgressUpdater *sink)
    : chunks(chunks), sink(sink), sinkRange(sink->getRange()) {
    for (const Chunk &c : chunks)
        total += static_cast<uint32_t>(c.weight);
    if (!chunks.empty())
        currentWeight = static_cast<uint32_t>(chunks.front().weight);
}

int32_t ChunkedProgress::getCurrentChunkId() const {
    return chunks.empty() ? 0 : chunks.front().id;
}

void ChunkedProgress::report() {
    // With weights 1000 and 3000 and a sink range of 200, 500 into the second chunk is 1500 of
    // 4000, reported as 75.
    uint32_t p = finished + inChunk;
    if (p == total)
        sink->done();
    else
        sink->set(static_cast<int>(std::floor(static_cast<double>(p) / total * sinkRange + 0.5)));
}

void ChunkedProgress::set(int value) {
    if (chunks.empty())
        return;
    auto v = static_cast<uint32_t>(value);
    if (v >= currentWeight) {
        done();
    } else if (v != inChunk) {
        inChunk = v;
        report();
    }
}

void ChunkedProgress::done() {
    if (chunks.empty())
        return;
    chunks.erase(chunks.begin());
    // The full weight goes into inChunk for the report and moves to finished only afterwards;
    // adding it earlier would count the chunk twice.
    inChunk = currentWeight;
    report();
    finished += currentWeight;
    inChunk = 0;
    if (!chunks.empty())
        currentWeight = static_cast<uint32_t>(chunks.front().weight);
}

bool ChunkedProgress::skipTo(int32_t id) {
    if (id == 0) {
        while (!chunks.empty())
            done();
        return true;
    }
    auto found = std::find_if(chunks.begin(), chunks.end(), [id](const Chunk &c) { return c.id == id; });
    if (found == chunks.end())
        return false;
    // The distance is computed once, before the loop, because done() erases from the vector and
    // invalidates the iterator.
    for (auto before = found - chunks.begin(); before > 0; --before)
        done();
    return true;
}

} // namespace progress
