// The random stream against exact integer arithmetic, its skip-ahead, its seeds and the fill.
#include "DataParallel.h"
#include "Random.h"
#include "RuntimeError.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint64_t modulus = uint64_t{1} << 46;

// x_m = 5^13 * x_(m-1) mod 2^46 in integers.
uint64_t nextExact(uint64_t x) {
    // The factor needs 31 bits and x up to 46, so the product can take 77 bits and would overflow
    // 64-bit arithmetic before the reduction.
    return static_cast<uint64_t>((static_cast<unsigned __int128>(x) * 1220703125u) % modulus);
}

} // namespace

TEST(RandomStream, FirstValuesMatchExactIntegerArithmetic) {
    // 1 and 2^46 - 1 are the smallest and largest seeds accepted.
    for (int64_t seed : {int64_t{1}, int64_t{314159265}, int64_t{(1LL << 46) - 1}, int64_t{61728394857}}) {
        RandomStream stream(seed);
        uint64_t x = static_cast<uint64_t>(seed);
        for (int m = 1; m <= 1000; ++m) {
            x = nextExact(x);
            // Exact comparison is valid: x is below 2^46, so it fits a double's 53-bit
            // significand, and dividing by a power of two does not round. The recurrence steps
            // before the comparison because the first value returned is x_1, not the seed.
            ASSERT_EQ(stream.getNext(), static_cast<double>(x) / static_cast<double>(modulus))
                << "seed " << seed << " value " << m;
        }
    }
    RandomStream one(1);
    EXPECT_EQ(one.getNext(), 1220703125.0 / 70368744177664.0); // 5^13 / 2^46
}

TEST(RandomStream, SkipAheadEqualsSequentialGeneration) {
    const int64_t seed = 271828183;
    RandomStream sequential(seed);
    std::vector<double> values;
    for (int m = 0; m < 5000; ++m)
        values.push_back(sequential.getNext());
    // Positions count from zero: after skipToNth(3) the next value is values[3], the fourth of the
    // stream, and skipToNth(0) skips nothing.
    for (int64_t m : {0, 1, 2, 3, 7, 64, 1000, 4095, 4999}) {
        RandomStream skipped(seed);
        skipped.skipToNth(m);
        EXPECT_EQ(skipped.getNext(), values[m]) << m;
    }
    // A far position against the integer recurrence.
    uint64_t x = seed;
    // One step more than the position skipped to, since position 0 already holds x_1; position
    // 123456 therefore holds x_123457.
    for (int m = 0; m < 123457; ++m)
        x = nextExact(x);
    RandomStream far(seed);
    far.skipToNth(123456);
    EXPECT_EQ(far.getNext(), static_cast<double>(x) / static_cast<double>(modulus));
}

TEST(RandomStream, RefusesEvenAndOutOfRangeSeeds) {
    // Each reason for refusal appears alone: 2 is in range but even, -1 and -3 are odd but
    // negative, and 2^46 + 1 is odd but too large.
    for (int64_t seed :
         {int64_t{0}, int64_t{2}, int64_t{-1}, int64_t{-3}, int64_t{1LL << 46}, int64_t{(1LL << 46) + 1}}) {
        try {
            RandomStream stream(seed);
            ADD_FAILURE() << "seed " << seed << " accepted";
        } catch (const RuntimeError &error) {
            EXPECT_STREQ(error.what(), "RandomStream seed must be an odd integer between 0 and 2**46");
        }
    }
}

TEST(SeedGenerators, CurrentTimeIsAValidSeed) {
    for (int i = 0; i < 100; ++i) {
        const int64_t seed = SeedGenerators::currentTime();
        EXPECT_EQ(seed % 2, 1);
        EXPECT_GT(seed, 0);
        // A day has 86400 * 1000000 microseconds, and the 2 leaves room for making the value odd.
        // This limit is far below 2^46, so the seed is also within the range RandomStream accepts.
        EXPECT_LT(seed, 86400LL * 1000000 + 2); // a time of day
    }
}

TEST(FillRandom, RowMajorStreamWhateverTheTaskCount) {
    const int64_t seed = 1234567;
    const Domain2D domain(37);
    DataParOptions &options = runtimeOptions().dataPar;
    const DataParOptions saved = options;
    std::vector<double> expected;
    RandomStream stream(seed);
    for (int64_t p = 0; p < 37 * 37; ++p)
        expected.push_back(stream.getNext());
    for (int64_t tasks : {1, 2, 5, 8, 13}) {
        options.tasksPerLocale = tasks;
        Array2D array(domain);
        fillRandom(array, seed);
        for (int64_t j = 1; j <= 37; ++j)
            for (int64_t i = 1; i <= 37; ++i)
                ASSERT_EQ(array(j, i), expected[(j - 1) * 37 + (i - 1)])
                    << tasks << " tasks, [" << j << ", " << i << "]";
    }
    options = saved;
}
