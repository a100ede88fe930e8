// Random linear systems, drawn from a sequence seeded from the clock.
#pragma once

// Strictly diagonally dominant system for Gauss elimination. -1 (filling nothing) when a pointer is
// null.
int FillGaussianSystem(double *pMatrix, double *pVector, int Size);
// Symmetric, diagonally dominant system (positive diagonal) for conjugate gradients. -1 (filling
// nothing) when a pointer is null.
int FillSymmetricSystem(double *pMatrix, double *pVector, int Size);

// Allocate the matrix, b and room for x, and fill the first two; -1 when an allocation failed
// (nothing filled, the missing arrays null).
int CreateGaussianSystem(double **pMatrix, double **pVector, double **pResult, int Size);
int CreateSymmetricSystem(double **pMatrix, double **pVector, double **pResult, int Size);
int FreeLinearSystem(double *pMatrix, double *pVector, double *pResult);
