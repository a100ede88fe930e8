/*
 * Prepares and releases the operands of the matrix products: CreateMatrices allocates three
 * matrices and passes the first two on to FillMatrices, and FreeMatrices gives all three back.
 */
#include "OMP_Matrix_init.h"

#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "LibAssert.h"
#include "LibRandom.h"
#include "OMP_Allocation.h"

int FillMatrices(double *pAMatrix, double *pBMatrix, int Size) {
    if (pAMatrix == nullptr || pBMatrix == nullptr)
        return -1;
    std::srand(static_cast<unsigned>(std::clock()));
    // A negative Size cast straight to size_t would become a huge count, so it is taken as 0:
    // nothing is filled and the result is still 0.
    const size_t side = Size > 0 ? static_cast<size_t>(Size) : 0;
    const size_t count = side * side;
    for (size_t e = 0; e < count; e++) {
        // The double divisor keeps the fraction: a draw of 12345 becomes 12.345.
        pAMatrix[e] = Rand15() / 1000.0;
        pBMatrix[e] = Rand15() / 1000.0;
    }
    return 0;
}

int CreateMatrices(double **pAMatrix, double **pBMatrix, double **pCMatrix, int Size) {
    LIB_ASSERT(Size > 0);
    // Widening before the product matters already at Size 50000, whose 2500000000 elements exceed
    // a 32-bit int.
    const size_t count = static_cast<size_t>(Size) * static_cast<size_t>(Size);
    // A byte count beyond size_t would wrap around to a smaller block: refuse it as a failed allocation.
    const bool fits = count <= std::numeric_limits<size_t>::max() / sizeof(double);
    *pAMatrix = fits ? AllocateLargeArrayOf<double>(count) : nullptr;
    *pBMatrix = fits ? AllocateLargeArrayOf<double>(count) : nullptr;
    *pCMatrix = fits ? AllocateLargeArrayOf<double>(count) : nullptr;
    if (*pAMatrix == nullptr || *pBMatrix == nullptr || *pCMatrix == nullptr)
        return -1;
    FillMatrices(*pAMatrix, *pBMatrix, Size);
    return 0;
}

int FreeMatrices(double *pAMatrix, double *pBMatrix, double *pCMatrix) {
    LIB_ASSERT(pAMatrix);
    FreeLargeArray(pAMatrix);
    LIB_ASSERT(pBMatrix);
    FreeLargeArray(pBMatrix);
    LIB_ASSERT(pCMatrix);
    FreeLargeArray(pCMatrix);
    return 0;
}
