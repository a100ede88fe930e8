// Linear systems A x = b with a dense Size x Size matrix: Gauss elimination with partial pivoting
// (rows stay in place; the pivot order is recorded) and conjugate gradients, serially and in
// parallel over row blocks. The seven entry points marked extern "C" are exported by the programs.
#pragma once

extern "C" {
int SerialGaussianCalculation(double *pMatrix, double *pVector, double *pResult, int Size);
// Row blocks of A and b from rank 0; fills pProcInd and pProcNum; *RowNum is the own row count.
int MPI_GaussianDataDistribution(double *pMatrix, double *pProcRows, double *pVector, double *pProcVector,
                                 int *pProcInd, int *pProcNum, int ProcNum, int ProcRank, int Size,
                                 int *RowNum);
int MPI_GaussianResultCalculation(double *pProcRows, double *pProcVector, int *pProcPivotIter,
                                  double *pProcResult, int *pParallelPivotPos, int *pProcInd, int ProcRank,
                                  int ProcNum, int RowNum, int Size);
// Gathers the result parts to rank 0 in natural order.
int MPI_GaussianResultCollection(double *pProcResult, double *pResult, int *pProcNum, int *pProcInd,
                                 int ProcRank);

// Allocates *pProcInd and *pProcNum (freed by the caller with free) and scatters the row blocks
// of A, b and -b (into PreviousGradient).
int MPI_ConjugateGradientDataDistrib(double *pMatrix, double *pVector, double *pVectorNegative,
                                     double *pProcRows, double *pProcVector, int **pProcInd, int **pProcNum,
                                     double *PreviousGradient, int *RowNum, int ProcRank, int ProcNum,
                                     int Size);
int MPI_ConjugateGradientResultCalculation(double *pProcRows, double *pProcVector, double *pResult,
                                           double *Denom, double *CurrentGradient, double *PreviousGradient,
                                           int *pProcInd, int *pProcNum, int RowNum, int ProcRank,
                                           int ProcNum, int Size);
int SerialConjugateGradientResultCalculation(double *pMatrix, double *pVector, double *pResult, int Size);
}

// Gauss elimination steps.
int SerialGaussianElimination(double *pMatrix, double *pVector, int *pPivotPos, int *pPivotIter, int Size);
// The unpivoted row with the largest |a[row][Iter]|, or -1 when every such entry is 0.
int FindPivotRow(double *pMatrix, int *pPivotIter, int Size, int Iter);
int SerialColumnElimination(double *pMatrix, double *pVector, int *pPivotIter, int Pivot, int Iter, int Size);
int SerialBackSubstitution(double *pMatrix, double *pVector, double *pResult, int *pPivotPos, int Size);
// pPivotRow holds the pivot row's Size entries followed by its right-hand side.
int ParallelEliminateColumns(double *pProcRows, double *pProcVector, double *pPivotRow, int *pProcPivotIter,
                             int Size, int RowNum, int Iter);
int ParallelGaussianElimination(double *pProcRows, double *pProcVector, int *pProcPivotIter,
                                int *pParallelPivotPos, int *pProcInd, int ProcRank, int Size, int RowNum);
// Owner rank and local index of global row RowIndex.
int FindBackPivotRow(int RowIndex, int Size, int ProcNum, int *pProcInd, int *IterProcRank,
                     int *IterPivotPos);
int ParallelBackSubstitution(double *pProcRows, double *pProcVector, int *pParallelPivotPos,
                             int *pProcPivotIter, double *pProcResult, int *pProcInd, int Size, int RowNum,
                             int ProcNum, int ProcRank);

// Conjugate-gradient helpers.
int SwapPointers(double **p1, double **p2);
double SerialVectorDistance(double *x1, double *x2, int Size);
