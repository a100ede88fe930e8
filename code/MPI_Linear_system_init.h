// Generators, initialisation and termination of the linear-system solvers.
#pragma once

// Strongly diagonally dominant system.
int FillGaussianSystem(double *pMatrix, double *pVector, int Size);
int SerialGaussianInitialization(double **pMatrix, double **pVector, double **pResult, int Size);
int SerialGaussianTermination(double *pMatrix, double *pVector, double *pResult);
// Broadcasts Size from rank 0 and allocates the per-process arrays (pProcPivotIter set to -1);
// rank 0 also allocates and fills the system.
int MPI_GaussianInitialization(double **pMatrix, double **pVector, double **pResult, double **pProcRows,
                               double **pProcVector, double **pProcResult, int **pParallelPivotPos,
                               int **pProcPivotIter, int **pProcInd, int **pProcNum, int ProcRank,
                               int ProcNum, int Size, int *RowNum);
int MPI_GaussianTermination(double *pMatrix, double *pVector, double *pResult, double *pProcRows,
                            double *pProcVector, double *pProcResult, int *pParallelPivotPos,
                            int *pProcPivotIter, int *pProcInd, int *pProcNum, int ProcRank);

// Symmetric, strongly diagonally dominant (so positive-definite) system with b and -b.
int FillSymmetricSystem(double *pMatrix, double *pVector, double *pVectorNegative, int Size);
// Broadcasts Size from rank 0, allocates the own rows, b part and the two gradients and Denom
// (RowNum doubles each); rank 0 also allocates the system (pResult zeroed) and fills it.
int MPI_ConjugateGradientInitialization(double **pMatrix, double **pVector, double **pVectorNegative,
                                        double **pResult, double **pProcRows, double **pProcVector,
                                        int *RowNum, double **CurrentGradient, double **PreviousGradient,
                                        double **Denom, int Size, int ProcRank, int ProcNum);
int MPI_ConjugateGradientTermination(double *pMatrix, double *pVector, double *pVectorNegative,
                                     double *pResult, double *pProcRows, double *pProcVector,
                                     double *CurrentGradient, double *PreviousGradient, double *Denom,
                                     int ProcRank);
