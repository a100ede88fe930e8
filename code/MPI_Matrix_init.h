// Generation, initialisation and termination of the matrix products' data on every process.
#pragma once

int FillRandomMatrices(double *pAMatrix, double *pBMatrix, int Size);

// Rank 0 allocates and fills A and B and a zeroed C; the other ranks get three null pointers.
int MPI_BandInitialization(double **pAMatrix, double **pBMatrix, double **pCMatrix, int Size);

// Every rank allocates the A, B, C (zeroed) and pivot A blocks; rank 0 also A, B (filled) and C.
int MPI_BlockInitialization(double **pAMatrix, double **pBMatrix, double **pCMatrix, double **pAblock,
                            double **pBblock, double **pCblock, double **pMatrixAblock, int Size,
                            int BlockSize);

int MPI_BandTermination(double *pAMatrix, double *pBMatrix, double *pCMatrix);
int MPI_BlockTermination(double *pAMatrix, double *pBMatrix, double *pCMatrix, double *pAblock,
                         double *pBblock, double *pCblock, double *pMatrixAblock);
