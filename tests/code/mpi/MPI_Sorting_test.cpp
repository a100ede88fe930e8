// Sorting over MPI. Every test runs on all ranks (1 to 4 processes); rank 0 owns the array and
// checks that the result is the input in ascending order.
#include "AssertionPattern.h"
#include "MPI_Sorting.h"
#include "WorstCaseSort.h"

#include "MpiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <mpi.h>
#include <pthread.h>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace {

bool PowerOfTwo(int n) {
    return n > 0 && (n & (n - 1)) == 0;
}

// The death-test pattern for a failed assertion of the sort with this exact expression text.
std::string AssertionReport(const std::string &expression) {
    return AssertionPattern(expression, "MPI_Sorting");
}

struct Input {
    std::string name;
    std::vector<double> values;
};

std::vector<double> Descending(int n) {
    std::vector<double> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = n - i;
    return v;
}

std::vector<double> Random(int n, unsigned seed, int distinct) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> pick(0, distinct - 1);
    std::vector<double> v(n);
    for (double &x : v)
        x = pick(gen) * 0.25 - distinct / 8.0; // negatives, positives and many duplicates
    return v;
}

// Inputs for every sort; each sort runs the ones whose size it accepts on the current process
// count. 192 and 960 divide by 1 to 4 and reach 4 cubed, so every sort meets them.
std::vector<Input> Inputs() {
    std::vector<double> skewed(192, 0.0);
    skewed.back() = 1e9; // the mean lies above all but one element
    return {
        {"descending 4..1", {4, 3, 2, 1}},
        {"descending 10..1", Descending(10)},
        {"single element", {7.5}},
        {"three elements", {2, 3, 1}},
        {"all equal", std::vector<double>(192, 2.5)},
        {"skewed", skewed},
        {"ascending",
         [] {
             std::vector<double> v = Descending(192);
             std::reverse(v.begin(), v.end());
             return v;
         }()},
        {"descending 960", Descending(960)},
        {"random 960 with duplicates", Random(960, 7, 40)},
        {"random 960 distinct", Random(960, 11, 1 << 20)},
        {"random 1001", Random(1001, 13, 500)},
        {"random 4096", Random(4096, 17, 1 << 16)},
    };
}

using ParallelSort = int (*)(double *, int);

struct SortUnderTest {
    ParallelSort sort;
    bool (*accepts)(int size, int procs);
};

// Runs the sort collectively on every accepted input and checks rank 0's result against the
// input sorted by the standard library. Returns the number of inputs run.
int RunOnAcceptedInputs(const SortUnderTest &subject) {
    int run = 0;
    for (const Input &input : Inputs()) {
        const int size = static_cast<int>(input.values.size());
        if (!subject.accepts(size, Procs()))
            continue;
        std::vector<double> data = input.values;
        subject.sort(Rank() == 0 ? data.data() : nullptr, size);
        if (Rank() == 0) {
            std::vector<double> expected = input.values;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(data, expected) << input.name << " on " << Procs() << " processes";
        }
        ++run;
    }
    return run;
}

std::vector<double> SortedCopy(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Serial sorts and helpers (every rank runs them on its own)

TEST(MPISerialSorts, SortTablesOfInputs) {
    using SerialSort = int (*)(double *, int);
    const SerialSort sorts[] = {SerialBubbleSort, SerialOddEvenSort, SerialShellSort, SerialQuickSort};
    for (const Input &input : Inputs()) {
        for (SerialSort sort : sorts) {
            std::vector<double> data = input.values;
            sort(data.data(), static_cast<int>(data.size()));
            EXPECT_EQ(data, SortedCopy(input.values)) << input.name;
        }
    }
    // Odd and even lengths exercise both pair counts of the odd-even phases.
    for (int n : {2, 5, 6, 7}) {
        std::vector<double> data = Descending(n);
        SerialOddEvenSort(data.data(), n);
        EXPECT_TRUE(std::is_sorted(data.begin(), data.end())) << n;
    }
}

TEST(MPISerialSorts, QuickSortRangeSortsOnlyTheGivenRange) {
    std::vector<double> data = {9, 5, 4, 3, 2, 0};
    QuickSortRange(data.data(), 1, 4);
    EXPECT_EQ(data, (std::vector<double>{9, 2, 3, 4, 5, 0}));
}

// The worst case costs time, not stack: the recursion goes into the shorter part only. Each rank
// sorts on its own, in a child process, so that an overflow fails this test only.
TEST(MPISerialSortsDeathTest, WorstCaseInputKeepsTheRecursionShallow) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const int n = 40000;
    const std::vector<double> input = LargestInTheMiddle(n);
    std::vector<double> expected = input;
    std::sort(expected.begin(), expected.end());
    const struct {
        const char *name;
        std::function<void(double *)> sort;
    } sorts[] = {
        {"SerialQuickSort", [](double *d) { SerialQuickSort(d, n); }},
        {"QuickSortRange", [](double *d) { QuickSortRange(d, 0, n - 1); }},
    };
    for (const auto &sort : sorts) {
        SCOPED_TRACE(sort.name);
        EXPECT_EXIT(
            {
                std::vector<double> data = input;
                RunOnSmallStack([&] { sort.sort(data.data()); });
                std::_Exit(data == expected ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST(MPISerialSorts, SwapElementsReturnsTheArray) {
    double data[] = {1, 2, 3};
    EXPECT_EQ(SwapElements(data, 0, 2), data);
    EXPECT_EQ(std::vector<double>(data, data + 3), (std::vector<double>{3, 2, 1}));
}

TEST(MPISortMerging, TiesTakeTheFirstRunsElement) {
    // +0.0 and -0.0 compare equal but are told apart by their sign.
    const double first[] = {0.0, 1.0};
    const double second[] = {-0.0, 0.5, 3.0};
    double out[5];
    MergeRanges(first, first + 2, second, second + 3, out);
    EXPECT_EQ(std::vector<double>(out, out + 5), (std::vector<double>{0.0, -0.0, 0.5, 1.0, 3.0}));
    EXPECT_FALSE(std::signbit(out[0]));
    EXPECT_TRUE(std::signbit(out[1]));

    const double block1[] = {-0.0, 2.0};
    const double block2[] = {0.0, 1.0};
    MergeTwoBlocks(block1, block2, out, 2);
    EXPECT_EQ(std::vector<double>(out, out + 4), (std::vector<double>{0.0, 0.0, 1.0, 2.0}));
    EXPECT_TRUE(std::signbit(out[0]));
    EXPECT_FALSE(std::signbit(out[1]));
}

TEST(MPISortMerging, ExhaustedRunLeavesTheRestOfTheOther) {
    const double first[] = {5, 6, 7};
    const double second[] = {1};
    double out[4];
    MergeRanges(first, first + 3, second, second + 1, out);
    EXPECT_EQ(std::vector<double>(out, out + 4), (std::vector<double>{1, 5, 6, 7}));
    MergeRanges(second, second + 1, first, first, out);
    EXPECT_EQ(out[0], 1);
    double copy[3] = {0, 0, 0};
    CopyRange(first, first + 3, copy);
    EXPECT_EQ(std::vector<double>(copy, copy + 3), (std::vector<double>{5, 6, 7}));
}

TEST(MPISerialSortsDeathTest, RefuseBadArguments) {
    double data[1] = {0};
    EXPECT_DEATH(SerialBubbleSort(data, 0), AssertionReport("Size>0"));
    EXPECT_DEATH(SerialOddEvenSort(nullptr, 3), AssertionReport("pData"));
    EXPECT_DEATH(SerialShellSort(data, -1), AssertionReport("n>0"));
    EXPECT_DEATH(SerialQuickSort(data, 0), AssertionReport("Size>0"));
    EXPECT_DEATH(QuickSortRange(data, -1, 0), AssertionReport("from>=0"));
    EXPECT_DEATH(SwapElements(data, 0, -1), AssertionReport("j>=0"));
}

// ---------------------------------------------------------------------------------------------
// Hypercube and sampling helpers

TEST(MPIHypercubeHelpers, GrayCodesAndTheirInverse) {
    std::vector<int> codes;
    for (int r = 0; r < 4; ++r)
        codes.push_back(GrayCode(r, 2));
    EXPECT_EQ(codes, (std::vector<int>{0, 1, 3, 2}));
    EXPECT_EQ(InverseGrayCode(3, 2), 2);
    for (int r = 0; r < 8; ++r) {
        EXPECT_EQ(InverseGrayCode(GrayCode(r, 3), 3), r);
        if (r > 0) { // neighbouring codes differ in exactly one bit
            EXPECT_EQ(__builtin_popcount(GrayCode(r, 3) ^ GrayCode(r - 1, 3)), 1);
        }
    }
    EXPECT_EQ(InverseGrayCode(9, 2), 0); // no such code
    EXPECT_NE(TestBit(0b100, 2), 0);
    EXPECT_EQ(TestBit(0b100, 1), 0);
}

TEST(MPIHypercubeHelpers, Dimension) {
    EXPECT_EQ(HypercubeDimension(1), 0);
    EXPECT_EQ(HypercubeDimension(2), 1);
    EXPECT_EQ(HypercubeDimension(8), 3);
}

TEST(MPIHypercubeHelpersDeathTest, DimensionRefusesOtherCounts) {
    EXPECT_DEATH(HypercubeDimension(6), AssertionReport("ProcNum % 2 == 0"));
}

TEST(MPISamplingHelpers, SearchesInSortedRuns) {
    const double sorted[] = {1, 2, 3};
    EXPECT_EQ(FindSplitPosition(sorted, 0, 2, 0.5), -1);
    EXPECT_EQ(FindSplitPosition(sorted, 0, 2, 2), 1);
    EXPECT_EQ(FindSplitPosition(sorted, 0, 2, 7), 2);
    EXPECT_EQ(FindSplitPosition(sorted, 0, -1, 7), -1); // empty run
    const double repeated[] = {1, 2, 2, 2, 3};
    EXPECT_EQ(FindSplitPosition(repeated, 0, 4, 2), 3);
    EXPECT_EQ(CountNotGreater(repeated, 5, 2), 4);
    EXPECT_EQ(CountNotGreater(repeated, 5, 0), 0);
    const double values[] = {3, 8, -1, 8, 2};
    EXPECT_EQ(MaxElement(values, 5), 8);
}

TEST(MPISamplingHelpers, PivotPartitionKeepsOrderFirstRunFirst) {
    const double first[] = {5, 1, 4};
    const double second[] = {2, 6, 3};
    double lower[6], upper[6];
    int lowerCount = -1, upperCount = -1;
    PivotPartition(first, 3, second, 3, lower, upper, lowerCount, upperCount, 3.0);
    EXPECT_EQ(std::vector<double>(lower, lower + lowerCount), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(std::vector<double>(upper, upper + upperCount), (std::vector<double>{5, 4, 6}));
}

// ---------------------------------------------------------------------------------------------
// Parallel sorts

TEST(MPIOddEvenBubbleSort, SortsEveryInputIncludingUnequalAndEmptyBlocks) {
    // 4,3,2,1 on three ranks and 10..1 on four leave blocks out of order after ProcNum phases;
    // three elements on four ranks give rank 0 an empty block.
    EXPECT_GT(RunOnAcceptedInputs({MPI_OddEvenBubbleSort, [](int size, int) { return size > 0; }}), 0);
}

TEST(MPIOddEvenBubbleSort, BlocksFollowTheRowBlockRule) {
    // Distribution and collection alone give the array back unchanged.
    const int size = 10;
    std::vector<double> data = Descending(size);
    int left = size, blockSize = 0;
    for (int i = 0; i <= Rank(); ++i) {
        blockSize = left / (Procs() - i);
        left -= blockSize;
    }
    std::vector<double> block(blockSize + 1, -1);
    SortDataDistribution(data.data(), size, block.data(), blockSize);
    const double firstOfBlock = size - (size - left - blockSize);
    if (blockSize > 0) {
        EXPECT_EQ(block[0], firstOfBlock);
    }
    EXPECT_EQ(block[blockSize], -1) << "written past the block";
    std::vector<double> collected(size, 0);
    SortDataCollection(Rank() == 0 ? collected.data() : nullptr, size, block.data(), blockSize);
    if (Rank() == 0) {
        EXPECT_EQ(collected, data);
    }
}

TEST(MPIOddEvenQuickSort, SortsEqualBlocks) {
    EXPECT_GT(RunOnAcceptedInputs({MPI_OddEvenQuickSort,
                                   [](int size, int procs) { return procs == 1 || size % procs == 0; }}),
              0);
}

TEST(MPIHypercubeSort, SortsOnPowersOfTwo) {
    const int run = RunOnAcceptedInputs({MPI_HypercubeSort, [](int size, int procs) {
                                             return procs > 1 && PowerOfTwo(procs) && size % procs == 0;
                                         }});
    if (Procs() > 1 && PowerOfTwo(Procs())) {
        EXPECT_GT(run, 0);
    }
}

TEST(MPIHyperQuickSort, SortsOnPowersOfTwo) {
    const int run = RunOnAcceptedInputs(
        {MPI_HyperQuickSort, [](int size, int procs) { return PowerOfTwo(procs) && size % procs == 0; }});
    if (PowerOfTwo(Procs())) {
        EXPECT_GT(run, 0);
    }
}

TEST(MPIHyperQuickSortMerged, SortsOnPowersOfTwo) {
    const int run = RunOnAcceptedInputs({MPI_HyperQuickSortMerged, [](int size, int procs) {
                                             return PowerOfTwo(procs) && size % procs == 0;
                                         }});
    if (PowerOfTwo(Procs())) {
        EXPECT_GT(run, 0);
    }
}

TEST(MPIHyperQuickSort, ReleasesItsCommunicators) {
    // Each call splits MPI_COMM_WORLD into halves at every level. Communicators that were never
    // freed would exhaust the library's few thousand context ids long before the last call.
    // A leak shows the same at every process count; the loop runs at two processes only, since
    // four ranks sharing two cores make its thousands of collective calls take minutes.
    if (Procs() != 2)
        return;
    const int size = 2 * Procs();
    std::vector<double> data;
    for (int i = 0; i < 2500; ++i) {
        data = Descending(size);
        MPI_HyperQuickSort(data.data(), size);
        data = Descending(size);
        MPI_HyperQuickSortMerged(data.data(), size);
    }
    if (Rank() == 0) {
        EXPECT_TRUE(std::is_sorted(data.begin(), data.end()));
    }
    // A communicator can still be made afterwards.
    MPI_Comm probe = MPI_COMM_NULL;
    MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
    EXPECT_EQ(MPI_Comm_dup(MPI_COMM_WORLD, &probe), MPI_SUCCESS);
    MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_ARE_FATAL);
    if (probe != MPI_COMM_NULL)
        MPI_Comm_free(&probe);
}

TEST(MPIRegularSamplingSort, SortsWhenEveryProcessHasEnoughSamples) {
    EXPECT_GT(RunOnAcceptedInputs(
                  {MPI_RegularSamplingSort,
                   [](int size, int procs) { return size % procs == 0 && size >= procs * procs * procs; }}),
              0);
}

TEST(MPIParallelSortsDeathTest, RefuseEmptyArrays) {
    double data[1] = {0};
    for (ParallelSort sort : {MPI_OddEvenBubbleSort, MPI_OddEvenQuickSort, MPI_HypercubeSort,
                              MPI_HyperQuickSort, MPI_HyperQuickSortMerged, MPI_RegularSamplingSort}) {
        EXPECT_DEATH(sort(data, 0), AssertionReport("Size>0"));
        EXPECT_DEATH(sort(data, -4), AssertionReport("Size>0"));
    }
}

TEST(MPIParallelSortsDeathTest, RefuseSizesTheirBlocksCannotHold) {
    // Each refusal comes before the first message, so it is the same on every rank.
    const int procs = Procs();
    std::vector<double> data(200, 1.0);
    if (procs > 1) {
        // Fewer elements than processes, and a remainder.
        EXPECT_DEATH(MPI_OddEvenQuickSort(data.data(), procs - 1), AssertionReport("Size % ProcNum == 0"));
        EXPECT_DEATH(MPI_OddEvenQuickSort(data.data(), procs * 3 + 1),
                     AssertionReport("Size % ProcNum == 0"));
        if (procs == 4) {
            EXPECT_DEATH(MPI_OddEvenQuickSort(data.data(), 10), AssertionReport("Size % ProcNum == 0"));
        }
        // Regular sampling: elements left over by the scatter, then too few samples.
        EXPECT_DEATH(MPI_RegularSamplingSort(data.data(), procs * procs * procs + 1),
                     AssertionReport("Size%ProcNum == 0"));
        EXPECT_DEATH(MPI_RegularSamplingSort(data.data(), procs * (procs * procs - 1)),
                     AssertionReport("Size >= ProcNum*ProcNum*ProcNum"));
    }
    if (procs == 1) {
        EXPECT_DEATH(MPI_HypercubeSort(data.data(), 8), AssertionReport("ProcNum > 1"));
    }
    if (PowerOfTwo(procs) && procs > 1) {
        EXPECT_DEATH(MPI_HypercubeSort(data.data(), procs + 1), AssertionReport("Size%ProcNum == 0"));
        EXPECT_DEATH(MPI_HyperQuickSort(data.data(), procs + 1), AssertionReport("Size%ProcNum == 0"));
        EXPECT_DEATH(MPI_HyperQuickSortMerged(data.data(), procs + 1), AssertionReport("Size%ProcNum == 0"));
    }
    if (!PowerOfTwo(procs)) {
        EXPECT_DEATH(MPI_HypercubeSort(data.data(), procs * 4), AssertionReport("ProcNum % 2 == 0"));
        EXPECT_DEATH(MPI_HyperQuickSort(data.data(), procs * 4), AssertionReport("ProcNum % 2 == 0"));
        EXPECT_DEATH(MPI_HyperQuickSortMerged(data.data(), procs * 4), AssertionReport("ProcNum % 2 == 0"));
    }
}

// ---------------------------------------------------------------------------------------------
// Every sort on values that compare equal but differ (0.0 and -0.0) and on NaN

namespace {

double NaNWithBits(std::uint64_t bits) {
    return std::bit_cast<double>(bits);
}

const double kNaN = NaNWithBits(0x7ff8000000000000);
const double kNegativeNaN = NaNWithBits(0xfff8000000000000);
const double kNaNWithPayload = NaNWithBits(0x7ff8000000012345);
const double kInf = std::numeric_limits<double>::infinity();

// Values drawn from a small set holding both zeros, infinities and three different NaNs, so that
// every block meets duplicates and values that only their bits tell apart.
std::vector<double> Mixed(int n, unsigned seed, bool withNaN) {
    const double pool[] = {0.0,   -0.0, 1.5, -2.0, 1.5,  7.25,         kInf,
                           -kInf, -0.0, 0.0, 3.0,  kNaN, kNegativeNaN, kNaNWithPayload};
    const int poolSize = withNaN ? 14 : 11;
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> pick(0, poolSize - 1);
    std::vector<double> v(n);
    for (double &x : v)
        x = pool[pick(gen)];
    return v;
}

std::vector<Input> HostileInputs() {
    std::vector<Input> inputs = {
        {"0 and -0", {0.0, -0.0}},
        {"-0 and 0", {-0.0, 0.0}},
        {"number then NaN", {-513.833, kNaN}},
        {"NaN first of 8", {kNaN, 8, 6, 5, 4, 3, 2, 1}},
        {"two NaNs among duplicates", {3, kNaN, 2, 5, kNaN, 3, 2, 4}},
        {"NaN then duplicates", {kNaN, 2, 2, 2, 2, 3, 3}},
        {"NaN only", {kNaNWithPayload, kNegativeNaN, kNaN, kNaN}},
        {"zeros of both signs", {0.0, -0.0, -0.0, 0.0, 0.0, -0.0, 0.0, -0.0}},
    };
    for (int n : {12, 63, 64, 65, 128, 130})
        inputs.push_back({"mixed " + std::to_string(n), Mixed(n, 100 + n, true)});
    inputs.push_back({"mixed without NaN 128", Mixed(128, 5, false)});
    return inputs;
}

std::vector<std::uint64_t> SortedBits(const std::vector<double> &v) {
    std::vector<std::uint64_t> bits;
    for (double x : v)
        bits.push_back(std::bit_cast<std::uint64_t>(x));
    std::sort(bits.begin(), bits.end());
    return bits;
}

// OUTPUT holds the bit patterns of INPUT, the NaNs in the last places and the rest in an order
// in which no element is less than the one before it.
void ExpectSortedPermutation(const std::vector<double> &input, const std::vector<double> &output) {
    EXPECT_EQ(SortedBits(output), SortedBits(input)) << "not a permutation of the input";
    const auto nans = std::count_if(input.begin(), input.end(), [](double x) { return std::isnan(x); });
    const auto numbers = static_cast<std::ptrdiff_t>(output.size()) - nans;
    for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(output.size()); ++i) {
        ASSERT_EQ(std::isnan(output[i]), i >= numbers) << "NaN out of the last places at " << i;
        if (i > 0 && i < numbers) {
            ASSERT_FALSE(output[i] < output[i - 1]) << "out of order at " << i;
        }
    }
}

struct NamedSort {
    const char *name;
    int (*sort)(double *, int);
    bool (*accepts)(int size, int procs);
    bool parallel;
};

} // namespace

TEST(MPIEverySort, ReturnsAPermutationWithNaNsLast) {
    const NamedSort sorts[] = {
        {"SerialBubbleSort", SerialBubbleSort, [](int, int) { return true; }, false},
        {"SerialOddEvenSort", SerialOddEvenSort, [](int, int) { return true; }, false},
        {"SerialShellSort", SerialShellSort, [](int, int) { return true; }, false},
        {"SerialQuickSort", SerialQuickSort, [](int, int) { return true; }, false},
        {"MPI_OddEvenBubbleSort", MPI_OddEvenBubbleSort, [](int, int) { return true; }, true},
        {"MPI_OddEvenQuickSort", MPI_OddEvenQuickSort,
         [](int size, int procs) { return procs == 1 || size % procs == 0; }, true},
        {"MPI_HypercubeSort", MPI_HypercubeSort,
         [](int size, int procs) { return procs > 1 && PowerOfTwo(procs) && size % procs == 0; }, true},
        {"MPI_HyperQuickSort", MPI_HyperQuickSort,
         [](int size, int procs) { return PowerOfTwo(procs) && size % procs == 0; }, true},
        {"MPI_HyperQuickSortMerged", MPI_HyperQuickSortMerged,
         [](int size, int procs) { return PowerOfTwo(procs) && size % procs == 0; }, true},
        {"MPI_RegularSamplingSort", MPI_RegularSamplingSort,
         [](int size, int procs) { return size % procs == 0 && size >= procs * procs * procs; }, true},
    };
    for (const NamedSort &subject : sorts) {
        for (const Input &input : HostileInputs()) {
            const int size = static_cast<int>(input.values.size());
            if (!subject.accepts(size, Procs()))
                continue;
            SCOPED_TRACE(std::string(subject.name) + " on " + input.name + ", " + std::to_string(Procs()) +
                         " processes");
            std::vector<double> data = input.values;
            if (subject.parallel) {
                EXPECT_EQ(subject.sort(Rank() == 0 ? data.data() : nullptr, size), 0);
            } else {
                EXPECT_EQ(subject.sort(data.data(), size), 0);
            }
            if (Rank() == 0 || !subject.parallel)
                ExpectSortedPermutation(input.values, data);
        }
    }
}

// The pair of a compare-split phase keeps the two halves of one merge: an equal value of the
// partner's block is not taken twice while the own one is lost.
TEST(MPIOddEvenBubbleSort, PhaseKeepsBothCopiesOfEqualValues) {
    std::vector<double> block = {Rank() % 2 == 0 ? 0.0 : -0.0};
    ASSERT_EQ(ParallelOddEvenBubbleSort(block.data(), 1), 0);
    std::vector<double> all(Procs());
    MPI_Gather(block.data(), 1, MPI_DOUBLE, all.data(), 1, MPI_DOUBLE, 0, MPI_COMM_WORLD);
    if (Rank() == 0) {
        std::vector<double> input;
        for (int r = 0; r < Procs(); ++r)
            input.push_back(r % 2 == 0 ? 0.0 : -0.0);
        ExpectSortedPermutation(input, all);
    }
}

// ---------------------------------------------------------------------------------------------
// Generation, initialisation and termination

TEST(MPISortInitialization, RankZeroGetsFifteenBitValues) {
    const int size = 500;
    double sentinel = 0;
    double *data = &sentinel;
    EXPECT_EQ(SortInitialization(data, size), 0);
    if (Rank() == 0) {
        ASSERT_NE(data, &sentinel);
        for (int i = 0; i < size; ++i) {
            const double scaled = data[i] * 1000.0;
            EXPECT_GE(data[i], 0.0);
            EXPECT_LE(scaled, 32767.0 + 1e-6);
            EXPECT_NEAR(scaled, std::round(scaled), 1e-6); // rand() / 1000.0
        }
        EXPECT_GT(*std::max_element(data, data + size), 16.0); // not a narrower range either
        SortTermination(data);
    } else {
        EXPECT_EQ(data, &sentinel) << "other ranks keep their pointer";
    }
    EXPECT_EQ(SortTermination(nullptr), 0);
}
