// Sorts: every sort against std::sort over input kinds, sizes and thread counts; the helpers of the
// parallel sorts on worked examples; the sorting data; preconditions.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <omp.h>
#include <pthread.h>
#include <sys/resource.h>

#include "../../support/Sanitizers.h"
#include "AssertionPattern.h"
#include "OMP_Sorting.h"
#include "WorstCaseSort.h"

namespace {

using Data = std::vector<double>;

// Lies below every value that InputKinds generates for the sizes used here, so those inputs never
// contain it. Tests that want it as ordinary data insert it themselves.
constexpr double kEmpty = -10000.0; // the quicksorts' empty-slot marker

// The input kinds every sort is checked on.
struct InputKind {
    std::string name;
    std::function<Data(int)> make;
};

// The list is built once, on the first call, and handed out by reference. Each generator depends
// on nothing but n, so every sort and thread count sees the same input for a given size and a
// failure can be repeated.
const std::vector<InputKind> &InputKinds() {
    static const std::vector<InputKind> kinds = {
        {"descending",
         [](int n) {
             Data d(n);
             for (int i = 0; i < n; i++)
                 d[i] = n - i;
             return d;
         }},
        {"random",
         [](int n) {
             // Mixing n into the seed gives each size its own sequence, so the 1001 values are not
             // just the 1000 values plus one.
             std::mt19937 gen(12345 + n);
             std::uniform_real_distribution<double> value(-1000.0, 1000.0);
             Data d(n);
             for (double &x : d)
                 x = value(gen);
             return d;
         }},
        {"few-distinct",
         [](int n) {
             std::mt19937 gen(777 + n);
             Data d(n);
             // The remainder 0 .. 3 becomes -1.5, -0.5, 0.5 or 1.5, so any input of more than four
             // values must hold duplicates. None of them is zero, which keeps the bitwise
             // comparison free of sign questions.
             for (double &x : d)
                 x = static_cast<double>(gen() % 4) - 1.5;
             return d;
         }},
        {"all-equal", [](int n) { return Data(n, 3.25); }},
        {"sorted",
         [](int n) {
             Data d(n);
             // Strictly increasing from -100 in steps of 0.5, all exact in binary. A sort has to
             // leave this input as it is.
             for (int i = 0; i < n; i++)
                 d[i] = i * 0.5 - 100;
             return d;
         }},
    };
    return kinds;
}

Data StdSorted(Data d) {
    std::sort(d.begin(), d.end());
    return d;
}

// Compares bits rather than values: 0.0 and -0.0 count as different, while a NaN equals another
// with the same bits. Both are the reverse of what == on the vectors would say.
bool BitwiseEqual(const Data &x, const Data &y) {
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
}

// Expects positive n and m. The added m - 1 carries any remainder into the next multiple before
// the division truncates: 1001 and 8 give 1008 / 8 * 8 = 1008, while 16 and 8 give 23 / 8 * 8 =
// 16.
int RoundUpToMultiple(int n, int m) {
    return (n + m - 1) / m * m;
}

// Sorts every input kind of every size with `sort` on `threads` threads and compares with std::sort.
void ExpectSortsLikeStdSort(const std::function<int(double *, int)> &sort, const std::vector<int> &sizes,
                            int threads) {
    // The setting outlasts this function, so a test that calls a parallel sort directly has to set
    // its own count instead of relying on the default.
    omp_set_num_threads(threads);
    for (int size : sizes)
        for (const InputKind &kind : InputKinds()) {
            SCOPED_TRACE(kind.name + ", Size " + std::to_string(size) + ", " + std::to_string(threads) +
                         " threads");
            Data data = kind.make(size);
            // Taken before the call below, because the sort works in place and overwrites its
            // input.
            const Data expected = StdSorted(data);
            EXPECT_EQ(sort(data.data(), size), 0);
            EXPECT_TRUE(BitwiseEqual(data, expected));
            // The data has just been compared with std::sort, so a failure on this line alone
            // points at IsSorted and not at the sort.
            EXPECT_EQ(IsSorted(data.data(), size), 1);
        }
}

// 7 is the smallest size OMP_BlockOddEvenSort accepts, so a smaller entry would abort its test.
// 1001 is divisible by none of the larger thread counts used here (2, 3, 4, 6, 8), which forces
// uneven shares.
const std::vector<int> kSizes = {7, 16, 1000, 1001, 4096};

// Sizes near kSizes that the thread count divides (the quicksorts and regular sampling need it).
std::vector<int> DivisibleSizes(int threads) {
    // For 6 threads the sizes become 12, 18, 1002, 1002 and 4098. Neighbouring sizes may fall
    // together, which only repeats a check.
    std::vector<int> sizes;
    for (int size : kSizes)
        sizes.push_back(RoundUpToMultiple(size, threads));
    return sizes;
}

TEST(OMP_SortingSerial, SortsLikeStdSort) {
    // The bubble and odd-even sorts take quadratic time, so they stop at 1001 values; the Shell
    // sort and quicksort below also get 4096.
    const std::vector<int> sizes = {1, 2, 7, 16, 1000, 1001};
    ExpectSortsLikeStdSort(SerialBubbleSort, sizes, 1);
    ExpectSortsLikeStdSort(SerialOddEvenSort, sizes, 1);
    ExpectSortsLikeStdSort(SerialShellSort, {1, 2, 7, 16, 1000, 1001, 4096}, 1);
    ExpectSortsLikeStdSort(SerialQuickSort, {1, 2, 7, 16, 1000, 1001, 4096}, 1);
    // One parallel region per phase, Size phases: small sizes keep the region count down.
    for (int threads : {1, 3, 4})
        ExpectSortsLikeStdSort(OMP_OddEvenSort, {1, 2, 7, 16, 257}, threads);
}

TEST(OMP_SortingSerial, SizeOneLeavesTheArrayAlone) {
    // The list deduces one function pointer type, so a sort can be added here only if its
    // signature is exactly int(double *, int).
    for (auto sort : {SerialBubbleSort, SerialOddEvenSort, SerialShellSort, SerialQuickSort}) {
        double value = 42.5;
        EXPECT_EQ(sort(&value, 1), 0);
        EXPECT_EQ(value, 42.5);
    }
}

// Uses kSizes without rounding: this sort must cope with a Size that the team does not divide, and
// with 7 values on 8 threads.
TEST(OMP_BlockOddEvenSort, SortsLikeStdSortOnEveryThreadCount) {
    for (int threads : {1, 2, 3, 4, 6, 8})
        ExpectSortsLikeStdSort(OMP_BlockOddEvenSort, kSizes, threads);
}

// More threads than half the array: the blocks of two threads per value would leave empty blocks
// between values, which the merge phases could never bridge.
TEST(OMP_BlockOddEvenSort, SortsSmallArraysWithManyThreads) {
    // Every size stays at 7 or above, the sort's lower limit, and below two values per thread:
    // even 15 values on 8 threads fall short of 16.
    for (int threads : {8, 16})
        ExpectSortsLikeStdSort(OMP_BlockOddEvenSort, {7, 8, 9, 12, 15}, threads);
}

// A team of one is left out because OMP_ShellSort asserts more than one thread, as the assertion
// cases at the end show.
TEST(OMP_ShellSort, SortsLikeStdSortOnEveryThreadCount) {
    // 3 and 6 threads: the threads beyond the largest power of two sit out the hypercube stage.
    for (int threads : {2, 3, 4, 6, 8})
        ExpectSortsLikeStdSort(OMP_ShellSort, kSizes, threads);
}

TEST(OMP_ShellSort, SortsArraysSmallerThanTheTeam) {
    ExpectSortsLikeStdSort(OMP_ShellSort, {1, 2, 3, 5}, 8);
}

TEST(OMP_QuickSort, SortsLikeStdSortOnPowerOfTwoThreadCounts) {
    // Both quicksorts assert a power-of-two team and a Size it divides. Adding 3 or 6 here would
    // abort the test program instead of failing a comparison.
    for (int threads : {1, 2, 4, 8})
        ExpectSortsLikeStdSort(OMP_QuickSort, DivisibleSizes(threads), threads);
}

// Values far outside -1000 .. 1000 end up in one block per step; that block then holds the whole
// array, which every block has room for.
TEST(OMP_QuickSort, SortsValuesOutsideThePivotRange) {
    omp_set_num_threads(4);
    // The values fall from 1000000 to 1e6 - 399 * 1234.5 = 507434.5, so all of them lie above
    // 1000. Four threads hold 100 values each at the start.
    Data data(400);
    for (int i = 0; i < 400; i++)
        data[i] = 1e6 - i * 1234.5;
    const Data expected = StdSorted(data);
    OMP_QuickSort(data.data(), 400);
    EXPECT_TRUE(BitwiseEqual(data, expected));
}

// A value equal to the empty-slot marker is a value like any other: none is lost or repeated.
TEST(OMP_QuickSort, KeepsValuesEqualToTheEmptySlotMarker) {
    // About a third of the values are markers and the rest are whole numbers from -1000 to 1000.
    // The remainder is converted to double before 1000 is subtracted; in unsigned arithmetic small
    // remainders would wrap around.
    std::mt19937 gen(2024);
    Data mixed(64);
    for (double &x : mixed)
        x = gen() % 3 == 0 ? kEmpty : static_cast<double>(gen() % 2001) - 1000.0;
    // Each size is a multiple of its power-of-two thread count, as both sorts require. The cases
    // include an array of markers only and a team of one.
    const struct {
        Data data;
        int threads;
    } cases[] = {
        {{5, kEmpty, 3, 1, kEmpty, 2, 8, 7}, 2},
        {{5, kEmpty, 3, 1, kEmpty, 2, 8, 7}, 4},
        {{kEmpty, kEmpty, kEmpty, kEmpty}, 2},
        {{kEmpty, 1, kEmpty, 2}, 1},
        {mixed, 2},
        {mixed, 4},
        {mixed, 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.data.size()) + " values, " + std::to_string(c.threads) + " threads");
        omp_set_num_threads(c.threads);
        for (auto sort : {OMP_QuickSort, OMP_LockQuickSort}) {
            // Each sort gets a fresh copy; otherwise the second would be handed data already
            // sorted by the first.
            Data data = c.data;
            EXPECT_EQ(sort(data.data(), static_cast<int>(data.size())), 0);
            EXPECT_EQ(data, StdSorted(c.data));
        }
    }
}

TEST(OMP_LockQuickSort, SortsLikeStdSortOnPowerOfTwoThreadCounts) {
    for (int threads : {1, 2, 4, 8})
        ExpectSortsLikeStdSort(OMP_LockQuickSort, DivisibleSizes(threads), threads);
}

TEST(OMP_LockQuickSort, TwoThreadsFourValues) {
    omp_set_num_threads(2);
    // The first half holds 4 and 3, which belong in the second half, so with two values per thread
    // every value has to change halves.
    Data data = {4, 3, 2, 1};
    OMP_LockQuickSort(data.data(), 4);
    EXPECT_EQ(data, (Data{1, 2, 3, 4}));
}

TEST(OMP_RegularSamplingSort, SortsLikeStdSortOnEveryThreadCount) {
    // Needs at least two threads and a Size they divide, but no power of two, so 3 and 6 take part
    // here, unlike in the quicksort tests.
    for (int threads : {2, 3, 4, 6, 8})
        ExpectSortsLikeStdSort(OMP_RegularSamplingSort, DivisibleSizes(threads), threads);
}

// Every sort on values that compare in unusual ways: NaNs (of either sign, with payloads), -0.0 beside
// 0.0, infinities and many duplicates. A sort must return a permutation of its input, bit for bit,
// with the numbers non-decreasing under < and every NaN after them.
struct SortEntry {
    std::string name;
    int (*sort)(double *, int);
    // The counts must satisfy the sort's own assertions, since an unsuitable team would abort the
    // run rather than be skipped.
    std::vector<int> threads;
    bool needsDivisibleSize; // the thread count must divide Size
    // Smaller inputs are skipped for this sort, because it would refuse them with an assertion.
    int minimumSize;
};

// NaNs have no order under <, and -0.0 equals 0.0, so values cannot show whether anything was
// lost. As integers the bit patterns have a total order, and two arrays are permutations of each
// other exactly when their sorted patterns match.
std::vector<uint64_t> SortedBitPatterns(const Data &d) {
    std::vector<uint64_t> bits(d.size());
    std::memcpy(bits.data(), d.data(), d.size() * sizeof(double));
    std::sort(bits.begin(), bits.end());
    return bits;
}

// The numbers come first, non-decreasing under <, then the NaNs: the position of the first fault, or
// -1.
int FirstOutOfPlace(const Data &d) {
    // Both loops share i. The first lets the first NaN pass, since NaN < x is false, and stops one
    // place after it; from there the second accepts nothing but NaNs. For {1, 2, nan, 3} the first
    // loop stops at i = 3, where the second finds a number and returns 3. Zeros of either sign may
    // stand in any order.
    size_t i = 1;
    for (; i < d.size() && !std::isnan(d[i - 1]); i++)
        if (d[i] < d[i - 1])
            return static_cast<int>(i);
    for (; i < d.size(); i++)
        if (!std::isnan(d[i]))
            return static_cast<int>(i);
    return -1;
}

Data OddValues(int n, unsigned seed) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const uint64_t payloadBits[] = {0xfff0000000012345ull, 0x7ff0000000000001ull}; // quiet, signalling
    double payload[2];
    // Copying the bytes keeps the exact bit patterns; converting the integers to double would give
    // large ordinary numbers instead.
    std::memcpy(payload, payloadBits, sizeof payload);
    const double odd[] = {nan,  -nan, payload[0], payload[1], 0.0,  -0.0, 0.0,
                          -0.0, inf,  -inf,       1.0,        -1.0, 2.5,  kEmpty};
    std::mt19937 gen(seed);
    Data d(n);
    // About half the values come from the table, where each zero appears twice, and the rest are
    // whole numbers from -5 to 5. The cast to int comes before the subtraction so that it can go
    // negative.
    for (double &x : d)
        x = gen() % 2 ? odd[gen() % std::size(odd)] : static_cast<double>(static_cast<int>(gen() % 11) - 5);
    return d;
}

TEST(OMP_Sorting, EverySortReturnsAPermutationWithNaNsLast) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The thread lists and the last two fields mirror the preconditions tested in
    // RefuseBadArguments; a change to one of those has to be carried over here.
    const std::vector<SortEntry> sorts = {
        {"SerialBubbleSort", SerialBubbleSort, {1}, false, 1},
        {"SerialOddEvenSort", SerialOddEvenSort, {1}, false, 1},
        {"SerialShellSort", SerialShellSort, {1}, false, 1},
        {"SerialQuickSort", SerialQuickSort, {1}, false, 1},
        {"OMP_OddEvenSort", OMP_OddEvenSort, {1, 3, 4}, false, 1},
        {"OMP_BlockOddEvenSort", OMP_BlockOddEvenSort, {1, 2, 3, 4, 8}, false, 7},
        {"OMP_ShellSort", OMP_ShellSort, {2, 3, 4, 8}, false, 1},
        {"OMP_QuickSort", OMP_QuickSort, {1, 2, 4, 8}, true, 1},
        {"OMP_LockQuickSort", OMP_LockQuickSort, {1, 2, 4, 8}, true, 1},
        {"OMP_RegularSamplingSort", OMP_RegularSamplingSort, {2, 3, 4, 8}, true, 1},
    };
    // Fixed inputs (used where their size fits the sort), then mixtures of every size below.
    const std::vector<Data> fixed = {
        {3, nan, 2, 5, nan, 3, 2, 4},
        {nan, 552.677},
        {nan, 2, 2, 2, 2, 3, 3},
        {0.0, -0.0},
        {-513.833, nan},
        {nan, nan, nan, nan},
        {-0.0, 0.0, nan, -0.0, 0.0, nan, 0.0, -0.0},
    };
    for (const SortEntry &entry : sorts)
        for (int threads : entry.threads) {
            omp_set_num_threads(threads);
            std::vector<Data> inputs;
            for (const Data &d : fixed)
                inputs.push_back(d);
            // Twelve sizes with three seeds each give 36 mixtures besides the seven fixed inputs.
            // As no size exceeds 1000, seed * 1000 + size never repeats.
            for (int size : {1, 2, 5, 7, 8, 9, 12, 16, 24, 33, 100, 1000})
                for (unsigned seed = 0; seed < 3; seed++)
                    inputs.push_back(OddValues(size, seed * 1000 + size));
            for (const Data &input : inputs) {
                const int size = static_cast<int>(input.size());
                // For example, 33 values are skipped for OMP_QuickSort on 8 threads, and 5 values
                // for OMP_BlockOddEvenSort on any team.
                if (size < entry.minimumSize || (entry.needsDivisibleSize && size % threads != 0))
                    continue;
                SCOPED_TRACE(entry.name + ", Size " + std::to_string(size) + ", " + std::to_string(threads) +
                             " threads");
                Data data = input;
                EXPECT_EQ(entry.sort(data.data(), size), 0);
                // Neither check is enough alone: an untouched array is a permutation, and an array
                // filled with one repeated value is in order. std::sort cannot supply the expected
                // result, because NaNs break the ordering it requires.
                EXPECT_EQ(SortedBitPatterns(data), SortedBitPatterns(input)) << "not a permutation";
                EXPECT_EQ(FirstOutOfPlace(data), -1);
            }
        }
}

// The worst case costs time, not stack: the recursion goes into the shorter part only.
TEST(OMP_SortingSerial, WorstCaseInputKeepsTheRecursionShallow) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A constant expression, so the lambdas below can use n without capturing it.
    const int n = 40000;
    const Data input = LargestInTheMiddle(n);
    const Data expected = StdSorted(input);
    const struct {
        std::string name;
        std::function<void(double *)> sort;
    } sorts[] = {
        {"SerialQuickSort", [](double *d) { SerialQuickSort(d, n); }},
        {"QuickSortRange", [](double *d) { QuickSortRange(d, 0, n - 1); }},
        {"OMP_BlockOddEvenSort on one thread",
         [](double *d) {
             omp_set_num_threads(1);
             OMP_BlockOddEvenSort(d, n);
         }},
    };
    for (const auto &sort : sorts) {
        SCOPED_TRACE(sort.name);
        // A child process, so that an overflow fails this test only.
        EXPECT_EXIT(
            {
                Data data = input;
                RunOnSmallStack([&] { sort.sort(data.data()); });
                std::exit(BitwiseEqual(data, expected) ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST(OMP_SortingHelpers, GrayCodeAndItsInverse) {
    // Codes of neighbouring ranks differ in a single bit. Rank 5 is 101, and 101 ^ 010 = 111,
    // which is the 7 at index 5.
    const int bits3[] = {0, 1, 3, 2, 6, 7, 5, 4};
    for (int rank = 0; rank < 8; rank++)
        EXPECT_EQ(GrayCode(rank, 3), bits3[rank]) << "rank " << rank;
    EXPECT_EQ(InverseGrayCode(6, 3), 4);
    for (int bits = 1; bits <= 6; bits++)
        for (int rank = 0; rank < (1 << bits); rank++) {
            EXPECT_EQ(GrayCode(rank, bits), rank ^ (rank >> 1)) << rank << "/" << bits;
            EXPECT_EQ(InverseGrayCode(rank ^ (rank >> 1), bits), rank) << rank << "/" << bits;
        }
    // 0 is also the proper answer for code 0, so a caller cannot recognise a missing code by the
    // result and has to pass one that fits the bit count.
    EXPECT_EQ(InverseGrayCode(9, 3), 0); // no 3-bit rank has the code 9
}

TEST(OMP_SortingHelpers, GrayCodeEndsForRanksWithoutACode) {
    // Thread numbers of a team that is not a power of two; the value is meaningless but returns.
    for (int rank : {4, 5, 6, 7})
        EXPECT_GE(GrayCode(rank, 2), 0);
}

TEST(OMP_SortingHelpers, BinarySearchPosition) {
    double a[] = {1, 3, 5};
    // A value found gives its own index (3 gives 1); a value not found gives the index of the
    // first larger element (4 gives 2), or one past the range when there is none (9 gives 3).
    const struct {
        double x;
        int position;
    } cases[] = {{0, 0}, {9, 3}, {4, 2}, {3, 1}, {1, 1}, {5, 2}, {2, 1}};
    for (const auto &c : cases)
        EXPECT_EQ(BinarySearchPosition(a, 0, 2, c.x), c.position) << "x = " << c.x;
    EXPECT_EQ(BinarySearchPosition(a, 2, 1, 4), 2); // empty range: its start

    // With repeated values the position still splits the range into <= x and >= x.
    double b[] = {1, 2, 2, 2, 2, 2, 7, 8};
    // Which of the equal elements is hit is left open: for x = 2, every position from 1 to 6
    // passes.
    for (double x : {0.0, 1.0, 2.0, 3.0, 7.0, 9.0}) {
        const int p = BinarySearchPosition(b, 0, 7, x);
        // These two are ASSERTs because p bounds the loops below, which would read outside b if it
        // were out of range.
        ASSERT_GE(p, 0);
        ASSERT_LE(p, 8);
        for (int i = 0; i < p; i++)
            EXPECT_LE(b[i], x) << "x = " << x;
        for (int i = p; i < 8; i++)
            EXPECT_GE(b[i], x) << "x = " << x;
    }
}

TEST(OMP_SortingHelpers, CompactBlock) {
    const struct {
        Data block;
        int count;
    } cases[] = {
        {{kEmpty, 5, kEmpty, 7}, 2},
        {{kEmpty, kEmpty, kEmpty}, 0},
        {{1, 2, 3}, 3},
        {{5, kEmpty, kEmpty, kEmpty}, 1},
        {{kEmpty, kEmpty, kEmpty, 7}, 1},
        {{kEmpty, 1, 2, kEmpty, 3, kEmpty, kEmpty, 4, 5, kEmpty}, 5},
    };
    for (const auto &c : cases) {
        Data block = c.block;
        // Starting at -1 exposes a call that never writes the count, and the std::max below then
        // still yields a valid iterator range.
        int count = -1;
        EXPECT_EQ(CompactBlock(block.data(), static_cast<int>(block.size()), &count), c.count);
        EXPECT_EQ(count, c.count);
        // The values move to the front (in any order); the slots behind them are empty.
        Data before, front(block.begin(), block.begin() + std::max(count, 0));
        for (double x : c.block)
            if (x != kEmpty)
                before.push_back(x);
        EXPECT_EQ(StdSorted(front), StdSorted(before));
        for (size_t i = std::max(count, 0); i < block.size(); i++)
            EXPECT_EQ(block[i], kEmpty);
    }
    Data example = {kEmpty, 5, kEmpty, 7};
    int count = 0;
    CompactBlock(example.data(), 4, &count);
    // Pins the order the loop above leaves open: the last value, 7, fills the first hole and 5
    // stays where it is. Shifting the values left instead would give 5, 7 and fail here.
    EXPECT_EQ(example, (Data{7, 5, kEmpty, kEmpty}));
}

// -0.0 and 0.0 compare equal but are told apart by their sign: they show which run wins a tie.
TEST(OMP_SortingHelpers, MergesPutTheSecondRunFirstOnTies) {
    Data runs = {0.0, 1.0, -0.0, 2.0};
    // Merges slots 0..1 with slots 2..3. Both zeros come out first, and the sign bit on slot 0
    // shows that the one from the second run was taken before its equal.
    MergeBlocks(runs.data(), 0, 2, 2, 2);
    EXPECT_TRUE(std::signbit(runs[0]));
    EXPECT_FALSE(std::signbit(runs[1]));
    EXPECT_EQ(runs[2], 1.0);
    EXPECT_EQ(runs[3], 2.0);

    // Blocks 0..1 and 4..6, not adjacent; slots 2..3 untouched.
    Data blocks = {5, 9, 100, 101, 1, 6, 7};
    // The merged order is 1, 5, 6, 7, 9. The blocks keep their sizes, so the first takes the two
    // smallest values and the second the other three.
    CompareSplitBlocks(blocks.data(), 0, 2, 4, 3);
    EXPECT_EQ(blocks, (Data{1, 5, 100, 101, 6, 7, 9}));

    double first[4] = {1, 4}, second[4] = {2, 3, 8};
    int firstSize = 2, secondSize = 3;
    // Splits by value, not by size: what is below the pivot goes to the first block, and the 3
    // equal to the pivot goes to the second.
    MergeSplitByPivot(first, second, &firstSize, &secondSize, 3.0);
    EXPECT_EQ(firstSize, 2);
    EXPECT_EQ(secondSize, 3);
    EXPECT_EQ(Data(first, first + 2), (Data{1, 2}));
    EXPECT_EQ(Data(second, second + 3), (Data{3, 4, 8}));

    double lows[4] = {1, 2}, highs[4] = {3};
    int lowSize = 2, highSize = 1;
    // With a pivot above every value the first block takes all three and the second ends up empty.
    // The sizes change through the pointers, and lows needs its spare slots for the value it
    // gains.
    MergeSplitByPivot(lows, highs, &lowSize, &highSize, 100.0);
    EXPECT_EQ(lowSize, 3);
    EXPECT_EQ(highSize, 0);
    EXPECT_EQ(Data(lows, lows + 3), (Data{1, 2, 3}));
}

TEST(OMP_SortingHelpers, MinHeadIndexAndSumCounts) {
    double v[] = {5, 2, 2, 9};
    double *heads[] = {&v[0], &v[1], &v[2], &v[3]};
    int counts[] = {1, 1, 1, 1};
    EXPECT_EQ(MinHeadIndex(heads, 4, counts), 1); // the lowest index among equal heads
    // A count of 0 marks a run as used up. Its head still points at a 2 but no longer takes part,
    // so the equal head at index 2 wins.
    counts[1] = 0;
    EXPECT_EQ(MinHeadIndex(heads, 4, counts), 2);
    int none[] = {0, 0, 0, 0};
    // -1 means that no run has anything left, so the result must be checked before it is used as
    // an index.
    EXPECT_EQ(MinHeadIndex(heads, 4, none), -1);
    EXPECT_EQ(SumCounts(counts, 4), 3);
    EXPECT_EQ(SumCounts(none, 4), 0);
}

TEST(OMP_SortingHelpers, IsSorted) {
    // up shows that equal neighbours count as sorted. The last check reads only the prefix 1, 3 of
    // down and so must not see the fault behind it.
    Data up = {1, 2, 2, 3}, down = {1, 3, 2, 4};
    EXPECT_EQ(IsSorted(up.data(), 4), 1);
    EXPECT_EQ(IsSorted(down.data(), 4), 0);
    EXPECT_EQ(IsSorted(down.data(), 2), 1);
}

TEST(OMP_SortData, CreateGivesTheValuesSizeDownToOne) {
    double *pData = nullptr;
    EXPECT_EQ(CreateSortData(&pData, 5), 0);
    ASSERT_NE(pData, nullptr);
    EXPECT_EQ(Data(pData, pData + 5), (Data{5, 4, 3, 2, 1}));
    FreeSortData(pData);
}

// Runs in a death-test child: under a 1 GB address-space limit a 1.6 GB array cannot be allocated.
void CreateSortDataBeyondTheMemoryLimit() {
    rlimit limit{};
    // Lowering the hard limit as well cannot be undone by an ordinary process, which is one reason
    // this runs in a child. 200000000 doubles need 1.6e9 bytes, against a limit of 1073741824.
    limit.rlim_cur = limit.rlim_max = 1L << 30;
    setrlimit(RLIMIT_AS, &limit);
    // Starts as a non-null pointer, so the null found afterwards must have been written by
    // CreateSortData.
    double *pData = reinterpret_cast<double *>(&limit);
    const int status = CreateSortData(&pData, 200000000);
    // A failed allocation still returns status 0; the null pointer is the only sign of it, and
    // callers have to test for that.
    std::exit(status == 0 && pData == nullptr ? 0 : 1);
}

TEST(OMP_SortData, FailedAllocationFillsNothing) {
    WPX_SKIP_UNDER_ADDRESS_SANITIZER("its 1 GB address-space limit leaves no room for the shadow memory");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CreateSortDataBeyondTheMemoryLimit(), testing::ExitedWithCode(0), "");
}

struct AssertionCase {
    std::string expression;
    // Applied inside the child just before the call, because several assertions depend on the size
    // of the team.
    int threads;
    std::function<void()> call;
};

TEST(OMP_SortingAssertions, RefuseBadArguments) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Static storage lets the lambdas use d and count without capturing them.
    static Data d(64, 1.0);
    static int count = 0;
    // Each bad call breaks the condition it names and keeps related ones intact: 6 values on 3
    // threads divide evenly, so only the power-of-two rule fails, while 7 values on 2 threads
    // break only divisibility.
    const std::vector<AssertionCase> cases = {
        {"pData", 1, [] { SerialBubbleSort(nullptr, 4); }},
        {"Size>0", 1, [] { SerialBubbleSort(d.data(), 0); }},
        {"pData", 1, [] { SerialOddEvenSort(nullptr, 4); }},
        {"Size>0", 1, [] { SerialOddEvenSort(d.data(), -1); }},
        {"pData", 2, [] { OMP_OddEvenSort(nullptr, 4); }},
        {"Size>0", 2, [] { OMP_OddEvenSort(d.data(), 0); }},
        {"pData", 1, [] { SerialQuickSort(nullptr, 4); }},
        {"Size>0", 1, [] { SerialQuickSort(d.data(), 0); }},
        {"pData", 1, [] { IsSorted(nullptr, 4); }},
        {"Size>0", 1, [] { IsSorted(d.data(), 0); }},
        {"pData", 1, [] { SwapElements(nullptr, 0, 1); }},
        {"i>=0", 1, [] { SwapElements(d.data(), -1, 1); }},
        {"j>=0", 1, [] { SwapElements(d.data(), 0, -1); }},
        {"A", 1, [] { SerialShellSort(nullptr, 4); }},
        {"n>0", 1, [] { SerialShellSort(d.data(), 0); }},
        {"A", 1, [] { QuickSortRange(nullptr, 0, 3); }},
        {"from>=0", 1, [] { QuickSortRange(d.data(), -1, 3); }},
        {"pData", 1, [] { MergeBlocks(nullptr, 0, 1, 1, 1); }},
        {"pData", 1, [] { CompareSplitBlocks(nullptr, 0, 1, 2, 1); }},
        {"pData", 2, [] { OMP_BlockOddEvenSort(nullptr, 10); }},
        {"Size>=7", 2, [] { OMP_BlockOddEvenSort(d.data(), 6); }},
        {"pData", 2, [] { OMP_ShellSort(nullptr, 10); }},
        {"Size>0", 2, [] { OMP_ShellSort(d.data(), 0); }},
        {"ThreadNum > 1", 1, [] { OMP_ShellSort(d.data(), 10); }},
        {"Block", 1, [] { CompactBlock(nullptr, 4, &count); }},
        {"BlockSize", 1, [] { CompactBlock(d.data(), 4, nullptr); }},
        {"pData", 2, [] { OMP_QuickSort(nullptr, 8); }},
        {"Size>0", 2, [] { OMP_QuickSort(d.data(), 0); }},
        {"IsPowerOfTwo(ThreadNum)", 3, [] { OMP_QuickSort(d.data(), 6); }},
        {"IsPowerOfTwo(ThreadNum)", 6, [] { OMP_QuickSort(d.data(), 12); }},
        {"Size%ThreadNum==0", 2, [] { OMP_QuickSort(d.data(), 7); }},
        {"pFirstBlock", 1, [] { MergeSplitByPivot(nullptr, d.data(), &count, &count, 0); }},
        {"pSecondBlock", 1, [] { MergeSplitByPivot(d.data(), nullptr, &count, &count, 0); }},
        {"FirstBlockSize", 1, [] { MergeSplitByPivot(d.data(), d.data(), nullptr, &count, 0); }},
        {"SecondBlockSize", 1, [] { MergeSplitByPivot(d.data(), d.data(), &count, nullptr, 0); }},
        {"pData", 2, [] { OMP_LockQuickSort(nullptr, 8); }},
        {"IsPowerOfTwo(ThreadNum)", 3, [] { OMP_LockQuickSort(d.data(), 6); }},
        {"Size%ThreadNum==0", 4, [] { OMP_LockQuickSort(d.data(), 10); }},
        {"Array", 1, [] { BinarySearchPosition(nullptr, 0, 3, 1.0); }},
        {"pData", 2, [] { OMP_RegularSamplingSort(nullptr, 8); }},
        {"ThreadNum > 1", 1, [] { OMP_RegularSamplingSort(d.data(), 8); }},
        {"Size%ThreadNum == 0", 3, [] { OMP_RegularSamplingSort(d.data(), 10); }},
    };
    for (const AssertionCase &c : cases) {
        SCOPED_TRACE(c.expression);
        // The statement runs in a child process, so neither the abort nor the changed thread count
        // reaches the cases that follow.
        EXPECT_DEATH(
            {
                omp_set_num_threads(c.threads);
                c.call();
            },
            AssertionPattern(c.expression, "OMP_Sorting"));
    }
}

} // namespace
