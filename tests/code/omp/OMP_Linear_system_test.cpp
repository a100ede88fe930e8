// Linear systems: Gauss elimination (residuals, pivot choice, parallel against serial), conjugate
// gradients (residuals, agreement with Gauss), generators, preconditions.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <omp.h>

#include "AssertionPattern.h"
#include "OMP_Linear_system.h"
#include "OMP_Linear_system_init.h"

namespace {

using Vector = std::vector<double>;

// a holds size * size coefficients row by row, b the right-hand side.
struct System {
    int size;
    Vector a, b;
};

// Strictly diagonally dominant random system with signs (reproducible).
System RandomSystem(int size, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> value(-10.0, 10.0);
    System s{size, Vector(static_cast<size_t>(size) * size), Vector(size)};
    for (int i = 0; i < size; i++) {
        // The sum takes in the value first drawn for the diagonal. That only makes the later
        // diagonal larger, so it exceeds the sum of the other entries by at least 1. Draws of -2,
        // 3, 5 in row 0 give a sum of 10 and a diagonal of 11, against 3 + 5 = 8.
        double rowSum = 0;
        for (int j = 0; j < size; j++) {
            s.a[static_cast<size_t>(i) * size + j] = value(gen);
            rowSum += std::fabs(s.a[static_cast<size_t>(i) * size + j]);
        }
        // Strict dominance rules out a singular matrix, so each system has exactly one solution.
        s.a[static_cast<size_t>(i) * size + i] = rowSum + 1;
        s.b[i] = value(gen);
    }
    return s;
}

// Takes one of the Create functions, copies what it made and frees the three arrays, so tests work
// with plain vectors. EXPECT is used because ASSERT cannot appear in a function that returns a
// value.
System Generated(int (*create)(double **, double **, double **, int), int size) {
    double *pMatrix = nullptr, *pVector = nullptr, *pResult = nullptr;
    EXPECT_EQ(create(&pMatrix, &pVector, &pResult, size), 0);
    System s{size, Vector(pMatrix, pMatrix + static_cast<size_t>(size) * size),
             Vector(pVector, pVector + size)};
    FreeLinearSystem(pMatrix, pVector, pResult);
    return s;
}

// ||A x - b|| / ||b||
double RelativeResidual(const System &s, const Vector &x) {
    double r2 = 0, b2 = 0;
    for (int i = 0; i < s.size; i++) {
        double ax = 0;
        for (int j = 0; j < s.size; j++)
            ax += s.a[static_cast<size_t>(i) * s.size + j] * x[j];
        r2 += (ax - s.b[i]) * (ax - s.b[i]);
        b2 += s.b[i] * s.b[i];
    }
    return std::sqrt(r2 / b2);
}

// Runs over the entries of x, so y must be at least as long.
double MaxDifference(const Vector &x, const Vector &y) {
    double d = 0;
    for (size_t i = 0; i < x.size(); i++)
        d = std::max(d, std::fabs(x[i] - y[i]));
    return d;
}

// Equality of bytes and length, used where two solvers must round in exactly the same way.
bool BitwiseEqual(const Vector &x, const Vector &y) {
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
}

using Solver = std::function<int(double *, double *, double *, int)>;

// Solves a copy of the system (the Gauss solvers overwrite A and b).
Vector Solve(const Solver &solver, const System &s) {
    System work = s;
    Vector x(s.size, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(solver(work.a.data(), work.b.data(), x.data(), s.size), 0);
    return x;
}

// Turns the five-argument function into a Solver. schedule is captured by value because the lambda
// outlives this call. 0 is the static schedule, 1 the dynamic one.
Solver ParallelGauss(int schedule) {
    return [schedule](double *a, double *b, double *x, int n) {
        return OMP_GaussianCalculation(a, b, x, schedule, n);
    };
}

TEST(OMP_Gauss, SolvesGeneratedAndRandomSystems) {
    // The parallel solvers run three parallel regions per row: moderate sizes keep them few.
    const std::vector<System> systems = {RandomSystem(1, 1), RandomSystem(7, 2), RandomSystem(40, 3),
                                         Generated(CreateGaussianSystem, 30),
                                         Generated(CreateSymmetricSystem, 30)};
    // The runs include more threads than rows: 8 threads for the systems of size 1 and 7.
    const struct { int threads, schedule; } runs[] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {8, 0}, {3, 1}, {8, 1}};
    for (const System &s : systems) {
        SCOPED_TRACE("Size " + std::to_string(s.size));
        const Vector serial = Solve(SerialGaussianCalculation, s);
        // Bit equality with a wrong serial result would prove nothing, so the serial solution is
        // first checked against the system itself.
        EXPECT_LT(RelativeResidual(s, serial), 1e-10);
        // Same pivots, same row operations: the parallel solvers give the serial result exactly.
        for (const auto &run : runs) {
            omp_set_num_threads(run.threads);
            const Vector parallel = Solve(ParallelGauss(run.schedule), s);
            EXPECT_TRUE(BitwiseEqual(parallel, serial))
                << run.threads << " threads, schedule " << run.schedule;
        }
    }
}

TEST(OMP_Gauss, SerialSolverOnLargerSystems) {
    // Only the serial solver runs at these sizes.
    for (const System &s : {RandomSystem(300, 4), Generated(CreateGaussianSystem, 250)})
        EXPECT_LT(RelativeResidual(s, Solve(SerialGaussianCalculation, s)), 1e-10) << "Size " << s.size;
}

TEST(OMP_Gauss, SolvesASystemThatNeedsPivoting) {
    // A[0][0] = 0, and the largest entry of column 0 is in row 2.
    const System s{3, {0, 2, 1, 1, 1, 1, 4, 1, -2}, {3, 2, 5}};
    // The explicit Solver around the plain function gives the list elements one type, so the loop
    // can deduce it. The exact solution is (2/3, 5/3, -1/3).
    for (const Solver &solver : {Solver(SerialGaussianCalculation), ParallelGauss(0), ParallelGauss(1)}) {
        omp_set_num_threads(3);
        const Vector x = Solve(solver, s);
        EXPECT_LT(RelativeResidual(s, x), 1e-14);
    }
    // Row 2 is the first pivot and stays where it is.
    System work = s;
    // pivotPos maps an iteration to its pivot row, pivotIter maps a row to the iteration that used
    // it. -1 marks a row not used yet, so pivotIter must be filled with it before the call.
    std::vector<int> pivotPos(3), pivotIter(3, -1);
    SerialGaussianElimination(work.a.data(), work.b.data(), pivotPos.data(), pivotIter.data(), 3);
    EXPECT_EQ(pivotPos[0], 2);
    EXPECT_EQ(pivotIter[2], 0);
    // Elements 6 to 8 are row 2. A pivot row is neither swapped nor changed, so it still holds its
    // input values.
    EXPECT_EQ(Vector(work.a.begin() + 6, work.a.end()), (Vector{4, 1, -2}));
}

// Index 0 is serial, 1 static, 2 dynamic, in the order of kGaussSolverNames. The array is built
// once, so the returned reference stays valid. The index is not checked.
const Solver &EveryGaussSolver(int index) {
    static const Solver solvers[] = {SerialGaussianCalculation, ParallelGauss(0), ParallelGauss(1)};
    return solvers[index];
}
const char *const kGaussSolverNames[] = {"serial", "static schedule", "dynamic schedule"};

// [[1, 1], [1, 1 + d]]: the second pivot is exactly d. The refusal threshold is 2 * DBL_EPSILON times
// the largest entry, 1 + d.
System NearlySingular(double d) {
    return {2, {1, 1, 1, 1 + d}, {2, 2 + d}};
}

// Entry (i, j) is 1 / (i + j + 1) with indexes from 0, so row 0 of size 3 is 1, 1/2, 1/3. The rows
// become nearly dependent as the size grows.
System Hilbert(int size) {
    System s{size, Vector(static_cast<size_t>(size) * size), Vector(size)};
    for (int i = 0; i < size; i++) {
        for (int j = 0; j < size; j++)
            s.a[static_cast<size_t>(i) * size + j] = 1.0 / (i + j + 1);
        s.b[i] = 1;
    }
    return s;
}

// A pivot at rounding level would be divided by and give a huge, meaningless x: every solver
// refuses it as it refuses an exactly zero one.
TEST(OMP_Gauss, RefusesMatricesSingularToWorkingPrecision) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Vector oneToNine = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // In 1..9 the first and last rows add up to twice the middle one. The right-hand side 1, 1, 2
    // breaks that relation (3 against 2) and 1, 2, 3 keeps it (4 against 4). For d = 2 *
    // DBL_EPSILON the threshold is d * (1 + d), just above the pivot d.
    const struct {
        std::string name;
        System system;
    } singular[] = {
        {"1..9, no solution", {3, oneToNine, {1, 1, 2}}},
        {"1..9, many solutions", {3, oneToNine, {1, 2, 3}}},
        {"pivot just below the threshold", NearlySingular(2 * DBL_EPSILON)},
    };
    for (const auto &c : singular)
        for (int solver = 0; solver < 3; solver++) {
            SCOPED_TRACE(c.name + ", " + kGaussSolverNames[solver]);
            // The thread count is set inside the statement, so it takes effect in the child
            // process that runs the solver.
            EXPECT_DEATH(
                {
                    omp_set_num_threads(2);
                    Solve(EveryGaussSolver(solver), c.system);
                },
                AssertionPattern("PivotMagnitude > TinyPivot", "OMP_Linear_system"));
        }
}

// Nothing that is not finite goes in or comes out as a solution: an input entry, a pivot that the
// elimination carried past the double range, an entry of x that overflows. Each is refused like a
// tiny pivot, by the check that names it.
TEST(OMP_Gauss, RefusesWhatIsNotFinite) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The largest double is about 1.8e308, so M is finite while M + M is not.
    const double M = 1e308, inf = std::numeric_limits<double>::infinity(),
                 nan = std::numeric_limits<double>::quiet_NaN();
    // The three checks cover the three stages: the input before elimination, the pivot during it
    // and the entries of x at the end.
    const std::string input = "SystemIsFinite", pivot = "std::isfinite(PivotMagnitude)",
                      result = "std::isfinite(pResult[i])";
    // In the first case the second pivot is -M - M, in the second M + M, both infinite. In the
    // third x[1] is 1e10 / 1e-300 = 1e310. In the fourth x[1] is 1, and x[0], about 1e10 / 1e-300,
    // overflows.
    const struct {
        std::string name;
        System system;
        std::string check;
    } cases[] = {
        {"M - M overflows the second pivot, exact (0.5, 0.5)", {2, {M, M, M, -M}, {M, 0}}, pivot},
        {"M + M overflows the second pivot", {2, {M, M, -M, M}, {M, M}}, pivot},
        {"x[1] = 1e310", {2, {1e-300, 0, 0, 1e-300}, {1e-300, 1e10}}, result},
        {"x[0] = 1e310 after the substitution", {2, {1e-300, 1e-300, 0, 1e-300}, {1e10, 1e-300}}, result},
        {"NaN in b", {2, {2, 1, 1, 3}, {1, nan}}, input},
        {"infinity in b", {2, {2, 1, 1, 3}, {-inf, 1}}, input},
        {"NaN in A", {2, {2, 1, nan, 3}, {1, 1}}, input},
        {"infinity in A", {2, {inf, 1, 1, 3}, {1, 1}}, input},
    };
    for (const auto &c : cases)
        for (int solver = 0; solver < 3; solver++) {
            SCOPED_TRACE(c.name + ", " + kGaussSolverNames[solver]);
            EXPECT_DEATH(
                {
                    omp_set_num_threads(2);
                    Solve(EveryGaussSolver(solver), c.system);
                },
                AssertionPattern(c.check, "OMP_Linear_system"));
        }
}

// Entries near the top of the double range are no fault while nothing overflows.
TEST(OMP_Gauss, SolvesSystemsWithLargeEntries) {
    const double M = 1e308;
    // A power of two, so 1024 * tiny and the divisions by tiny are exact.
    const double tiny = std::ldexp(1.0, -1000);
    // The threshold scales with the largest entry, so a matrix of tiny entries is not mistaken for
    // a singular one. The divisions give M / M = 1, (M / 2) / M = 0.5 and 1024 * tiny / tiny =
    // 1024.
    const System large{2, {M, 0, 0, M}, {M, M / 2}}, small{2, {tiny, 0, 0, tiny}, {tiny, 1024 * tiny}};
    for (int solver = 0; solver < 3; solver++) {
        SCOPED_TRACE(kGaussSolverNames[solver]);
        omp_set_num_threads(2);
        EXPECT_EQ(Solve(EveryGaussSolver(solver), large), (Vector{1, 0.5}));
        EXPECT_EQ(Solve(EveryGaussSolver(solver), small), (Vector{1, 1024}));
    }
}

TEST(OMP_Gauss, SolvesSystemsNearTheThreshold) {
    // With d = 4 * DBL_EPSILON the pivot is about twice the threshold, so the solvers must accept
    // it.
    const System nearlySingular = NearlySingular(4 * DBL_EPSILON), hilbert = Hilbert(12);
    for (int solver = 0; solver < 3; solver++) {
        SCOPED_TRACE(kGaussSolverNames[solver]);
        omp_set_num_threads(3);
        // Exact despite the small pivot: the right side becomes (2 + d) - 2 = d, so x[1] = d / d =
        // 1 and x[0] = 2 - 1 = 1.
        EXPECT_EQ(Solve(EveryGaussSolver(solver), nearlySingular), (Vector{1, 1}));
        // Far from its exact solution (the condition number is about 1e16), but a small residual.
        const Vector x = Solve(EveryGaussSolver(solver), hilbert);
        EXPECT_LT(RelativeResidual(hilbert, x), 1e-8);
    }
}

TEST(OMP_Gauss, PivotSearchPrefersTheLowerRowOnTies) {
    const Vector m = {1, 0, 0, -3, 0, 0, 3, 0, 0}; // column 0: 1, -3, 3
    Vector work = m, zeros(9, 0.0);
    // none marks the three rows as free. secondTaken says that row 1 was already used in iteration
    // 0, so the search must skip it.
    std::vector<int> none = {-1, -1, -1}, secondTaken = {-1, 0, -1};
    // Rows 1 and 2 tie at magnitude 3, and the lower one wins. With row 1 taken, row 2 is the
    // answer in the next check.
    EXPECT_EQ(FindPivotRow(work.data(), none.data(), 3, 0), 1);
    EXPECT_EQ(FindPivotRow(work.data(), secondTaken.data(), 3, 0), 2);
    // A column without a nonzero entry gives no pivot row, which is reported as -1.
    EXPECT_EQ(FindPivotRow(zeros.data(), none.data(), 3, 0), -1);
    omp_set_num_threads(1); // between threads the first to merge wins a tie
    // The parallel version takes Iter before Size, the reverse of the serial one.
    EXPECT_EQ(OMP_FindPivotRow(work.data(), none.data(), 0, 3), 1);
    EXPECT_EQ(OMP_FindPivotRow(work.data(), secondTaken.data(), 0, 3), 2);
    omp_set_num_threads(3);
    EXPECT_EQ(OMP_FindPivotRow(zeros.data(), none.data(), 0, 3), -1);
}

// With one unknown the answer is 10 / 4 = 2.5, which a double holds exactly, so even the iterative
// solvers are compared without a tolerance.
TEST(OMP_Gauss, SizeOne) {
    const System s{1, {4}, {10}};
    EXPECT_EQ(Solve(SerialGaussianCalculation, s), (Vector{2.5}));
    EXPECT_EQ(Solve(ParallelGauss(1), s), (Vector{2.5}));
    EXPECT_EQ(Solve(SerialConjugateGradientResultCalculation, s), (Vector{2.5}));
    EXPECT_EQ(Solve(OMP_ConjugateGradientCalculation, s), (Vector{2.5}));
}

TEST(OMP_ConjugateGradients, AgreeWithGaussOnSymmetricSystems) {
    // The iteration stops once two successive approximations lie closer than 1e-4, so the answers
    // agree to about that distance.
    const double tolerance = 1e-4;
    for (int size : {2, 10, 100, 200}) {
        SCOPED_TRACE("Size " + std::to_string(size));
        // Conjugate gradients need a symmetric matrix, so RandomSystem would not do here.
        const System s = Generated(CreateSymmetricSystem, size);
        // The direct solver supplies a reference that does not depend on the stopping rule.
        const Vector gauss = Solve(SerialGaussianCalculation, s);
        const Vector serial = Solve(SerialConjugateGradientResultCalculation, s);
        EXPECT_LT(RelativeResidual(s, serial), tolerance);
        EXPECT_LT(MaxDifference(serial, gauss), tolerance);
        for (int threads : {1, 2, 3, 4, 8}) {
            omp_set_num_threads(threads);
            const Vector parallel = Solve(OMP_ConjugateGradientCalculation, s);
            // Reductions round differently per thread count: close to serial, not equal.
            EXPECT_LT(MaxDifference(parallel, serial), tolerance) << threads << " threads";
            EXPECT_LT(RelativeResidual(s, parallel), tolerance) << threads << " threads";
        }
    }
}

// Symmetric positive-definite systems on which the iteration reaches the exact solution before its
// limit (or starts there, b = 0): the gradient after it is exactly zero.
System Diagonal(const Vector &diagonal, double rhs) {
    const int size = static_cast<int>(diagonal.size());
    System s{size, Vector(static_cast<size_t>(size) * size, 0.0), Vector(size, rhs)};
    for (int i = 0; i < size; i++)
        s.a[static_cast<size_t>(i) * size + i] = diagonal[i];
    return s;
}

System Identity(int size) {
    // The zero right-hand side is only a placeholder: the loop replaces it with 1, 2, 3 and so on,
    // which is then the solution as well.
    System s = Diagonal(Vector(size, 1.0), 0.0);
    for (int i = 0; i < size; i++)
        s.b[i] = i + 1;
    return s;
}

// The matrix has just two distinct eigenvalues, 2 and 4, so in exact arithmetic the method needs
// at most two steps whatever the size.
System AlternatingDiagonal(int size) {
    Vector diagonal(size);
    for (int i = 0; i < size; i++)
        diagonal[i] = i % 2 == 0 ? 2 : 4;
    return Diagonal(diagonal, 1.0);
}

// 2 on the diagonal, -1 beside it.
System Laplacian(int size, double rhs) {
    System s = Diagonal(Vector(size, 2.0), rhs);
    // Stops one short of the end, because each step writes the pair (i, i + 1) and (i + 1, i). For
    // size 3 the rows are 2 -1 0, -1 2 -1 and 0 -1 2.
    for (int i = 0; i + 1 < size; i++) {
        s.a[static_cast<size_t>(i) * size + i + 1] = -1;
        s.a[static_cast<size_t>(i + 1) * size + i] = -1;
    }
    return s;
}

// Takes the system by value, so the caller's one is not changed.
System WithZeroRightHandSide(System s) {
    std::fill(s.b.begin(), s.b.end(), 0.0);
    return s;
}

bool AllFinite(const Vector &x) {
    return std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); });
}

TEST(OMP_ConjugateGradients, StopAtAnExactSolutionInsteadOfDividingByZero) {
    // The sizes go from 2 to 150, so the exact solution comes long before the size is reached in
    // some systems (one step for the identity) and later in others.
    const System systems[] = {Identity(2),
                              Identity(3),
                              Identity(50),
                              AlternatingDiagonal(2),
                              AlternatingDiagonal(9),
                              AlternatingDiagonal(100),
                              Laplacian(20, 1.0),
                              Laplacian(64, 1.0),
                              Laplacian(101, 1.0),
                              Laplacian(150, 1.0)};
    for (const System &s : systems) {
        // The condition keeps a system of size 1 from reading a second matrix entry it does not
        // have.
        SCOPED_TRACE("Size " + std::to_string(s.size) + ", A[0][0] " + std::to_string(s.a[0]) + ", A[0][1] " +
                     std::to_string(s.size > 1 ? s.a[1] : 0.0));
        const Vector serial = Solve(SerialConjugateGradientResultCalculation, s);
        // A division of zero by zero in the step length would show up here as NaN.
        EXPECT_TRUE(AllFinite(serial));
        EXPECT_LT(RelativeResidual(s, serial), 1e-10);
        for (int threads : {1, 2, 3, 4}) {
            omp_set_num_threads(threads);
            const Vector parallel = Solve(OMP_ConjugateGradientCalculation, s);
            EXPECT_TRUE(AllFinite(parallel)) << threads << " threads";
            EXPECT_LT(RelativeResidual(s, parallel), 1e-10) << threads << " threads";
        }
    }
    // One step solves the identity: x = b exactly.
    EXPECT_EQ(Solve(SerialConjugateGradientResultCalculation, Identity(3)), (Vector{1, 2, 3}));
}

TEST(OMP_ConjugateGradients, ZeroRightHandSideGivesZero) {
    const System systems[] = {WithZeroRightHandSide(Identity(1)), WithZeroRightHandSide(Identity(4)),
                              WithZeroRightHandSide(Laplacian(30, 0.0)),
                              WithZeroRightHandSide(Generated(CreateSymmetricSystem, 40))};
    for (const System &s : systems) {
        SCOPED_TRACE("Size " + std::to_string(s.size));
        // Compared with zero directly, since the relative residual would divide by the length of
        // b, which is 0.
        EXPECT_EQ(Solve(SerialConjugateGradientResultCalculation, s), Vector(s.size, 0.0));
        for (int threads : {1, 3}) {
            omp_set_num_threads(threads);
            EXPECT_EQ(Solve(OMP_ConjugateGradientCalculation, s), Vector(s.size, 0.0))
                << threads << " threads";
        }
    }
}

// Runs the serial solver (threads 0) or the parallel one on a copy of S; returns the status and x.
std::pair<int, Vector> RunConjugateGradients(const System &s, int threads) {
    System work = s;
    // x starts at 7, so zeros in the result must have been written by the solver.
    Vector x(s.size, 7.0);
    int status;
    // The serial solver leaves the OpenMP setting alone. Unlike Solve, this helper does not expect
    // status 0, because its callers test failures too.
    if (threads == 0) {
        status = SerialConjugateGradientResultCalculation(work.a.data(), work.b.data(), x.data(), s.size);
    } else {
        omp_set_num_threads(threads);
        status = OMP_ConjugateGradientCalculation(work.a.data(), work.b.data(), x.data(), s.size);
    }
    return {status, x};
}

// Without curvature along the direction (d.(A d) is 0, exactly or by underflow) no step exists: while
// the residual is not 0 the solve fails with x all 0, never hands out the start as the solution. A
// zero residual (b = 0, or an iteration that lands on the solution) is a solution.
TEST(OMP_ConjugateGradients, ZeroCurvatureFailsWithAZeroResultUnlessTheResidualIsZero) {
    const struct {
        std::string name;
        System system;
        int status;
        Vector x;
    } cases[] = {
        {"A = 0, no solution", {3, Vector(9, 0.0), {1, 2, 3}}, -1, Vector(3, 0.0)},
        {"1e-150 I, x = 1e50", Diagonal(Vector(3, 1e-150), 1e-100), -1, Vector(3, 0.0)},
        {"1e-300 I, x = 1e280", Diagonal(Vector(2, 1e-300), 1e-20), -1, Vector(2, 0.0)},
        {"1e-300, size 1", Diagonal(Vector(1, 1e-300), 1e-20), -1, Vector(1, 0.0)},
        // |b|^2 underflows to 0 although b is not 0: not a zero residual
        {"I, b = 1e-170", Diagonal(Vector(3, 1.0), 1e-170), -1, Vector(3, 0.0)},
        {"A = 0, b = 0", WithZeroRightHandSide({3, Vector(9, 0.0), {1, 2, 3}}), 0, Vector(3, 0.0)},
        {"I, b = 0", WithZeroRightHandSide(Identity(3)), 0, Vector(3, 0.0)},
        {"I, one step to the solution", Identity(3), 0, {1, 2, 3}},
    };
    for (const auto &c : cases)
        for (int threads : {0, 1, 2, 3}) {
            SCOPED_TRACE(c.name + ", " + std::to_string(threads) + " threads");
            const auto [status, x] = RunConjugateGradients(c.system, threads);
            EXPECT_EQ(status, c.status);
            // The whole vector is compared, so on failure no entry may keep the 7 it started with
            // or a partial result.
            EXPECT_EQ(x, c.x);
        }
}

// A sum of squares or an entry of x beyond the double range: no NaN or infinity is returned as a
// solution.
TEST(OMP_ConjugateGradients, FailWithZeroResultWhenAValueOverflows) {
    System overflowingRightHandSide = Identity(3);
    // The square of 1e155 is 1e310, beyond the double range, so the very first sum of squares is
    // infinite.
    std::fill(overflowingRightHandSide.b.begin(), overflowingRightHandSide.b.end(), 1e155);
    // Here |b|^2 = 1e20 and d.(A d) = 1e-280 are both finite and so is the step, 1e300. Only step
    // * 1e10 overflows, so this case needs a check on x itself.
    const System overflowingResult{1, {1e-300}, {1e10}}; // x = 1e310: every product stays finite
    for (const System &s : {overflowingRightHandSide, overflowingResult})
        for (int threads : {0, 1, 2, 3}) {
            SCOPED_TRACE("Size " + std::to_string(s.size) + ", " + std::to_string(threads) + " threads");
            System work = s;
            Vector x(s.size, 7.0);
            if (threads == 0) {
                EXPECT_EQ(
                    SerialConjugateGradientResultCalculation(work.a.data(), work.b.data(), x.data(), s.size),
                    -1);
            } else {
                omp_set_num_threads(threads);
                EXPECT_EQ(OMP_ConjugateGradientCalculation(work.a.data(), work.b.data(), x.data(), s.size),
                          -1);
            }
            // Failure must clear x completely: neither the 7s nor an infinity may remain.
            EXPECT_EQ(x, Vector(s.size, 0.0));
        }
}

TEST(OMP_LinearSystemHelpers, VectorDistanceAndSwap) {
    Vector x1 = {0, 0, 1}, x2 = {3, 4, 1};
    // The differences are 3, 4 and 0, so the distance is the square root of 9 + 16 = 5, exact in
    // doubles.
    EXPECT_EQ(SerialVectorDistance(x1.data(), x2.data(), 3), 5.0);
    omp_set_num_threads(2);
    EXPECT_EQ(OMP_VectorDistance(x1.data(), x2.data(), 3), 5.0);
    double *p1 = x1.data(), *p2 = x2.data();
    // The pointers change places and the data stays where it is, as the next two lines show.
    EXPECT_EQ(SwapPointers(&p1, &p2), 0);
    EXPECT_EQ(p1, x2.data());
    EXPECT_EQ(p2, x1.data());
}

TEST(OMP_LinearSystemInit, GeneratedSystemsAreDiagonallyDominant) {
    const int size = 50;
    for (auto create : {CreateGaussianSystem, CreateSymmetricSystem}) {
        const System s = Generated(create, size);
        for (int i = 0; i < size; i++) {
            double offDiagonal = 0;
            // The diagonal is left out of the sum and then compared with it. Being strictly larger
            // in each row, it guarantees a matrix that is not singular.
            for (int j = 0; j < size; j++)
                if (j != i)
                    offDiagonal += std::fabs(s.a[i * size + j]);
            EXPECT_GT(s.a[i * size + i], offDiagonal) << "row " << i;
            EXPECT_TRUE(s.b[i] >= 0 && s.b[i] <= 32.767);
        }
    }
}

TEST(OMP_LinearSystemInit, SymmetricSystemIsSymmetricAndFullyDrawn) {
    const int size = 60;
    // Every entry starts as NaN: one that the generator read before writing would spread NaN.
    Vector a(size * size, std::numeric_limits<double>::quiet_NaN()), b(size);
    // Zeros would hide an entry used too early, while NaN stays visible in whatever is computed
    // from it.
    ASSERT_EQ(FillSymmetricSystem(a.data(), b.data(), size), 0);
    for (int i = 0; i < size; i++)
        for (int j = 0; j < size; j++) {
            ASSERT_FALSE(std::isnan(a[i * size + j])) << i << ", " << j;
            EXPECT_EQ(a[i * size + j], a[j * size + i]) << i << ", " << j;
            if (i != j) { // the off-diagonal draws carry the factor 0.001
                // The bound is 32.767 times the square root of 0.001, about 1.036. The diagonal is
                // exempt because it has to outweigh its row.
                EXPECT_LE(a[i * size + j], std::sqrt(32.767 * 32.767 * 0.001));
            }
        }
}

TEST(OMP_LinearSystemInit, FillRefusesNullPointers) {
    double one = 0;
    EXPECT_EQ(FillGaussianSystem(nullptr, &one, 1), -1);
    EXPECT_EQ(FillGaussianSystem(&one, nullptr, 1), -1);
    EXPECT_EQ(FillSymmetricSystem(nullptr, &one, 1), -1);
    EXPECT_EQ(FillSymmetricSystem(&one, nullptr, 1), -1);
    // An array, so that the seven vectors can be checked in one loop.
    double *v[7];
    ASSERT_EQ(CreateGradientVectors(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], 10), 0);
    for (double *p : v)
        EXPECT_NE(p, nullptr);
    EXPECT_EQ(FreeGradientVectors(v[0], v[1], v[2], v[3], v[4], v[5], v[6]), 0);
}

TEST(OMP_LinearSystemAssertions, RefuseBadArgumentsAndSingularMatrices) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Static, so the lambdas need no capture. The child process of each case builds them anew, so
    // no case sees data changed by another.
    static Vector a(16, 1.0), b(4, 1.0), x(4);
    static std::vector<int> pivots(4, -1);
    // The second row is twice the first. Row 1 is the first pivot, and removing half of it from
    // row 0 leaves 1 - 1 = 0 and 2 - 2 = 0. No pivot row is found for column 1, so the check on
    // the row number fires, not the one on the pivot's size.
    static Vector singular = {1, 2, 2, 4}, rhs = {1, 1};
    static double *out[3];
    // Null, like out[0]. SwapPointers gets both, and the expected text shows that the first
    // argument is checked first.
    static double *vector = nullptr;
    const std::string S = "OMP_Linear_system", I = "OMP_Linear_system_init";
    // Size 0 and Size -4 end at different checks in the Gauss solvers: 0 is reported as Size > 0,
    // while for -4 the check on pPivotPos comes first. In the other rows one argument at a time is
    // bad, and the pivot search and column elimination of the parallel solver accept Size 0 where
    // the serial ones do not.
    const struct {
        std::string expression, unit;
        std::function<void()> call;
    } cases[] = {
        {"pPivotPos", S, [] { SerialGaussianCalculation(a.data(), b.data(), x.data(), -4); }},
        {"pMatrix", S, [] { SerialGaussianCalculation(nullptr, b.data(), x.data(), 4); }},
        {"pVector", S, [] { SerialGaussianCalculation(a.data(), nullptr, x.data(), 4); }},
        {"pResult", S, [] { SerialGaussianCalculation(a.data(), b.data(), nullptr, 4); }},
        {"Size > 0", S, [] { SerialGaussianCalculation(a.data(), b.data(), x.data(), 0); }},
        {"pMatrix", S, [] { SerialGaussianElimination(nullptr, b.data(), pivots.data(), pivots.data(), 4); }},
        {"pVector", S, [] { SerialGaussianElimination(a.data(), nullptr, pivots.data(), pivots.data(), 4); }},
        {"Size > 0", S,
         [] { SerialGaussianElimination(a.data(), b.data(), pivots.data(), pivots.data(), 0); }},
        {"pMatrix", S, [] { FindPivotRow(nullptr, pivots.data(), 4, 0); }},
        {"Iter >= 0", S, [] { FindPivotRow(a.data(), pivots.data(), 4, -1); }},
        {"Size > 0", S, [] { FindPivotRow(a.data(), pivots.data(), 0, 0); }},
        {"pMatrix", S, [] { SerialColumnElimination(nullptr, b.data(), pivots.data(), 0, 0, 4); }},
        {"pVector", S, [] { SerialColumnElimination(a.data(), nullptr, pivots.data(), 0, 0, 4); }},
        {"Pivot >= 0", S, [] { SerialColumnElimination(a.data(), b.data(), pivots.data(), -1, 0, 4); }},
        {"Iter >= 0", S, [] { SerialColumnElimination(a.data(), b.data(), pivots.data(), 0, -1, 4); }},
        {"Size > 0", S, [] { SerialColumnElimination(a.data(), b.data(), pivots.data(), 0, 0, 0); }},
        {"pResult", S, [] { SerialBackSubstitution(a.data(), b.data(), nullptr, pivots.data(), 4); }},
        {"Size > 0", S, [] { OMP_BackSubstitution(a.data(), b.data(), x.data(), pivots.data(), 0); }},
        {"pMatrix", S, [] { OMP_BackSubstitution(nullptr, b.data(), x.data(), pivots.data(), 4); }},
        {"pPivotPos", S, [] { OMP_GaussianCalculation(a.data(), b.data(), x.data(), 0, -4); }},
        {"pMatrix", S, [] { OMP_GaussianCalculation(nullptr, b.data(), x.data(), 0, 4); }},
        {"Schedule >= 0", S,
         [] { OMP_GaussianElimination(a.data(), b.data(), pivots.data(), pivots.data(), -1, 4); }},
        {"Schedule <= 1", S,
         [] { OMP_GaussianElimination(a.data(), b.data(), pivots.data(), pivots.data(), 2, 4); }},
        {"Schedule <= 1", S, [] { OMP_GaussianCalculation(a.data(), b.data(), x.data(), 7, 4); }},
        {"Size > 0", S,
         [] { OMP_GaussianElimination(a.data(), b.data(), pivots.data(), pivots.data(), 0, 0); }},
        {"Iter >= 0", S, [] { OMP_FindPivotRow(a.data(), pivots.data(), -1, 4); }},
        {"Size >= 0", S, [] { OMP_FindPivotRow(a.data(), pivots.data(), 0, -1); }},
        {"PivotRow >= 0", S, [] { OMP_ColumnElimination(a.data(), b.data(), pivots.data(), -1, 0, 0, 4); }},
        {"Schedule >= 0", S, [] { OMP_ColumnElimination(a.data(), b.data(), pivots.data(), 0, 0, -1, 4); }},
        {"Schedule <= 1", S, [] { OMP_ColumnElimination(a.data(), b.data(), pivots.data(), 0, 0, 2, 4); }},
        {"Size >= 0", S, [] { OMP_ColumnElimination(a.data(), b.data(), pivots.data(), 0, 0, 0, -1); }},
        {"Pivot >= 0", S, [] { SerialGaussianCalculation(singular.data(), rhs.data(), x.data(), 2); }},
        {"PivotRow >= 0", S, [] { OMP_GaussianCalculation(singular.data(), rhs.data(), x.data(), 1, 2); }},
        {"*p1", S, [] { SwapPointers(&vector, &out[0]); }},
        {"Size > 0", S, [] { SerialVectorDistance(b.data(), b.data(), 0); }},
        {"x1", S, [] { SerialVectorDistance(nullptr, b.data(), 4); }},
        {"x2", S, [] { OMP_VectorDistance(b.data(), nullptr, 4); }},
        {"pMatrix", S, [] { SerialConjugateGradientResultCalculation(nullptr, b.data(), x.data(), 4); }},
        {"pResult", S, [] { SerialConjugateGradientResultCalculation(a.data(), b.data(), nullptr, 4); }},
        {"pVector", S, [] { OMP_ConjugateGradientCalculation(a.data(), nullptr, x.data(), 4); }},
        {"Size > 0", S, [] { OMP_ConjugateGradientCalculation(a.data(), b.data(), x.data(), 0); }},
        {"Size > 0", I, [] { FillGaussianSystem(a.data(), b.data(), 0); }},
        {"Size > 0", I, [] { FillSymmetricSystem(a.data(), b.data(), -2); }},
        {"Size>0", I, [] { CreateGaussianSystem(&out[0], &out[1], &out[2], 0); }},
        {"Size>0", I, [] { CreateSymmetricSystem(&out[0], &out[1], &out[2], 0); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expression);
        // Setting the thread count is part of the statement, so the child process has two threads
        // when it makes the call.
        EXPECT_DEATH(
            {
                omp_set_num_threads(2);
                c.call();
            },
            AssertionPattern(c.expression, c.unit));
    }
}

TEST(OMP_LinearSystemAssertions, SwapPointersNeedsBothVectors) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    double value = 0;
    // The first pointer is valid, so the check on it passes and the one on the second is reached.
    double *present = &value, *missing = nullptr;
    EXPECT_DEATH(SwapPointers(&present, &missing), AssertionPattern("*p2", "OMP_Linear_system"));
}

} // namespace
