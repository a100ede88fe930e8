#include "OMP_Differential.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdlib>

#include <omp.h>

#include "LibAssert.h"

// Checks a grid pointer and each of its Size + 2 row pointers; the report names the grid as written.
#define ASSERT_GRID(grid)                                                                                    \
    do {                                                                                                     \
        LIB_ASSERT(grid);                                                                                    \
        for (size_t i = 0; i < static_cast<size_t>(Size) + 2; i++)                                           \
            LIB_ASSERT(grid[i]);                                                                             \
    } while (0)

namespace {

// The five-point stencil at (i, j); the neighbours are added in this order in every solver so that
// the solvers that sweep in the same order give bitwise identical grids.
inline double Stencil(double up, double down, double left, double right, double h, double fij) {
    return 0.25 * (up + down + left + right - h * h * fij);
}

// Updates (i, j) in place and returns the change.
inline double UpdatePoint(double **u, double **f, double h, int i, int j) {
    const double old = u[i][j];
    u[i][j] = Stencil(u[i - 1][j], u[i + 1][j], u[i][j - 1], u[i][j + 1], h, f[i][j]);
    return std::fabs(old - u[i][j]);
}

// The asynchronous solvers let threads read rows that other threads are writing; every grid access
// there is an indivisible 8-byte load or store, so a reader sees either the old or the new value.
inline double LoadRelaxed(double &x) {
    return std::atomic_ref<double>(x).load(std::memory_order_relaxed);
}
inline void StoreRelaxed(double &x, double v) {
    std::atomic_ref<double>(x).store(v, std::memory_order_relaxed);
}

inline double UpdatePointShared(double **u, double **f, double h, int i, int j) {
    const double old = LoadRelaxed(u[i][j]);
    const double v = Stencil(LoadRelaxed(u[i - 1][j]), LoadRelaxed(u[i + 1][j]), LoadRelaxed(u[i][j - 1]),
                             LoadRelaxed(u[i][j + 1]), h, f[i][j]);
    StoreRelaxed(u[i][j], v);
    return std::fabs(old - v);
}

inline void Raise(double &maximum, double value) {
    if (maximum < value)
        maximum = value;
}

// Raises the shared maximum under the solver's lock.
inline void RaiseLocked(omp_lock_t *lock, double &maximum, double value) {
    omp_set_lock(lock);
    Raise(maximum, value);
    omp_unset_lock(lock);
}

// One Jacobi row: new values of row i into un, returns the row's largest change.
double JacobiRow(double **u, double **un, double **f, double h, int i, int Size) {
    double rowMax = 0;
    for (int j = 1; j <= Size; j++) {
        un[i][j] = Stencil(u[i - 1][j], u[i + 1][j], u[i][j - 1], u[i][j + 1], h, f[i][j]);
        Raise(rowMax, std::fabs(u[i][j] - un[i][j]));
    }
    return rowMax;
}

void CopyInterior(double **from, double **to, int Size) {
    for (int i = 1; i <= Size; i++)
        for (int j = 1; j <= Size; j++)
            to[i][j] = from[i][j];
}

// Gauss-Seidel over the block whose first row is row and first column col, rows ascending and
// columns ascending within a row; returns the block's largest change.
double UpdateBlock(double **u, double **f, double h, int row, int col, int BlockSize) {
    double blockMax = 0;
    for (int i = row; i < row + BlockSize; i++)
        for (int j = col; j < col + BlockSize; j++)
            Raise(blockMax, UpdatePoint(u, f, h, i, j));
    return blockMax;
}

double *AllocateRowMaxima(int Size) {
    return static_cast<double *>(std::malloc((static_cast<size_t>(Size) + 2) * sizeof(double)));
}

} // namespace

int SerialDirichletGaussSeidel(double **u, double **f, double eps, int Size) {
    LIB_ASSERT(Size > 0);
    LIB_ASSERT(eps > 0);
    ASSERT_GRID(u);
    ASSERT_GRID(f);
    const double h = 1.0 / Size;
    double dmax;
    do {
        dmax = 0;
        for (int i = 1; i <= Size; i++)
            for (int j = 1; j <= Size; j++)
                Raise(dmax, UpdatePoint(u, f, h, i, j));
    } while (dmax > eps);
    return 0;
}

int OMP_DirichletNestedGaussSeidel(double **u, double **f, double eps, int Size) {
    LIB_ASSERT(Size > 0);
    LIB_ASSERT(eps > 0);
    ASSERT_GRID(u);
    ASSERT_GRID(f);
    const double h = 1.0 / Size;
    omp_lock_t lock;
    omp_init_lock(&lock);
    double dmax;
    do {
        dmax = 0;
#pragma omp parallel for
        for (int i = 1; i <= Size; i++) {
#pragma omp parallel for
            for (int j = 1; j <= Size; j++)
                RaiseLocked(&lock, dmax, UpdatePointShared(u, f, h, i, j));
        }
    } while (dmax > eps);
    omp_destroy_lock(&lock);
    return 0;
}

int OMP_DirichletRowGaussSeidel(double **u, double **f, double eps, int Size) {
    LIB_ASSERT(Size > 0);
    LIB_ASSERT(eps > 0);
    ASSERT_GRID(u);
    ASSERT_GRID(f);
    const double h = 1.0 / Size;
    omp_lock_t lock;
    omp_init_lock(&lock);
    double dmax;
    do {
        dmax = 0;
#pragma omp parallel for
        for (int i = 1; i <= Size; i++) {
            double rowMax = 0;
            for (int j = 1; j <= Size; j++)
                Raise(rowMax, UpdatePointShared(u, f, h, i, j));
            RaiseLocked(&lock, dmax, rowMax);
        }
    } while (dmax > eps);
    omp_destroy_lock(&lock);
    return 0;
}

int SerialDirichletJacobi(double **u, double **un, double **f, double eps, int Size) {
    LIB_ASSERT(Size > 0);
    LIB_ASSERT(eps > 0);
    ASSERT_GRID(u);
    ASSERT_GRID(un);
    ASSERT_GRID(f);
    const double h = 1.0 / Size;
    double dmax;
    do {
        dmax = 0;
        for (int i = 1; i <= Size; i++)
            Raise(dmax, JacobiRow(u, un, f, h, i, Size));
        CopyInterior(un, u, Size);
    } while (dmax > eps);
    return 0;
}

int OMP_DirichletJacobi(double **u, double **un, double **f, double eps, int Size) {
    LIB_ASSERT(Size > 0);
    LIB_ASSERT(eps > 0);
    ASSERT_GRID(u);
    ASSERT_GRID(un);
    ASSERT_GRID(f);
    const double h = 1.0 / Size;
    omp_lock_t lock;
    omp_init_lock(&lock);
    double dmax;
    do {
        dmax = 0;
#pragma omp parallel for
        for (int i = 1; i <= Size; i++)
            RaiseLocked(&lock, dmax, JacobiRow(u, un, f, h, i, Size));
        CopyInterior(un, u, Size);
    } while (dmax > eps);
    omp_destroy_lock(&lock);
    return 0;
}

int OMP_DirichletWavefront(double **u, double **f, double eps, int Size) {
    LIB_ASSERT(Size > 0);
    LIB_ASSERT(eps > 0);
    ASSERT_GRID(u);
    ASSERT_GRID(f);
    const double h = 1.0 / Size;
    double *dm = AllocateRowMaxima(Size);
    LIB_ASSERT(dm);
    omp_lock_t lock;
    omp_init_lock(&lock);
    double dmax;
    do {
        dmax = 0;
        // Growing anti-diagonals: row nx joins the sweep here, so its maximum starts at 0.
        for (int nx = 1; nx <= Size; nx++) {
            dm[nx] = 0;
#pragma omp parallel for
            for (int i = 1; i <= nx; i++)
                Raise(dm[i], UpdatePoint(u, f, h, i, nx - i + 1));
        }
        // Shrinking anti-diagonals.
        for (int nx = Size - 1; nx >= 1; nx--) {
#pragma omp parallel for
            for (int i = Size - nx + 1; i <= Size; i++)
                Raise(dm[i], UpdatePoint(u, f, h, i, 2 * Size - nx - i + 1));
        }
#pragma omp parallel for
        for (int i = 1; i <= Size; i++)
            RaiseLocked(&lock, dmax, dm[i]);
    } while (dmax > eps);
    omp_destroy_lock(&lock);
    std::free(dm);
    return 0;
}

int OMP_DirichletBlockWavefront(double **u, double **f, int BlockSize, double eps, int Size) {
    // clang-format off
    LIB_ASSERT(Size >= BlockSize);
    LIB_ASSERT((BlockSize%32) == 0);
    LIB_ASSERT(BlockSize > 0); // 0 passes the two checks above and would be a divisor below
    LIB_ASSERT((Size%BlockSize) == 0);
    // clang-format on
    LIB_ASSERT(Size > 0);
    LIB_ASSERT(eps > 0);
    ASSERT_GRID(u);
    ASSERT_GRID(f);
    const double h = 1.0 / Size;
    const int NB = Size / BlockSize;
    double *dm = AllocateRowMaxima(Size);
    LIB_ASSERT(dm);
    omp_lock_t lock;
    omp_init_lock(&lock);
    double dmax;
    do {
        dmax = 0;
        for (int i = 0; i < Size + 2; i++)
            dm[i] = 0;
        // Growing block anti-diagonals: blocks (k, nx + 2 - k), k = 1 .. nx + 1; entry k per block row.
        for (int nx = 0; nx < NB; nx++) {
#pragma omp parallel for
            for (int k = 1; k <= nx + 1; k++) {
                const int m = nx + 2 - k;
                Raise(dm[k],
                      UpdateBlock(u, f, h, (k - 1) * BlockSize + 1, (m - 1) * BlockSize + 1, BlockSize));
            }
        }
        // Shrinking block anti-diagonals, addressed by the first grid row r of each block.
        for (int nx = 0; nx < NB - 1; nx++) {
#pragma omp parallel for
            for (int r = (nx + 1) * BlockSize + 1; r <= Size; r += BlockSize)
                Raise(dm[r], UpdateBlock(u, f, h, r, (nx + NB) * BlockSize - r + 2, BlockSize));
        }
#pragma omp parallel for
        for (int i = 0; i < Size + 2; i++)
            RaiseLocked(&lock, dmax, dm[i]);
    } while (dmax > eps);
    omp_destroy_lock(&lock);
    std::free(dm);
    return 0;
}
