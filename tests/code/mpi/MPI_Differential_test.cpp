// Dirichlet and stripe Poisson solvers over MPI. Every test runs on all ranks (1 to 4 processes)
// and calls the library collectively; checks that need a whole grid run on rank 0.
#include "LibRandom.h"
#include "MPI_Differential.h"
#include "MPI_Differential_init.h"
#include "MPI_RowBlocks.h"

#include "MpiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <mpi.h>
#include <vector>

namespace {

// ---- Row-block rule ----

TEST(MpiRowBlocks, FirstRankGetsTheFloorAndLaterRanksTheRest) {
    struct Case {
        int Size, ProcNum;
        std::vector<int> Counts;
    };
    const Case cases[] = {
        {10, 4, {2, 2, 3, 3}}, {7, 3, {2, 2, 3}}, {8, 4, {2, 2, 2, 2}}, {3, 4, {0, 1, 1, 1}}, {5, 1, {5}},
    };
    for (const Case &c : cases) {
        std::vector<int> counts(c.ProcNum), firsts(c.ProcNum);
        RowBlockLayout(c.Size, c.ProcNum, counts.data(), firsts.data());
        EXPECT_EQ(counts, c.Counts) << "Size " << c.Size << " on " << c.ProcNum;
        int first = 0;
        for (int i = 0; i < c.ProcNum; i++) {
            EXPECT_EQ(firsts[i], first);
            EXPECT_EQ(RowBlockCount(c.Size, i, c.ProcNum), counts[i]);
            first += counts[i];
        }
    }
}

// ---- Serial Laplace solver ----

TEST(MpiDirichlet, SerialGridWithoutInteriorStopsAfterOneSweep) {
    std::vector<double> grid(4, 100.0);
    int iterations = -1;
    SerialDirichletCalculation(grid.data(), 2, 0.1, &iterations);
    EXPECT_EQ(iterations, 1);
    EXPECT_EQ(grid, std::vector<double>(4, 100.0));
}

// One interior point among borders of 100: the first sweep moves it from 99.5 to 100, a change
// of exactly 0.5; a change equal to the tolerance ends the iteration.
TEST(MpiDirichlet, SerialChangeEqualToToleranceEndsTheIteration) {
    struct Case {
        double Eps;
        int Iterations;
    };
    for (Case c : {Case{0.5, 1}, Case{0.25, 2}}) {
        std::vector<double> grid(9, 100.0);
        grid[4] = 99.5;
        int iterations = -1;
        SerialDirichletCalculation(grid.data(), 3, c.Eps, &iterations);
        EXPECT_EQ(iterations, c.Iterations) << "Eps " << c.Eps;
        EXPECT_EQ(grid[4], 100.0);
    }
}

TEST(MpiDirichlet, GeneratedGridHasBorderOf100AndInteriorInRandRange) {
    const int Size = 40;
    double *grid = nullptr;
    ASSERT_EQ(SerialDirichletInitialization(&grid, Size), 0);
    for (int i = 0; i < Size; i++) {
        for (int j = 0; j < Size; j++) {
            double v = grid[i * Size + j];
            if (i == 0 || j == 0 || i == Size - 1 || j == Size - 1) {
                EXPECT_EQ(v, 100.0);
            } else {
                EXPECT_TRUE(v >= 0.0 && v <= 32.767) << v;
            }
        }
    }
    SerialDirichletTermination(grid);
}

// ---- Laplace stripes ----

// Rank 0's grid travels out in overlapping stripes and back; every rank holds the rows of its
// stripe and rank 0 gets its grid back. The rows a stripe shares with a neighbour but does not
// own are spoiled before the collection: only the owner's copy of each row may land.
TEST(MpiDirichlet, StripeDistributionThenCollectionGivesTheGridBack) {
    for (int Size : {2, 5, 10, 13}) {
        const int rank = Rank(), procs = Procs();
        std::vector<double> grid, collected;
        if (rank == 0) {
            for (int i = 0; i < Size; i++)
                for (int j = 0; j < Size; j++)
                    grid.push_back(Tag(i, j));
            collected.assign(Size * Size, -1.0);
        }
        std::vector<int> counts(procs), firsts(procs);
        RowBlockLayout(Size - 2, procs, counts.data(), firsts.data());
        const int expectedRows = counts[rank] + 2;
        std::vector<double> stripe(expectedRows * Size, -1.0);
        int rowNum = -1;
        EXPECT_EQ(MPI_DirichletDataDistribution(grid.data(), stripe.data(), &rowNum, rank, procs, Size), 0);
        EXPECT_EQ(rowNum, expectedRows);
        for (int i = 0; i < expectedRows; i++)
            for (int j = 0; j < Size; j++) {
                EXPECT_EQ(stripe[i * Size + j], Tag(firsts[rank] + i, j)) << "Size " << Size;
            }
        for (int j = 0; j < Size; j++) {
            if (rank > 0)
                stripe[j] = -7.0;
            if (rank < procs - 1)
                stripe[(expectedRows - 1) * Size + j] = -7.0;
        }
        int collectedRows = -1;
        EXPECT_EQ(
            MPI_DirichletResultCollection(collected.data(), stripe.data(), Size, &collectedRows, rank, procs),
            0);
        EXPECT_EQ(collectedRows, expectedRows);
        if (rank == 0) {
            EXPECT_EQ(collected, grid) << "Size " << Size;
        }
    }
}

// A stripe's first row comes from the previous stripe's second-last row, its last row from the
// next stripe's second row; the outer rows of the first and last stripes stay.
TEST(MpiDirichlet, ExchangeRenewsTheRowsSharedWithNeighbours) {
    const int rank = Rank(), procs = Procs();
    const int Size = 6, RowNum = 4;
    std::vector<double> stripe(RowNum * Size);
    for (int i = 0; i < RowNum; i++)
        for (int j = 0; j < Size; j++)
            stripe[i * Size + j] = rank * 100.0 + i * 10.0 + j;
    DirichletExchangeData(stripe.data(), Size, RowNum, rank, procs);
    for (int j = 0; j < Size; j++) {
        double top = rank > 0 ? (rank - 1) * 100.0 + 2 * 10.0 + j : rank * 100.0 + 0 * 10.0 + j;
        double bottom = rank < procs - 1 ? (rank + 1) * 100.0 + 1 * 10.0 + j : rank * 100.0 + 3 * 10.0 + j;
        EXPECT_EQ(stripe[j], top);
        EXPECT_EQ(stripe[(RowNum - 1) * Size + j], bottom);
    }
}

// The parallel Laplace solver runs on exactly two processes; solved to a tight tolerance it
// reaches the serial solution (the grid of a border of 100 converges to 100 everywhere).
TEST(MpiDirichlet, TwoProcessSolverReachesTheSerialSolution) {
    if (Procs() != 2)
        GTEST_SKIP() << "the parallel Laplace solver needs exactly two processes";
    const int rank = Rank(), procs = Procs();
    const int Size = 12;
    const double Eps = 1e-12;
    double *grid = nullptr, *stripe = nullptr;
    int rowNum = 0;
    EXPECT_EQ(MPI_DirichletInitialization(&grid, &stripe, Size, &rowNum, Eps, rank, procs), 0);
    std::vector<double> serial;
    if (rank == 0)
        serial.assign(grid, grid + Size * Size);
    MPI_DirichletDataDistribution(grid, stripe, &rowNum, rank, procs, Size);
    int iterations = 0;
    MPI_DirichletResultCalculation(stripe, Size, rowNum, Eps, &iterations, rank, procs);
    EXPECT_GT(iterations, 1);
    MPI_DirichletResultCollection(grid, stripe, Size, &rowNum, rank, procs);
    if (rank == 0) {
        int serialIterations = 0;
        SerialDirichletCalculation(serial.data(), Size, Eps, &serialIterations);
        for (int i = 0; i < Size * Size; i++) {
            EXPECT_NEAR(grid[i], serial[i], 1e-9) << "point " << i;
        }
    }
    MPI_DirichletTermination(grid, stripe, rank);
}

// ---- Poisson stripes ----

struct PoissonStripes {
    PoissonStripes(int size, int seed) : Size(size), Seed(seed) {
        Status = MPI_PoissonStripeInitialization(&u, &f, &common, Size, Seed, Rank(), Procs());
    }
    ~PoissonStripes() { MPI_PoissonStripeTermination(u, f, common, Size, Rank(), Procs()); }
    int Rows() const { return Size / Procs() + 2; }
    int Size, Seed, Status;
    double **u = nullptr, **f = nullptr, *common = nullptr;
};

TEST(MpiPoissonStripe, EveryRankStartsFromTheSameValuesAndRankZeroFromAZeroMatrix) {
    const int Size = 11;
    PoissonStripes s(Size, 8);
    ASSERT_EQ(s.Status, 0);
    std::vector<double> values;
    for (double **grid : {s.u, s.f})
        for (int i = 0; i < s.Rows(); i++)
            values.insert(values.end(), grid[i], grid[i] + Size + 2);
    for (double v : values) {
        EXPECT_TRUE(v >= 0.0 && v <= 0.1) << v;
    }
    std::vector<double> first(values);
    MPI_Bcast(first.data(), (int)first.size(), MPI_DOUBLE, 0, MPI_COMM_WORLD);
    EXPECT_EQ(values, first);
    if (Rank() == 0) {
        ASSERT_NE(s.common, nullptr);
        for (int i = 0; i < (Size + 2) * (Size + 2); i++) {
            EXPECT_EQ(s.common[i], 0.0) << "element " << i;
        }
    } else {
        EXPECT_EQ(s.common, nullptr);
    }
}

// The stripe generator reseeds with its seed and draws every row of u, halo included, then those of f.
TEST(MpiPoissonStripe, FillDrawsURowByRowThenFFromTheSeed) {
    const int Size = 6, Seed = 8;
    PoissonStripes s(Size, Seed);
    ASSERT_EQ(s.Status, 0);
    std::srand(1);
    ASSERT_EQ(FillPoissonStripes(s.u, s.f, Size, Seed, Rank(), Procs()), 0);
    std::srand(Seed);
    for (double **grid : {s.u, s.f})
        for (int i = 0; i < s.Rows(); i++)
            for (int j = 0; j < Size + 2; j++)
                ASSERT_EQ(grid[i][j], Rand15() / 327670.0)
                    << (grid == s.u ? "u" : "f") << "[" << i << "][" << j << "]";
}

// Stripes of tagged rows land in the common matrix at their global rows; when the process count
// does not divide N the rows that no stripe holds stay 0. Runs on one process too, where the
// bottom border row is copied rather than sent.
TEST(MpiPoissonStripe, CollectionPlacesEveryStripeRowAtItsGlobalRow) {
    for (int N : {8, 9, 12, 13}) {
        const int rank = Rank(), procs = Procs();
        const int c = N / procs;
        PoissonStripes s(N, 1);
        ASSERT_EQ(s.Status, 0);
        for (int i = 0; i <= c + 1; i++)
            for (int j = 0; j < N + 2; j++)
                s.u[i][j] = Tag(rank * c + i, j);
        EXPECT_EQ(MPI_PoissonStripeCollection(s.common, s.u, rank, procs, N), 0);
        if (rank != 0)
            continue;
        for (int row = 0; row < N + 2; row++) {
            bool written = row <= procs * c || row == N + 1;
            for (int j = 0; j < N + 2; j++) {
                // The bottom row is the last stripe's halo row, tagged by its local position.
                double expected = row == N + 1 ? Tag((procs - 1) * c + c + 1, j)
                                  : written    ? Tag(row, j)
                                               : 0.0;
                EXPECT_EQ(s.common[row * (N + 2) + j], expected) << "N " << N << " row " << row;
            }
        }
    }
}

// Ranks 2k and 2k + 1 renew the halo between them; the halo rows between 2k + 1 and 2k + 2 keep
// their initial values, and so does the bottom halo of a last rank without a partner (odd
// process counts).
TEST(MpiPoissonStripe, SolverTerminatesAndKeepsTheUnpairedHalosFixed) {
    const int rank = Rank(), procs = Procs();
    if (procs < 2)
        GTEST_SKIP() << "the stripe solver needs two or more processes";
    for (int N : {16, 17, 30}) {
        PoissonStripes s(N, 8), initial(N, 8);
        ASSERT_EQ(s.Status, 0);
        const int c = N / procs;
        EXPECT_EQ(MPI_PoissonStripeCalculation(s.u, s.f, N, 0.0001, 0.01, rank, procs), 0);
        std::vector<double> top(s.u[0], s.u[0] + N + 2), bottom(s.u[c + 1], s.u[c + 1] + N + 2);
        std::vector<double> initialTop(initial.u[0], initial.u[0] + N + 2);
        std::vector<double> initialBottom(initial.u[c + 1], initial.u[c + 1] + N + 2);
        if (rank % 2 == 0) {
            EXPECT_EQ(top, initialTop) << "N " << N;
            if (rank == procs - 1) {
                EXPECT_EQ(bottom, initialBottom) << "N " << N;
            } else {
                EXPECT_NE(bottom, initialBottom) << "N " << N;
            }
        } else {
            EXPECT_EQ(bottom, initialBottom) << "N " << N;
            EXPECT_NE(top, initialTop) << "N " << N;
        }
        // Converged: one more sweep of the own rows, as the solver sweeps, changes no point by much
        // more than the tolerance (the partner's rows moved by at most that much since).
        double maxChange = 0.0;
        for (int i = 1; i <= c; i++) {
            for (int j = 1; j <= N; j++) {
                double old = s.u[i][j];
                s.u[i][j] = 0.25 * (s.u[i - 1][j] + s.u[i + 1][j] + s.u[i][j - 1] + s.u[i][j + 1] -
                                    0.01 * 0.01 * s.f[i][j]);
                maxChange = std::fmax(maxChange, std::fabs(s.u[i][j] - old));
            }
        }
        EXPECT_LE(maxChange, 2 * 0.0001) << "N " << N;
    }
}

} // namespace
