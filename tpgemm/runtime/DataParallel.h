// The data-parallel loop's policy: how many tasks a loop over a number of indices runs, and which
// contiguous block of indices each task takes.
#pragma once

#include "RuntimeOptions.h"

#include <cstdint>
#include <functional>

// Task count for a loop over NUM_INDICES indices on a machine of CORES cores while RUNNING_TASKS
// tasks run (the calling one included).
int64_t computeNumChunks(int64_t numIndices, const DataParOptions &options, int64_t cores,
                         int64_t runningTasks);

// The same for the options in force, this machine and the tasks running now.
int64_t numChunks(int64_t numIndices);

// Zero-based inclusive block of indices that task K of C takes out of N indices; blocks are
// contiguous, ascending and differ in size by at most one.
struct IndexBlock {
    int64_t lo;
    int64_t hi;
};
IndexBlock blockBounds(int64_t n, int64_t c, int64_t k);

// Runs BODY(lo, hi) over the zero-based indices 0..NUM_INDICES-1 split into numChunks blocks: one
// task per block, the calling task joining until all are done.
void forallBlocks(int64_t numIndices, const std::function<void(int64_t lo, int64_t hi)> &body);
