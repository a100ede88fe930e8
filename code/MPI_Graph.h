// Prim's minimum spanning tree and Floyd's all-pairs shortest paths, serially and in parallel
// over row blocks of the weight matrix. Rank 0 owns the whole matrix and the result.
#pragma once

// A node of a vertex's list in the Prim tree: the first node of a vertex other than 0 names its
// parent, the following ones its children.
struct TreeNode {
    int vertex;
    double weight;
    TreeNode *next;
};

// Prim's work record of a vertex not yet in the tree; key -1.0 and parent -1 while no tree
// vertex is adjacent to it.
struct PrimRecord {
    int vertex;
    double key;
    int parent;
};

int SerialPrim(double *pMatrix, TreeNode **pSceleton, double MAX_VALUE, int Size);
int MPI_PrimDataDistribution(double *pMatrix, double *pProcRows, int ProcRank, int ProcNum, int Size);
int MPI_PrimResultCalculation(TreeNode **pSceleton, double *pProcRows, double MAX_VALUE, int ProcRank,
                              int ProcNum, int Size);

int PathMin(int a, int b);
int SerialFloyd(int *pMatrix, int Size);
int MPI_FloydDataDistribution(int *pMatrix, int *pProcRows, int ProcRank, int ProcNum, int &RowNum, int Size);
int FloydRowDistribution(int *pProcRows, int k, int *pRow, int ProcRank, int ProcNum, int Size);
int MPI_FloydResultCalculation(int *pProcRows, int RowNum, int ProcRank, int ProcNum, int Size);
int MPI_FloydResultCollection(int *pMatrix, int *pProcRows, int ProcRank, int ProcNum, int Size);
