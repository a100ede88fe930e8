#include "OMP_Matrix.h"

#include <cmath>
#include <cstddef>

#include <omp.h>

#include "LibAssert.h"

namespace {

// Flat indices are computed in size_t: i * Size + j overflows int long before memory runs out.
inline size_t At(int i, int j, int Size) {
    return static_cast<size_t>(i) * static_cast<size_t>(Size) + static_cast<size_t>(j);
}

void SetToZero(double *pCMatrix, int Size) {
    const size_t count = static_cast<size_t>(Size) * static_cast<size_t>(Size);
    for (size_t e = 0; e < count; e++)
        pCMatrix[e] = 0;
}

// Adds A[i][k] * B[k][j] for k = kFirst .. kEnd - 1, ascending, into C[i][j]. Summing in a local
// continues C's value with the same additions in the same order, so the result is unchanged.
inline void AddProducts(const double *pAMatrix, const double *pBMatrix, double *pCMatrix, int i, int j,
                        int kFirst, int kEnd, int Size) {
    double sum = pCMatrix[At(i, j, Size)];
    for (int k = kFirst; k < kEnd; k++)
        sum += pAMatrix[At(i, k, Size)] * pBMatrix[At(k, j, Size)];
    pCMatrix[At(i, j, Size)] = sum;
}

// Into each element of the rows x cols block of C at (rowFirst, colFirst), adds the products for
// k = kFirst .. kFirst + depth - 1.
void AddBlockProduct(const double *pAMatrix, const double *pBMatrix, double *pCMatrix, int rowFirst,
                     int colFirst, int kFirst, int rows, int cols, int depth, int Size) {
    for (int i = rowFirst; i < rowFirst + rows; i++)
        for (int j = colFirst; j < colFirst + cols; j++)
            AddProducts(pAMatrix, pBMatrix, pCMatrix, i, j, kFirst, kFirst + depth, Size);
}

// Tile row ib of C: each tile (ib, jb) gets the products of the tiles kb = 0 .. NB - 1, ascending.
void AddTileRow(const double *pAMatrix, const double *pBMatrix, double *pCMatrix, int ib, int NB,
                int BlockSize, int Size) {
    for (int jb = 0; jb < NB; jb++)
        for (int kb = 0; kb < NB; kb++)
            AddBlockProduct(pAMatrix, pBMatrix, pCMatrix, ib * BlockSize, jb * BlockSize, kb * BlockSize,
                            BlockSize, BlockSize, BlockSize, Size);
}

} // namespace

extern "C" int SerialMatrixMultiplication(const double *pAMatrix, const double *pBMatrix, double *pCMatrix,
                                          int Size) {
    LIB_ASSERT(pAMatrix);
    LIB_ASSERT(pBMatrix);
    LIB_ASSERT(pCMatrix);
    LIB_ASSERT(Size > 0);
    SetToZero(pCMatrix, Size);
    for (int i = 0; i < Size; i++)
        for (int j = 0; j < Size; j++)
            AddProducts(pAMatrix, pBMatrix, pCMatrix, i, j, 0, Size, Size);
    return 0;
}

extern "C" int OMP_BaseMatrixMultiplication(const double *pAMatrix, const double *pBMatrix, double *pCMatrix,
                                            int Size) {
    LIB_ASSERT(pAMatrix);
    LIB_ASSERT(pBMatrix);
    LIB_ASSERT(pCMatrix);
    LIB_ASSERT(Size > 0);
    SetToZero(pCMatrix, Size);
#pragma omp parallel for
    for (int i = 0; i < Size; i++)
        for (int j = 0; j < Size; j++)
            AddProducts(pAMatrix, pBMatrix, pCMatrix, i, j, 0, Size, Size);
    return 0;
}

extern "C" int OMP_BandSplitMatrixMultiplication(const double *pAMatrix, const double *pBMatrix,
                                                 double *pCMatrix, int BlocksNum, int Size) {
    // clang-format off
    LIB_ASSERT(pAMatrix);
    LIB_ASSERT(pBMatrix);
    LIB_ASSERT(pCMatrix);
    LIB_ASSERT(BlocksNum > 0);
    LIB_ASSERT(Size > 0);
    LIB_ASSERT(Size >= BlocksNum);
    LIB_ASSERT((Size%BlocksNum) == 0);
    // clang-format on
    SetToZero(pCMatrix, Size);
    omp_set_nested(1);
    omp_set_num_threads(BlocksNum);
#pragma omp parallel for
    for (int i = 0; i < Size; i++) {
#pragma omp parallel for
        for (int j = 0; j < Size; j++)
            AddProducts(pAMatrix, pBMatrix, pCMatrix, i, j, 0, Size, Size);
    }
    return 0;
}

extern "C" int OMP_BandSplitLightMatrixMultiplication(const double *pAMatrix, const double *pBMatrix,
                                                      double *pCMatrix, int BlocksNum, int Size) {
    // clang-format off
    LIB_ASSERT(pAMatrix);
    LIB_ASSERT(pBMatrix);
    LIB_ASSERT(pCMatrix);
    LIB_ASSERT(BlocksNum > 0);
    LIB_ASSERT(Size > 0);
    LIB_ASSERT((Size%BlocksNum) == 0);
    // clang-format on
    SetToZero(pCMatrix, Size);
    const int blockCount = BlocksNum * BlocksNum;
    const int b = Size / BlocksNum;
    omp_set_num_threads(blockCount);
#pragma omp parallel
    {
        // One block per thread when the team has the size asked for; a smaller team (nested region,
        // thread limit, dynamic teams) takes the blocks round-robin so none is left out.
        const int teamSize = omp_get_num_threads();
        for (int t = omp_get_thread_num(); t < blockCount; t += teamSize)
            AddBlockProduct(pAMatrix, pBMatrix, pCMatrix, (t / BlocksNum) * b, (t % BlocksNum) * b, 0, b, b,
                            Size, Size);
    }
    return 0;
}

extern "C" int OMP_BlockMatrixMultiplication(const double *pAMatrix, const double *pBMatrix, double *pCMatrix,
                                             int ThreadNum, int Size) {
    LIB_ASSERT(pAMatrix);
    LIB_ASSERT(pBMatrix);
    LIB_ASSERT(pCMatrix);
    LIB_ASSERT(Size > 0);
    LIB_ASSERT(ThreadNum > 0); // the grid side below is its square root and then a divisor
    SetToZero(pCMatrix, Size);
    const int GridSize = static_cast<int>(std::sqrt(static_cast<double>(ThreadNum)));
    LIB_ASSERT((GridSize * GridSize) == ThreadNum);
    LIB_ASSERT((Size % GridSize) == 0);
    const int b = Size / GridSize;
    omp_set_num_threads(ThreadNum);
#pragma omp parallel
    {
        // As in the band product: blocks round-robin over the team that actually runs.
        const int teamSize = omp_get_num_threads();
        for (int t = omp_get_thread_num(); t < ThreadNum; t += teamSize) {
            const int rowFirst = (t / GridSize) * b;
            const int colFirst = (t % GridSize) * b;
            for (int m = 0; m < GridSize; m++)
                AddBlockProduct(pAMatrix, pBMatrix, pCMatrix, rowFirst, colFirst, m * b, b, b, b, Size);
        }
    }
    return 0;
}

extern "C" int SerialBlockCacheMatrixMultiplication(const double *pAMatrix, const double *pBMatrix,
                                                    double *pCMatrix, int BlockSize, int Size) {
    // clang-format off
    LIB_ASSERT(pAMatrix);
    LIB_ASSERT(pBMatrix);
    LIB_ASSERT(pCMatrix);
    LIB_ASSERT(Size > 0);
    LIB_ASSERT(BlockSize > 0);
    LIB_ASSERT((Size%BlockSize) == 0);
    // clang-format on
    SetToZero(pCMatrix, Size);
    const int NB = static_cast<int>(Size / static_cast<double>(BlockSize));
    for (int ib = 0; ib < NB; ib++)
        AddTileRow(pAMatrix, pBMatrix, pCMatrix, ib, NB, BlockSize, Size);
    return 0;
}

extern "C" int OMP_BlockCacheMatrixMultiplication(const double *pAMatrix, const double *pBMatrix,
                                                  double *pCMatrix, int BlockSize, int Size) {
    // clang-format off
    LIB_ASSERT(pAMatrix);
    LIB_ASSERT(pBMatrix);
    LIB_ASSERT(pCMatrix);
    LIB_ASSERT(Size > 0);
    LIB_ASSERT(BlockSize > 0);
    LIB_ASSERT((Size%BlockSize) == 0);
    // clang-format on
    SetToZero(pCMatrix, Size);
    const int NB = static_cast<int>(Size / static_cast<double>(BlockSize));
#pragma omp parallel for
    for (int ib = 0; ib < NB; ib++)
        AddTileRow(pAMatrix, pBMatrix, pCMatrix, ib, NB, BlockSize, Size);
    return 0;
}
