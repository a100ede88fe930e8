// Matrix-vector products over MPI in row, column and block decompositions, checked against the
// serial product of the same data on every process count from 1 to 4.
#include "AssertionPattern.h"
#include "MPI_Matrix_vector.h"
#include "MPI_Matrix_vector_init.h"

#include "MpiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <mpi.h>
#include <string>
#include <vector>

namespace {

// The serial product of rank 0's matrix and vector, known on every process.
std::vector<double> SerialProduct(double *pMatrix, double *pVector, int Size) {
    // The buffer has full length on each rank because MPI_Bcast writes Size doubles into it on the
    // receivers. The matrix and vector pointers are passed on by rank 0 alone.
    std::vector<double> result(Size);
    if (Rank() == 0)
        SerialMatrixVectorMultiplication(pMatrix, pVector, result.data(), Size);
    // The broadcast is collective, so each rank has to call this helper, even where only rank 0
    // checks the result.
    MPI_Bcast(result.data(), Size, MPI_DOUBLE, 0, MPI_COMM_WORLD);
    return result;
}

} // namespace

TEST(SerialMatrixVectorMultiplication, ComputesEachRowDotProduct) {
    double A[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    double b[] = {1, 0, -1};
    double c[] = {-1, -1, -1};
    SerialMatrixVectorMultiplication(A, b, c, 3);
    // Each row gives first minus third element: 1 - 3, 4 - 6 and 7 - 9 are all -2. Adding to the
    // initial -1 would give -3, so this also proves that c is overwritten.
    EXPECT_EQ(std::vector<double>(c, c + 3), (std::vector<double>{-2, -2, -2}));
}

TEST(SerialMatrixVectorMultiplicationDeathTest, RefusesMissingData) {
    double A[1] = {1}, b[1] = {1}, c[1];
    EXPECT_DEATH(SerialMatrixVectorMultiplication(nullptr, b, c, 1),
                 AssertionPattern("pMatrix", "MPI_Matrix_vector"));
    EXPECT_DEATH(SerialMatrixVectorMultiplication(A, b, c, 0),
                 AssertionPattern("Size > 0", "MPI_Matrix_vector"));
}

// Row blocks follow the row-block rule: rank 0 Size / ProcNum rows, each further rank the rows
// still left divided by the processes still left.
TEST(RowwiseInitialization, SplitsRowsByRowBlockRule) {
    // For 4 processes: 10 / 4 = 2 leaves 8, 8 / 3 = 2 leaves 6, 6 / 2 = 3 leaves 3, and the last
    // process takes 3. Integer division rounds down, so the larger blocks come last.
    const std::map<int, std::vector<int>> expected = {
        {1, {10}}, {2, {5, 5}}, {3, {3, 3, 4}}, {4, {2, 2, 3, 3}}};
    double *pMatrix, *pVector, *pResult, *pProcRows, *pProcResult;
    int RowNum = -1;
    // Only rank 0's Size counts: it is broadcast.
    const int Size = Rank() == 0 ? 10 : 99;
    EXPECT_EQ(RowwiseInitialization(&pMatrix, &pVector, &pResult, &pProcRows, &pProcResult, Rank(), Procs(),
                                    &RowNum, Size),
              0);
    std::vector<int> rows(Procs());
    // Gathering the counts everywhere lets each rank check the whole split, not just its own
    // share.
    MPI_Allgather(&RowNum, 1, MPI_INT, rows.data(), 1, MPI_INT, MPI_COMM_WORLD);
    EXPECT_EQ(rows, expected.at(Procs()));
    RowwiseTermination(pMatrix, pVector, pResult, pProcRows, pProcResult, Rank());
}

TEST(RowwiseProduct, EveryProcessGetsSerialResultBitForBit) {
    // Size 1 covers processes without rows: with 4 processes the rule gives 0, 0, 0 and 1.
    for (int Size : {1, Procs(), 10, 17}) {
        SCOPED_TRACE("Size " + std::to_string(Size));
        double *pMatrix, *pVector, *pResult, *pProcRows, *pProcResult;
        int RowNum = 0;
        ASSERT_EQ(RowwiseInitialization(&pMatrix, &pVector, &pResult, &pProcRows, &pProcResult, Rank(),
                                        Procs(), &RowNum, Size),
                  0);
        // The stages depend on each other: distribution supplies the local rows and the vector,
        // the calculation fills pProcResult, and replication assembles the full result on each
        // rank.
        EXPECT_EQ(RowwiseDataDistribution(pMatrix, pProcRows, pVector, Rank(), Procs(), Size), 0);
        RowwiseResultCalculation(pProcRows, pVector, pProcResult, RowNum, Size);
        EXPECT_EQ(ResultReplication(pProcResult, pResult, Rank(), Procs(), Size), 0);
        const std::vector<double> serial = SerialProduct(pMatrix, pVector, Size);
        // There is no rank check because replication leaves the result on all ranks. A row stays
        // whole on one process, so its terms can be added in the serial order and the bits can
        // match.
        EXPECT_EQ(0, std::memcmp(serial.data(), pResult, sizeof(double) * Size));
        RowwiseTermination(pMatrix, pVector, pResult, pProcRows, pProcResult, Rank());
    }
}

TEST(ColumnwiseProduct, RankZeroGetsSerialResult) {
    // Columns are handed out in equal shares, so the sizes are multiples of the process count.
    for (int Size : {Procs(), 3 * Procs(), 8 * Procs()}) {
        SCOPED_TRACE("Size " + std::to_string(Size));
        double *pMatrix, *pVector, *pResult, *pProcCols, *pProcResult;
        int ColNum = 0;
        ASSERT_EQ(ColumnwiseInitialization(&pMatrix, &pVector, &pResult, &pProcCols, &pProcResult, Rank(),
                                           Procs(), &ColNum, Size),
                  0);
        EXPECT_EQ(ColNum, Size / Procs());
        ColumnwiseDataDistribution(pMatrix, pProcCols, pVector, ColNum, Rank(), Procs(), Size);
        // A process has only some columns, so its calculation yields a partial sum for each row,
        // and the reduction adds these up on rank 0. That groups the additions differently from
        // the serial loop, so the result is compared with a tolerance.
        ColumnwiseResultCalculation(pProcCols, pVector, pProcResult, ColNum, Rank(), Size);
        ColumnwiseResultReduction(pProcResult, pResult, Rank(), Procs(), Size);
        // This call stays outside the rank check below: it broadcasts, and rank 0 must not enter
        // it alone.
        const std::vector<double> serial = SerialProduct(pMatrix, pVector, Size);
        if (Rank() == 0)
            ExpectNearRelative(serial, pResult);
        ColumnwiseTermination(pMatrix, pVector, pResult, pProcCols, pProcResult, Rank());
    }
}

// Rank 0 keeps the first columns and each further process q receives its own ones, transposed.
TEST(ColumnwiseDataDistribution, HandsEachProcessItsColumnsTransposed) {
    const int ColNum = 2, Size = ColNum * Procs();
    std::vector<double> matrix(Size * Size), vector(Size), cols(ColNum * Size, -1.0);
    // The value 100 * i + j shows an element's row and column at a glance. It stays unambiguous as
    // long as Size is at most 100, and here it is 8 at most.
    if (Rank() == 0)
        for (int i = 0; i < Size; i++) {
            vector[i] = i;
            for (int j = 0; j < Size; j++)
                matrix[i * Size + j] = 100.0 * i + j;
        }
    ColumnwiseDataDistribution(matrix.data(), cols.data(), vector.data(), ColNum, Rank(), Procs(), Size);
    // Local row i is global column Rank() * ColNum + i, and j runs over the global rows. On rank
    // 1, i = 0 and j = 3 refer to row 3, column 2, so the expected value is 302.
    for (int i = 0; i < ColNum; i++)
        for (int j = 0; j < Size; j++)
            EXPECT_EQ(cols[i * Size + j], 100.0 * j + Rank() * ColNum + i);
    // The vector was filled on rank 0 only, so this checks on the other ranks that the
    // distribution delivered it in full.
    for (int i = 0; i < Size; i++)
        EXPECT_EQ(vector[i], i);
}

TEST(BlockwiseProduct, RankZeroGetsSerialResult) {
    if (!SquareGrid())
        GTEST_SKIP() << "needs a square number of processes";
    // The matrix is cut into GridSide() blocks per direction, so the sizes are multiples of the
    // side: 2, 6 and 14 for 4 processes.
    for (int Size : {GridSide(), 3 * GridSide(), 7 * GridSide()}) {
        SCOPED_TRACE("Size " + std::to_string(Size));
        double *pMatrix, *pVector, *pResult, *pProcBlock, *pProcResult;
        int BlockSize = 0;
        ASSERT_EQ(BlockwiseInitialization(&pMatrix, &pVector, &pResult, &pProcBlock, &pProcResult, Rank(),
                                          Procs(), &BlockSize, Size),
                  0);
        EXPECT_EQ(BlockSize, Size / GridSide());
        BlockwiseDataDistribution(pMatrix, pProcBlock, pVector, BlockSize, Rank(), Procs(), Size);
        // Each process multiplies its block by the matching part of the vector. A full row spans
        // several processes of a grid row, so the collection has to combine their partial sums,
        // and rounding may differ from the serial product.
        BlockwiseResultCalculation(pProcBlock, pVector, pProcResult, BlockSize, Procs(), Rank(), Size);
        BlockwiseResultCollection(pProcResult, pResult, Procs(), BlockSize, Size);
        const std::vector<double> serial = SerialProduct(pMatrix, pVector, Size);
        if (Rank() == 0)
            ExpectNearRelative(serial, pResult);
        BlockwiseTermination(pMatrix, pVector, pResult, pProcBlock, pProcResult, Rank());
    }
}

// Process p holds the block of grid row p / GridSize and grid column p % GridSize.
TEST(BlockwiseDataDistribution, HandsEachProcessItsBlock) {
    if (!SquareGrid())
        GTEST_SKIP() << "needs a square number of processes";
    const int BlockSize = 3, Size = BlockSize * GridSide();
    std::vector<double> matrix(Size * Size), vector(Size), block(BlockSize * BlockSize, -1.0);
    // Each element holds its own row-major index, so a misplaced element is recognizable by its
    // value.
    if (Rank() == 0)
        for (int i = 0; i < Size * Size; i++)
            matrix[i] = i;
    BlockwiseDataDistribution(matrix.data(), block.data(), vector.data(), BlockSize, Rank(), Procs(), Size);
    // Integer division comes first, giving the grid row, which is then scaled to a matrix row.
    // With side 2, rank 2 starts at row 3, column 0; its element i = 1, j = 2 is (3 + 1) * 6 + 0 +
    // 2 = 26.
    const int row0 = Rank() / GridSide() * BlockSize, col0 = Rank() % GridSide() * BlockSize;
    for (int i = 0; i < BlockSize; i++)
        for (int j = 0; j < BlockSize; j++)
            EXPECT_EQ(block[i * BlockSize + j], (row0 + i) * Size + col0 + j);
}

TEST(BlockwiseInitializationDeathTest, RefusesNonSquareProcessCount) {
    if (SquareGrid())
        GTEST_SKIP() << "needs a process count that is not a square";
    double *pMatrix, *pVector, *pResult, *pProcBlock, *pProcResult;
    int BlockSize;
    // The check compares the truncated root with the exact one: for 2 processes 1 differs from
    // about 1.414. Size 12 divides by 2 and 3, so it is not what triggers the refusal.
    EXPECT_DEATH(
        BlockwiseInitialization(&pMatrix, &pVector, &pResult, &pProcBlock, &pProcResult, Rank(), Procs(),
                                &BlockSize, 12),
        AssertionPattern("(int)sqrt((double)ProcNum) == sqrt((double)ProcNum)", "MPI_Matrix_vector_init"));
}

TEST(BlockwiseDataDistributionDeathTest, RefusesBlocksThatDoNotTileTheMatrix) {
    if (!SquareGrid())
        GTEST_SKIP() << "needs a square number of processes";
    // The extra 1 leaves a row and a column that no block covers: with side 2 the blocks span 2 *
    // 2 = 4 of 5, with side 1 they span 2 of 3.
    const int BlockSize = 2, Size = BlockSize * GridSide() + 1;
    std::vector<double> matrix(Size * Size), vector(Size), block(BlockSize * BlockSize);
    EXPECT_DEATH(BlockwiseDataDistribution(matrix.data(), block.data(), vector.data(), BlockSize, Rank(),
                                           Procs(), Size),
                 AssertionPattern("((BlockSize) * sqrt((double)ProcNum)) == Size", "MPI_Matrix_vector"));
}
