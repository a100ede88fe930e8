// Matrix-vector product c = A b over MPI in three decompositions of A (row blocks, column blocks,
// square blocks on a grid of processes) and serially. Every rank calls the parallel functions;
// the matrix lives on rank 0, b and c on every process.
#pragma once

// Row blocks.
int RowwiseDataDistribution(double *pMatrix, double *pProcRows, double *pVector, int ProcRank, int ProcNum,
                            int Size);
int RowwiseResultCalculation(double *pProcRows, double *pVector, double *pProcResult, int RowNum, int Size);
// Every process receives the whole of c.
int ResultReplication(double *pProcResult, double *pResult, int ProcRank, int ProcNum, int Size);

int SerialMatrixVectorMultiplication(double *pMatrix, double *pVector, double *pResult, int Size);

// Column blocks: pProcCols holds the local columns transposed; c ends complete on rank 0 only.
int ColumnwiseDataDistribution(double *pMatrix, double *pProcCols, double *pVector, int ColNum, int ProcRank,
                               int ProcNum, int Size);
int ColumnwiseResultCalculation(double *pProcCols, double *pVector, double *pProcResult, int ColNum,
                                int ProcRank, int Size);
int ColumnwiseResultReduction(double *pProcResult, double *pResult, int ProcRank, int ProcNum, int Size);

// Square blocks on a grid of sqrt(ProcNum) x sqrt(ProcNum) processes; c ends complete on rank 0 only.
int BlockwiseDataDistribution(double *pMatrix, double *pProcBlock, double *pVector, int BlockSize,
                              int ProcRank, int ProcNum, int Size);
int BlockwiseResultCalculation(double *pProcBlock, double *pVector, double *pProcResult, int BlockSize,
                               int ProcNum, int ProcRank, int Size);
int BlockwiseResultCollection(double *pProcResult, double *pResult, int ProcNum, int BlockSize, int Size);
