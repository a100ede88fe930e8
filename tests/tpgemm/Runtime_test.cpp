// The runtime's output format, option conversions, chunk rule, block split and timer.
#include "Conversions.h"
#include "DataParallel.h"
#include "Output.h"
#include "Tasks.h"
#include "Timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

TEST(FormatReal, AppendsPointZeroOnlyToIntegerTexts) {
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {0.0, "0.0"},           {2.0, "2.0"},   {0.0123457, "0.0123457"},  {1.5e-05, "1.5e-05"},
        {100000.0, "100000.0"}, {1e6, "1e+06"}, {0.123456789, "0.123457"}, {12.5, "12.5"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatReal(c.value), c.text) << c.value;
}

TEST(ConvertToInt64, AcceptsOnlyOneWholeDecimalInteger) {
    const struct {
        const char *text;
        const char *error; // null when the text converts
        int64_t value;
    } cases[] = {
        {"0", nullptr, 0},
        {"500", nullptr, 500},
        {"-7", nullptr, -7},
        {"+3", nullptr, 3},
        {"9223372036854775807", nullptr, INT64_MAX},
        {"-9223372036854775808", nullptr, INT64_MIN},
        {"", "Empty string when converting from string to int(64)", 0},
        {"abc", "Unexpected character when converting from string to int(64): 'a'", 0},
        {"5x", "Unexpected character when converting from string to int(64): 'x'", 0},
        {" 5", "Unexpected character when converting from string to int(64): ' '", 0},
        {"5 ", "Unexpected character when converting from string to int(64): ' '", 0},
        {"1.5", "Unexpected character when converting from string to int(64): '.'", 0},
        {"-", "Unexpected character when converting from string to int(64): '-'", 0},
        {"9223372036854775808", "Overflow when converting from string to int(64): '9223372036854775808'", 0},
    };
    for (const auto &c : cases) {
        int64_t value = 12345;
        const auto error = convertToInt64(c.text, value);
        if (c.error == nullptr) {
            EXPECT_FALSE(error) << c.text << ": " << *error;
            EXPECT_EQ(value, c.value) << c.text;
        } else {
            ASSERT_TRUE(error) << c.text;
            EXPECT_EQ(*error, c.error);
        }
    }
}

TEST(ConvertToBoolAndUint64, RefuseTextsOfOtherTypes) {
    bool flag = false;
    EXPECT_FALSE(convertToBool("true", flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(convertToBool("yes", flag));
    uint64_t size = 0;
    EXPECT_FALSE(convertToUint64("18446744073709551615", size));
    EXPECT_EQ(size, UINT64_MAX);
    ASSERT_TRUE(convertToUint64("-1", size));
    EXPECT_EQ(*convertToUint64("-1", size),
              "Unexpected character when converting from string to uint(64): '-'");
}

TEST(ComputeNumChunks, FollowsTheChunkRule) {
    const DataParOptions defaults;
    const struct {
        int64_t numIndices;
        DataParOptions options;
        int64_t cores;
        int64_t running;
        int64_t expected;
    } cases[] = {
        {10, defaults, 4, 1, 4},               // one task per core
        {3, defaults, 8, 1, 3},                // more cores than indices: one index per task
        {1000, defaults, 1, 1, 1},             // one core
        {0, defaults, 8, 1, 0},                // nothing to do
        {-5, defaults, 8, 1, 0},               //
        {1000, {3, false, 1}, 8, 1, 3},        // dataParTasksPerLocale overrides the cores
        {1000, defaults, 8, 3, 6},             // two other running tasks take two cores
        {1000, defaults, 8, 9, 1},             // as many others as cores: one task
        {1000, {0, true, 1}, 8, 9, 8},         // ... unless running tasks are ignored
        {100, {0, false, 30}, 8, 1, 3},        // at least 30 indices per task
        {100, {0, false, 200}, 8, 1, 1},       //
        {100, {0, false, INT64_MAX}, 8, 1, 1}, // no overflow in the granularity check
        // Any task count is taken at once, however large.
        {10, {1000000000000, false, 1}, 8, 1, 10},
        {10, {INT64_MAX, false, 1}, 8, 1, 10},
        {10, {INT64_MAX, true, 3}, 8, 1, 3},
        {INT64_MAX, {INT64_MAX, false, 2}, 8, 1, INT64_MAX / 2},
        {INT64_MAX, {INT64_MAX, false, 1}, 8, 5, INT64_MAX - 4},
    };
    for (const auto &c : cases)
        EXPECT_EQ(computeNumChunks(c.numIndices, c.options, c.cores, c.running), c.expected)
            << "n " << c.numIndices << " cores " << c.cores << " running " << c.running;
}

// The granularity rule as it reads, one task fewer at a time while a task would get fewer than
// minGranularity indices, against the count the runtime computes.
TEST(ComputeNumChunks, GranularityGivesTheCountOfLoweringOneTaskAtATime) {
    for (int64_t numIndices = 1; numIndices <= 40; ++numIndices)
        for (int64_t tasks = 1; tasks <= 45; ++tasks)
            for (int64_t granularity = 1; granularity <= 12; ++granularity) {
                int64_t expected = tasks;
                while (expected > 1 && numIndices < granularity * expected)
                    --expected;
                expected = std::min(expected, numIndices);
                EXPECT_EQ(computeNumChunks(numIndices, {tasks, true, granularity}, 8, 1), expected)
                    << "n " << numIndices << " tasks " << tasks << " granularity " << granularity;
            }
}

std::vector<std::pair<int64_t, int64_t>> allBlocks(int64_t n, int64_t c) {
    std::vector<std::pair<int64_t, int64_t>> blocks;
    for (int64_t k = 0; k < c; ++k) {
        const IndexBlock block = blockBounds(n, c, k);
        blocks.emplace_back(block.lo, block.hi);
    }
    return blocks;
}

TEST(BlockBounds, SplitsIntoContiguousBlocksDifferingByAtMostOne) {
    using Blocks = std::vector<std::pair<int64_t, int64_t>>;
    EXPECT_EQ(allBlocks(10, 4), (Blocks{{0, 2}, {3, 4}, {5, 7}, {8, 9}}));
    EXPECT_EQ(allBlocks(3, 3), (Blocks{{0, 0}, {1, 1}, {2, 2}}));
    EXPECT_EQ(allBlocks(7, 1), (Blocks{{0, 6}}));
    for (int64_t n = 1; n <= 40; ++n)
        for (int64_t c = 1; c <= n; ++c) {
            const Blocks blocks = allBlocks(n, c);
            int64_t next = 0, smallest = n, largest = 0;
            for (const auto &[lo, hi] : blocks) {
                ASSERT_EQ(lo, next) << "n " << n << " c " << c;
                smallest = std::min(smallest, hi - lo + 1);
                largest = std::max(largest, hi - lo + 1);
                next = hi + 1;
            }
            EXPECT_EQ(next, n) << "n " << n << " c " << c;
            EXPECT_LE(largest - smallest, 1) << "n " << n << " c " << c;
        }
}

TEST(ForallBlocks, VisitsEveryIndexOnceWhateverTheTaskCount) {
    DataParOptions &options = runtimeOptions().dataPar;
    const DataParOptions saved = options;
    for (int64_t tasks : {1, 2, 3, 7, 16}) {
        options.tasksPerLocale = tasks;
        std::vector<int> visits(1001, 0);
        forallBlocks(static_cast<int64_t>(visits.size()), [&visits](int64_t lo, int64_t hi) {
            for (int64_t p = lo; p <= hi; ++p)
                ++visits[p];
        });
        EXPECT_EQ(std::count(visits.begin(), visits.end(), 1), static_cast<long>(visits.size())) << tasks;
    }
    options = saved;
}

// A task counts as running until it has returned, and a loop's join returns only after that: every
// loop of a long run of short ones gets the task count of the chunk rule with only the calling task
// running, never fewer tasks because the last loop's tasks still counted.
TEST(ForallBlocks, EveryConsecutiveLoopGetsTheTasksOfTheChunkRule) {
    const int64_t n = 64;
    const int64_t expected = computeNumChunks(n, runtimeOptions().dataPar, processorCount(), 1);
    for (int loop = 0; loop < 20000; ++loop) {
        std::atomic<int64_t> tasks{0};
        forallBlocks(n, [&tasks](int64_t, int64_t) { tasks.fetch_add(1, std::memory_order_relaxed); });
        ASSERT_EQ(tasks.load(), expected) << "loop " << loop;
        ASSERT_EQ(runningTaskCount(), 1) << "loop " << loop;
    }
}

TEST(Timer, AccumulatesSpansUntilCleared) {
    Timer timer;
    EXPECT_EQ(timer.elapsedSeconds(), 0.0);
    timer.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    timer.stop();
    const double first = timer.elapsedSeconds();
    EXPECT_GE(first, 0.02);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(timer.elapsedSeconds(), first); // stopped: no time passes
    timer.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    timer.stop();
    EXPECT_GE(timer.elapsedSeconds(), first + 0.02);
    timer.clear();
    EXPECT_EQ(timer.elapsedSeconds(), 0.0);
}

// Threads of this process, from /proc.
long threadCount() {
    long count = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++count;
    }
    return count;
}

TEST(WorkerPool, StartsOneWorkerPerCoreOnceForTheProcess) {
    DataParOptions &options = runtimeOptions().dataPar;
    const DataParOptions saved = options;
    options.tasksPerLocale = 4;
    const auto noop = [](int64_t, int64_t) {};
    forallBlocks(100, noop);
    const long threads = threadCount();
    EXPECT_GE(threads, processorCount() + 1); // the workers and this thread
    for (int loop = 0; loop < 50; ++loop)
        forallBlocks(100, noop);
    EXPECT_EQ(threadCount(), threads);
    options = saved;
}
