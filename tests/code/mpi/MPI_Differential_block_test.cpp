// Poisson solver on a grid of nb x nb blocks. The solver and its collection need an even square
// process count, so most tests run at 4 processes; the refusals are checked at every count.
#include "AssertionPattern.h"
#include "LibRandom.h"
#include "MPI_Differential.h"
#include "MPI_Differential_init.h"

#include "MpiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <mpi.h>
#include <string>
#include <vector>

namespace {

// Side of the process grid, or 0 when the process count does not form one the solver accepts.
int BlockGridSide() {
    return SquareGrid() && GridSide() % 2 == 0 ? GridSide() : 0;
}

// The blocks of one process, allocated by the library's initialisation.
struct Blocks {
    Blocks(int n, int seed, int side) : N(n), nb(side), g(n / side) {
        status = MPI_PoissonBlockInitialization(&u, &f, &pCommonMatrix, N, seed, Rank(), Procs(), nb);
    }
    ~Blocks() {
        if (status == 0)
            MPI_PoissonBlockTermination(u, f, pCommonMatrix, N, Rank(), Procs(), nb);
    }
    int N, nb, g, status;
    double **u = nullptr, **f = nullptr, *pCommonMatrix = nullptr;
};

} // namespace

// Every point of every block, halo included, carries its global position; the collection must put
// all (N + 2) x (N + 2) of them, borders and corners included, where they belong.
TEST(MpiPoissonBlock, CollectionPlacesEveryPointOfTheGrid) {
    const int nb = BlockGridSide();
    if (nb == 0)
        GTEST_SKIP() << "needs an even square number of processes";
    for (int N : {nb, 4 * nb, 6 * nb}) {
        SCOPED_TRACE("N " + std::to_string(N));
        Blocks b(N, 8, nb);
        ASSERT_EQ(b.status, 0);
        const int top = Rank() / nb * b.g, left = Rank() % nb * b.g;
        for (int i = 0; i < b.g + 2; i++)
            for (int j = 0; j < b.g + 2; j++)
                b.u[i][j] = Tag(top + i, left + j);
        EXPECT_EQ(MPI_PoissonBlockCollection(b.u, b.pCommonMatrix, N, Rank(), Procs(), nb), 0);
        if (Rank() == 0) {
            int wrong = 0;
            for (int I = 0; I < N + 2; I++)
                for (int J = 0; J < N + 2; J++)
                    if (b.pCommonMatrix[I * (N + 2) + J] != Tag(I, J) && wrong++ < 5)
                        ADD_FAILURE()
                            << "point (" << I << ", " << J << ") holds " << b.pCommonMatrix[I * (N + 2) + J];
            EXPECT_EQ(wrong, 0);
        }
    }
}

// Same seed on every process: all blocks start equal, within [0, 0.1], drawn from the seeded
// sequence for every row of u, halo included, and then for those of f.
TEST(MpiPoissonBlock, InitializationFillsEveryBlockAlikeFromTheSeed) {
    if (!SquareGrid())
        GTEST_SKIP() << "needs a square number of processes";
    const int nb = GridSide();
    const int N = 4 * nb;
    Blocks b(N, 8, nb);
    ASSERT_EQ(b.status, 0);
    ASSERT_NE(b.pCommonMatrix, nullptr);
    const int side = b.g + 2;
    std::vector<double> mine;
    for (double **block : {b.u, b.f})
        for (int i = 0; i < side; i++)
            mine.insert(mine.end(), block[i], block[i] + side);
    for (double v : mine)
        EXPECT_TRUE(v >= 0.0 && v <= 0.1) << v;
    std::srand(8);
    for (size_t k = 0; k < mine.size(); k++)
        ASSERT_EQ(mine[k], Rand15() / 327670.0) << "value " << k << " of u, then f";
    std::vector<double> first = mine;
    MPI_Bcast(first.data(), static_cast<int>(first.size()), MPI_DOUBLE, 0, MPI_COMM_WORLD);
    EXPECT_EQ(first, mine);
    FillPoissonBlocks(b.u, b.f, N, 9, Rank(), Procs(), nb);
    EXPECT_NE(b.u[1][1], first[side + 1]) << "another seed gives other values";
}

// After the last sweep no point moved by more than eps, so each point's stencil residual with its
// own halo is at most half of eps: only the two neighbours swept after it changed since.
TEST(MpiPoissonBlock, ConvergesOnTwoByTwoGrid) {
    const int nb = BlockGridSide();
    if (nb == 0)
        GTEST_SKIP() << "needs an even square number of processes";
    const double eps = 1e-4, h = 0.01;
    for (int N : {8, 32}) {
        SCOPED_TRACE("N " + std::to_string(N));
        Blocks b(N, 8, nb);
        ASSERT_EQ(b.status, 0);
        const double start = b.u[b.g / 2 + 1][b.g / 2 + 1];
        EXPECT_EQ(MPI_PoissonBlockCalculation(b.u, b.f, N, eps, h, Rank(), Procs(), nb), 0);
        double residual = 0.0;
        for (int i = 1; i <= b.g; i++)
            for (int j = 1; j <= b.g; j++) {
                const double stencil = 0.25 * (b.u[i - 1][j] + b.u[i + 1][j] + b.u[i][j - 1] + b.u[i][j + 1] -
                                               h * h * b.f[i][j]);
                residual = std::max(residual, std::fabs(stencil - b.u[i][j]));
            }
        EXPECT_LE(residual, 0.5 * eps + 1e-15);
        EXPECT_NE(start, b.u[b.g / 2 + 1][b.g / 2 + 1]) << "the interior was swept";
    }
}

// Each process count fails the first check it does not meet, before any communication.
TEST(MpiPoissonBlockDeathTest, RefusesGridsTheSolverCannotPair) {
    struct Refusal {
        int N, nb;
        const char *text;
    };
    const std::map<int, Refusal> byProcs = {
        {1, {8, 1, "numproc%2 == 0"}},
        {2, {8, 1, "SqrtNP == (int)SqrtNP"}},
        {3, {9, 1, "SqrtNP == (int)SqrtNP"}},
        {4, {5, 2, "N%nb == 0"}},
    };
    const Refusal &c = byProcs.at(Procs());
    const int side = c.N / c.nb + 2;
    std::vector<std::vector<double>> rows(side, std::vector<double>(side, 0.0));
    std::vector<double *> u(side), f(side);
    for (int i = 0; i < side; i++)
        u[i] = f[i] = rows[i].data();
    std::vector<double> common((c.N + 2) * (c.N + 2));
    const std::string report = AssertionPattern(c.text, "MPI_Differential");
    EXPECT_DEATH(MPI_PoissonBlockCalculation(u.data(), f.data(), c.N, 1e-4, 0.01, Rank(), Procs(), c.nb),
                 report);
    EXPECT_DEATH(MPI_PoissonBlockCollection(u.data(), common.data(), c.N, Rank(), Procs(), c.nb), report);
}

TEST(MpiPoissonBlockDeathTest, InitializationRefusesGridsThatDoNotFit) {
    struct Refusal {
        int Size, nb;
        const char *text;
    };
    const std::map<int, std::vector<Refusal>> byProcs = {
        {1, {{3, 1, "Size%2 == 0"}, {8, 2, "nb*nb == numproc"}}},
        {2, {{8, 1, "SqrtNumProc == (int)SqrtNumProc"}}},
        {3, {{9, 3, "SqrtNumProc == (int)SqrtNumProc"}}},
        {4, {{16, 4, "nb*nb == numproc"}, {7, 2, "Size%nb == 0"}}},
    };
    for (const Refusal &c : byProcs.at(Procs())) {
        SCOPED_TRACE(c.text);
        double **u, **f, *common;
        EXPECT_DEATH(MPI_PoissonBlockInitialization(&u, &f, &common, c.Size, 8, Rank(), Procs(), c.nb),
                     AssertionPattern(c.text, "MPI_Differential_init"));
    }
}
