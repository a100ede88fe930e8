/*
 * Allocates, fills and frees the data of matrix-vector products whose matrix is split by rows,
 * columns or square blocks. Each initialisation broadcasts Size, works out the calling process's
 * share and passes the buffer lengths to one shared allocator, which generates the data on rank 0.
 * The matrix and vector values are not distributed here, so other ranks get uninitialised buffers.
 * The broadcasts are collective: every process of MPI_COMM_WORLD must call the same
 * initialisation.
 */
#include "MPI_Matrix_vector_init.h"

#include "LibAssert.h"
#include "LibRandom.h"
#include "MPI_ArrayMemory.h"
#include "MPI_RowBlocks.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <mpi.h>

namespace {

// A count of zero still requests one double, so null can be read as failure: with 2 rows on 3
// ranks, rank 0 has 2 / 3 = 0 rows.
double *AllocDoubles(long long count) {
    return static_cast<double *>(ArrayAlloc(sizeof(double) * (count > 0 ? count : 1)));
}

// b, c, the local part of A and the local result on every process; rank 0 also the whole matrix,
// filled with b. Returns -1 when any allocation failed.
int AllocateAndFill(double **pMatrix, double **pVector, double **pResult, double **pLocal,
                    double **pProcResult, long long LocalLength, long long ProcResultLength, int ProcRank,
                    int Size) {
    *pVector = AllocDoubles(Size);
    *pResult = AllocDoubles(Size);
    *pLocal = AllocDoubles(LocalLength);
    *pProcResult = AllocDoubles(ProcResultLength);
    *pMatrix = nullptr;
    bool allocated = *pVector && *pResult && *pLocal && *pProcResult;
    if (ProcRank == 0) {
        *pMatrix = AllocDoubles(static_cast<long long>(Size) * Size);
        if (*pMatrix && *pVector)
            FillRandomMatrixVector(*pMatrix, *pVector, Size);
        else
            allocated = false;
    }
    // The result is local to this process. Buffers that were obtained stay allocated even on -1,
    // and the matching termination can release them, since free accepts null.
    return allocated ? 0 : -1;
}

int FreeAll(double *pMatrix, double *pVector, double *pResult, double *pLocal, double *pProcResult,
            int ProcRank) {
    // Only rank 0 owns a matrix; elsewhere the pointer is ignored.
    if (ProcRank == 0)
        std::free(pMatrix);
    std::free(pVector);
    std::free(pResult);
    std::free(pLocal);
    std::free(pProcResult);
    return 0;
}

} // namespace

int FillRandomMatrixVector(double *pMatrix, double *pVector, int Size) {
    std::srand(static_cast<unsigned int>(std::clock()));
    for (int i = 0; i < Size; i++) {
        pVector[i] = Rand15() / 1000.0;
        for (int j = 0; j < Size; j++)
            pMatrix[i * Size + j] = Rand15() / 1000.0;
    }
    return 0;
}

int RowwiseInitialization(double **pMatrix, double **pVector, double **pResult, double **pProcRows,
                          double **pProcResult, int ProcRank, int ProcNum, int *RowNum, int Size) {
    // Size is a by-value parameter, so the broadcast updates this copy and not the caller's
    // variable. It must precede the row count, which depends on it.
    MPI_Bcast(&Size, 1, MPI_INT, 0, MPI_COMM_WORLD);
    *RowNum = RowBlockCount(Size, ProcRank, ProcNum);
    return AllocateAndFill(pMatrix, pVector, pResult, pProcRows, pProcResult,
                           static_cast<long long>(*RowNum) * Size, *RowNum, ProcRank, Size);
}

int ColumnwiseInitialization(double **pMatrix, double **pVector, double **pResult, double **pProcCols,
                             double **pProcResult, int ProcRank, int ProcNum, int *ColNum, int Size) {
    MPI_Bcast(&Size, 1, MPI_INT, 0, MPI_COMM_WORLD);
    LIB_ASSERT(((Size) % ProcNum) == 0);
    *ColNum = Size / ProcNum;
    // The local result has full length Size, because a block of columns contributes a partial sum
    // to every element.
    return AllocateAndFill(pMatrix, pVector, pResult, pProcCols, pProcResult,
                           static_cast<long long>(*ColNum) * Size, Size, ProcRank, Size);
}

int BlockwiseInitialization(double **pMatrix, double **pVector, double **pResult, double **pProcBlock,
                            double **pProcResult, int ProcRank, int ProcNum, int *BlockSize, int Size) {
    LIB_ASSERT((int)sqrt((double)ProcNum) == sqrt((double)ProcNum));
    // Rank 0 divides its own Size before the broadcast, so other ranks take both values from it.
    if (ProcRank == 0)
        *BlockSize = Size / static_cast<int>(std::sqrt(static_cast<double>(ProcNum)));
    MPI_Bcast(&Size, 1, MPI_INT, 0, MPI_COMM_WORLD);
    MPI_Bcast(BlockSize, 1, MPI_INT, 0, MPI_COMM_WORLD);
    // Catches a truncated division: on 4 processes Size 6 gives blocks of 3, while Size 7 also
    // gives 3 and 3 * 2 != 7.
    LIB_ASSERT(((*BlockSize) * sqrt((double)ProcNum)) == Size);
    return AllocateAndFill(pMatrix, pVector, pResult, pProcBlock, pProcResult,
                           static_cast<long long>(*BlockSize) * *BlockSize, *BlockSize, ProcRank, Size);
}

int RowwiseTermination(double *pMatrix, double *pVector, double *pResult, double *pProcRows,
                       double *pProcResult, int ProcRank) {
    return FreeAll(pMatrix, pVector, pResult, pProcRows, pProcResult, ProcRank);
}

int ColumnwiseTermination(double *pMatrix, double *pVector, double *pResult, double *pProcCols,
                          double *pProcResult, int ProcRank) {
    return FreeAll(pMatrix, pVector, pResult, pProcCols, pProcResult, ProcRank);
}

int BlockwiseTermination(double *pMatrix, double *pVector, double *pResult, double *pProcBlock,
                         double *pProcResult, int ProcRank) {
    return FreeAll(pMatrix, pVector, pResult, pProcBlock, pProcResult, ProcRank);
}
