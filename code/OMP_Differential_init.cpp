#include "OMP_Differential_init.h"

#include <cstddef>
#include <cstdlib>

#include "LibAssert.h"
#include "LibRandom.h"

namespace {

// A pseudo-random value in [-100, 100], the next one of the seeded sequence.
double RandomGridValue() {
    return Rand15() / static_cast<double>(kRand15Max) * 200 - 100;
}

size_t RowCount(int Size) {
    return static_cast<size_t>(Size) + 2;
}

void FillGrid(double **grid, int Size) {
    for (size_t i = 0; i < RowCount(Size); i++)
        for (size_t j = 0; j < RowCount(Size); j++)
            grid[i][j] = RandomGridValue();
}

// Allocates the row pointer array and the rows, up to the first failure. The pointer array starts
// zeroed, so the rows that were not allocated read as null. Returns false when an allocation failed.
bool AllocateGrid(double ***grid, int Size) {
    const size_t rows = RowCount(Size);
    *grid = static_cast<double **>(std::calloc(rows, sizeof(double *)));
    if (*grid == nullptr)
        return false;
    for (size_t i = 0; i < rows; i++) {
        (*grid)[i] = static_cast<double *>(std::malloc(rows * sizeof(double)));
        if ((*grid)[i] == nullptr)
            return false;
    }
    return true;
}

void FreeGrid(double **grid, int Size) {
    if (grid == nullptr)
        return;
    for (size_t i = 0; i < RowCount(Size); i++)
        std::free(grid[i]);
    std::free(grid);
}

} // namespace

int FillDirichletData(double **u, double **f, int Size, int seed) {
    LIB_ASSERT(Size > 0);
    LIB_ASSERT(seed > 0);
    if (u == nullptr || f == nullptr)
        return -1;
    std::srand(static_cast<unsigned>(seed));
    FillGrid(u, Size);
    FillGrid(f, Size);
    return 0;
}

int CreateDirichletData(double ***u, double ***un, double ***f, int Size, int seed) {
    LIB_ASSERT(Size > 0);
    LIB_ASSERT(seed > 0);
    bool ok = AllocateGrid(u, Size);
    ok = AllocateGrid(f, Size) && ok;
    ok = AllocateGrid(un, Size) && ok;
    if (!ok)
        return -1;
    return FillDirichletData(*u, *f, Size, seed);
}

int FreeDirichletData(double **u, double **un, double **f, int Size) {
    LIB_ASSERT(Size > 0);
    FreeGrid(u, Size);
    FreeGrid(f, Size);
    FreeGrid(un, Size);
    return 0;
}
