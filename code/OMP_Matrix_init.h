// Input of the matrix products: two random Size x Size matrices and room for the result.
#pragma once

// Fills A and B row by row with alternate values of one random sequence seeded from the clock,
// each between 0 and 32.767. Returns -1 (filling nothing) when a matrix is null.
int FillMatrices(double *pAMatrix, double *pBMatrix, int Size);

// Allocates A, B and C and fills A and B (C stays unset). Returns -1 when an allocation failed;
// the missing matrices are then null.
int CreateMatrices(double **pAMatrix, double **pBMatrix, double **pCMatrix, int Size);

int FreeMatrices(double *pAMatrix, double *pBMatrix, double *pCMatrix);
