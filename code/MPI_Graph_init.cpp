/*
 * Builds random weight matrices on rank 0 and gives each process the buffers for its row block,
 * for either the spanning tree or the shortest paths run. Initialization comes first and is
 * collective, because it broadcasts the size; the termination of the same kind releases what it
 * allocated. In both matrices -1 stands for a missing edge and the diagonal is 0.
 */
#include "MPI_Graph_init.h"

#include "LibAssert.h"
#include "LibRandom.h"
#include "MPI_ArrayMemory.h"
#include "MPI_RowBlocks.h"

#include <cstdlib>
#include <ctime>
#include <mpi.h>

namespace {

template <typename T> T *AllocateArray(long count) {
    return static_cast<T *>(ArrayAlloc(static_cast<size_t>(count) * sizeof(T)));
}

// Deletes the nodes AttachToTree made with new, but not the array of list heads. Clearing each
// head leaves no dangling pointer behind.
void FreeTree(TreeNode **pSceleton, int Size) {
    for (int i = 0; i < Size; ++i) {
        TreeNode *node = pSceleton[i];
        while (node != nullptr) {
            TreeNode *next = node->next;
            delete node;
            node = next;
        }
        pSceleton[i] = nullptr;
    }
}

} // namespace

// Draws the upper triangle only and mirrors it, since Prim needs an undirected graph.
int FillPrimGraph(double *pMatrix, double InfinitiesPercent, int Size) {
    LIB_ASSERT(NULL != pMatrix);
    LIB_ASSERT(Size > 0);
    LIB_ASSERT(InfinitiesPercent > 0.0);
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    for (int i = 0; i < Size; ++i) {
        for (int j = i; j < Size; ++j) {
            if (i == j) {
                pMatrix[i * Size + j] = 0;
                continue;
            }
            const int r = Rand15();
            // With InfinitiesPercent 30, a draw of 1229 leaves 29 and gives no edge, while 1230
            // leaves 30 and gets a weight; a second draw of 2500 then yields 3.5.
            const double weight = (InfinitiesPercent > r % 100) ? -1 : Rand15() / 1000.0 + 1;
            pMatrix[i * Size + j] = weight;
            pMatrix[j * Size + i] = weight;
        }
    }
    return 0;
}

int MPI_PrimInitialization(double *&pMatrix, double *&pProcRows, TreeNode **&pSceleton,
                           double InfinitiesPercent, int ProcRank, int ProcNum, int Size) {
    LIB_ASSERT(InfinitiesPercent > 0.0);
    LIB_ASSERT(ProcRank > -1);
    LIB_ASSERT(ProcNum > 0);
    // Rank 0's Size replaces the local copy only; the caller's variable keeps its value.
    MPI_Bcast(&Size, 1, MPI_INT, 0, MPI_COMM_WORLD);
    LIB_ASSERT(Size > 0);
    LIB_ASSERT(Size / ProcNum);
    // The parallel tree covers only the rows that are distributed, Size / ProcNum per process.
    LIB_ASSERT(Size % ProcNum == 0);

    int status = 0;
    pProcRows = AllocateArray<double>(static_cast<long>(Size / ProcNum) * Size);
    if (pProcRows == nullptr)
        status = -1;
    if (ProcRank == 0) {
        pMatrix = AllocateArray<double>(static_cast<long>(Size) * Size);
        // Zeroed heads let termination walk the lists even if no tree was ever built.
        pSceleton = static_cast<TreeNode **>(std::calloc(static_cast<size_t>(Size), sizeof(TreeNode *)));
        if (pMatrix == nullptr || pSceleton == nullptr)
            status = -1;
        if (pMatrix != nullptr)
            FillPrimGraph(pMatrix, InfinitiesPercent, Size);
    }
    // The status speaks for this rank alone, and a failure frees nothing here.
    return status;
}

int MPI_PrimTermination(double *pMatrix, double *pProcRows, TreeNode **pSceleton, int ProcRank, int Size) {
    LIB_ASSERT(Size > 0);
    LIB_ASSERT(ProcRank > -1);
    if (ProcRank == 0) {
        std::free(pMatrix);
        // The lists go before the array that holds their heads.
        if (pSceleton != nullptr)
            FreeTree(pSceleton, Size);
        std::free(pSceleton);
    }
    std::free(pProcRows);
    return 0;
}

// Both directions of a pair are drawn separately, so the graph is directed.
int FillFloydGraph(int *pMatrix, double InfinitiesPercent, int Size) {
    LIB_ASSERT(NULL != pMatrix);
    LIB_ASSERT(Size > 0);
    LIB_ASSERT(InfinitiesPercent > 0.0);
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    for (int i = 0; i < Size; ++i) {
        for (int j = 0; j < Size; ++j) {
            if (i == j)
                pMatrix[i * Size + j] = 0;
            else if (InfinitiesPercent > Rand15() % 100)
                pMatrix[i * Size + j] = -1;
            else
                pMatrix[i * Size + j] = Rand15() + 1;
        }
    }
    return 0;
}

int MPI_FloydInitialization(int *&pMatrix, int *&pProcRows, int &RowNum, double InfinitiesPercent,
                            int ProcRank, int ProcNum, int Size) {
    LIB_ASSERT(ProcRank > -1);
    LIB_ASSERT(ProcNum > 0);
    LIB_ASSERT(InfinitiesPercent > 0.0);
    LIB_ASSERT(Size > ProcNum);
    MPI_Bcast(&Size, 1, MPI_INT, 0, MPI_COMM_WORLD);
    // Computed after the broadcast, so that every rank splits the same Size.
    RowNum = RowBlockCount(Size, ProcRank, ProcNum);

    int status = 0;
    pProcRows = AllocateArray<int>(static_cast<long>(RowNum) * Size);
    if (pProcRows == nullptr)
        status = -1;
    if (ProcRank == 0) {
        pMatrix = AllocateArray<int>(static_cast<long>(Size) * Size);
        if (pMatrix == nullptr)
            status = -1;
        else
            FillFloydGraph(pMatrix, InfinitiesPercent, Size);
    }
    return status;
}

// Other ranks' pMatrix is ignored, as initialization never sets it there.
int MPI_FloydTermination(int *pMatrix, int *pProcRows, int ProcRank) {
    LIB_ASSERT(ProcRank > -1);
    if (ProcRank == 0)
        std::free(pMatrix);
    std::free(pProcRows);
    return 0;
}
