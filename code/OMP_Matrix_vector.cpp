/*
 * Multiplies a dense matrix by a vector serially and in four OpenMP variants, which differ in
 * whether rows, columns, both or square blocks are shared among the threads. CreateMatrixVector
 * allocates and fills the operands, a product then writes the result array, and FreeMatrixVector
 * releases all three. The block and nested variants change global OpenMP settings, so they also
 * affect the team size of products called after them.
 */
#include "OMP_Matrix_vector.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <vector>

#include <omp.h>

#include "LibAssert.h"
#include "LibRandom.h"
#include "OMP_Allocation.h"

namespace {

// Flat indices in size_t: i * Size + j outgrows int long before memory runs out.
inline size_t At(int i, int j, int Size) {
    return static_cast<size_t>(i) * static_cast<size_t>(Size) + static_cast<size_t>(j);
}

void AssertProductArguments(double *pMatrix, double *pVector, double *pResult, int Size) {
    // clang-format off
    LIB_ASSERT(pMatrix);
    LIB_ASSERT(pVector);
    LIB_ASSERT(pResult);
    LIB_ASSERT(Size>0);
    // clang-format on
}

} // namespace

int OMP_RowMatrixVectorMultiplication(double *pMatrix, double *pVector, double *pResult, int Size) {
    AssertProductArguments(pMatrix, pVector, pResult, Size);
#pragma omp parallel for
    // Each row belongs to one thread, which alone writes pResult[i], so the additions need no
    // lock.
    for (int i = 0; i < Size; i++)
        for (int j = 0; j < Size; j++)
            pResult[i] += pMatrix[At(i, j, Size)] * pVector[j];
    return 0;
}

int OMP_ReductionMatrixVectorMultiplication(double *pMatrix, double *pVector, double *pResult, int Size) {
    AssertProductArguments(pMatrix, pVector, pResult, Size);
    for (int i = 0; i < Size; i++) {
        double sum = 0;
#pragma omp parallel for reduction(+ : sum)
        // Each thread adds into a private sum that starts at 0, and these are combined at the
        // loop's end. The combining order is unspecified, so the last bits may differ from the
        // serial result.
        for (int j = 0; j < Size; j++)
            sum += pMatrix[At(i, j, Size)] * pVector[j];
        pResult[i] = sum;
    }
    return 0;
}

int OMP_BlockMatrixVectorMultiplication(double *pMatrix, double *pVector, double *pResult, int Size,
                                        int GridThreadsNum) {
    // A thread count below 1 gives GridSize 0, which the assertions below refuse without dividing.
    const int GridSize =
        GridThreadsNum > 0 ? static_cast<int>(std::sqrt(static_cast<double>(GridThreadsNum))) : 0;
    const int BlockSize = GridSize > 0 ? Size / GridSize : 0;
    // Both roundings are caught here: 5 threads give GridSize 2 and 4 != 5, while Size 7 on a 2 x
    // 2 grid gives BlockSize 3 and 6 != 7.
    LIB_ASSERT(GridSize * BlockSize == Size);
    LIB_ASSERT(GridSize * GridSize == GridThreadsNum);
    AssertProductArguments(pMatrix, pVector, pResult, Size);
    // The blocks are added into pResult below, so it has to start at zero.
    for (int i = 0; i < Size; i++)
        pResult[i] = 0;
    omp_set_num_threads(GridThreadsNum);
#pragma omp parallel
    {
        // One block per thread when the team has the size asked for; a smaller team (nested region,
        // thread limit, dynamic teams) takes the blocks round-robin so none is left out.
        const int teamSize = omp_get_num_threads();
        std::vector<double> local(static_cast<size_t>(Size));
        for (int t = omp_get_thread_num(); t < GridThreadsNum; t += teamSize) {
            // Blocks are numbered row by row: with 4 threads and Size 6, block 1 starts at row 0,
            // column 3 and block 2 at row 3, column 0.
            const int rowFirst = (t / GridSize) * BlockSize;
            const int colFirst = (t % GridSize) * BlockSize;
            // A thread may take several blocks; without clearing, the rows of its previous block
            // would be added again.
            std::fill(local.begin(), local.end(), 0.0);
            for (int i = 0; i < BlockSize; i++) {
                double sum = 0;
                for (int j = 0; j < BlockSize; j++)
                    sum += pMatrix[At(rowFirst + i, colFirst + j, Size)] * pVector[colFirst + j];
                local[rowFirst + i] = sum;
            }
#pragma omp critical
            // Blocks side by side in the grid contribute to the same rows, so unguarded additions
            // could be lost. Rows outside the block add 0.
            for (int i = 0; i < Size; i++)
                pResult[i] += local[i];
        }
    }
    return 0;
}

int OMP_NestedMatrixVectorMultiplication(double *pMatrix, double *pVector, double *pResult, int Size,
                                         int ThreadNum) {
    AssertProductArguments(pMatrix, pVector, pResult, Size);
    // The inner regions inherit this count too, so up to ThreadNum * ThreadNum threads can be
    // active at once.
    omp_set_num_threads(ThreadNum);
    omp_set_nested(1);
#pragma omp parallel for
    for (int i = 0; i < Size; i++) {
        // Declared inside the outer loop, so each row has its own sum for the inner reduction.
        double sum = 0;
#pragma omp parallel for reduction(+ : sum)
        for (int j = 0; j < Size; j++)
            sum += pMatrix[At(i, j, Size)] * pVector[j];
        pResult[i] = sum;
    }
    return 0;
}

int SerialMatrixVectorMultiplication(double *pMatrix, double *pVector, double *pResult, int Size) {
    AssertProductArguments(pMatrix, pVector, pResult, Size);
    for (int i = 0; i < Size; i++) {
        pResult[i] = 0;
        for (int j = 0; j < Size; j++)
            pResult[i] += pMatrix[At(i, j, Size)] * pVector[j];
    }
    return 0;
}

int FillMatrixVector(double *pMatrix, double *pVector, int Size) {
    std::srand(0);
    for (int i = 0; i < Size; i++) {
        // The draws interleave matrix rows and vector elements: Size 2 takes A00, A01, v0, A10,
        // A11, v1. Another order would change the input that the fixed seed gives.
        for (int j = 0; j < Size; j++)
            pMatrix[At(i, j, Size)] = Rand15() / 1000.0;
        pVector[i] = Rand15() / 1000.0;
    }
    return 0;
}

int CreateMatrixVector(double **pMatrix, double **pVector, double **pResult, int Size) {
    const size_t side = static_cast<size_t>(Size);
    *pMatrix = AllocateLargeArrayOf<double>(side * side);
    *pVector = AllocateLargeArrayOf<double>(side);
    *pResult = AllocateLargeArrayOf<double>(side);
    // OMP_RowMatrixVectorMultiplication adds to what it finds here, so its first call relies on
    // these zeros.
    if (*pResult != nullptr)
        std::fill(*pResult, *pResult + side, 0.0);
    if (*pMatrix != nullptr && *pVector != nullptr && *pResult != nullptr)
        FillMatrixVector(*pMatrix, *pVector, Size);
    return 0;
}

int FreeMatrixVector(double *pMatrix, double *pVector, double *pResult) {
    FreeLargeArray(pMatrix);
    FreeLargeArray(pVector);
    FreeLargeArray(pResult);
    return 0;
}
