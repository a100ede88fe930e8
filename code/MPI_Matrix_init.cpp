/*
 * Sets up and releases the data of the matrix products. The full-size matrices exist on rank 0
 * alone, and the block variant adds four work blocks on each process. Initialisation allocates
 * through two small wrappers, fills A and B from one random sequence, and signals a failed
 * allocation with -1. The termination functions take the same pointers back and rely on the other
 * ranks holding null for the full matrices.
 */
#include "MPI_Matrix_init.h"

#include "LibAssert.h"
#include "LibRandom.h"
#include "MPI_ArrayMemory.h"

#include <cstdlib>
#include <ctime>
#include <mpi.h>

namespace {

// Milliseconds of a monotonic clock, the seed of the random matrices.
unsigned int TickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<unsigned int>(now.tv_sec * 1000ULL + now.tv_nsec / 1000000);
}

int WorldRank() {
    int ProcRank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &ProcRank);
    return ProcRank;
}

// A count of zero or less still requests one element, so callers can read null as a failed
// allocation.
double *AllocDoubles(long long count) {
    return static_cast<double *>(ArrayAlloc(sizeof(double) * (count > 0 ? count : 1)));
}

double *AllocZeroedDoubles(long long count) {
    return static_cast<double *>(ArrayCalloc(count > 0 ? count : 1, sizeof(double)));
}

} // namespace

// A and B draw alternately from a single generator, so both depend on the one seed and on the loop
// order.
int FillRandomMatrices(double *pAMatrix, double *pBMatrix, int Size) {
    std::srand(TickCount());
    for (int i = 0; i < Size; i++)
        for (int j = 0; j < Size; j++) {
            pAMatrix[i * Size + j] = Rand15() / 1000.0;
            pBMatrix[i * Size + j] = Rand15() / 1000.0;
        }
    return 0;
}

int MPI_BandInitialization(double **pAMatrix, double **pBMatrix, double **pCMatrix, int Size) {
    LIB_ASSERT(Size > 0);
    *pAMatrix = *pBMatrix = *pCMatrix = nullptr;
    // The return code is local to the process: the other ranks report 0 with null pointers.
    if (WorldRank() != 0)
        return 0;
    const long long Length = static_cast<long long>(Size) * Size;
    *pAMatrix = AllocDoubles(Length);
    *pBMatrix = AllocDoubles(Length);
    *pCMatrix = AllocZeroedDoubles(Length);
    if (!*pAMatrix || !*pBMatrix || !*pCMatrix)
        return -1;
    FillRandomMatrices(*pAMatrix, *pBMatrix, Size);
    return 0;
}

int MPI_BlockInitialization(double **pAMatrix, double **pBMatrix, double **pCMatrix, double **pAblock,
                            double **pBblock, double **pCblock, double **pMatrixAblock, int Size,
                            int BlockSize) {
    // Widened before multiplying, so the product is not computed in int.
    const long long BlockLength = static_cast<long long>(BlockSize) * BlockSize;
    *pAblock = AllocDoubles(BlockLength);
    *pBblock = AllocDoubles(BlockLength);
    *pCblock = AllocZeroedDoubles(BlockLength);
    *pMatrixAblock = AllocDoubles(BlockLength);
    *pAMatrix = *pBMatrix = *pCMatrix = nullptr;
    bool allocated = *pAblock && *pBblock && *pCblock && *pMatrixAblock;
    if (WorldRank() == 0) {
        // C stays unset here, unlike in the band variant, so its elements must be assigned, not
        // accumulated into.
        const long long Length = static_cast<long long>(Size) * Size;
        *pAMatrix = AllocDoubles(Length);
        *pBMatrix = AllocDoubles(Length);
        *pCMatrix = AllocDoubles(Length);
        if (*pAMatrix && *pBMatrix && *pCMatrix)
            FillRandomMatrices(*pAMatrix, *pBMatrix, Size);
        else
            allocated = false;
    }
    return allocated ? 0 : -1;
}

int MPI_BandTermination(double *pAMatrix, double *pBMatrix, double *pCMatrix) {
    if (WorldRank() == 0) {
        std::free(pAMatrix);
        std::free(pBMatrix);
        std::free(pCMatrix);
    }
    return 0;
}

// Takes blocks that were never allocated too, since freeing null does nothing.
int MPI_BlockTermination(double *pAMatrix, double *pBMatrix, double *pCMatrix, double *pAblock,
                         double *pBblock, double *pCblock, double *pMatrixAblock) {
    MPI_BandTermination(pAMatrix, pBMatrix, pCMatrix);
    std::free(pAblock);
    std::free(pBblock);
    std::free(pCblock);
    std::free(pMatrixAblock);
    return 0;
}
