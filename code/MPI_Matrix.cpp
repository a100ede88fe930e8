/*
 * Multiplies dense square row-major matrices of doubles, serially and through MPI by four schemes:
 * columns dealt out by rank 0, stripes of B passed round a ring, and the Fox and Cannon block
 * methods on a square process grid. The full matrices are read and written on rank 0 only; the
 * other ranks work on pieces they receive and send back. Each parallel entry point is collective
 * over MPI_COMM_WORLD, so MPI must be initialised and the ranks must pass the same Size. The grid
 * methods build row and column communicators, scatter blocks, alternate block products with cyclic
 * shifts, and gather the sums. TestResult checks a finished product against a serial one.
 */
#include "MPI_Matrix.h"

#include "LibAssert.h"
#include "MPI_ArrayMemory.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

int WorldRank() {
    int ProcRank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &ProcRank);
    return ProcRank;
}

int WorldSize() {
    int ProcNum = 0;
    MPI_Comm_size(MPI_COMM_WORLD, &ProcNum);
    return ProcNum;
}

// Side of the process grid: the number of processes in one grid row.
int GridSizeOf(MPI_Comm RowComm) {
    int GridSize = 0;
    MPI_Comm_size(RowComm, &GridSize);
    return GridSize;
}

// A count of zero still requests one element, so callers can treat a null pointer purely as a
// failed allocation. The long long parameter lets them multiply two dimensions in 64 bits.
double *AllocDoubles(long long count) {
    return static_cast<double *>(ArrayAlloc(sizeof(double) * (count > 0 ? count : 1)));
}

// Used for result blocks, since the block products add to what is already there.
double *AllocZeroedDoubles(long long count) {
    return static_cast<double *>(ArrayCalloc(count > 0 ? count : 1, sizeof(double)));
}

// Rank 0 prints the refusal of a process count that does not form a square grid.
bool IsPerfectSquareGrid(int GridSize, int ProcNum, int ProcRank) {
    // GridSize is a truncated square root: 10 processes give 3, and 3 * 3 is not 10, so the count
    // is refused. The ranks compare the same numbers and therefore decide alike.
    if (GridSize * GridSize == ProcNum)
        return true;
    if (ProcRank == 0) {
        std::printf("Number of processes must be a perfect square \n");
        std::fflush(stdout);
    }
    return false;
}

// MPI_Comm_free is collective, so the members of each communicator must reach these calls in the
// same order.
void FreeGridCommunicators(MPI_Comm *GridComm, MPI_Comm *RowComm, MPI_Comm *ColComm) {
    MPI_Comm_free(RowComm);
    MPI_Comm_free(ColComm);
    MPI_Comm_free(GridComm);
}

} // namespace

// Adds the product to pCMatrix, so the caller must zero it first to obtain A * B alone.
int SerialMatrixMultiplication(double *pAMatrix, double *pBMatrix, double *pCMatrix, int Size) {
    LIB_ASSERT(Size > 0);
    for (int i = 0; i < Size; i++)
        for (int j = 0; j < Size; j++)
            for (int k = 0; k < Size; k++)
                pCMatrix[i * Size + j] += pAMatrix[i * Size + k] * pBMatrix[k * Size + j];
    return 0;
}

namespace {

// C[i][c] = A row i . B column c for every row i: rank 0's share of the band product.
void ComputeColumns(const double *pAMatrix, const double *pBMatrix, double *pCMatrix, int Size,
                    int FirstColumn, int EndColumn) {
    // Entries are assigned rather than accumulated, so pCMatrix needs no clearing here. An empty
    // range, FirstColumn equal to EndColumn, writes nothing.
    for (int i = 0; i < Size; i++)
        for (int c = FirstColumn; c < EndColumn; c++) {
            double sum = 0.0;
            for (int k = 0; k < Size; k++)
                sum += pAMatrix[i * Size + k] * pBMatrix[k * Size + c];
            pCMatrix[i * Size + c] = sum;
        }
}

} // namespace

// Rank r keeps BandSize rows of A and, in round q, receives the BandSize columns of B in band q
// one at a time. It returns the square block where its rows meet those columns, and rank 0 places
// it in C.
int MPI_BandColumnMatrixMultiplication(double *pAMatrix, double *pBMatrix, double *pCMatrix, int Size) {
    const int ProcNum = WorldSize();
    const int ProcRank = WorldRank();
    // Every process needs a band of at least one row; a smaller matrix would be scattered, sent and
    // received past its end. All ranks refuse it alike, before any communication.
    LIB_ASSERT(Size >= ProcNum);
    // The division rounds down: Size 10 on 4 processes gives bands of 2, covering rows and columns
    // 0 to 7 and leaving 8 and 9 to rank 0.
    const int BandSize = Size / ProcNum;

    double *pResultBlock = AllocDoubles(static_cast<long long>(BandSize) * BandSize);
    double *pABand = AllocDoubles(static_cast<long long>(BandSize) * Size);
    double *pColumn = AllocDoubles(Size);
    // Every rank takes the same path: a rank that stopped alone would leave the others waiting.
    const int Allocated = (pResultBlock && pABand && pColumn) ? 1 : 0;
    int AllAllocated = 0;
    // The minimum over the ranks is 1 only if each one obtained its three buffers.
    MPI_Allreduce(&Allocated, &AllAllocated, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    if (!AllAllocated) {
        std::free(pResultBlock);
        std::free(pABand);
        std::free(pColumn);
        return -1;
    }

    // Both types step by Size doubles, one matrix row. ColumnType picks a single element per row,
    // so for Size 4 it covers offsets 0, 4, 8 and 12 from its start; BlockType picks BandSize
    // neighbouring elements in each of BandSize rows. A type must be committed before it is used
    // in communication.
    MPI_Datatype ColumnType, BlockType;
    MPI_Type_vector(Size, 1, Size, MPI_DOUBLE, &ColumnType);
    MPI_Type_commit(&ColumnType);
    MPI_Type_vector(BandSize, BandSize, Size, MPI_DOUBLE, &BlockType);
    MPI_Type_commit(&BlockType);

    // Rows beyond ProcNum * BandSize are not sent; they stay in pAMatrix on rank 0.
    MPI_Scatter(pAMatrix, BandSize * Size, MPI_DOUBLE, pABand, BandSize * Size, MPI_DOUBLE, 0,
                MPI_COMM_WORLD);

    for (int q = 0; q < ProcNum; q++) {
        const int FirstColumn = q * BandSize;
        if (ProcRank == 0) {
            // Rank 0 sends the columns before computing its own part, so the others can work
            // meanwhile.
            for (int r = 1; r < ProcNum; r++)
                for (int c = FirstColumn; c < FirstColumn + BandSize; c++)
                    MPI_Send(&pBMatrix[c], 1, ColumnType, r, 0, MPI_COMM_WORLD);
            // This spans all Size rows, so the rows left over by the division get their values
            // here. The blocks received next overwrite the rows belonging to ranks 1 and up.
            ComputeColumns(pAMatrix, pBMatrix, pCMatrix, Size, FirstColumn, FirstColumn + BandSize);
            // With Size 10, BandSize 2, r = 2 and FirstColumn 2, the block starts at element 42,
            // which is row 4, column 2.
            for (int r = 1; r < ProcNum; r++)
                MPI_Recv(&pCMatrix[r * BandSize * Size + FirstColumn], 1, BlockType, r, 0, MPI_COMM_WORLD,
                         MPI_STATUS_IGNORE);
        } else {
            // Messages from one sender with the same tag arrive in sending order, so the s-th one
            // is column FirstColumn + s. The strided column lands here as Size contiguous doubles.
            for (int s = 0; s < BandSize; s++) {
                MPI_Recv(pColumn, Size, MPI_DOUBLE, 0, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
                for (int r = 0; r < BandSize; r++) {
                    double sum = 0.0;
                    for (int k = 0; k < Size; k++)
                        sum += pABand[r * Size + k] * pColumn[k];
                    pResultBlock[r * BandSize + s] = sum;
                }
            }
            // The block leaves as contiguous doubles, and BlockType spreads it over the rows of C
            // on rank 0; the element counts match.
            MPI_Send(pResultBlock, BandSize * BandSize, MPI_DOUBLE, 0, 0, MPI_COMM_WORLD);
        }
    }
    // The column bands cover ProcNum * BandSize columns; rank 0 computes the rest of C itself.
    if (ProcRank == 0)
        ComputeColumns(pAMatrix, pBMatrix, pCMatrix, Size, ProcNum * BandSize, Size);

    MPI_Type_free(&ColumnType);
    MPI_Type_free(&BlockType);
    std::free(pResultBlock);
    std::free(pABand);
    std::free(pColumn);
    return 0;
}

// Each rank keeps its stripe of A rows while the stripes of B travel round the ring. After ProcNum
// steps it has met every row of B, and its rows of C are complete.
int MPI_BandRingMatrixMultiplication(double *pAMatrix, double *pBMatrix, double *pCMatrix, int Size) {
    const int ProcNum = WorldSize();
    const int ProcRank = WorldRank();
    // Raising zero to one matters for Size 0: 0 * ProcNum == 0 would satisfy the condition below
    // and lead to a remainder by zero in the loop. With one row per process the condition is false
    // instead.
    int RowSize = Size / ProcNum;
    if (RowSize == 0)
        RowSize = 1;
    // Stripes must be equal: Size 12 on 4 processes gives 3 rows each, while Size 10 gives 2 * 4 =
    // 8 and does not qualify.
    LIB_ASSERT(RowSize * ProcNum == Size);

    const int StripeLength = RowSize * Size;
    double *pAStripe = AllocDoubles(StripeLength);
    double *pBStripe = AllocDoubles(StripeLength);
    double *pResultStripe = AllocZeroedDoubles(StripeLength);
    if (!pAStripe || !pBStripe || !pResultStripe) {
        std::free(pAStripe);
        std::free(pBStripe);
        std::free(pResultStripe);
        return -1;
    }

    MPI_Scatter(pAMatrix, StripeLength, MPI_DOUBLE, pAStripe, StripeLength, MPI_DOUBLE, 0, MPI_COMM_WORLD);
    MPI_Scatter(pBMatrix, StripeLength, MPI_DOUBLE, pBStripe, StripeLength, MPI_DOUBLE, 0, MPI_COMM_WORLD);

    // Stripes move towards lower ranks: each rank sends to the one below and receives from the one
    // above, with wraparound. This direction is what makes the index formula in the loop add i.
    const int NextProc = ProcRank == 0 ? ProcNum - 1 : ProcRank - 1;
    const int PrevProc = (ProcRank + 1) % ProcNum;
    for (int i = 0; i < ProcNum; i++) {
        // The B stripe held now is that of rank (ProcRank + i) mod ProcNum.
        const int index = (ProcRank * RowSize + i * RowSize) % Size;
        // Row k of the held B stripe is global row index + k, so it pairs with that column of A.
        // On rank 1 of 3 with RowSize 2 and Size 6, step 2 gives (2 + 4) % 6 = 0: the stripe of
        // rank 0 and columns 0 and 1 of A.
        for (int j = 0; j < RowSize; j++)
            for (int k = 0; k < RowSize; k++)
                for (int l = 0; l < Size; l++)
                    pResultStripe[j * Size + l] += pAStripe[j * Size + index + k] * pBStripe[k * Size + l];
        // The combined call sends and receives together; plain blocking sends round a closed ring
        // could wait on each other forever. With one process the stripe is exchanged with itself.
        MPI_Sendrecv_replace(pBStripe, StripeLength, MPI_DOUBLE, NextProc, 0, PrevProc, 0, MPI_COMM_WORLD,
                             MPI_STATUS_IGNORE);
    }

    MPI_Gather(pResultStripe, StripeLength, MPI_DOUBLE, pCMatrix, StripeLength, MPI_DOUBLE, 0,
               MPI_COMM_WORLD);
    std::free(pAStripe);
    std::free(pBStripe);
    std::free(pResultStripe);
    return 0;
}

// Adds A * B to pCblock, so successive calls sum partial products. The middle index is in the
// second loop, which lets the innermost loop run along rows of B and C in memory order.
int SerialBlockProduct(double *pAblock, double *pBblock, double *pCblock, int n) {
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            for (int k = 0; k < n; k++)
                pCblock[i * n + k] += pAblock[i * n + j] * pBblock[j * n + k];
    return 0;
}

int BlockMultiplication(double *pAblock, double *pBblock, double *pCblock, int BlockSize) {
    return SerialBlockProduct(pAblock, pBblock, pCblock, BlockSize);
}

// The caller must have checked that the process count is a perfect square. With 10 processes the 3
// x 3 grid would leave one process holding MPI_COMM_NULL, and the coordinate query would fail on
// it.
int CreateGridCommunicators(MPI_Comm *GridComm, MPI_Comm *RowComm, MPI_Comm *ColComm, int *GridCoords) {
    const int GridSize = static_cast<int>(std::sqrt(static_cast<double>(WorldSize())));
    int DimSize[2] = {GridSize, GridSize};
    int Periodic[2] = {0, 0};
    // No reordering: the scatter and collection take a process's grid rank to be its world rank.
    MPI_Cart_create(MPI_COMM_WORLD, 2, DimSize, Periodic, 0, GridComm);
    MPI_Cart_coords(*GridComm, WorldRank(), 2, GridCoords);
    // A 1 in Subdims keeps that dimension. In a 3 x 3 grid, world rank 5 has coordinates (1, 2):
    // its RowComm joins ranks 3, 4, 5 and its ColComm joins 2, 5, 8. The rank within RowComm is
    // therefore GridCoords[1], and within ColComm GridCoords[0].
    int Subdims[2] = {0, 1};
    MPI_Cart_sub(*GridComm, Subdims, RowComm);
    Subdims[0] = 1;
    Subdims[1] = 0;
    MPI_Cart_sub(*GridComm, Subdims, ColComm);
    return 0;
}

// Works in two stages: the first grid column receives strips of BlockSize full rows, then each
// strip is cut along its grid row. pMatrix is read only at grid position (0, 0), which is world
// rank 0.
int CheckerboardMatrixScatter(double *pMatrix, double *pMatrixBlock, int Size, int BlockSize,
                              MPI_Comm RowComm, MPI_Comm ColComm, int *GridCoords) {
    double *pMatrixRow = AllocDoubles(static_cast<long long>(BlockSize) * Size);
    if (!pMatrixRow)
        return -1;
    if (GridCoords[1] == 0)
        MPI_Scatter(pMatrix, BlockSize * Size, MPI_DOUBLE, pMatrixRow, BlockSize * Size, MPI_DOUBLE, 0,
                    ColComm);
    // One scatter per matrix row is needed because the rows of a block are not adjacent in the
    // strip. With Size 6 and BlockSize 2, elements 0-1, 2-3 and 4-5 of a row go to grid columns 0,
    // 1 and 2.
    for (int i = 0; i < BlockSize; i++)
        MPI_Scatter(&pMatrixRow[i * Size], BlockSize, MPI_DOUBLE, &pMatrixBlock[i * BlockSize], BlockSize,
                    MPI_DOUBLE, 0, RowComm);
    std::free(pMatrixRow);
    return 0;
}

// Reverses CheckerboardMatrixScatter: full-width strips are assembled in the first grid column,
// then stacked on rank 0. The row gathers must come first, as the second stage sends what they
// build.
int CheckerboardResultCollection(double *pCMatrix, double *pCblock, int Size, int BlockSize, MPI_Comm RowComm,
                                 MPI_Comm ColComm, int *GridCoords) {
    double *pResultRow = AllocDoubles(static_cast<long long>(BlockSize) * Size);
    if (!pResultRow)
        return -1;
    for (int i = 0; i < BlockSize; i++)
        MPI_Gather(&pCblock[i * BlockSize], BlockSize, MPI_DOUBLE, &pResultRow[i * Size], BlockSize,
                   MPI_DOUBLE, 0, RowComm);
    if (GridCoords[1] == 0)
        MPI_Gather(pResultRow, BlockSize * Size, MPI_DOUBLE, pCMatrix, BlockSize * Size, MPI_DOUBLE, 0,
                   ColComm);
    std::free(pResultRow);
    return 0;
}

// The blocks of A go to pMatrixAblock, which stays unchanged during the calculation; pAblock is
// the buffer that the broadcasts overwrite.
int FoxDataDistribution(double *pAMatrix, double *pBMatrix, double *pMatrixAblock, double *pBblock, int Size,
                        int BlockSize, MPI_Comm RowComm, MPI_Comm ColComm, int *GridCoords) {
    if (CheckerboardMatrixScatter(pAMatrix, pMatrixAblock, Size, BlockSize, RowComm, ColComm, GridCoords) !=
        0)
        return -1;
    return CheckerboardMatrixScatter(pBMatrix, pBblock, Size, BlockSize, RowComm, ColComm, GridCoords);
}

// Gives a whole grid row the A block of one member. The owner copies it first, so its
// pMatrixAblock is kept while pAblock is replaced in each iteration.
int ABlockCommunication(int iter, double *pAblock, double *pMatrixAblock, int BlockSize, MPI_Comm RowComm,
                        int *GridCoords) {
    const int GridSize = GridSizeOf(RowComm);
    // Adding GridSize keeps the dividend positive, since iter is below GridSize. On a grid of side
    // 3, row 0 uses columns 0, 2, 1 in turn, and row 1 uses 1, 0, 2.
    const int Pivot = (GridCoords[0] + GridSize - iter) % GridSize;
    if (GridCoords[1] == Pivot)
        for (int i = 0; i < BlockSize * BlockSize; i++)
            pAblock[i] = pMatrixAblock[i];
    MPI_Bcast(pAblock, BlockSize * BlockSize, MPI_DOUBLE, Pivot, RowComm);
    return 0;
}

// Moves B blocks one grid row down with wraparound. After iter shifts, row r holds the block that
// began in row (r - iter) mod GridSize, the same index as Pivot in ABlockCommunication, so the two
// must change together.
int FoxBBlockShift(double *pBblock, int BlockSize, MPI_Comm ColComm, int *GridCoords) {
    int GridSize = 0;
    MPI_Comm_size(ColComm, &GridSize);
    const int NextProc = GridCoords[0] == GridSize - 1 ? 0 : GridCoords[0] + 1;
    const int PrevProc = GridCoords[0] == 0 ? GridSize - 1 : GridCoords[0] - 1;
    MPI_Sendrecv_replace(pBblock, BlockSize * BlockSize, MPI_DOUBLE, NextProc, 0, PrevProc, 0, ColComm,
                         MPI_STATUS_IGNORE);
    return 0;
}

int FoxResultCalculation(double *pAblock, double *pMatrixAblock, double *pBblock, double *pCblock, int Size,
                         MPI_Comm RowComm, MPI_Comm ColComm, int *GridCoords) {
    const int GridSize = GridSizeOf(RowComm);
    const int BlockSize = Size / GridSize;
    // At process (r, c) each pass adds A(r, p) * B(p, c) for a different p, and GridSize passes
    // cover every p once. The shift must follow the product, and the last one brings B back to its
    // starting place.
    for (int iter = 0; iter < GridSize; iter++) {
        ABlockCommunication(iter, pAblock, pMatrixAblock, BlockSize, RowComm, GridCoords);
        BlockMultiplication(pAblock, pBblock, pCblock, BlockSize);
        FoxBBlockShift(pBblock, BlockSize, ColComm, GridCoords);
    }
    return 0;
}

int MPI_FoxMatrixMultiplication(double *pAMatrix, double *pBMatrix, double *pCMatrix, int Size) {
    const int ProcNum = WorldSize();
    const int ProcRank = WorldRank();
    const int GridSize = static_cast<int>(std::sqrt(static_cast<double>(ProcNum)));
    const int BlockSize = Size / GridSize;
    const long long BlockLength = static_cast<long long>(BlockSize) * BlockSize;

    double *pAblock = AllocDoubles(BlockLength);
    double *pBblock = AllocDoubles(BlockLength);
    double *pCblock = AllocZeroedDoubles(BlockLength);
    double *pMatrixAblock = AllocZeroedDoubles(BlockLength);
    // Shared by the early exits and the normal end; free accepts null, so it also suits a partly
    // allocated set.
    auto freeBlocks = [&] {
        std::free(pAblock);
        std::free(pBblock);
        std::free(pCblock);
        std::free(pMatrixAblock);
    };
    if (!IsPerfectSquareGrid(GridSize, ProcNum, ProcRank)) {
        freeBlocks();
        return -1;
    }
    // Whole blocks only: otherwise the last rows and columns of C would never be written.
    LIB_ASSERT(Size % GridSize == 0);
    if (!pAblock || !pBblock || !pCblock || !pMatrixAblock) {
        freeBlocks();
        return -1;
    }

    MPI_Comm GridComm, RowComm, ColComm;
    int GridCoords[2];
    CreateGridCommunicators(&GridComm, &RowComm, &ColComm, GridCoords);
    FoxDataDistribution(pAMatrix, pBMatrix, pMatrixAblock, pBblock, Size, BlockSize, RowComm, ColComm,
                        GridCoords);
    FoxResultCalculation(pAblock, pMatrixAblock, pBblock, pCblock, Size, RowComm, ColComm, GridCoords);
    CheckerboardResultCollection(pCMatrix, pCblock, Size, BlockSize, RowComm, ColComm, GridCoords);
    FreeGridCommunicators(&GridComm, &RowComm, &ColComm);
    freeBlocks();
    return 0;
}

// A is scattered straight into pAblock because the Cannon steps move the blocks themselves and
// need no untouched copy.
int CannonDataDistribution(double *pAMatrix, double *pBMatrix, double *pAblock, double *pBblock, int Size,
                           int BlockSize, MPI_Comm RowComm, MPI_Comm ColComm, int *GridCoords) {
    if (CheckerboardMatrixScatter(pAMatrix, pAblock, Size, BlockSize, RowComm, ColComm, GridCoords) != 0)
        return -1;
    return CheckerboardMatrixScatter(pBMatrix, pBblock, Size, BlockSize, RowComm, ColComm, GridCoords);
}

// Moves A blocks one column to the left with wraparound. The whole grid row must call it the same
// number of times, or a process waits for a neighbour that never sends.
int CannonABlockShift(double *pAblock, int BlockSize, MPI_Comm RowComm, int *GridCoords) {
    const int GridSize = GridSizeOf(RowComm);
    const int NextProc = GridCoords[1] == 0 ? GridSize - 1 : GridCoords[1] - 1;
    const int PrevProc = GridCoords[1] == GridSize - 1 ? 0 : GridCoords[1] + 1;
    MPI_Sendrecv_replace(pAblock, BlockSize * BlockSize, MPI_DOUBLE, NextProc, 0, PrevProc, 0, RowComm,
                         MPI_STATUS_IGNORE);
    return 0;
}

// Moves B blocks one row up, opposite to FoxBBlockShift; each member of the grid column has to
// take part.
int CannonBBlockShift(double *pBblock, int BlockSize, MPI_Comm ColComm, int *GridCoords) {
    int GridSize = 0;
    MPI_Comm_size(ColComm, &GridSize);
    const int NextProc = GridCoords[0] == 0 ? GridSize - 1 : GridCoords[0] - 1;
    const int PrevProc = GridCoords[0] == GridSize - 1 ? 0 : GridCoords[0] + 1;
    MPI_Sendrecv_replace(pBblock, BlockSize * BlockSize, MPI_DOUBLE, NextProc, 0, PrevProc, 0, ColComm,
                         MPI_STATUS_IGNORE);
    return 0;
}

// Row s shifts A left s times and column s shifts B up s times, so process (r, c) ends with A(r, r
// + c) and B(r + c, c), indices modulo GridSize. On a grid of side 3, process (1, 2) holds A(1, 0)
// and B(0, 2), whose inner indices agree.
int CannonInitialAlignment(double *pAblock, double *pBblock, double *pCblock, int BlockSize, MPI_Comm RowComm,
                           MPI_Comm ColComm, int *GridCoords) {
    const int GridSize = GridSizeOf(RowComm);
    for (int s = 1; s < GridSize; s++) {
        if (GridCoords[0] == s)
            for (int t = 0; t < s; t++)
                CannonABlockShift(pAblock, BlockSize, RowComm, GridCoords);
        // Collective on the world: every process reaches it in every round.
        MPI_Barrier(MPI_COMM_WORLD);
        if (GridCoords[1] == s)
            for (int t = 0; t < s; t++)
                CannonBBlockShift(pBblock, BlockSize, ColComm, GridCoords);
    }
    // This is the first of the GridSize partial products; CannonResultCalculation adds the other
    // GridSize - 1, so pCblock must be zero on entry.
    BlockMultiplication(pAblock, pBblock, pCblock, BlockSize);
    return 0;
}

int CannonResultCalculation(double *pAblock, double *pBblock, double *pCblock, int BlockSize,
                            MPI_Comm RowComm, MPI_Comm ColComm, int *GridCoords) {
    const int GridSize = GridSizeOf(RowComm);
    // Each shift raises the common inner index by one on both blocks, so they keep matching.
    // Process (1, 2) on a grid of side 3 starts with index 0 and adds the products for 1 and 2
    // here. A grid of side 1 skips the loop.
    for (int iter = 0; iter < GridSize - 1; iter++) {
        CannonABlockShift(pAblock, BlockSize, RowComm, GridCoords);
        CannonBBlockShift(pBblock, BlockSize, ColComm, GridCoords);
        BlockMultiplication(pAblock, pBblock, pCblock, BlockSize);
    }
    return 0;
}

int MPI_CannonMatrixMultiplication(double *pAMatrix, double *pBMatrix, double *pCMatrix, int Size) {
    const int ProcNum = WorldSize();
    const int ProcRank = WorldRank();
    const int GridSize = static_cast<int>(std::sqrt(static_cast<double>(ProcNum)));
    const int BlockSize = Size / GridSize;
    const long long BlockLength = static_cast<long long>(BlockSize) * BlockSize;

    double *pAblock = AllocDoubles(BlockLength);
    double *pBblock = AllocDoubles(BlockLength);
    double *pCblock = AllocZeroedDoubles(BlockLength);
    auto freeBlocks = [&] {
        std::free(pAblock);
        std::free(pBblock);
        std::free(pCblock);
    };
    if (!IsPerfectSquareGrid(GridSize, ProcNum, ProcRank)) {
        freeBlocks();
        return -1;
    }
    // Whole blocks only: otherwise the last rows and columns of C would never be written.
    LIB_ASSERT(Size % GridSize == 0);
    if (!pAblock || !pBblock || !pCblock) {
        freeBlocks();
        return -1;
    }

    MPI_Comm GridComm, RowComm, ColComm;
    int GridCoords[2];
    CreateGridCommunicators(&GridComm, &RowComm, &ColComm, GridCoords);
    CannonDataDistribution(pAMatrix, pBMatrix, pAblock, pBblock, Size, BlockSize, RowComm, ColComm,
                           GridCoords);
    // Alignment has to come before the shifting loop; otherwise the blocks multiplied together
    // would have different inner indices.
    CannonInitialAlignment(pAblock, pBblock, pCblock, BlockSize, RowComm, ColComm, GridCoords);
    CannonResultCalculation(pAblock, pBblock, pCblock, BlockSize, RowComm, ColComm, GridCoords);
    CheckerboardResultCollection(pCMatrix, pCblock, Size, BlockSize, RowComm, ColComm, GridCoords);
    FreeGridCommunicators(&GridComm, &RowComm, &ColComm);
    freeBlocks();
    return 0;
}

// Rank 0 prints the verdict, and the other ranks return at once. The return value is 0 whether or
// not the matrices agree; -1 means the serial result could not be allocated.
int TestResult(double *pAMatrix, double *pBMatrix, double *pCMatrix, int Size) {
    if (WorldRank() != 0)
        return 0;
    double *pSerialResult = AllocZeroedDoubles(static_cast<long long>(Size) * Size);
    if (!pSerialResult)
        return -1;
    SerialBlockProduct(pAMatrix, pBMatrix, pSerialResult, Size);
    const double Accuracy = 1.e-3;
    // An element agrees when it lies within Accuracy of the serial one, or when both are the same
    // infinity; anything else, a NaN on either side included, is a difference.
    auto agree = [Accuracy](double serial, double parallel) {
        // The tolerance is absolute, whatever the size of the elements. Equal infinities need the
        // second test because their difference is NaN, which fails the first.
        return std::fabs(serial - parallel) < Accuracy || (std::isinf(serial) && serial == parallel);
    };
    bool equal = true;
    for (long long i = 0; i < static_cast<long long>(Size) * Size; i++)
        if (!agree(pSerialResult[i], pCMatrix[i])) {
            equal = false;
            break;
        }
    if (equal)
        std::printf("The results of serial and parallel algorithms are identical.");
    else
        std::printf("The results of serial and parallel algorithms are NOT identical. Check your code.");
    std::free(pSerialResult);
    return 0;
}
