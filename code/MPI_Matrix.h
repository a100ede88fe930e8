// Dense matrix products C = A x B over MPI: serial, by row bands with a column datatype, by row
// stripes passed along a ring, and by Fox's and Cannon's algorithms on a square grid of processes.
// Every rank calls the parallel functions collectively; A, B and C are meaningful on rank 0 only.
#pragma once

#include <mpi.h>

// C += A x B (C must start at zero).
int SerialMatrixMultiplication(double *pAMatrix, double *pBMatrix, double *pCMatrix, int Size);

// Row bands of A, columns of B sent one by one as a column datatype; assigns every element of C.
int MPI_BandColumnMatrixMultiplication(double *pAMatrix, double *pBMatrix, double *pCMatrix, int Size);

// Row stripes of A and B, the B stripes passed along a ring of processes.
int MPI_BandRingMatrixMultiplication(double *pAMatrix, double *pBMatrix, double *pCMatrix, int Size);

// C += A x B for n x n blocks.
int SerialBlockProduct(double *pAblock, double *pBblock, double *pCblock, int n);
int BlockMultiplication(double *pAblock, double *pBblock, double *pCblock, int BlockSize);

// Square grid of sqrt(ProcNum) x sqrt(ProcNum) processes whose grid ranks are the world ranks;
// GridCoords receives {row, column} of the calling process.
int CreateGridCommunicators(MPI_Comm *GridComm, MPI_Comm *RowComm, MPI_Comm *ColComm, int *GridCoords);

// Matrix on rank 0 to BlockSize x BlockSize blocks, and back.
int CheckerboardMatrixScatter(double *pMatrix, double *pMatrixBlock, int Size, int BlockSize,
                              MPI_Comm RowComm, MPI_Comm ColComm, int *GridCoords);
int CheckerboardResultCollection(double *pCMatrix, double *pCblock, int Size, int BlockSize, MPI_Comm RowComm,
                                 MPI_Comm ColComm, int *GridCoords);

// Fox's algorithm.
int FoxDataDistribution(double *pAMatrix, double *pBMatrix, double *pMatrixAblock, double *pBblock, int Size,
                        int BlockSize, MPI_Comm RowComm, MPI_Comm ColComm, int *GridCoords);
int ABlockCommunication(int iter, double *pAblock, double *pMatrixAblock, int BlockSize, MPI_Comm RowComm,
                        int *GridCoords);
int FoxBBlockShift(double *pBblock, int BlockSize, MPI_Comm ColComm, int *GridCoords);
int FoxResultCalculation(double *pAblock, double *pMatrixAblock, double *pBblock, double *pCblock, int Size,
                         MPI_Comm RowComm, MPI_Comm ColComm, int *GridCoords);
int MPI_FoxMatrixMultiplication(double *pAMatrix, double *pBMatrix, double *pCMatrix, int Size);

// Cannon's algorithm.
int CannonDataDistribution(double *pAMatrix, double *pBMatrix, double *pAblock, double *pBblock, int Size,
                           int BlockSize, MPI_Comm RowComm, MPI_Comm ColComm, int *GridCoords);
int CannonABlockShift(double *pAblock, int BlockSize, MPI_Comm RowComm, int *GridCoords);
int CannonBBlockShift(double *pBblock, int BlockSize, MPI_Comm ColComm, int *GridCoords);
int CannonInitialAlignment(double *pAblock, double *pBblock, double *pCblock, int BlockSize, MPI_Comm RowComm,
                           MPI_Comm ColComm, int *GridCoords);
int CannonResultCalculation(double *pAblock, double *pBblock, double *pCblock, int BlockSize,
                            MPI_Comm RowComm, MPI_Comm ColComm, int *GridCoords);
int MPI_CannonMatrixMultiplication(double *pAMatrix, double *pBMatrix, double *pCMatrix, int Size);

// Rank 0 compares C with a serial product of A and B and prints the verdict (no line end).
int TestResult(double *pAMatrix, double *pBMatrix, double *pCMatrix, int Size);
