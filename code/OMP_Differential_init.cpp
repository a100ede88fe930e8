#include "OMP_Differential_init.h"

#include <cstddef>
#include <cstdlib>
#include <limits>

#include "LibAssert.h"
#include "LibRandom.h"
#include "OMP_Allocation.h"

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

// Allocates the row pointer array and the rows, which lie one after another in one block (a large
// array of the library). The pointer array starts zeroed, so when the block cannot be allocated the
// rows read as null. Returns false when an allocation failed.
bool AllocateGrid(double ***grid, int Size) {
    const size_t rows = RowCount(Size);
    *grid = static_cast<double **>(std::calloc(rows, sizeof(double *)));
    if (*grid == nullptr)
        return false;
    double *elements = rows <= std::numeric_limits<size_t>::max() / rows
                           ? AllocateLargeArrayOf<double>(rows * rows)
                           : nullptr;
    if (elements == nullptr)
        return false;
    for (size_t i = 0; i < rows; i++)
        (*grid)[i] = elements + i * rows;
    return true;
}

// Row 0 starts the block of all rows.
void FreeGrid(double **grid) {
    if (grid == nullptr)
        return;
    FreeLargeArray(grid[0]);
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
    FreeGrid(u);
    FreeGrid(f);
    FreeGrid(un);
    return 0;
}
