/*
 * Builds and releases random inputs for the Floyd and Prim algorithms, held as dense row-major
 * matrices of doubles. Each Create function allocates storage, then passes it to the matching Fill
 * function and returns that status; a Fill function also works on a matrix the caller already
 * holds. Prim's graph has an array of list heads beside its matrix: filling leaves the heads
 * untouched, and freeing walks every list before releasing the array.
 */
#include "OMP_Graph_init.h"

#include <cstddef>
#include <cstdlib>
#include <ctime>

#include "LibAssert.h"
#include "LibRandom.h"
#include "OMP_Allocation.h"

namespace {

// Both factors are widened before the product: at Size 50000 the last row starts at 2499950000,
// past a 32-bit int.
inline size_t At(int r, int c, int Size) {
    return static_cast<size_t>(r) * static_cast<size_t>(Size) + static_cast<size_t>(c);
}

size_t MatrixBytes(int Size) {
    return static_cast<size_t>(Size) * static_cast<size_t>(Size) * sizeof(double);
}

} // namespace

int FillFloydMatrix(double *pMatrix, int Size) {
    LIB_ASSERT(Size > 0);
    if (pMatrix == nullptr)
        return -1;
    std::srand(static_cast<unsigned>(std::clock()));
    for (int r = 0; r < Size; r++)
        for (int c = 0; c < Size; c++)
            pMatrix[At(r, c, Size)] = Rand15() / 1000.0;
    return 0;
}

int CreateFloydMatrix(double **pMatrix, int Size) {
    LIB_ASSERT(Size > 0);
    *pMatrix = static_cast<double *>(AllocateLargeArray(MatrixBytes(Size)));
    if (*pMatrix == nullptr)
        return -1;
    return FillFloydMatrix(*pMatrix, Size);
}

int FreeFloydMatrix(double *pMatrix) {
    FreeLargeArray(pMatrix);
    return 0;
}

int FillPrimGraph(double *pMatrix, TreeNode **pSceleton, double InfinitiesPercent, int Size) {
    LIB_ASSERT(Size > 0);
    if (pMatrix == nullptr || pSceleton == nullptr)
        return -1;
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    for (int i = 0; i < Size; i++)
        for (int j = i; j < Size; j++) {
            if (i == j) {
                pMatrix[At(i, i, Size)] = 0;
                continue;
            }
            double weight = -1;
            // The remainder lies in 0 .. 99: with InfinitiesPercent 30, 0 to 29 leave the pair at
            // -1 and 30 to 99 draw a weight.
            if (!(InfinitiesPercent > Rand15() % 100))
                weight = Rand15() / 1000.0 + 1;
            pMatrix[At(i, j, Size)] = weight;
            pMatrix[At(j, i, Size)] = weight;
        }
    return 0;
}

int CreatePrimGraph(double **pMatrix, TreeNode ***pSceleton, double InfinitiesPercent, int Size) {
    LIB_ASSERT(Size > 0);
    *pMatrix = static_cast<double *>(AllocateLargeArray(MatrixBytes(Size)));
    // The heads start empty, so the graph can be freed before a tree was built into it.
    *pSceleton = static_cast<TreeNode **>(std::calloc(static_cast<size_t>(Size), sizeof(TreeNode *)));
    // If only one allocation failed, the other stays in the caller's pointer, for the caller to
    // release.
    if (*pMatrix == nullptr || *pSceleton == nullptr)
        return -1;
    return FillPrimGraph(*pMatrix, *pSceleton, InfinitiesPercent, Size);
}

int FreePrimGraph(double *pMatrix, TreeNode **pSceleton, int Size) {
    FreeLargeArray(pMatrix);
    if (pSceleton != nullptr) {
        for (int v = 0; v < Size; v++)
            for (TreeNode *node = pSceleton[v]; node != nullptr;) {
                // The link must be read before its node is deleted.
                TreeNode *next = node->next;
                delete node;
                node = next;
            }
        // The heads must come from calloc or malloc, the nodes from new.
        std::free(pSceleton);
    }
    return 0;
}
