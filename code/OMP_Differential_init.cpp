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

void FillGrid(double **grid, int Size) {
    for (int i = 0; i < Size + 2; i++)
        for (int j = 0; j < Size + 2; j++)
            grid[i][j] = RandomGridValue();
}

// Allocates the row pointer array and every row. The pointer array starts zeroed so that a row whose
// allocation failed reads as null. Returns false when any allocation failed.
bool AllocateGrid(double ***grid, int Size) {
    const size_t rows = static_cast<size_t>(Size) + 2;
    *grid = static_cast<double **>(std::calloc(rows, sizeof(double *)));
    if (*grid == nullptr)
        return false;
    bool ok = true;
    for (size_t i = 0; i < rows; i++) {
        (*grid)[i] = static_cast<double *>(std::malloc(rows * sizeof(double)));
        if ((*grid)[i] == nullptr)
            ok = false;
    }
    return ok;
}

void FreeGrid(double **grid, int Size) {
    if (grid == nullptr)
        return;
    for (int i = 0; i < Size + 2; i++)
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
