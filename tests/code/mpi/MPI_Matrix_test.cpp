// Matrix products over MPI. Every test runs on all ranks (1 to 4 processes); results are checked on
// rank 0, which owns the matrices.
#include "AssertionPattern.h"
#include "MPI_Matrix.h"
#include "MPI_Matrix_init.h"

#include "MpiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mpi.h>
#include <string>
#include <vector>

namespace {

// A and B filled on rank 0 by the library's generator, C preset to a sentinel that no product
// yields, so an element left unwritten shows.
struct Operands {
    // Other ranks leave all four vectors empty, so code that reads A, B, C or Serial directly has
    // to stay behind a rank 0 check or cope with empty vectors.
    explicit Operands(int size) : Size(size) {
        if (Rank() == 0) {
            A.resize(Size * Size);
            B.resize(Size * Size);
            C.assign(Size * Size, -1.0);
            FillRandomMatrices(A.data(), B.data(), Size);
            // SerialMatrixMultiplication adds to its output instead of overwriting it, so Serial
            // has to start at zero. The -1 sentinel in C would otherwise end up in the expected
            // values.
            std::vector<double> zero(Size * Size, 0.0);
            Serial = zero;
            SerialMatrixMultiplication(A.data(), B.data(), Serial.data(), Size);
        }
    }
    // data() of an empty vector need not be null, so the three accessors return nullptr explicitly
    // on ranks that hold no matrices.
    double *a() { return A.empty() ? nullptr : A.data(); }
    double *b() { return B.empty() ? nullptr : B.data(); }
    double *c() { return C.empty() ? nullptr : C.data(); }
    int Size;
    std::vector<double> A, B, C, Serial;
};

// Each size is a multiple of unit and therefore splits without remainder: factors {1, 3, 5} with
// unit 4 give 4, 12 and 20.
std::vector<int> SizesFromProcessCount(std::initializer_list<int> factors, int unit) {
    std::vector<int> sizes;
    for (int f : factors)
        sizes.push_back(f * unit);
    return sizes;
}

} // namespace

TEST(SerialMatrixMultiplication, AccumulatesProductIntoC) {
    double A[] = {1, 2, 3, 4};
    double B[] = {5, 6, 7, 8};
    double C[] = {1, 1, 1, 1};
    SerialMatrixMultiplication(A, B, C, 2);
    // The ones already in C remain part of the sum: 1*5 + 2*7 + 1 = 20, 1*6 + 2*8 + 1 = 23, 3*5 +
    // 4*7 + 1 = 44 and 3*6 + 4*8 + 1 = 51.
    EXPECT_EQ(std::vector<double>(C, C + 4), (std::vector<double>{20, 23, 44, 51}));
}

TEST(SerialMatrixMultiplicationDeathTest, RefusesEmptyMatrix) {
    double A[1] = {0}, B[1] = {0}, C[1] = {0};
    EXPECT_DEATH(SerialMatrixMultiplication(A, B, C, 0), AssertionPattern("Size > 0", "MPI_Matrix"));
}

TEST(MPI_BandInitialization, RankZeroOwnsFilledMatricesAndZeroedResult) {
    // The null start values make the checks on the other ranks meaningful: the pointers there must
    // be null after the call, whether it sets them or leaves them alone.
    double *A = nullptr, *B = nullptr, *C = nullptr;
    const int Size = 6;
    EXPECT_EQ(MPI_BandInitialization(&A, &B, &C, Size), 0);
    if (Rank() == 0) {
        ASSERT_TRUE(A && B && C);
        for (int i = 0; i < Size * Size; i++) {
            EXPECT_EQ(C[i], 0.0);
            EXPECT_TRUE(A[i] >= 0.0 && A[i] <= 32.767) << A[i];
            EXPECT_TRUE(B[i] >= 0.0 && B[i] <= 32.767) << B[i];
        }
    } else {
        EXPECT_EQ(A, nullptr);
        EXPECT_EQ(B, nullptr);
        EXPECT_EQ(C, nullptr);
    }
    MPI_BandTermination(A, B, C);
}

TEST(MPI_BandInitializationDeathTest, RefusesEmptyMatrix) {
    double *A, *B, *C;
    EXPECT_DEATH(MPI_BandInitialization(&A, &B, &C, 0), AssertionPattern("Size > 0", "MPI_Matrix_init"));
}

// Sizes that divide among the processes and sizes that leave columns over, down to one row each.
TEST(MPI_BandColumnMatrixMultiplication, EqualsSerialBitForBit) {
    const int p = Procs();
    // With 4 processes the sizes are 4, 12, 10, 15 and 17, which leave 0, 0, 2, 3 and 1 columns
    // over.
    for (int Size : {p, 3 * p, 10, 3 * p + p - 1, 17}) {
        SCOPED_TRACE("Size " + std::to_string(Size));
        Operands m(Size);
        EXPECT_EQ(MPI_BandColumnMatrixMultiplication(m.a(), m.b(), m.c(), Size), 0);
        if (Rank() == 0) {
            // Bitwise equality needs each element's terms to be added in the serial order, since
            // floating-point addition is not associative. It also shows that the parallel product
            // replaces the -1 in C, unlike the serial function, which adds to it.
            EXPECT_EQ(0, std::memcmp(m.Serial.data(), m.C.data(), sizeof(double) * Size * Size));
        }
    }
}

TEST(MPI_BandColumnMatrixMultiplicationDeathTest, RefusesFewerRowsThanProcesses) {
    Operands m(1);
    // The size passed is one below the process count, down to 0 on a single process. With 3 or 4
    // processes it exceeds the 1 by 1 operands, so the assertion has to fire before any element is
    // touched.
    EXPECT_DEATH(MPI_BandColumnMatrixMultiplication(m.a(), m.b(), m.c(), Procs() - 1),
                 AssertionPattern("Size >= ProcNum", "MPI_Matrix"));
}

TEST(MPI_BandRingMatrixMultiplication, MatchesSerial) {
    // The ring algorithm accepts only sizes that split into equal stripes, hence multiples of the
    // process count.
    for (int Size : SizesFromProcessCount({1, 3, 5}, Procs())) {
        SCOPED_TRACE("Size " + std::to_string(Size));
        Operands m(Size);
        EXPECT_EQ(MPI_BandRingMatrixMultiplication(m.a(), m.b(), m.c(), Size), 0);
        if (Rank() == 0)
            ExpectNearRelative(m.Serial, m.C);
    }
}

TEST(MPI_BandRingMatrixMultiplicationDeathTest, RefusesUnevenStripes) {
    if (Procs() == 1)
        GTEST_SKIP() << "every size divides among one process";
    // One more than a multiple of the process count leaves a remainder for two or more processes.
    // With 4 processes the size is 13, the stripe has 3 rows, and 3 * 4 = 12 differs from 13.
    Operands m(3 * Procs() + 1);
    EXPECT_DEATH(MPI_BandRingMatrixMultiplication(m.a(), m.b(), m.c(), m.Size),
                 AssertionPattern("RowSize * ProcNum == Size", "MPI_Matrix"));
}

TEST(CreateGridCommunicators, GridPositionFollowsWorldRank) {
    if (!SquareGrid())
        GTEST_SKIP() << "needs a square number of processes";
    MPI_Comm grid, row, col;
    int coords[2] = {-1, -1};
    CreateGridCommunicators(&grid, &row, &col, coords);
    const int side = GridSide();
    // Ranks fill the grid row by row: with side 2, rank 2 sits at (1, 0) and rank 3 at (1, 1).
    EXPECT_EQ(coords[0], Rank() / side);
    EXPECT_EQ(coords[1], Rank() % side);
    int gridRank = -1, rowRank = -1, colRank = -1;
    MPI_Comm_rank(grid, &gridRank);
    MPI_Comm_rank(row, &rowRank);
    MPI_Comm_rank(col, &colRank);
    EXPECT_EQ(gridRank, Rank());
    // Within a row communicator the processes differ by column, so the rank there is the column
    // index; in a column communicator it is the row index.
    EXPECT_EQ(rowRank, coords[1]);
    EXPECT_EQ(colRank, coords[0]);
    // The caller owns the three communicators. MPI_Comm_free is collective, so all ranks free them
    // in the same order.
    MPI_Comm_free(&row);
    MPI_Comm_free(&col);
    MPI_Comm_free(&grid);
}

using GridProduct = int (*)(double *, double *, double *, int);

// Both grid algorithms share one signature, so a name and a function pointer are enough to run the
// same tests on each.
struct GridAlgorithm {
    const char *name;
    GridProduct multiply;
};

class GridProductTest : public ::testing::TestWithParam<GridAlgorithm> {};

TEST_P(GridProductTest, MatchesSerialOnSquareGrid) {
    if (!SquareGrid())
        GTEST_SKIP() << "needs a square number of processes";
    // Multiples of the grid side give whole blocks: side 2 yields sizes 2, 4, 6 and 14.
    for (int Size : SizesFromProcessCount({1, 2, 3, 7}, GridSide())) {
        SCOPED_TRACE("Size " + std::to_string(Size));
        Operands m(Size);
        EXPECT_EQ(GetParam().multiply(m.a(), m.b(), m.c(), Size), 0);
        if (Rank() == 0)
            ExpectNearRelative(m.Serial, m.C);
    }
}

// Repeated calls release their communicators; a leak would exhaust the MPI library's contexts
// after some hundred calls. Run on one process only, where thousands of calls stay quick.
TEST_P(GridProductTest, RepeatsWithoutExhaustingCommunicators) {
    if (Procs() != 1)
        GTEST_SKIP() << "runs on one process";
    const int Size = 3;
    Operands m(Size);
    // C is not reset between calls, so the final comparison also fails if a call adds to the
    // previous product. No rank check is needed below, as the single process is rank 0.
    for (int i = 0; i < 3000; i++)
        GetParam().multiply(m.a(), m.b(), m.c(), Size);
    ExpectNearRelative(m.Serial, m.C);
}

TEST_P(GridProductTest, NonSquareProcessCountIsReportedOnceAndFailsLeavingCUnchanged) {
    if (SquareGrid())
        GTEST_SKIP() << "needs a process count that is not a square";
    // 12 is divisible by 2 and by 3, the non-square counts in the tested range, so the size itself
    // gives no reason for refusal.
    Operands m(12);
    // On ranks other than 0 this copy is empty, and the comparison at the end holds trivially.
    const std::vector<double> before = m.C;
    ::testing::internal::CaptureStdout();
    const int status = GetParam().multiply(m.a(), m.b(), m.c(), m.Size);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    // All ranks must return the failure, while the message comes from rank 0 alone.
    EXPECT_EQ(status, -1);
    EXPECT_EQ(printed, Rank() == 0 ? "Number of processes must be a perfect square \n" : "");
    EXPECT_EQ(m.C, before);
}

TEST_P(GridProductTest, RefusesSizeNotMultipleOfGrid) {
    if (!SquareGrid() || GridSide() == 1)
        GTEST_SKIP() << "needs a square grid of two or more processes per side";
    // For side 2 the size is 5, which leaves a remainder of 1. A side of 1 divides any size, so
    // that case is skipped above.
    Operands m(2 * GridSide() + 1);
    EXPECT_DEATH(GetParam().multiply(m.a(), m.b(), m.c(), m.Size),
                 AssertionPattern("Size % GridSize == 0", "MPI_Matrix"));
}

// The lambda turns the algorithm's name into the test suffix, such as
// MatchesSerialOnSquareGrid/Fox. Names must be unique and consist of characters valid in a test
// name.
INSTANTIATE_TEST_SUITE_P(MPI_Matrix, GridProductTest,
                         ::testing::Values(GridAlgorithm{"Fox", MPI_FoxMatrixMultiplication},
                                           GridAlgorithm{"Cannon", MPI_CannonMatrixMultiplication}),
                         [](const auto &info) { return std::string(info.param.name); });

// The verdict compares each element with the serial product; a difference of 0.001 is a mismatch.
TEST(TestResult, PrintsVerdictOnRankZero) {
    struct Case {
        double offset;
        const char *verdict;
    };
    // 0.000999 and 0.001 lie on either side of the limit, and -0.5 shows that the sign of the
    // difference does not matter.
    const Case cases[] = {
        {0.0, "The results of serial and parallel algorithms are identical."},
        {0.000999, "The results of serial and parallel algorithms are identical."},
        {0.001, "The results of serial and parallel algorithms are NOT identical. Check your code."},
        {-0.5, "The results of serial and parallel algorithms are NOT identical. Check your code."},
    };
    const int Size = 3;
    // With A and B zero the serial product is zero, so the offset placed in C is exactly the
    // difference.
    double A[Size * Size] = {}, B[Size * Size] = {};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset);
        double C[Size * Size] = {};
        // The deviation sits in the last element, so a comparison that stops early would miss it.
        C[Size * Size - 1] = c.offset;
        ::testing::internal::CaptureStdout();
        // The return value is 0 for either verdict; only the printed text tells them apart.
        EXPECT_EQ(TestResult(A, B, C, Size), 0);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), Rank() == 0 ? c.verdict : "");
    }
}

// An element agrees only when it lies within 0.001 of the serial one or both are the same infinity:
// a NaN on either side is a difference. Serial element 0 is A[0] * B[0] (the rest are 0).
TEST(TestResult, ValuesOutsideTheRealsAgreeOnlyAsTheSameInfinity) {
    const double inf = std::numeric_limits<double>::infinity(),
                 nan = std::numeric_limits<double>::quiet_NaN();
    const char *identical = "The results of serial and parallel algorithms are identical.";
    const char *different =
        "The results of serial and parallel algorithms are NOT identical. Check your code.";
    struct Case {
        const char *name;
        double a, b, c;
        const char *verdict;
    };
    // 1e308 * 10 overflows to infinity. Using an infinite factor directly would spoil the
    // neighbouring elements, because infinity times their zeros is NaN. Equal infinities need care
    // in the comparison, since their difference is NaN, and so does NaN itself, for which every
    // ordered comparison is false.
    const Case cases[] = {
        {"NaN where the serial product is 4", 2, 2, nan, different},
        {"both NaN", nan, 2, nan, different},
        {"NaN in the serial product only", nan, 2, 4, different},
        {"both +infinity", 1e308, 10, inf, identical},
        {"both -infinity", -1e308, 10, -inf, identical},
        {"opposite infinities", 1e308, 10, -inf, different},
        {"+infinity against the largest double", 1e308, 10, std::numeric_limits<double>::max(), different},
        {"infinity where the serial product is 4", 2, 2, inf, different},
        {"4 against 4", 2, 2, 4, identical},
    };
    const int Size = 2;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        double A[Size * Size] = {c.a}, B[Size * Size] = {c.b}, C[Size * Size] = {c.c};
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(TestResult(A, B, C, Size), 0);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), Rank() == 0 ? c.verdict : "");
    }
}

TEST(TestResult, AcceptsBandProduct) {
    const int Size = 2 * Procs();
    Operands m(Size);
    // The product is computed before capturing starts, so the captured text holds the verdict
    // alone.
    MPI_BandColumnMatrixMultiplication(m.a(), m.b(), m.c(), Size);
    ::testing::internal::CaptureStdout();
    TestResult(m.a(), m.b(), m.c(), Size);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              Rank() == 0 ? "The results of serial and parallel algorithms are identical." : "");
}

TEST(MPI_BlockInitialization, AllocatesBlocksEverywhereAndMatricesOnRankZero) {
    // The pointers start uninitialized, so the null check on the other ranks requires the call
    // itself to set A, B and C to null there.
    double *A, *B, *C, *Ab, *Bb, *Cb, *Pivot;
    const int Size = 4, BlockSize = 2;
    EXPECT_EQ(MPI_BlockInitialization(&A, &B, &C, &Ab, &Bb, &Cb, &Pivot, Size, BlockSize), 0);
    EXPECT_TRUE(Ab && Bb && Cb && Pivot);
    for (int i = 0; i < BlockSize * BlockSize; i++)
        EXPECT_EQ(Cb[i], 0.0);
    if (Rank() == 0) {
        ASSERT_TRUE(A && B && C);
        // A random element may be zero, so the test asks only for some non-zero value in either
        // matrix.
        EXPECT_TRUE(std::any_of(A, A + Size * Size, [](double v) { return v != 0.0; }) ||
                    std::any_of(B, B + Size * Size, [](double v) { return v != 0.0; }));
    } else {
        EXPECT_TRUE(!A && !B && !C);
    }
    MPI_BlockTermination(A, B, C, Ab, Bb, Cb, Pivot);
}
