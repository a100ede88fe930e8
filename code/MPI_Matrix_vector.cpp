/*
 * Computes a matrix-vector product serially or with the matrix split by rows, columns or square
 * blocks. Each parallel variant runs in three steps: distribution broadcasts the vector and deals
 * out parts of the matrix from rank 0, calculation works on local data without communication, and
 * collection combines the partial results. Row parts yield finished elements that are only
 * gathered, while column and block parts yield partial sums that must be added across processes.
 * The steps share no state except the caller's buffers, so sizes and ranks must agree between
 * them.
 */
#include "MPI_Matrix_vector.h"

#include "LibAssert.h"
#include "MPI_RowBlocks.h"

#include <cmath>
#include <cstdlib>
#include <mpi.h>

namespace {

// Element counts and displacements of the row blocks of all processes, each row RowLength doubles.
bool RowBlockElements(int ProcNum, int Size, int RowLength, int **pCounts, int **pDispls) {
    *pCounts = static_cast<int *>(std::malloc(sizeof(int) * ProcNum));
    *pDispls = static_cast<int *>(std::malloc(sizeof(int) * ProcNum));
    // One of the two may have succeeded; freeing the null one has no effect.
    if (!*pCounts || !*pDispls) {
        std::free(*pCounts);
        std::free(*pDispls);
        return false;
    }
    // The layout counts rows, while MPI wants elements: with RowLength 10, a block of 3 rows
    // starting at row 4 becomes count 30 and displacement 40.
    RowBlockLayout(Size, ProcNum, *pCounts, *pDispls);
    for (int i = 0; i < ProcNum; i++) {
        (*pCounts)[i] *= RowLength;
        (*pDispls)[i] *= RowLength;
    }
    return true;
}

} // namespace

int RowwiseDataDistribution(double *pMatrix, double *pProcRows, double *pVector, int ProcRank, int ProcNum,
                            int Size) {
    MPI_Bcast(pVector, Size, MPI_DOUBLE, 0, MPI_COMM_WORLD);
    int *pSendNum = nullptr;
    int *pSendInd = nullptr;
    if (!RowBlockElements(ProcNum, Size, Size, &pSendNum, &pSendInd))
        return -1;
    // pProcRows must have room for this process's whole count, which is its number of rows times
    // Size.
    MPI_Scatterv(pMatrix, pSendNum, pSendInd, MPI_DOUBLE, pProcRows, pSendNum[ProcRank], MPI_DOUBLE, 0,
                 MPI_COMM_WORLD);
    std::free(pSendNum);
    std::free(pSendInd);
    return 0;
}

// RowNum may be 0, in which case nothing is written. Otherwise each local row gives one finished
// element of the result.
int RowwiseResultCalculation(double *pProcRows, double *pVector, double *pProcResult, int RowNum, int Size) {
    LIB_ASSERT(pProcRows);
    LIB_ASSERT(pVector);
    LIB_ASSERT(pProcResult);
    LIB_ASSERT(Size > 0);
    LIB_ASSERT(RowNum > -1);
    for (int i = 0; i < RowNum; i++) {
        pProcResult[i] = 0.0;
        for (int j = 0; j < Size; j++)
            pProcResult[i] += pProcRows[i * Size + j] * pVector[j];
    }
    return 0;
}

int ResultReplication(double *pProcResult, double *pResult, int ProcRank, int ProcNum, int Size) {
    LIB_ASSERT(pProcResult);
    LIB_ASSERT(pResult);
    LIB_ASSERT(ProcNum > 0);
    LIB_ASSERT(Size > 0);
    LIB_ASSERT(ProcRank > -1);
    int *pReceiveNum = nullptr;
    int *pReceiveInd = nullptr;
    // A row length of 1 reuses the layout that dealt out the matrix rows, so each partial result
    // lands at the index of its row.
    if (!RowBlockElements(ProcNum, Size, 1, &pReceiveNum, &pReceiveInd))
        return -1;
    MPI_Allgatherv(pProcResult, pReceiveNum[ProcRank], MPI_DOUBLE, pResult, pReceiveNum, pReceiveInd,
                   MPI_DOUBLE, MPI_COMM_WORLD);
    std::free(pReceiveNum);
    std::free(pReceiveInd);
    return 0;
}

int SerialMatrixVectorMultiplication(double *pMatrix, double *pVector, double *pResult, int Size) {
    LIB_ASSERT(pMatrix);
    LIB_ASSERT(pVector);
    LIB_ASSERT(pResult);
    LIB_ASSERT(Size > 0);
    for (int i = 0; i < Size; i++) {
        pResult[i] = 0.0;
        for (int j = 0; j < Size; j++)
            pResult[i] += pMatrix[i * Size + j] * pVector[j];
    }
    return 0;
}

int ColumnwiseDataDistribution(double *pMatrix, double *pProcCols, double *pVector, int ColNum, int ProcRank,
                               int ProcNum, int Size) {
    MPI_Bcast(pVector, Size, MPI_DOUBLE, 0, MPI_COMM_WORLD);
    MPI_Datatype ColumnType;
    // Describes one matrix column: Size single doubles, each Size elements apart. For Size 4, a
    // send starting at element 1 picks elements 1, 5, 9 and 13.
    MPI_Type_vector(Size, 1, Size, MPI_DOUBLE, &ColumnType);
    MPI_Type_commit(&ColumnType);

    // Rank 0 copies its own columns directly, storing each one contiguously like those the other
    // ranks receive.
    if (ProcRank == 0)
        for (int i = 0; i < ColNum; i++)
            for (int j = 0; j < Size; j++)
                pProcCols[i * Size + j] = pMatrix[j * Size + i];
    // All messages carry the same tag, and MPI keeps their order between two processes, so the
    // i-th receive gets the i-th column of the block. With ColNum 2, rank 1 gets columns 2 and 3.
    for (int i = 0; i < ColNum; i++) {
        if (ProcRank == 0) {
            for (int q = 1; q < ProcNum; q++)
                MPI_Send(&pMatrix[q * ColNum + i], 1, ColumnType, q, 1, MPI_COMM_WORLD);
        } else {
            // The strided column arrives as Size consecutive doubles, which is what transposes it.
            MPI_Recv(&pProcCols[i * Size], Size, MPI_DOUBLE, 0, 1, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        }
    }
    MPI_Type_free(&ColumnType);
    return 0;
}

// Produces a vector of full length Size holding only the local columns' share of each element. It
// becomes the result once summed over all processes.
int ColumnwiseResultCalculation(double *pProcCols, double *pVector, double *pProcResult, int ColNum,
                                int ProcRank, int Size) {
    LIB_ASSERT(pProcCols);
    LIB_ASSERT(pVector);
    LIB_ASSERT(pProcResult);
    LIB_ASSERT(ColNum > -1);
    LIB_ASSERT(ProcRank > -1);
    LIB_ASSERT(Size > 0);
    for (int j = 0; j < Size; j++)
        pProcResult[j] = 0.0;
    // Local column i is global column ProcRank * ColNum + i, which selects its vector element:
    // with ColNum 2, rank 1 uses elements 2 and 3.
    for (int i = 0; i < ColNum; i++)
        for (int j = 0; j < Size; j++)
            pProcResult[j] += pProcCols[i * Size + j] * pVector[ProcRank * ColNum + i];
    return 0;
}

int ColumnwiseResultReduction(double *pProcResult, double *pResult, int ProcRank, int ProcNum, int Size) {
    LIB_ASSERT(pProcResult);
    LIB_ASSERT(pResult);
    LIB_ASSERT(ProcRank > -1);
    LIB_ASSERT(ProcNum > 0);
    LIB_ASSERT(Size > 0);
    for (int i = 0; i < Size; i++)
        pResult[i] = 0.0;
    // Only rank 0 receives the sums; elsewhere pResult keeps the zeros written above.
    MPI_Reduce(pProcResult, pResult, Size, MPI_DOUBLE, MPI_SUM, 0, MPI_COMM_WORLD);
    return 0;
}

int BlockwiseDataDistribution(double *pMatrix, double *pProcBlock, double *pVector, int BlockSize,
                              int ProcRank, int ProcNum, int Size) {
    // The expression text is what a failed check reports; keep its spacing.
    // clang-format off
    LIB_ASSERT(((BlockSize) * sqrt((double)ProcNum)) == Size);
    // clang-format on
    MPI_Bcast(pVector, Size, MPI_DOUBLE, 0, MPI_COMM_WORLD);
    MPI_Datatype BlockType;
    // Describes a square block inside the full matrix: BlockSize runs of BlockSize doubles, whose
    // starts lie one matrix row apart.
    MPI_Type_vector(BlockSize, BlockSize, Size, MPI_DOUBLE, &BlockType);
    MPI_Type_commit(&BlockType);

    const int GridSize = static_cast<int>(std::sqrt(static_cast<double>(ProcNum)));
    if (ProcRank == 0) {
        for (int i = 0; i < BlockSize; i++)
            for (int j = 0; j < BlockSize; j++)
                pProcBlock[i * BlockSize + j] = pMatrix[i * Size + j];
        // Block (s, r) goes to rank s * GridSize + r. For Size 4 and BlockSize 2, block (1, 1)
        // starts at element 1 * 2 * 4 + 1 * 2 = 10 and goes to rank 3.
        for (int s = 0; s < GridSize; s++)
            for (int r = 0; r < GridSize; r++)
                if (s != 0 || r != 0)
                    MPI_Send(&pMatrix[s * BlockSize * Size + r * BlockSize], 1, BlockType, s * GridSize + r,
                             1, MPI_COMM_WORLD);
    } else {
        // Received as plain doubles, so the block is stored without the gaps between its rows.
        MPI_Recv(pProcBlock, BlockSize * BlockSize, MPI_DOUBLE, 0, 1, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    }
    MPI_Type_free(&BlockType);
    return 0;
}

int BlockwiseResultCalculation(double *pProcBlock, double *pVector, double *pProcResult, int BlockSize,
                               int ProcNum, int ProcRank, int Size) {
    LIB_ASSERT(pProcBlock);
    LIB_ASSERT(pVector);
    LIB_ASSERT(pProcResult);
    LIB_ASSERT(BlockSize > 0);
    LIB_ASSERT(ProcNum > 0);
    LIB_ASSERT(ProcRank > -1);
    LIB_ASSERT(Size > 0);
    const int GridSize = static_cast<int>(std::sqrt(static_cast<double>(ProcNum)));
    // The process's grid column decides which part of the vector it needs: with four processes and
    // BlockSize 2, rank 3 is in column 1 and reads elements 2 and 3.
    const int FirstColumn = BlockSize * (ProcRank % GridSize);
    for (int i = 0; i < BlockSize; i++) {
        pProcResult[i] = 0.0;
        for (int j = 0; j < BlockSize; j++)
            pProcResult[i] += pProcBlock[i * BlockSize + j] * pVector[j + FirstColumn];
    }
    return 0;
}

// Adds the partial sums along each grid row, then stacks the row results in grid order. pResult
// needs Size elements on each process, as it is cleared in full first.
int BlockwiseResultCollection(double *pProcResult, double *pResult, int ProcNum, int BlockSize, int Size) {
    for (int i = 0; i < Size; i++)
        pResult[i] = 0.0;
    const int GridSize = static_cast<int>(std::sqrt(static_cast<double>(ProcNum)));
    int DimSize[2] = {GridSize, GridSize};
    int Periodic[2] = {0, 0};
    MPI_Comm GridComm, RowComm, ColComm;
    // No reordering: process p must keep the block of grid row p / GridSize, column p % GridSize.
    MPI_Cart_create(MPI_COMM_WORLD, 2, DimSize, Periodic, 0, &GridComm);
    // A 1 marks the dimension that stays: keeping the column index groups the processes of one
    // grid row, and the reverse setting below groups those of one grid column.
    int Subdims[2] = {0, 1};
    MPI_Cart_sub(GridComm, Subdims, &RowComm);
    Subdims[0] = 1;
    Subdims[1] = 0;
    MPI_Cart_sub(GridComm, Subdims, &ColComm);

    // Row sums land in grid column 0; its column gather then assembles c on rank 0.
    MPI_Reduce(pProcResult, pResult, BlockSize, MPI_DOUBLE, MPI_SUM, 0, RowComm);
    int ColRank = 0;
    MPI_Comm_rank(ColComm, &ColRank);
    // The root's own piece already sits at the start of pResult, so it gathers in place. Every
    // column takes part, but those other than column 0 gather only zeros.
    if (ColRank == 0)
        MPI_Gather(MPI_IN_PLACE, BlockSize, MPI_DOUBLE, pResult, BlockSize, MPI_DOUBLE, 0, ColComm);
    else
        MPI_Gather(pResult, BlockSize, MPI_DOUBLE, nullptr, BlockSize, MPI_DOUBLE, 0, ColComm);

    MPI_Comm_free(&RowComm);
    MPI_Comm_free(&ColComm);
    MPI_Comm_free(&GridComm);
    return 0;
}
