// Random input of the graph algorithms.
#pragma once

#include "OMP_Graph.h"

// Complete directed graph for Floyd: every entry, the diagonal included, a weight from 0 to 32.767
// drawn from a sequence seeded from the clock. Returns -1 (filling nothing) when pMatrix is null.
int FillFloydMatrix(double *pMatrix, int Size);
// Allocates and fills the matrix; -1 when the allocation failed.
int CreateFloydMatrix(double **pMatrix, int Size);
int FreeFloydMatrix(double *pMatrix);

// Symmetric graph for Prim, seeded from the current time: zero diagonal, and for each pair of
// vertices no edge (-1) with a probability of InfinitiesPercent percent, else a weight from 1 to
// 33.767. Returns -1 (filling nothing) when a pointer is null.
int FillPrimGraph(double *pMatrix, TreeNode **pSceleton, double InfinitiesPercent, int Size);
// Allocates the matrix and Size empty list heads and fills the matrix; -1 when an allocation failed.
int CreatePrimGraph(double **pMatrix, TreeNode ***pSceleton, double InfinitiesPercent, int Size);
// Frees the matrix, every node of the tree and the list heads.
int FreePrimGraph(double *pMatrix, TreeNode **pSceleton, int Size);
