#include "OMP_Matrix_init.h"

#include <cstddef>
#include <cstdlib>
#include <ctime>

#include "LibAssert.h"
#include "LibRandom.h"

int FillMatrices(double *pAMatrix, double *pBMatrix, int Size) {
    if (pAMatrix == nullptr || pBMatrix == nullptr)
        return -1;
    std::srand(static_cast<unsigned>(std::clock()));
    const size_t side = Size > 0 ? static_cast<size_t>(Size) : 0;
    const size_t count = side * side;
    for (size_t e = 0; e < count; e++) {
        pAMatrix[e] = Rand15() / 1000.0;
        pBMatrix[e] = Rand15() / 1000.0;
    }
    return 0;
}

int CreateMatrices(double **pAMatrix, double **pBMatrix, double **pCMatrix, int Size) {
    LIB_ASSERT(Size > 0);
    const size_t bytes = static_cast<size_t>(Size) * static_cast<size_t>(Size) * sizeof(double);
    *pAMatrix = static_cast<double *>(std::malloc(bytes));
    *pBMatrix = static_cast<double *>(std::malloc(bytes));
    *pCMatrix = static_cast<double *>(std::malloc(bytes));
    if (*pAMatrix == nullptr || *pBMatrix == nullptr || *pCMatrix == nullptr)
        return -1;
    FillMatrices(*pAMatrix, *pBMatrix, Size);
    return 0;
}

int FreeMatrices(double *pAMatrix, double *pBMatrix, double *pCMatrix) {
    LIB_ASSERT(pAMatrix);
    std::free(pAMatrix);
    LIB_ASSERT(pBMatrix);
    std::free(pBMatrix);
    LIB_ASSERT(pCMatrix);
    std::free(pCMatrix);
    return 0;
}
