// Random graphs for Prim and Floyd, and the per-process allocation and freeing of their data.
#pragma once

#include "MPI_Graph.h"

int FillPrimGraph(double *pMatrix, double InfinitiesPercent, int Size);
int MPI_PrimInitialization(double *&pMatrix, double *&pProcRows, TreeNode **&pSceleton,
                           double InfinitiesPercent, int ProcRank, int ProcNum, int Size);
int MPI_PrimTermination(double *pMatrix, double *pProcRows, TreeNode **pSceleton, int ProcRank, int Size);

int FillFloydGraph(int *pMatrix, double InfinitiesPercent, int Size);
int MPI_FloydInitialization(int *&pMatrix, int *&pProcRows, int &RowNum, double InfinitiesPercent,
                            int ProcRank, int ProcNum, int Size);
int MPI_FloydTermination(int *pMatrix, int *pProcRows, int ProcRank);
