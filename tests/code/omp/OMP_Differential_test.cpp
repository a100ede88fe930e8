// Dirichlet solvers: hand-checked sweeps, agreement with the serial solver, generators, preconditions.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <omp.h>

#include "AssertionPattern.h"
#include "LibRandom.h"
#include "OMP_Differential.h"
#include "OMP_Differential_init.h"

namespace {

// A grid with halo owned by the test: Size + 2 row pointers into one block of (Size + 2)^2 doubles.
class Grid {
public:
    // Members are initialised in declaration order: the block first, then the row table. The cast
    // to size_t comes before the multiplication, so the product is not formed in int. For size 2
    // this gives 4 row pointers and 16 doubles.
    explicit Grid(int size, double value = 0)
        : size_(size), data_(static_cast<size_t>(size + 2) * (size + 2), value), rows_(size + 2) {
        // Row i starts at element i * (size + 2), so for size 2 row 1 starts at element 4. The
        // pointers stay valid because data_ is not resized after this.
        for (int i = 0; i < size + 2; i++)
            rows_[i] = &data_[static_cast<size_t>(i) * (size + 2)];
    }
    // Delegating to the other constructor gives the copy its own block and its own row pointers. A
    // member-wise copy would leave rows_ pointing into the other grid. The assignment that follows
    // brings in the same number of values, so the block stays in place.
    Grid(const Grid &other) : Grid(other.size_) { data_ = other.data_; }
    // The generated assignment would copy the other grid's row pointers along with its values, so
    // it is ruled out.
    Grid &operator=(const Grid &) = delete;

    // This is the double ** form the solvers take. The row pointers can be changed through it: the
    // death test sets one to null.
    double **rows() { return rows_.data(); }
    // Indexes run from 0 to size + 1, halo included, and are not checked.
    double &at(int i, int j) { return rows_[i][j]; }
    int size() const { return size_; }
    // The whole block is compared, halo included, by its bytes: 0.0 and -0.0 count as different,
    // and NaNs with the same bits count as equal.
    bool BitwiseEqual(const Grid &other) const {
        return data_.size() == other.data_.size() &&
               std::memcmp(data_.data(), other.data_.data(), data_.size() * sizeof(double)) == 0;
    }
    // Both grids must have the same size. The comparison is by value, so a NaN in either halo
    // makes the result false. Corners belong to the halo here.
    bool HaloEquals(const Grid &other) const {
        for (int i = 0; i < size_ + 2; i++)
            for (int j = 0; j < size_ + 2; j++)
                if ((i == 0 || j == 0 || i == size_ + 1 || j == size_ + 1) &&
                    rows_[i][j] != other.rows_[i][j])
                    return false;
        return true;
    }
    // The largest absolute difference over the block, halo included. The other grid must be at
    // least as large, because the loop runs over this grid's elements.
    double MaxDifference(const Grid &other) const {
        double most = 0;
        for (size_t e = 0; e < data_.size(); e++)
            most = std::fmax(most, std::fabs(data_[e] - other.data_[e]));
        return most;
    }

private:
    // Interior points per side. The halo adds one row or column on each side.
    int size_;
    // Row-major values, freed with the grid. rows_ only points into this block.
    std::vector<double> data_;
    std::vector<double *> rows_;
};

// Random u and f from the library's generator, with f's halo poisoned: the solvers must never read it.
struct Problem {
    Grid u, f;
    // The same size and seed give the same problem, so tests build a second one whenever they need
    // a twin or the untouched start. NaN in f's halo spreads through arithmetic, so a solver that
    // used it would spoil the grid it returns.
    Problem(int size, int seed) : u(size), f(size) {
        EXPECT_EQ(0, FillDirichletData(u.rows(), f.rows(), size, seed));
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // One index walks the four sides at once, from 0 to size + 1. The corners are simply
        // written twice.
        for (int k = 0; k < size + 2; k++)
            f.at(0, k) = f.at(size + 1, k) = f.at(k, 0) = f.at(k, size + 1) = nan;
    }
};

// The solvers without a second grid or a block size, as one signature.
using Solver = std::function<void(double **u, double **f, double eps, int Size)>;

// Lets one test body loop over several solvers and name the failing one in its trace.
struct NamedSolver {
    const char *name;
    Solver solve;
    bool asynchronous = false; // result depends on timing on more than one thread
};

// Hides the second grid that the Jacobi solvers need, so they fit the Solver signature. un starts
// at -1 everywhere, halo included, which makes an interior point that was never written stand out.
void Jacobi(double **u, double **f, double eps, int Size, bool parallel) {
    Grid un(Size, -1);
    if (parallel)
        OMP_DirichletJacobi(u, un.rows(), f, eps, Size);
    else
        SerialDirichletJacobi(u, un.rows(), f, eps, Size);
    // Only the interior is compared: un's halo began as -1, while u's halo holds the boundary
    // values.
    for (int i = 1; i <= Size; i++)
        for (int j = 1; j <= Size; j++)
            EXPECT_EQ(u[i][j], un.at(i, j)) << "un holds the last step's values";
}

const NamedSolver kSerialGaussSeidel{"SerialDirichletGaussSeidel", SerialDirichletGaussSeidel};
// The flag marks this solver and the next as order-dependent, so the hand-computed test skips them
// on more than one thread.
const NamedSolver kNested{"OMP_DirichletNestedGaussSeidel", OMP_DirichletNestedGaussSeidel, true};
const NamedSolver kRow{"OMP_DirichletRowGaussSeidel", OMP_DirichletRowGaussSeidel, true};
const NamedSolver kWavefront{"OMP_DirichletWavefront", OMP_DirichletWavefront};
// The lambda fixes the last argument of Jacobi to false, the serial solver. kJacobi passes true.
const NamedSolver kSerialJacobi{
    "SerialDirichletJacobi", [](double **u, double **f, double eps, int n) { Jacobi(u, f, eps, n, false); }};
const NamedSolver kJacobi{"OMP_DirichletJacobi",
                          [](double **u, double **f, double eps, int n) { Jacobi(u, f, eps, n, true); }};

// Restores the OpenMP settings a test changes.
class DirichletTest : public ::testing::Test {
protected:
    // Runs after each test of the fixture, also when an ASSERT ended the test early. Without it a
    // thread count or nesting level would carry over into the next test.
    void TearDown() override {
        omp_set_num_threads(omp_get_num_procs());
        omp_set_max_active_levels(1);
    }
};

// Size 2, boundary 4 everywhere, interior 0, f 8 at (1,1) and 0 elsewhere; h * h = 0.25.
Grid HandGridU() {
    // The grid is 4 by 4 with the halo. Filling it with 4 and then clearing the four interior
    // points leaves 4 on the boundary only.
    Grid u(2, 4);
    u.at(1, 1) = u.at(1, 2) = u.at(2, 1) = u.at(2, 2) = 0;
    return u;
}
Grid HandGridF() {
    // The halo stays NaN, as in Problem. The 8 at (1,1) enters the sweep as 0.25 * 8 = 2, the term
    // subtracted in the hand calculation.
    Grid f(2, std::numeric_limits<double>::quiet_NaN());
    f.at(1, 1) = 8;
    f.at(1, 2) = f.at(2, 1) = f.at(2, 2) = 0;
    return f;
}

TEST_F(DirichletTest, OneGaussSeidelSweepMatchesHandComputedValues) {
    // (1,1) = (4+0+4+0-2)/4, (1,2) = (4+0+1.5+4)/4, (2,1) = (1.5+4+4+0)/4, (2,2) = (2.375+4+2.375+4)/4.
    // The asynchronous solvers follow the serial order only on one thread.
    for (int threads : {1, 4}) {
        for (const NamedSolver &s : {kSerialGaussSeidel, kNested, kRow, kWavefront}) {
            // With several threads a point may be updated before or after its neighbour, so these
            // two have no single expected grid after one sweep.
            if (threads > 1 && s.asynchronous)
                continue;
            SCOPED_TRACE(std::string(s.name) + " on " + std::to_string(threads) + " threads");
            omp_set_num_threads(threads);
            // New grids for each run, because the solver overwrites u.
            Grid u = HandGridU(), f = HandGridF();
            s.solve(u.rows(), f.rows(), 100.0, 2); // the first sweep changes at most 3.1875: one sweep
            // The expected values are multiples of 1/16, which doubles hold exactly, so they are
            // compared without a tolerance.
            EXPECT_EQ(1.5, u.at(1, 1));
            EXPECT_EQ(2.375, u.at(1, 2));
            EXPECT_EQ(2.375, u.at(2, 1));
            EXPECT_EQ(3.1875, u.at(2, 2));
            EXPECT_TRUE(u.HaloEquals(HandGridU()));
        }
    }
}

// With old values only, (1,2) is (4 + 0 + 0 + 4) / 4 = 2. Gauss-Seidel gets 2.375 there, because
// it already sees the new 1.5 at (1,1).
TEST_F(DirichletTest, OneJacobiSweepReadsOnlyTheOldValues) {
    for (const NamedSolver &s : {kSerialJacobi, kJacobi}) {
        SCOPED_TRACE(s.name);
        omp_set_num_threads(4);
        Grid u = HandGridU(), f = HandGridF();
        // The largest change of this sweep is 2, far below eps = 100, so the solver stops after
        // it.
        s.solve(u.rows(), f.rows(), 100.0, 2);
        EXPECT_EQ(1.5, u.at(1, 1));
        EXPECT_EQ(2.0, u.at(1, 2));
        EXPECT_EQ(2.0, u.at(2, 1));
        EXPECT_EQ(2.0, u.at(2, 2));
        EXPECT_TRUE(u.HaloEquals(HandGridU()));
    }
}

TEST_F(DirichletTest, SinglePointIsSolvedFromItsFourHaloNeighbours) {
    // h = 1: the point becomes (1 + 2 + 3 + 4 - 2) / 4 = 2; the second sweep changes nothing.
    omp_set_num_threads(4);
    // With one interior point there is no update order to depend on, so the asynchronous solvers
    // can run on 4 threads here and still have one exact answer.
    for (const NamedSolver &s : {kSerialGaussSeidel, kNested, kRow, kWavefront, kSerialJacobi, kJacobi}) {
        SCOPED_TRACE(s.name);
        // f is NaN except at its single interior point, which is set below.
        Grid u(1, 0), f(1, std::numeric_limits<double>::quiet_NaN());
        u.at(0, 1) = 1;
        u.at(2, 1) = 2;
        u.at(1, 0) = 3;
        u.at(1, 2) = 4;
        f.at(1, 1) = 2;
        // The first sweep changes the point by 2, more than 1e-12, so a second one is needed to
        // see a change of 0 and stop.
        s.solve(u.rows(), f.rows(), 1e-12, 1);
        EXPECT_EQ(2.0, u.at(1, 1));
    }
}

// A wavefront keeps the data dependencies of the serial sweep: each point sees the new values
// above and to the left and the old ones below and to the right. The rounding is then the same
// whatever the thread count, and so is the number of sweeps.
TEST_F(DirichletTest, WavefrontsGiveTheSerialGaussSeidelGridBitForBit) {
    struct Case {
        // In the block cases blockSize is a multiple of 32 and divides size, as the solver
        // requires. They range from a single block (32 / 32) to 4 by 4 blocks (128 / 32). Size 37
        // on 3 threads does not divide evenly.
        int size, blockSize, threads;
    };
    // BlockSize 0 stands for the point wavefront.
    for (const Case &c : std::vector<Case>{{37, 0, 1},
                                           {37, 0, 3},
                                           {50, 0, 4},
                                           {64, 32, 1},
                                           {64, 32, 4},
                                           {96, 32, 3},
                                           {128, 64, 2},
                                           {128, 32, 4},
                                           {32, 32, 2}}) {
        SCOPED_TRACE("Size " + std::to_string(c.size) + ", BlockSize " + std::to_string(c.blockSize) + ", " +
                     std::to_string(c.threads) + " threads");
        const double eps = 0.5; // some tens of sweeps
        // The seed is the same, so both solvers start from identical grids.
        Problem expected(c.size, 11), actual(c.size, 11);
        SerialDirichletGaussSeidel(expected.u.rows(), expected.f.rows(), eps, c.size);
        omp_set_num_threads(c.threads);
        if (c.blockSize == 0)
            OMP_DirichletWavefront(actual.u.rows(), actual.f.rows(), eps, c.size);
        else
            OMP_DirichletBlockWavefront(actual.u.rows(), actual.f.rows(), c.blockSize, eps, c.size);
        EXPECT_TRUE(actual.u.BitwiseEqual(expected.u));
        // The solver has overwritten actual, so the original halo comes from a newly generated
        // problem.
        EXPECT_TRUE(actual.u.HaloEquals(Problem(c.size, 11).u));
    }
}

// Each Jacobi step reads only the previous grid, so the split among threads must not change a bit.
// The grids also agree only if both solvers stop after the same number of steps. 40 rows on 3
// threads gives uneven shares.
TEST_F(DirichletTest, ParallelJacobiGivesTheSerialJacobiGridBitForBit) {
    for (int threads : {1, 3, 4}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        Problem expected(40, 5), actual(40, 5);
        Jacobi(expected.u.rows(), expected.f.rows(), 0.5, 40, false);
        omp_set_num_threads(threads);
        Jacobi(actual.u.rows(), actual.f.rows(), 0.5, 40, true);
        EXPECT_TRUE(actual.u.BitwiseEqual(expected.u));
    }
}

TEST_F(DirichletTest, AsynchronousAndJacobiSolversConvergeToTheSerialSolution) {
    // At a tight eps every solver lands next to the discrete solution; values are of order 100.
    const int size = 12;
    // eps limits the change in the last sweep, not the distance to the solution. That is why the
    // comparison below allows 1e-6, much more than eps.
    const double eps = 1e-10;
    Problem reference(size, 3);
    SerialDirichletGaussSeidel(reference.u.rows(), reference.f.rows(), eps, size);
    for (int levels : {1, 2}) {
        omp_set_max_active_levels(levels); // 2: the nested solver's column regions get their own teams
        omp_set_num_threads(4);
        for (const NamedSolver &s : {kNested, kRow, kSerialJacobi, kJacobi}) {
            SCOPED_TRACE(std::string(s.name) + ", active levels " + std::to_string(levels));
            // Each solver starts from the original data, not from the grid its predecessor left.
            Problem p(size, 3);
            s.solve(p.u.rows(), p.f.rows(), eps, size);
            EXPECT_LT(p.u.MaxDifference(reference.u), 1e-6);
            EXPECT_TRUE(p.u.HaloEquals(Problem(size, 3).u));
        }
    }
}

TEST(DirichletDataTest, FillDrawsUThenFFromTheSeededFifteenBitSequence) {
    const int size = 30;
    Grid u(size), f(size);
    ASSERT_EQ(0, FillDirichletData(u.rows(), f.rows(), size, 42));
    // Seeding again after the fill restarts the sequence, so the loop below can replay the draws
    // one by one.
    std::srand(42);
    double low = 0, high = 0;
    // The nesting order is part of what is tested: the whole of u, then the whole of f, row by row
    // with the halo. A fill in another order would fail at the first draw that differs.
    for (Grid *g : {&u, &f})
        for (int i = 0; i < size + 2; i++)
            for (int j = 0; j < size + 2; j++) {
                // A draw of 0 gives -100 and a draw of 32767 gives 32767 / 32767 * 200 - 100 =
                // 100.
                const double expected = Rand15() / 32767.0 * 200 - 100;
                ASSERT_EQ(expected, g->at(i, j)) << "at (" << i << ", " << j << ")";
                low = std::fmin(low, expected);
                high = std::fmax(high, expected);
            }
    // The whole range [-100, 100] is used and never left.
    EXPECT_GE(low, -100.0);
    // There are 2 * 32 * 32 = 2048 draws and about 5 percent of the range lies below -90, so a
    // fill that covers the range gets there.
    EXPECT_LT(low, -90.0);
    EXPECT_LE(high, 100.0);
    EXPECT_GT(high, 90.0);

    // A second fill with the same seed must not depend on the draws made in between.
    Grid u2(size), f2(size);
    FillDirichletData(u2.rows(), f2.rows(), size, 42);
    EXPECT_TRUE(u2.BitwiseEqual(u));
    EXPECT_TRUE(f2.BitwiseEqual(f));
}

TEST(DirichletDataTest, FillRefusesAMissingGrid) {
    Grid u(3, 7);
    EXPECT_EQ(-1, FillDirichletData(u.rows(), nullptr, 3, 1));
    EXPECT_EQ(-1, FillDirichletData(nullptr, u.rows(), 3, 1));
    // The grid that was passed must keep its 7s: the refusal comes before anything is written.
    EXPECT_TRUE(u.BitwiseEqual(Grid(3, 7)));
}

TEST(DirichletDataTest, CreateAllocatesThreeGridsAndFillsUAndF) {
    const int size = 9;
    double **u = nullptr, **un = nullptr, **f = nullptr;
    ASSERT_EQ(0, CreateDirichletData(&u, &un, &f, size, 777));
    // ASSERT rather than EXPECT, because the loop below writes through un.
    ASSERT_NE(nullptr, un);
    Grid expectedU(size), expectedF(size);
    // Size and seed match those given to CreateDirichletData, so its u and f must hold the same
    // values.
    FillDirichletData(expectedU.rows(), expectedF.rows(), size, 777);
    for (int i = 0; i < size + 2; i++)
        for (int j = 0; j < size + 2; j++) {
            EXPECT_EQ(expectedU.at(i, j), u[i][j]);
            EXPECT_EQ(expectedF.at(i, j), f[i][j]);
            un[i][j] = 0; // every row of un is writable
        }
    EXPECT_EQ(0, FreeDirichletData(u, un, f, size));
}

// The rows of a grid lie one after another in one block; a grid of 2 MiB or more starts on a huge page.
TEST(DirichletDataTest, GridRowsShareOneBlock) {
    // Size 9 needs 11 * 11 * 8 = 968 bytes. Size 600 needs 602 * 602 * 8 = 2899232 bytes, which is
    // above 2 MiB (2097152 bytes) and so takes the aligned path.
    for (int size : {9, 600}) {
        double **u = nullptr, **un = nullptr, **f = nullptr;
        ASSERT_EQ(0, CreateDirichletData(&u, &un, &f, size, 5));
        for (double **grid : {u, un, f}) {
            for (int i = 1; i < size + 2; i++)
                ASSERT_EQ(grid[i], grid[0] + static_cast<size_t>(i) * (size + 2))
                    << "Size " << size << ", row " << i;
            if (size == 600) {
                // 2u << 20 is 2097152, so a remainder of 0 means that the block starts on a 2 MiB
                // boundary.
                EXPECT_EQ(reinterpret_cast<uintptr_t>(grid[0]) % (2u << 20), 0u);
            }
        }
        EXPECT_EQ(0, FreeDirichletData(u, un, f, size));
    }
}

// One call that must end the process, with the assertion text and the source unit its message has
// to name. what only labels the trace.
struct DeathCase {
    const char *what;
    std::function<void()> call;
    const char *expression;
    const char *unit;
};

TEST(DirichletDeathTest, PreconditionsReportTheirExpressionUnitAndLine) {
    // In this style the child process starts the test program anew and runs up to the death
    // statement, instead of continuing from a fork of a process that may already have OpenMP
    // threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char *solvers = "OMP_Differential";
    const char *init = "OMP_Differential_init";
    // Grids with one missing row, to reach the row checks.
    static Grid good(64), missingRow(64);
    // Row 65 is Size + 1, the last halo row for Size 64, so a row check finds it only if it runs
    // to the very end. Clearing the pointer loses no memory, since data_ owns the values.
    missingRow.rows()[65] = nullptr;
    double **g = good.rows(), **m = missingRow.rows();
    // Where two arguments are bad, the expected text fixes which check comes first: Size before
    // eps. BlockSize 0 and -32 both leave remainder 0 modulo 32, so it takes BlockSize > 0 to
    // refuse them. 96 passes the modulo check and fails against Size 64. 64 fits into 96 but
    // leaves a remainder of 32.
    const std::vector<DeathCase> cases = {
        {"Size 0", [&] { SerialDirichletGaussSeidel(g, g, 0.1, 0); }, "Size > 0", solvers},
        {"Size before eps", [&] { OMP_DirichletRowGaussSeidel(g, g, 0, -1); }, "Size > 0", solvers},
        {"eps 0", [&] { OMP_DirichletNestedGaussSeidel(g, g, 0, 4); }, "eps > 0", solvers},
        {"eps negative", [&] { SerialDirichletJacobi(g, g, g, -1, 4); }, "eps > 0", solvers},
        {"u null", [&] { OMP_DirichletRowGaussSeidel(nullptr, g, 0.1, 4); }, "u", solvers},
        {"u row missing", [&] { SerialDirichletGaussSeidel(m, g, 0.1, 64); }, "u[i]", solvers},
        {"f null", [&] { OMP_DirichletNestedGaussSeidel(g, nullptr, 0.1, 4); }, "f", solvers},
        {"f row missing", [&] { OMP_DirichletWavefront(g, m, 0.1, 64); }, "f[i]", solvers},
        {"un null", [&] { OMP_DirichletJacobi(g, nullptr, g, 0.1, 4); }, "un", solvers},
        {"un row missing", [&] { SerialDirichletJacobi(g, m, g, 0.1, 64); }, "un[i]", solvers},
        {"wavefront eps 0", [&] { OMP_DirichletWavefront(g, g, 0, 4); }, "eps > 0", solvers},
        {"BlockSize 16", [&] { OMP_DirichletBlockWavefront(g, g, 16, 0.1, 64); }, "(BlockSize%32) == 0",
         solvers},
        {"BlockSize 96, Size 64", [&] { OMP_DirichletBlockWavefront(g, g, 96, 0.1, 64); },
         "Size >= BlockSize", solvers},
        {"BlockSize 64, Size 96", [&] { OMP_DirichletBlockWavefront(g, g, 64, 0.1, 96); },
         "(Size%BlockSize) == 0", solvers},
        {"BlockSize 0", [&] { OMP_DirichletBlockWavefront(g, g, 0, 0.1, 64); }, "BlockSize > 0", solvers},
        {"BlockSize -32", [&] { OMP_DirichletBlockWavefront(g, g, -32, 0.1, 64); }, "BlockSize > 0", solvers},
        {"block eps 0", [&] { OMP_DirichletBlockWavefront(g, g, 32, 0, 64); }, "eps > 0", solvers},
        {"block u row missing", [&] { OMP_DirichletBlockWavefront(m, g, 32, 0.1, 64); }, "u[i]", solvers},
        {"fill Size 0", [&] { FillDirichletData(g, g, 0, 1); }, "Size > 0", init},
        {"fill seed 0", [&] { FillDirichletData(g, g, 4, 0); }, "seed > 0", init},
        {"create Size -1",
         [] {
             // The pointers need no value: only their addresses are passed, and the call must end
             // at the Size check.
             double **u, **un, **f;
             CreateDirichletData(&u, &un, &f, -1, 1);
         },
         "Size > 0", init},
        {"create seed -5",
         [] {
             // Size 4 is valid, so the call gets as far as the seed check.
             double **u, **un, **f;
             CreateDirichletData(&u, &un, &f, 4, -5);
         },
         "seed > 0", init},
        {"free Size 0", [&] { FreeDirichletData(g, g, g, 0); }, "Size > 0", init},
    };
    for (const DeathCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The call runs in the child process. The case passes only if that process dies and its
        // error output matches the pattern.
        EXPECT_DEATH(c.call(), AssertionPattern(c.expression, c.unit));
    }
}

} // namespace
