// Solvers of A x = b for a dense Size x Size matrix (row-major): Gauss elimination that picks pivot
// rows by the largest magnitude without moving them, and conjugate gradients for symmetric
// positive definite systems; serial and parallel.
#pragma once

// Gauss elimination. pPivotPos[i] is the row chosen as pivot in iteration i; pPivotIter[r] the
// iteration in which row r became a pivot, -1 while it has not. The elimination overwrites
// pMatrix and pVector. A matrix singular to working precision is refused (an assertion): one with
// no non-zero entry left in some column, or whose pivot is at most Size * DBL_EPSILON times the
// largest |entry| of the matrix as passed in.
int SerialGaussianCalculation(double *pMatrix, double *pVector, double *pResult, int Size);
int SerialGaussianElimination(double *pMatrix, double *pVector, int *pPivotPos, int *pPivotIter, int Size);
// Among the rows not yet chosen, the one with the largest |A[row][Iter]| (lowest row on ties);
// -1 when all of them are 0.
int FindPivotRow(double *pMatrix, int *pPivotIter, int Size, int Iter);
int SerialColumnElimination(double *pMatrix, double *pVector, int *pPivotIter, int Pivot, int Iter, int Size);
int SerialBackSubstitution(double *pMatrix, double *pVector, double *pResult, int *pPivotPos, int Size);

// Parallel Gauss elimination; Schedule 0 divides the rows of each elimination statically, 1
// dynamically one row at a time.
int OMP_GaussianCalculation(double *pMatrix, double *pVector, double *pResult, int Schedule, int Size);
int OMP_GaussianElimination(double *pMatrix, double *pVector, int *pPivotPos, int *pPivotIter, int Schedule,
                            int Size);
int OMP_FindPivotRow(double *pMatrix, int *pPivotIter, int Iter, int Size);
int OMP_ColumnElimination(double *pMatrix, double *pVector, int *pPivotIter, int PivotRow, int Iter,
                          int Schedule, int Size);
int OMP_BackSubstitution(double *pMatrix, double *pVector, double *pResult, int *pPivotPos, int Size);

// Conjugate gradients from x = 0, at most Size iterations, until two successive approximations lie
// closer than 1.0e-4. pMatrix and pVector are only read. Returns -1 when the work vectors cannot
// be allocated, and -1 with pResult all 0 when a scalar product of a step or an entry of the result
// is not finite (the values left the double range).
int SerialConjugateGradientResultCalculation(double *pMatrix, double *pVector, double *pResult, int Size);
int OMP_ConjugateGradientCalculation(double *pMatrix, double *pVector, double *pResult, int Size);

int SwapPointers(double **p1, double **p2);
double SerialVectorDistance(double *x1, double *x2, int Size);
double OMP_VectorDistance(double *x1, double *x2, int Size);

// The seven work vectors of conjugate gradients, Size doubles each; -1 when an allocation failed
// (the missing vectors are null, the others allocated).
int CreateGradientVectors(double **CurrentApproximation, double **PreviousApproximation,
                          double **CurrentGradient, double **PreviousGradient, double **CurrentDirection,
                          double **PreviousDirection, double **Denom, int Size);
int FreeGradientVectors(double *CurrentApproximation, double *PreviousApproximation, double *CurrentGradient,
                        double *PreviousGradient, double *CurrentDirection, double *PreviousDirection,
                        double *Denom);
