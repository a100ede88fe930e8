// Gauss elimination and conjugate gradients over MPI. Every test runs on all ranks (1 to 4
// processes) and calls the library collectively; the whole system and result live on rank 0.
#include "AssertionPattern.h"
#include "MPI_Linear_system.h"
#include "MPI_Linear_system_init.h"
#include "MPI_RowBlocks.h"

#include "MpiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mpi.h>
#include <random>
#include <vector>

namespace {

double *DataOrNull(std::vector<double> &v) {
    return v.empty() ? nullptr : v.data();
}

// Largest |A x - b| relative to the largest |b|.
double RelativeResidual(const std::vector<double> &A, const std::vector<double> &b,
                        const std::vector<double> &x) {
    const int Size = (int)b.size();
    double worst = 0.0, scale = 0.0;
    for (int i = 0; i < Size; i++) {
        double sum = 0.0;
        for (int j = 0; j < Size; j++)
            sum += A[i * Size + j] * x[j];
        worst = std::max(worst, std::fabs(sum - b[i]));
        scale = std::max(scale, std::fabs(b[i]));
    }
    return worst / scale;
}

// A system held by rank 0 (empty vectors elsewhere).
struct System {
    int Size = 0;
    std::vector<double> A, b;
};

System GeneratedGaussianSystem(int Size) {
    System s;
    s.Size = Size;
    if (Rank() == 0) {
        s.A.resize(Size * Size);
        s.b.resize(Size);
        FillGaussianSystem(s.A.data(), s.b.data(), Size);
    }
    return s;
}

// Entries in [-1, 1] with no diagonal dominance, so most pivots lie off the diagonal.
System RandomSystem(int Size, unsigned seed) {
    System s;
    s.Size = Size;
    if (Rank() == 0) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> entry(-1.0, 1.0);
        for (int i = 0; i < Size * Size; i++)
            s.A.push_back(entry(random));
        for (int i = 0; i < Size; i++)
            s.b.push_back(entry(random));
    }
    return s;
}

std::vector<double> SerialGauss(System s) {
    std::vector<double> x(s.Size, -1.0);
    SerialGaussianCalculation(s.A.data(), s.b.data(), x.data(), s.Size);
    return x;
}

// Distribution, calculation and collection on every rank; the result on rank 0.
struct ParallelGaussRun {
    explicit ParallelGaussRun(System s) {
        const int rank = Rank(), procs = Procs(), Size = s.Size;
        const int rows = RowBlockCount(Size, rank, procs);
        // At least one element each: a rank may own no rows, yet its arrays must exist.
        const int room = std::max(rows, 1);
        std::vector<double> procRows(room * Size), procVector(room), procResult(room, -1.0);
        std::vector<int> procInd(procs), procNum(procs), procPivotIter(room, -1);
        PivotPos.assign(Size, -1);
        if (rank == 0)
            Result.assign(Size, -1.0);
        int rowNum = -1;
        EXPECT_EQ(MPI_GaussianDataDistribution(DataOrNull(s.A), procRows.data(), DataOrNull(s.b),
                                               procVector.data(), procInd.data(), procNum.data(), procs, rank,
                                               Size, &rowNum),
                  0);
        EXPECT_EQ(rowNum, rows);
        MPI_GaussianResultCalculation(procRows.data(), procVector.data(), procPivotIter.data(),
                                      procResult.data(), PivotPos.data(), procInd.data(), rank, procs, rowNum,
                                      Size);
        MPI_GaussianResultCollection(procResult.data(), DataOrNull(Result), procNum.data(), procInd.data(),
                                     rank);
    }
    std::vector<double> Result; // rank 0 only
    std::vector<int> PivotPos;  // every rank
};

// ---- Gauss elimination ----

TEST(MpiGauss, OneByOneSystemSolvesToBOverA) {
    System s;
    s.Size = 1;
    if (Rank() == 0) {
        s.A = {4.0};
        s.b = {3.0};
        EXPECT_EQ(SerialGauss(s), std::vector<double>{0.75});
    }
    ParallelGaussRun run(s);
    if (Rank() == 0) {
        EXPECT_EQ(run.Result, std::vector<double>{0.75});
    }
}

// The rows of A and the parts of b reach their processes by the row-block rule, and collecting
// the parts of b as a result gives rank 0 its b back.
TEST(MpiGauss, RowDistributionThenCollectionGivesTheInputBack) {
    for (int Size : {1, 3, 10, 17}) {
        const int rank = Rank(), procs = Procs();
        std::vector<double> A(Size * Size), b(Size);
        for (int i = 0; i < Size * Size; i++)
            A[i] = i + 0.5;
        for (int i = 0; i < Size; i++)
            b[i] = -i - 0.25;
        std::vector<int> counts(procs), firsts(procs);
        RowBlockLayout(Size, procs, counts.data(), firsts.data());
        const int rows = counts[rank];
        const int room = std::max(rows, 1); // a rank may own no rows
        std::vector<double> procRows(room * Size), procVector(room), collected(Size, 0.0);
        std::vector<int> procInd(procs, -1), procNum(procs, -1);
        int rowNum = -1;
        EXPECT_EQ(MPI_GaussianDataDistribution(rank == 0 ? A.data() : nullptr, procRows.data(),
                                               rank == 0 ? b.data() : nullptr, procVector.data(),
                                               procInd.data(), procNum.data(), procs, rank, Size, &rowNum),
                  0);
        EXPECT_EQ(rowNum, rows);
        EXPECT_EQ(procNum, counts);
        EXPECT_EQ(procInd, firsts);
        for (int i = 0; i < rows * Size; i++) {
            EXPECT_EQ(procRows[i], A[firsts[rank] * Size + i]);
        }
        for (int i = 0; i < rows; i++) {
            EXPECT_EQ(procVector[i], b[firsts[rank] + i]);
        }
        MPI_GaussianResultCollection(procVector.data(), rank == 0 ? collected.data() : nullptr,
                                     procNum.data(), procInd.data(), rank);
        if (rank == 0) {
            EXPECT_EQ(collected, b) << "Size " << Size;
        }
    }
}

// The parallel elimination performs the serial operations in the same order, so the results
// agree bit for bit, on the generator's dominant systems and on systems pivoting off the diagonal.
TEST(MpiGauss, ParallelEqualsSerialBitForBitWithSmallResidual) {
    std::vector<System> systems;
    for (int Size : {2, 7, 50, 121})
        systems.push_back(GeneratedGaussianSystem(Size));
    for (int Size : {5, 37, 64})
        systems.push_back(RandomSystem(Size, 1000u + Size));
    for (const System &s : systems) {
        ParallelGaussRun run(s);
        if (Rank() != 0)
            continue;
        std::vector<double> serial = SerialGauss(s);
        EXPECT_EQ(run.Result, serial) << "Size " << s.Size;
        EXPECT_LT(RelativeResidual(s.A, s.b, run.Result), 1e-10) << "Size " << s.Size;
    }
}

// Each column's largest entry sits in another row (pivot rows 2, 0, 3, 1 for columns 0 to 3);
// both versions still return x in natural order.
TEST(MpiGauss, PivotingOffTheDiagonalStillGivesXInNaturalOrder) {
    const std::vector<double> x{1.0, 2.0, 3.0, 4.0};
    System s;
    s.Size = 4;
    const std::vector<double> A{1, 9, 0,  1,  //
                                0, 1, 1,  10, //
                                8, 0, 1,  0,  //
                                1, 0, 12, 2}; //
    std::vector<double> b(4, 0.0);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            b[i] += A[i * 4 + j] * x[j];
    if (Rank() == 0) {
        s.A = A;
        s.b = b;
    }
    ParallelGaussRun run(s);
    EXPECT_EQ(run.PivotPos, (std::vector<int>{2, 0, 3, 1}));
    if (Rank() == 0) {
        std::vector<double> serial = SerialGauss(s);
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(serial[i], x[i], 1e-12) << i;
            EXPECT_NEAR(run.Result[i], x[i], 1e-12) << i;
        }
        EXPECT_EQ(run.Result, serial);
    }
}

// Equal largest candidates: the first row wins, locally and, across processes, on the lower rank.
TEST(MpiGauss, EqualCandidatesPickTheFirstRow) {
    struct Case {
        std::vector<std::pair<int, double>> Column0; // row, entry of column 0
        int Pivot;
    };
    const Case cases[] = {
        {{{0, 3.0}, {7, -3.0}}, 0},
        {{{0, 1.0}, {2, 5.0}, {6, -5.0}}, 2},
        {{{0, 1.0}, {4, -5.0}, {5, 5.0}}, 4},
    };
    const int Size = 8;
    for (const Case &c : cases) {
        std::vector<double> A(Size * Size, 0.0), b(Size, 1.0);
        for (int i = 0; i < Size; i++)
            A[i * Size + i] = 10.0;
        for (auto [row, value] : c.Column0)
            A[row * Size] = value;
        if (Rank() == 0) {
            std::vector<int> pivotIter(Size, -1);
            EXPECT_EQ(FindPivotRow(A.data(), pivotIter.data(), Size, 0), c.Pivot);
        }
        System s;
        s.Size = Size;
        if (Rank() == 0) {
            s.A = A;
            s.b = b;
        }
        ParallelGaussRun run(s);
        EXPECT_EQ(run.PivotPos[0], c.Pivot);
        if (Rank() == 0) {
            EXPECT_EQ(run.Result, SerialGauss(s));
        }
    }
}

// A singular system has a column without a non-zero candidate. The serial solver stops before
// using row -1; in the parallel one every rank sees the same zero maximum and stops there. Forked
// death tests are only safe here while the collectives stay within one process.
TEST(MpiGaussDeathTest, SingularSystemStopsAtTheAssertion) {
    if (Procs() != 1)
        GTEST_SKIP() << "forked death tests with collectives run on one process only";
    GTEST_FLAG_SET(death_test_style, "fast");
    std::vector<double> A{1.0, 2.0, 2.0, 4.0}, b{1.0, 2.0}, x(2);
    EXPECT_DEATH(SerialGaussianCalculation(A.data(), b.data(), x.data(), 2),
                 AssertionPattern("Pivot >= 0", "MPI_Linear_system"));
    std::vector<double> procResult(2);
    std::vector<int> pivotIter(2, -1), pivotPos(2), procInd{0};
    EXPECT_DEATH(MPI_GaussianResultCalculation(A.data(), b.data(), pivotIter.data(), procResult.data(),
                                               pivotPos.data(), procInd.data(), 0, 1, 2, 2),
                 AssertionPattern("Pivot.MaxValue > 0", "MPI_Linear_system"));
}

// Pivots at rounding level of the matrix's largest entry are refused like an exactly zero one:
// 1..9 is singular, without a solution for b = (1, 1, 2) and with many for b = (1, 2, 3); the
// diagonal 1, 2 eps sits on the bound 2 * eps * 1 of a 2 x 2 matrix.
TEST(MpiGaussDeathTest, PivotAtRoundingLevelStopsAtTheAssertion) {
    if (Procs() != 1)
        GTEST_SKIP() << "forked death tests with collectives run on one process only";
    GTEST_FLAG_SET(death_test_style, "fast");
    struct Case {
        const char *name;
        int Size;
        std::vector<double> A, b;
    };
    const std::vector<double> nine{1, 2, 3, 4, 5, 6, 7, 8, 9};
    const Case cases[] = {{"1..9, no solution", 3, nine, {1, 1, 2}},
                          {"1..9, many solutions", 3, nine, {1, 2, 3}},
                          {"pivot on the bound", 2, {1.0, 0.0, 0.0, 2 * DBL_EPSILON}, {1.0, 1.0}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> A = c.A, b = c.b, x(c.Size);
        EXPECT_DEATH(SerialGaussianCalculation(A.data(), b.data(), x.data(), c.Size),
                     AssertionPattern("std::fabs(PivotValue) > TinyPivot", "MPI_Linear_system"));
        std::vector<double> procResult(c.Size);
        std::vector<int> pivotIter(c.Size, -1), pivotPos(c.Size), procInd{0};
        EXPECT_DEATH(MPI_GaussianResultCalculation(A.data(), b.data(), pivotIter.data(), procResult.data(),
                                                   pivotPos.data(), procInd.data(), 0, 1, c.Size, c.Size),
                     AssertionPattern("Pivot.MaxValue > TinyPivot", "MPI_Linear_system"));
    }
}

// Nothing that is not finite goes in or comes out as a solution: an input entry, a pivot that the
// elimination carried past the double range, an entry of x that overflows. Each is refused like a
// tiny pivot, by the check that names it.
TEST(MpiGaussDeathTest, NonFiniteValuesStopAtTheAssertion) {
    if (Procs() != 1)
        GTEST_SKIP() << "forked death tests with collectives run on one process only";
    GTEST_FLAG_SET(death_test_style, "fast");
    const double M = 1e308, inf = std::numeric_limits<double>::infinity(),
                 nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        std::vector<double> A, b;
        const char *serialCheck, *parallelCheck; // the expressions, as regular expressions
    };
    const char *input = "SystemIsFinite";
    const Case cases[] = {
        {"M - M overflows the second pivot, exact (0.5, 0.5)",
         {M, M, M, -M},
         {M, 0},
         "std::isfinite\\(PivotValue\\)",
         "std::isfinite\\(Pivot\\.MaxValue\\)"},
        {"M + M overflows the second pivot",
         {M, M, -M, M},
         {M, M},
         "std::isfinite\\(PivotValue\\)",
         "std::isfinite\\(Pivot\\.MaxValue\\)"},
        {"x[1] = 1e310",
         {1e-300, 0, 0, 1e-300},
         {1e-300, 1e10},
         "std::isfinite\\(pResult\\[k\\]\\)",
         "std::isfinite\\(Value\\)"},
        {"x[0] = 1e310 after the substitution",
         {1e-300, 1e-300, 0, 1e-300},
         {1e10, 1e-300},
         "std::isfinite\\(pResult\\[k\\]\\)",
         "std::isfinite\\(Value\\)"},
        {"NaN in b", {2, 1, 1, 3}, {1, nan}, input, input},
        {"infinity in b", {2, 1, 1, 3}, {-inf, 1}, input, input},
        {"NaN in A", {2, 1, nan, 3}, {1, 1}, input, input},
        {"infinity in A", {inf, 1, 1, 3}, {1, 1}, input, input},
    };
    auto Report = [](const char *check) {
        return std::string("Assertion failed: ") + check + ", file code/MPI_Linear_system.cpp, line [0-9]+";
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> A = c.A, b = c.b, x(2);
        EXPECT_DEATH(SerialGaussianCalculation(A.data(), b.data(), x.data(), 2), Report(c.serialCheck));
        std::vector<double> procResult(2);
        std::vector<int> pivotIter(2, -1), pivotPos(2), procInd{0};
        EXPECT_DEATH(MPI_GaussianResultCalculation(A.data(), b.data(), pivotIter.data(), procResult.data(),
                                                   pivotPos.data(), procInd.data(), 0, 1, 2, 2),
                     Report(c.parallelCheck));
    }
}

// Entries near the ends of the double range are no fault while nothing overflows.
TEST(MpiGauss, SolvesSystemsWithLargeAndSmallEntries) {
    const double M = 1e308, tiny = std::ldexp(1.0, -1000);
    System large, small;
    large.Size = small.Size = 2;
    if (Rank() == 0) {
        large.A = {M, 0, 0, M};
        large.b = {M, M / 2};
        small.A = {tiny, 0, 0, tiny};
        small.b = {tiny, 1024 * tiny};
    }
    ParallelGaussRun largeRun(large), smallRun(small);
    if (Rank() == 0) {
        EXPECT_EQ(SerialGauss(large), (std::vector<double>{1, 0.5}));
        EXPECT_EQ(largeRun.Result, (std::vector<double>{1, 0.5}));
        EXPECT_EQ(SerialGauss(small), (std::vector<double>{1, 1024}));
        EXPECT_EQ(smallRun.Result, (std::vector<double>{1, 1024}));
    }
}

// Just above the bound the system is still solved, in both solvers; so is the 12 x 12 Hilbert
// matrix, whose smallest pivot is far below its largest entry.
TEST(MpiGauss, SmallPivotsAboveTheBoundAreSolved) {
    System nearBound;
    nearBound.Size = 2;
    System hilbert;
    hilbert.Size = 12;
    if (Rank() == 0) {
        nearBound.A = {1.0, 0.0, 0.0, 3 * DBL_EPSILON};
        nearBound.b = {1.0, 3 * DBL_EPSILON};
        for (int i = 0; i < 12; i++) {
            for (int j = 0; j < 12; j++)
                hilbert.A.push_back(1.0 / (i + j + 1));
            hilbert.b.push_back(1.0);
        }
    }
    ParallelGaussRun nearRun(nearBound);
    ParallelGaussRun hilbertRun(hilbert);
    if (Rank() == 0) {
        EXPECT_EQ(SerialGauss(nearBound), (std::vector<double>{1.0, 1.0}));
        EXPECT_EQ(nearRun.Result, (std::vector<double>{1.0, 1.0}));
        const std::vector<double> x = SerialGauss(hilbert);
        EXPECT_TRUE(std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); }));
        EXPECT_LT(RelativeResidual(hilbert.A, hilbert.b, x), 1e-6);
        EXPECT_LT(RelativeResidual(hilbert.A, hilbert.b, hilbertRun.Result), 1e-6);
    }
}

TEST(MpiGauss, GeneratedSystemIsDominantWithEntriesInRandRange) {
    const int Size = 30;
    std::vector<double> A(Size * Size), b(Size);
    FillGaussianSystem(A.data(), b.data(), Size);
    for (int i = 0; i < Size; i++) {
        EXPECT_TRUE(b[i] >= 0.0 && b[i] <= 32.767) << b[i];
        double others = 0.0;
        for (int j = 0; j < Size; j++) {
            if (j == i)
                continue;
            EXPECT_TRUE(A[i * Size + j] >= 0.0 && A[i * Size + j] <= 32.767) << A[i * Size + j];
            others += A[i * Size + j];
        }
        EXPECT_GT(A[i * Size + i], others);
    }
}

// The initialisation uses rank 0's Size on every rank and marks every local row unpivoted; only
// rank 0 gets the system.
TEST(MpiGauss, InitializationTakesSizeFromRankZero) {
    const int rank = Rank(), procs = Procs();
    double *A, *b, *x, *procRows, *procVector, *procResult;
    int *pivotPos, *procPivotIter, *procInd, *procNum;
    int rowNum = -1;
    const int Size = rank == 0 ? 11 : 3;
    EXPECT_EQ(MPI_GaussianInitialization(&A, &b, &x, &procRows, &procVector, &procResult, &pivotPos,
                                         &procPivotIter, &procInd, &procNum, rank, procs, Size, &rowNum),
              0);
    EXPECT_EQ(rowNum, RowBlockCount(11, rank, procs));
    for (int i = 0; i < rowNum; i++) {
        EXPECT_EQ(procPivotIter[i], -1);
    }
    if (rank == 0) {
        EXPECT_TRUE(A != nullptr && b != nullptr && x != nullptr);
    } else {
        EXPECT_TRUE(A == nullptr && b == nullptr && x == nullptr);
    }
    MPI_GaussianDataDistribution(A, procRows, b, procVector, procInd, procNum, procs, rank, 11, &rowNum);
    MPI_GaussianResultCalculation(procRows, procVector, procPivotIter, procResult, pivotPos, procInd, rank,
                                  procs, rowNum, 11);
    MPI_GaussianResultCollection(procResult, x, procNum, procInd, rank);
    if (rank == 0)
        for (int i = 0; i < 11; i++) {
            EXPECT_TRUE(std::isfinite(x[i]));
        }
    MPI_GaussianTermination(A, b, x, procRows, procVector, procResult, pivotPos, procPivotIter, procInd,
                            procNum, rank);
}

// ---- Conjugate gradients ----

// One pass: the direction is -g = b, the step 1/a, so x = b / a exactly.
TEST(MpiConjugateGradient, SerialOneByOneSolvesInOnePass) {
    std::vector<double> A{8.0}, b{2.0}, x{-1.0};
    EXPECT_EQ(SerialConjugateGradientResultCalculation(A.data(), b.data(), x.data(), 1), 0);
    EXPECT_EQ(x[0], 0.25);
}

TEST(MpiConjugateGradient, SerialSolvesASmallSymmetricSystem) {
    std::vector<double> A{4.0, 1.0, 1.0, 3.0}, b{1.0, 2.0}, x(2, -1.0);
    EXPECT_EQ(SerialConjugateGradientResultCalculation(A.data(), b.data(), x.data(), 2), 0);
    EXPECT_NEAR(x[0], 1.0 / 11.0, 1e-12);
    EXPECT_NEAR(x[1], 7.0 / 11.0, 1e-12);
    EXPECT_EQ(A, (std::vector<double>{4.0, 1.0, 1.0, 3.0})); // the system is only read
}

TEST(MpiConjugateGradient, GeneratedSystemIsSymmetricAndDominant) {
    const int Size = 25;
    std::vector<double> A(Size * Size), b(Size), negative(Size);
    FillSymmetricSystem(A.data(), b.data(), negative.data(), Size);
    for (int i = 0; i < Size; i++) {
        EXPECT_EQ(negative[i], -b[i]);
        EXPECT_TRUE(b[i] >= 0.0 && b[i] <= 32.767) << b[i];
        double others = 0.0;
        for (int j = 0; j < Size; j++) {
            EXPECT_EQ(A[i * Size + j], A[j * Size + i]);
            if (j != i) {
                // sqrt(r1/1000 * r2/1000 * 0.001) with draws up to 32767
                EXPECT_TRUE(A[i * Size + j] >= 0.0 && A[i * Size + j] <= 1.0362) << A[i * Size + j];
                others += A[i * Size + j];
            }
        }
        EXPECT_GT(A[i * Size + i], others);
    }
}

// Rows of A, b and -b reach their processes by the row-block rule.
TEST(MpiConjugateGradient, DistributionSplitsTheSystemIntoRowBlocks) {
    const int rank = Rank(), procs = Procs(), Size = 13;
    std::vector<double> A(Size * Size), b(Size), negative(Size);
    for (int i = 0; i < Size * Size; i++)
        A[i] = i;
    for (int i = 0; i < Size; i++) {
        b[i] = i + 0.5;
        negative[i] = -b[i];
    }
    const int rows = RowBlockCount(Size, rank, procs);
    std::vector<double> procRows(rows * Size), procVector(rows), previousGradient(rows);
    int *procInd = nullptr, *procNum = nullptr;
    int rowNum = -1;
    bool root = rank == 0;
    EXPECT_EQ(MPI_ConjugateGradientDataDistrib(root ? A.data() : nullptr, root ? b.data() : nullptr,
                                               root ? negative.data() : nullptr, procRows.data(),
                                               procVector.data(), &procInd, &procNum, previousGradient.data(),
                                               &rowNum, rank, procs, Size),
              0);
    ASSERT_EQ(rowNum, rows);
    std::vector<int> counts(procs), firsts(procs);
    RowBlockLayout(Size, procs, counts.data(), firsts.data());
    EXPECT_EQ(std::vector<int>(procNum, procNum + procs), counts);
    EXPECT_EQ(std::vector<int>(procInd, procInd + procs), firsts);
    const int first = firsts[rank];
    for (int i = 0; i < rows * Size; i++) {
        EXPECT_EQ(procRows[i], A[first * Size + i]);
    }
    for (int i = 0; i < rows; i++) {
        EXPECT_EQ(procVector[i], b[first + i]);
        EXPECT_EQ(previousGradient[i], -b[first + i]);
    }
    std::free(procInd);
    std::free(procNum);
}

// The parallel method differs from the serial one only in the order of the dot-product sums.
TEST(MpiConjugateGradient, ParallelAgreesWithSerial) {
    for (int Size : {101, 150, 203}) {
        const int rank = Rank(), procs = Procs();
        double *A, *b, *negative, *x, *procRows, *procVector, *current, *previous, *denom;
        int rowNum = -1;
        EXPECT_EQ(MPI_ConjugateGradientInitialization(&A, &b, &negative, &x, &procRows, &procVector, &rowNum,
                                                      &current, &previous, &denom, Size, rank, procs),
                  0);
        int *procInd = nullptr, *procNum = nullptr;
        EXPECT_EQ(MPI_ConjugateGradientDataDistrib(A, b, negative, procRows, procVector, &procInd, &procNum,
                                                   previous, &rowNum, rank, procs, Size),
                  0);
        EXPECT_EQ(MPI_ConjugateGradientResultCalculation(procRows, procVector, x, denom, current, previous,
                                                         procInd, procNum, rowNum, rank, procs, Size),
                  0);
        if (rank == 0) {
            std::vector<double> serial(Size);
            EXPECT_EQ(SerialConjugateGradientResultCalculation(A, b, serial.data(), Size), 0);
            double scale = 0.0, difference = 0.0;
            for (int i = 0; i < Size; i++) {
                scale = std::max(scale, std::fabs(serial[i]));
                difference = std::max(difference, std::fabs(serial[i] - x[i]));
            }
            EXPECT_LE(difference, 1e-9 * scale) << "Size " << Size;
            std::vector<double> matrix(A, A + Size * Size), vector(b, b + Size), result(x, x + Size);
            EXPECT_LT(RelativeResidual(matrix, vector, result), 1e-4) << "Size " << Size;
        }
        std::free(procInd);
        std::free(procNum);
        MPI_ConjugateGradientTermination(A, b, negative, x, procRows, procVector, current, previous, denom,
                                         rank);
    }
}

// Symmetric positive-definite systems on which the iteration reaches the exact solution before its
// limit (or starts there, b = 0), so the gradient after it is exactly zero. Held by rank 0.
System Diagonal(const std::vector<double> &diagonal, double rhs) {
    System s;
    s.Size = (int)diagonal.size();
    if (Rank() == 0) {
        s.A.assign(s.Size * s.Size, 0.0);
        s.b.assign(s.Size, rhs);
        for (int i = 0; i < s.Size; i++)
            s.A[i * s.Size + i] = diagonal[i];
    }
    return s;
}

System Identity(int Size) {
    System s = Diagonal(std::vector<double>(Size, 1.0), 0.0);
    for (int i = 0; i < (int)s.b.size(); i++)
        s.b[i] = i + 1;
    return s;
}

System AlternatingDiagonal(int Size) {
    std::vector<double> diagonal(Size);
    for (int i = 0; i < Size; i++)
        diagonal[i] = i % 2 == 0 ? 2 : 4;
    return Diagonal(diagonal, 1.0);
}

// 2 on the diagonal, -1 beside it.
System Laplacian(int Size, double rhs) {
    System s = Diagonal(std::vector<double>(Size, 2.0), rhs);
    for (int i = 0; i + 1 < (int)s.b.size(); i++) {
        s.A[i * Size + i + 1] = -1.0;
        s.A[(i + 1) * Size + i] = -1.0;
    }
    return s;
}

System WithZeroRightHandSide(System s) {
    std::fill(s.b.begin(), s.b.end(), 0.0);
    return s;
}

std::vector<double> SerialConjugateGradient(System s, int expectedStatus = 0) {
    std::vector<double> x(s.Size, -1.0);
    EXPECT_EQ(SerialConjugateGradientResultCalculation(s.A.data(), s.b.data(), x.data(), s.Size),
              expectedStatus);
    return x;
}

// Distribution and parallel calculation on every rank; the result on rank 0.
std::vector<double> ParallelConjugateGradient(System s, int expectedStatus = 0) {
    const int rank = Rank(), procs = Procs(), Size = s.Size;
    const int rows = RowBlockCount(Size, rank, procs);
    std::vector<double> negative(s.b.size());
    for (size_t i = 0; i < s.b.size(); i++)
        negative[i] = -s.b[i];
    std::vector<double> procRows(rows * Size), procVector(rows), current(rows), previous(rows), denom(rows);
    std::vector<double> x(rank == 0 ? Size : 0, -1.0);
    int *procInd = nullptr, *procNum = nullptr;
    int rowNum = -1;
    EXPECT_EQ(MPI_ConjugateGradientDataDistrib(DataOrNull(s.A), DataOrNull(s.b), DataOrNull(negative),
                                               procRows.data(), procVector.data(), &procInd, &procNum,
                                               previous.data(), &rowNum, rank, procs, Size),
              0);
    EXPECT_EQ(MPI_ConjugateGradientResultCalculation(procRows.data(), procVector.data(), DataOrNull(x),
                                                     denom.data(), current.data(), previous.data(), procInd,
                                                     procNum, rowNum, rank, procs, Size),
              expectedStatus);
    std::free(procInd);
    std::free(procNum);
    return x;
}

bool AllFinite(const std::vector<double> &x) {
    return std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); });
}

// The serial method on any size, the parallel one above its minimum size.
TEST(MpiConjugateGradient, StopsAtAnExactSolutionInsteadOfDividingByZero) {
    const System systems[] = {
        Identity(2),        Identity(101),       AlternatingDiagonal(2), AlternatingDiagonal(120),
        Laplacian(20, 1.0), Laplacian(101, 1.0), Laplacian(150, 1.0)};
    for (const System &s : systems) {
        SCOPED_TRACE("Size " + std::to_string(s.Size));
        if (Rank() == 0) {
            const std::vector<double> x = SerialConjugateGradient(s);
            EXPECT_TRUE(AllFinite(x));
            EXPECT_LT(RelativeResidual(s.A, s.b, x), 1e-10);
        }
        if (s.Size > 100) {
            const std::vector<double> x = ParallelConjugateGradient(s);
            if (Rank() == 0) {
                EXPECT_TRUE(AllFinite(x));
                EXPECT_LT(RelativeResidual(s.A, s.b, x), 1e-10);
            }
        }
    }
}

TEST(MpiConjugateGradient, ZeroRightHandSideGivesZero) {
    const System systems[] = {WithZeroRightHandSide(Identity(1)), WithZeroRightHandSide(Identity(101)),
                              WithZeroRightHandSide(Laplacian(130, 0.0))};
    for (const System &s : systems) {
        SCOPED_TRACE("Size " + std::to_string(s.Size));
        if (Rank() == 0) {
            EXPECT_EQ(SerialConjugateGradient(s), std::vector<double>(s.Size, 0.0));
        }
        if (s.Size > 100) {
            const std::vector<double> x = ParallelConjugateGradient(s);
            if (Rank() == 0) {
                EXPECT_EQ(x, std::vector<double>(s.Size, 0.0));
            }
        }
    }
}

// Without curvature along the direction (d.(A d) is 0, exactly or by underflow) no step exists: while
// the residual is not 0 the solve fails on every rank with x all 0, never hands out the start as the
// solution. A zero residual (b = 0, or an iteration that lands on the solution) is a solution. The
// serial method on sizes 3 and 101, the parallel one on 101.
TEST(MpiConjugateGradient, ZeroCurvatureFailsWithAZeroResultUnlessTheResidualIsZero) {
    struct Case {
        const char *name;
        double diagonal, rhs;
        int status;
    };
    const Case cases[] = {
        {"A = 0, no solution", 0.0, 1.0, -1},
        {"1e-150 I, x = 1e50", 1e-150, 1e-100, -1},
        {"1e-300 I, x = 1e280", 1e-300, 1e-20, -1},
        {"I, b = 1e-170: |b|^2 underflows, b is not 0", 1.0, 1e-170, -1},
        {"A = 0, b = 0", 0.0, 0.0, 0},
        {"I, b = 0", 1.0, 0.0, 0},
    };
    for (const Case &c : cases)
        for (int Size : {3, 101}) {
            SCOPED_TRACE(std::string(c.name) + ", Size " + std::to_string(Size));
            const System s = Diagonal(std::vector<double>(Size, c.diagonal), c.rhs);
            const std::vector<double> zero(Size, 0.0);
            if (Rank() == 0) {
                EXPECT_EQ(SerialConjugateGradient(s, c.status), zero);
            }
            if (Size > 100) {
                const std::vector<double> x = ParallelConjugateGradient(s, c.status);
                if (Rank() == 0) {
                    EXPECT_EQ(x, zero);
                }
            }
        }
    // One step lands on the solution x = b; the next finds the residual 0.
    const System identity = Identity(101);
    const std::vector<double> x = ParallelConjugateGradient(identity, 0);
    if (Rank() == 0) {
        EXPECT_EQ(SerialConjugateGradient(identity, 0), identity.b);
        EXPECT_EQ(x, identity.b);
    }
}

// A scalar product or a result entry that is not finite fails the solve on every rank with a zero
// result: |b|^2 overflows for b = 1e155; on a diagonal of 1e-300 the products stay finite while
// the step 1e300 carries x past the largest double.
TEST(MpiConjugateGradient, NonFiniteValuesFailWithAZeroResult) {
    const System overflowing[] = {
        Diagonal(std::vector<double>(3, 1.0), 1e155), Diagonal(std::vector<double>(101, 1.0), 1e155),
        Diagonal(std::vector<double>(1, 1e-300), 1e10), Diagonal(std::vector<double>(101, 1e-300), 1e10)};
    for (const System &s : overflowing) {
        SCOPED_TRACE("Size " + std::to_string(s.Size));
        if (Rank() == 0) {
            EXPECT_EQ(SerialConjugateGradient(s, -1), std::vector<double>(s.Size, 0.0));
        }
        if (s.Size > 100) {
            const std::vector<double> x = ParallelConjugateGradient(s, -1);
            if (Rank() == 0) {
                EXPECT_EQ(x, std::vector<double>(s.Size, 0.0));
            }
        }
    }
}

// The refusal comes before any communication, so every rank can fork for it.
TEST(MpiConjugateGradientDeathTest, ParallelRefusesSizeOfMinSize) {
    GTEST_FLAG_SET(death_test_style, "fast");
    std::vector<double> work(100 * 100, 1.0);
    std::vector<int> procInd(Procs(), 0), procNum(Procs(), 1);
    EXPECT_DEATH(MPI_ConjugateGradientResultCalculation(work.data(), work.data(), work.data(), work.data(),
                                                        work.data(), work.data(), procInd.data(),
                                                        procNum.data(), 1, Rank(), Procs(), 100),
                 AssertionPattern("Size > MinSize", "MPI_Linear_system"));
}

} // namespace
