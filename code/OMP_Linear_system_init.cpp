#include "OMP_Linear_system_init.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <ctime>

#include "LibAssert.h"
#include "LibRandom.h"
#include "OMP_Allocation.h"

namespace {

inline size_t At(int r, int c, int Size) {
    return static_cast<size_t>(r) * static_cast<size_t>(Size) + static_cast<size_t>(c);
}

// One coefficient: the geometric mean of two successive draws scaled to 0 .. 32.767, times the
// square root of scale.
double DrawCoefficient(double scale) {
    const int r1 = Rand15();
    const int r2 = Rand15();
    return std::sqrt((r1 / 1000.0) * (r2 / 1000.0) * scale);
}

// Adds every entry of a row to its diagonal, in column order (at the diagonal itself, its current
// value), which makes the matrix strictly diagonally dominant.
void GrowDiagonal(double *pMatrix, int Size) {
    for (int i = 0; i < Size; i++)
        for (int j = 0; j < Size; j++)
            pMatrix[At(i, i, Size)] += pMatrix[At(i, j, Size)];
}

int CreateSystem(double **pMatrix, double **pVector, double **pResult, int Size,
                 int (*fill)(double *, double *, int)) {
    const size_t side = static_cast<size_t>(Size);
    *pMatrix = AllocateLargeArrayOf<double>(side * side);
    *pVector = AllocateLargeArrayOf<double>(side);
    *pResult = AllocateLargeArrayOf<double>(side);
    if (*pMatrix == nullptr || *pVector == nullptr || *pResult == nullptr)
        return -1;
    return fill(*pMatrix, *pVector, Size);
}

} // namespace

int FillGaussianSystem(double *pMatrix, double *pVector, int Size) {
    LIB_ASSERT(Size > 0);
    if (pMatrix == nullptr || pVector == nullptr)
        return -1;
    std::srand(static_cast<unsigned>(std::clock()));
    for (int i = 0; i < Size; i++) {
        pVector[i] = DrawCoefficient(1.0);
        for (int j = 0; j < Size; j++)
            pMatrix[At(i, j, Size)] = DrawCoefficient(1.0);
    }
    GrowDiagonal(pMatrix, Size);
    return 0;
}

int FillSymmetricSystem(double *pMatrix, double *pVector, int Size) {
    LIB_ASSERT(Size > 0);
    if (pMatrix == nullptr || pVector == nullptr)
        return -1;
    std::srand(static_cast<unsigned>(std::clock()));
    // b and the lower triangle are drawn row by row; the off-diagonal entries are kept small.
    for (int i = 0; i < Size; i++) {
        pVector[i] = DrawCoefficient(1.0);
        for (int j = 0; j <= i; j++)
            pMatrix[At(i, j, Size)] = DrawCoefficient(j == i ? 1.0 : 0.001);
    }
    // The upper triangle mirrors the lower one, all of it drawn by now.
    for (int i = 0; i < Size; i++)
        for (int j = i + 1; j < Size; j++)
            pMatrix[At(i, j, Size)] = pMatrix[At(j, i, Size)];
    GrowDiagonal(pMatrix, Size);
    return 0;
}

int CreateGaussianSystem(double **pMatrix, double **pVector, double **pResult, int Size) {
    // clang-format off
    LIB_ASSERT(Size>0);
    // clang-format on
    return CreateSystem(pMatrix, pVector, pResult, Size, FillGaussianSystem);
}

int CreateSymmetricSystem(double **pMatrix, double **pVector, double **pResult, int Size) {
    // clang-format off
    LIB_ASSERT(Size>0);
    // clang-format on
    return CreateSystem(pMatrix, pVector, pResult, Size, FillSymmetricSystem);
}

int FreeLinearSystem(double *pMatrix, double *pVector, double *pResult) {
    FreeLargeArray(pMatrix);
    FreeLargeArray(pVector);
    FreeLargeArray(pResult);
    return 0;
}
