// Products r = A v of a dense Size x Size matrix (row-major) and a vector, and their input.
#pragma once

// Rows divided among the threads; adds A v to the contents of pResult (pass it zeroed).
int OMP_RowMatrixVectorMultiplication(double *pMatrix, double *pVector, double *pResult, int Size);
// Row after row, each dot product a parallel reduction over the columns.
int OMP_ReductionMatrixVectorMultiplication(double *pMatrix, double *pVector, double *pResult, int Size);
// A GridSize x GridSize grid of blocks (GridSize the square root of GridThreadsNum, which must be a
// square whose root divides Size), one thread per block. Sets the thread count to GridThreadsNum
// for the rest of the process.
int OMP_BlockMatrixVectorMultiplication(double *pMatrix, double *pVector, double *pResult, int Size,
                                        int GridThreadsNum);
// Rows divided among ThreadNum threads, each dot product a nested parallel reduction. Sets the
// thread count to ThreadNum and enables nested parallelism for the rest of the process.
int OMP_NestedMatrixVectorMultiplication(double *pMatrix, double *pVector, double *pResult, int Size,
                                         int ThreadNum);
int SerialMatrixVectorMultiplication(double *pMatrix, double *pVector, double *pResult, int Size);

// The same input in every run: the random sequence seeded with 0, values from 0 to 32.767.
int FillMatrixVector(double *pMatrix, double *pVector, int Size);
// Allocates A, v and a zeroed r and fills A and v; always returns 0, filling nothing when an
// allocation failed (the missing arrays are null).
int CreateMatrixVector(double **pMatrix, double **pVector, double **pResult, int Size);
int FreeMatrixVector(double *pMatrix, double *pVector, double *pResult);
