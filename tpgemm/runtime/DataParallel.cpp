/*
 * Splits a loop into contiguous blocks and runs each as a task. forallBlocks gets the block count
 * from numChunks and gives each task its own heap-allocated arguments; runBlockTask works out its
 * bounds from them, calls the body and counts down the shared join counter. A single block runs
 * directly on the caller, without a task.
 */
#include "DataParallel.h"

#include "Tasks.h"

namespace {

// ceil(x / y) for x >= 1.
uint64_t ceilDiv(uint64_t x, uint64_t y) {
    // With x = 0 the unsigned subtraction would wrap, which is why blockBounds handles k == 0
    // separately.
    return (x - 1) / y + 1;
}

struct BlockTaskArgs {
    const std::function<void(int64_t, int64_t)> *body;
    int64_t n;
    int64_t c;
    int64_t k;
    JoinCounter *counter;
};

void runBlockTask(void *argument) {
    BlockTaskArgs *args = static_cast<BlockTaskArgs *>(argument);
    const IndexBlock block = blockBounds(args->n, args->c, args->k);
    (*args->body)(block.lo, block.hi);
    args->counter->decrement();
    delete args;
}

} // namespace

int64_t computeNumChunks(int64_t numIndices, const DataParOptions &options, int64_t cores,
                         int64_t runningTasks) {
    if (numIndices < 1)
        return 0;
    int64_t c = options.tasksPerLocale == 0 ? cores : options.tasksPerLocale;
    if (!options.ignoreRunningTasks) {
        const int64_t others = runningTasks - 1;
        // The caller itself is not counted among the others: 8 tasks wanted with 3 running leaves
        // 8 - 2 = 6.
        c = others < c ? c - others : 1;
    }
    if (options.minGranularity > 0 && c > 1) {
        // Lowering c one task at a time while numIndices < minGranularity * c stops at the largest c
        // with minGranularity * c <= numIndices, numIndices / minGranularity, or at 1; taken at once,
        // as a count of 10^12 tasks would take hours to step down.
        const int64_t largestAllowed = numIndices / options.minGranularity;
        if (largestAllowed < c)
            c = largestAllowed > 1 ? largestAllowed : 1;
    }
    // Capping at the number of indices keeps every block non-empty.
    return numIndices < c ? numIndices : c;
}

int64_t numChunks(int64_t numIndices) {
    return computeNumChunks(numIndices, runtimeOptions().dataPar, processorCount(), runningTaskCount());
}

IndexBlock blockBounds(int64_t n, int64_t c, int64_t k) {
    const uint64_t un = static_cast<uint64_t>(n), uc = static_cast<uint64_t>(c),
                   uk = static_cast<uint64_t>(k);
    const int64_t lo = k == 0 ? 0 : static_cast<int64_t>(ceilDiv(un * uk, uc));
    // A block ends just before the next one's lo, computed by the same formula, so there are no
    // gaps or overlaps: n = 10 and c = 4 give 0-2, 3-4, 5-7 and 8-9.
    const int64_t hi = k == c - 1 ? n - 1 : static_cast<int64_t>(ceilDiv(un * (uk + 1), uc)) - 1;
    return {lo, hi};
}

void forallBlocks(int64_t numIndices, const std::function<void(int64_t, int64_t)> &body) {
    const int64_t c = numChunks(numIndices);
    if (c == 1) {
        body(0, numIndices - 1);
        return;
    }
    if (c == 0)
        return;
    JoinCounter counter;
    TaskGroup group;
    for (int64_t k = 0; k < c; ++k) {
        counter.increment();
        group.add(runBlockTask, new BlockTaskArgs{&body, numIndices, c, k, &counter});
    }
    group.run();
    // The tasks hold pointers to body and to the local counter, so this call must not return while
    // they still run.
    counter.waitForZero();
    group.waitUntilFinished();
}
