// Generators, initialisation and termination of the linear-system solvers.
#include "MPI_Linear_system_init.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <mpi.h>

#include "LibAssert.h"
#include "LibRandom.h"
#include "MPI_ArrayMemory.h"
#include "MPI_RowBlocks.h"

namespace {

// Square root of the product of two fresh draws, each scaled by 1/1000, times Factor.
double RandomEntry(double Factor) {
    // Draws of 4000 and 9000 become 4.0 and 9.0, so a Factor of 1.0 gives sqrt(36) = 6, while
    // 0.001 gives sqrt(0.036), about 0.19. Factor sits under the root, so 0.001 shrinks an entry
    // about 32 times, not 1000 times.
    double First = Rand15() / 1000.0;
    double Second = Rand15() / 1000.0;
    return std::sqrt(First * Second * Factor);
}

// Adds each row's entries to its diagonal entry in column order, the diagonal as it stands at
// that moment (so the diagonal's own turn doubles the sum so far).
void GrowDiagonal(double *pMatrix, int Size) {
    // With the row 2, 3, 4 as row 0, the diagonal goes 2, 4, 7, 11; as row 1 it goes 3, 5, 10, 14.
    // For non-negative entries the result is at least the sum of the others in the row.
    // Off-diagonal entries are only read, so a symmetric matrix stays symmetric.
    for (int j = 0; j < Size; j++) {
        // The cast widens the product before it is formed; with Size 50000 the last row offsets
        // pass the range of a 32-bit int.
        double *pRow = pMatrix + (size_t)j * Size;
        for (int k = 0; k < Size; k++)
            pRow[j] += pRow[k];
    }
}

// Count elements (at least one, so an empty block is still a valid allocation).
template <typename T> T *Allocate(size_t Count) {
    return (T *)ArrayAlloc((Count > 0 ? Count : 1) * sizeof(T));
}

} // namespace

// Both arrays must already hold Size * Size and Size doubles; their earlier contents are
// overwritten.
int FillGaussianSystem(double *pMatrix, double *pVector, int Size) {
    LIB_ASSERT(Size > 0);
    // This resets the process-wide rand sequence, so a seed set earlier by the caller no longer
    // applies.
    std::srand((unsigned)std::clock());
    for (int i = 0; i < Size; i++) {
        pVector[i] = RandomEntry(1.0);
        for (int j = 0; j < Size; j++)
            pMatrix[(size_t)i * Size + j] = RandomEntry(1.0);
    }
    // This has to wait until the matrix is full, because each diagonal entry takes in its whole
    // row.
    GrowDiagonal(pMatrix, Size);
    return 0;
}

// The caller owns the three arrays after a return of 0 and releases them with
// SerialGaussianTermination. After -1 the three pointers are null and nothing is left to release.
int SerialGaussianInitialization(double **pMatrix, double **pVector, double **pResult, int Size) {
    LIB_ASSERT(Size > 0);
    *pMatrix = Allocate<double>((size_t)Size * Size);
    *pVector = Allocate<double>(Size);
    *pResult = Allocate<double>(Size);
    // Failure is tested once after the three requests; free ignores null, so the termination
    // routine can take a partly allocated set.
    if (*pMatrix == NULL || *pVector == NULL || *pResult == NULL) {
        SerialGaussianTermination(*pMatrix, *pVector, *pResult);
        *pMatrix = *pVector = *pResult = NULL;
        return -1;
    }
    FillGaussianSystem(*pMatrix, *pVector, Size);
    return 0;
}

int SerialGaussianTermination(double *pMatrix, double *pVector, double *pResult) {
    std::free(pMatrix);
    std::free(pVector);
    std::free(pResult);
    return 0;
}

// Collective: each process of MPI_COMM_WORLD has to call it. On -1 the arrays that were obtained
// stay allocated, and the result describes the calling rank only; MPI_GaussianTermination accepts
// such a partial set.
int MPI_GaussianInitialization(double **pMatrix, double **pVector, double **pResult, double **pProcRows,
                               double **pProcVector, double **pProcResult, int **pParallelPivotPos,
                               int **pProcPivotIter, int **pProcInd, int **pProcNum, int ProcRank,
                               int ProcNum, int Size, int *RowNum) {
    // The block sizes below depend on Size, so the ranks must agree on it first. Size is passed by
    // value: the broadcast updates this function's copy, not the caller's variable.
    MPI_Bcast(&Size, 1, MPI_INT, 0, MPI_COMM_WORLD);
    *RowNum = RowBlockCount(Size, ProcRank, ProcNum);
    *pProcRows = Allocate<double>((size_t)*RowNum * Size);
    *pProcVector = Allocate<double>(*RowNum);
    *pProcResult = Allocate<double>(*RowNum);
    *pParallelPivotPos = Allocate<int>(Size);
    *pProcPivotIter = Allocate<int>(*RowNum);
    *pProcInd = Allocate<int>(ProcNum);
    *pProcNum = Allocate<int>(ProcNum);
    bool Failed = *pProcRows == NULL || *pProcVector == NULL || *pProcResult == NULL ||
                  *pParallelPivotPos == NULL || *pProcPivotIter == NULL || *pProcInd == NULL ||
                  *pProcNum == NULL;
    if (*pProcPivotIter != NULL)
        for (int i = 0; i < *RowNum; i++)
            (*pProcPivotIter)[i] = -1;
    *pMatrix = *pVector = *pResult = NULL;
    // On the other ranks the three full-size pointers remain null, which matches the rank test in
    // MPI_GaussianTermination.
    if (ProcRank == 0) {
        *pMatrix = Allocate<double>((size_t)Size * Size);
        *pVector = Allocate<double>(Size);
        *pResult = Allocate<double>(Size);
        if (*pMatrix == NULL || *pVector == NULL || *pResult == NULL)
            Failed = true;
        else
            FillGaussianSystem(*pMatrix, *pVector, Size);
    }
    return Failed ? -1 : 0;
}

// ProcRank must be the rank used at initialisation, since it decides whether the full-size arrays
// are released. The caller's pointers are not cleared.
int MPI_GaussianTermination(double *pMatrix, double *pVector, double *pResult, double *pProcRows,
                            double *pProcVector, double *pProcResult, int *pParallelPivotPos,
                            int *pProcPivotIter, int *pProcInd, int *pProcNum, int ProcRank) {
    if (ProcRank == 0)
        SerialGaussianTermination(pMatrix, pVector, pResult);
    std::free(pProcRows);
    std::free(pProcVector);
    std::free(pProcResult);
    std::free(pParallelPivotPos);
    std::free(pProcPivotIter);
    std::free(pProcInd);
    std::free(pProcNum);
    return 0;
}

// Builds the lower triangle, mirrors it, then strengthens the diagonal; the three stages depend on
// that order.
int FillSymmetricSystem(double *pMatrix, double *pVector, double *pVectorNegative, int Size) {
    LIB_ASSERT(Size > 0);
    std::srand((unsigned)std::clock());
    for (int i = 0; i < Size; i++) {
        pVector[i] = RandomEntry(1.0);
        pVectorNegative[i] = -pVector[i];
        // Only j <= i is drawn, so each off-diagonal pair comes from one draw. The smaller factor
        // keeps entries beside the diagonal small against it.
        for (int j = 0; j <= i; j++)
            pMatrix[(size_t)i * Size + j] = RandomEntry(i == j ? 1.0 : 0.001);
    }
    // The upper triangle is still unset here and must be copied before GrowDiagonal reads full
    // rows.
    for (int i = 0; i < Size; i++)
        for (int j = i + 1; j < Size; j++)
            pMatrix[(size_t)i * Size + j] = pMatrix[(size_t)j * Size + i];
    GrowDiagonal(pMatrix, Size);
    return 0;
}

// Follows the same contract as MPI_GaussianInitialization: a collective call, a result for the
// calling rank only, and partial allocations left for the matching termination routine.
int MPI_ConjugateGradientInitialization(double **pMatrix, double **pVector, double **pVectorNegative,
                                        double **pResult, double **pProcRows, double **pProcVector,
                                        int *RowNum, double **CurrentGradient, double **PreviousGradient,
                                        double **Denom, int Size, int ProcRank, int ProcNum) {
    MPI_Bcast(&Size, 1, MPI_INT, 0, MPI_COMM_WORLD);
    *RowNum = RowBlockCount(Size, ProcRank, ProcNum);
    *pProcRows = Allocate<double>((size_t)*RowNum * Size);
    *pProcVector = Allocate<double>(*RowNum);
    *CurrentGradient = Allocate<double>(*RowNum);
    *PreviousGradient = Allocate<double>(*RowNum);
    *Denom = Allocate<double>(*RowNum);
    bool Failed = *pProcRows == NULL || *pProcVector == NULL || *CurrentGradient == NULL ||
                  *PreviousGradient == NULL || *Denom == NULL;
    *pMatrix = *pVector = *pVectorNegative = *pResult = NULL;
    // pResult starts at zero, and for x = 0 the gradient A x - b is exactly -b, the vector kept in
    // pVectorNegative.
    if (ProcRank == 0) {
        *pMatrix = Allocate<double>((size_t)Size * Size);
        *pVector = Allocate<double>(Size);
        *pVectorNegative = Allocate<double>(Size);
        *pResult = (double *)ArrayCalloc(Size > 0 ? Size : 1, sizeof(double));
        if (*pMatrix == NULL || *pVector == NULL || *pVectorNegative == NULL || *pResult == NULL)
            Failed = true;
        else
            FillSymmetricSystem(*pMatrix, *pVector, *pVectorNegative, Size);
    }
    return Failed ? -1 : 0;
}

int MPI_ConjugateGradientTermination(double *pMatrix, double *pVector, double *pVectorNegative,
                                     double *pResult, double *pProcRows, double *pProcVector,
                                     double *CurrentGradient, double *PreviousGradient, double *Denom,
                                     int ProcRank) {
    if (ProcRank == 0) {
        std::free(pMatrix);
        std::free(pVector);
        std::free(pVectorNegative);
        std::free(pResult);
    }
    std::free(pProcRows);
    std::free(pProcVector);
    std::free(CurrentGradient);
    std::free(PreviousGradient);
    std::free(Denom);
    return 0;
}
