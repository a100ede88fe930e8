// Products C = A * B of dense Size x Size matrices (element (i, j) at index i * Size + j). Each sets
// C to 0 first and then adds A[i][k] * B[k][j] into C[i][j] in ascending k, so all seven give
// bitwise identical results. They return 0. The benchmark programs export them by these names.
#pragma once

extern "C" {

int SerialMatrixMultiplication(const double *pAMatrix, const double *pBMatrix, double *pCMatrix, int Size);

// Rows of C shared among the threads.
int OMP_BaseMatrixMultiplication(const double *pAMatrix, const double *pBMatrix, double *pCMatrix, int Size);

// Enables nested parallelism and sets BlocksNum threads (both stay in force): rows of C among the
// threads, and the columns of each row among the threads of a nested region.
int OMP_BandSplitMatrixMultiplication(const double *pAMatrix, const double *pBMatrix, double *pCMatrix,
                                      int BlocksNum, int Size);

// Sets BlocksNum^2 threads (stays in force): C is cut into BlocksNum x BlocksNum blocks.
int OMP_BandSplitLightMatrixMultiplication(const double *pAMatrix, const double *pBMatrix, double *pCMatrix,
                                           int BlocksNum, int Size);

// Sets ThreadNum threads (stays in force), ThreadNum a square: C is cut into a grid of
// sqrt(ThreadNum) x sqrt(ThreadNum) blocks, each the sum of block products along the block index.
int OMP_BlockMatrixMultiplication(const double *pAMatrix, const double *pBMatrix, double *pCMatrix,
                                  int ThreadNum, int Size);

// Loops tiled by BlockSize x BlockSize tiles (BlockSize divides Size).
int SerialBlockCacheMatrixMultiplication(const double *pAMatrix, const double *pBMatrix, double *pCMatrix,
                                         int BlockSize, int Size);

// Tiled as the serial version, the rows of tiles shared among the threads.
int OMP_BlockCacheMatrixMultiplication(const double *pAMatrix, const double *pBMatrix, double *pCMatrix,
                                       int BlockSize, int Size);
}
