// Graph algorithms on a Size x Size weight matrix of doubles (row-major, -1 meaning no edge):
// Floyd's all-pairs shortest paths and Prim's minimum spanning tree, serial and parallel.
#pragma once

// Node of a tree adjacency list.
struct TreeNode {
    int vertex;
    double weight;
    TreeNode *next;
};

// The shorter of two path lengths, a negative length meaning "no path"; -1 when both are negative.
double PathMin(double a, double b);

// Replace every entry with the shortest path length between its two vertices (-1: none).
int SerialFloyd(double *pMatrix, int Size);
int OMP_Floyd(double *pMatrix, int Size);

// Minimum spanning tree grown from vertex 0 over the edges of positive weight below MAX_VALUE.
// pSceleton holds Size list heads: for every vertex v but 0 the first node names v's parent and
// the edge weight, the following nodes v's children; vertex 0's list holds only children. Returns
// 0, or -1 when some vertex cannot be reached from vertex 0: its list then stays empty.
int SerialPrim(double *pMatrix, TreeNode **pSceleton, double MAX_VALUE, int Size);
int OMP_Prim(double *pMatrix, TreeNode **pSceleton, double MAX_VALUE, int Size);
