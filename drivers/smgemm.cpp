// smgemm REPETITIONS SIZE THREADS: times the OpenMP matrix product with the rows shared among the threads
// of two random Size x Size matrices, one line of elapsed seconds per repetition. The program
// exports the seven matrix products by name.
#include <cstdio>
#include <cstdlib>

#include <omp.h>

#include "OMP_Matrix.h"
#include "OMP_Matrix_init.h"
#include "OmpDriver.h"

int main(int argc, char *argv[]) {
    if (argc < 4)
        RefuseMissingArguments();
    const int repetitions = std::atoi(argv[1]);
    const int Size = std::atoi(argv[2]);
    SetThreadCount(argv[3]);
    for (int r = 0; r < repetitions; r++) {
        double *pAMatrix = nullptr, *pBMatrix = nullptr, *pCMatrix = nullptr;
        CreateMatrices(&pAMatrix, &pBMatrix, &pCMatrix, Size);
        const double start = omp_get_wtime();
        OMP_BaseMatrixMultiplication(pAMatrix, pBMatrix, pCMatrix, Size);
        std::printf("%lf\n", omp_get_wtime() - start);
        std::fflush(stdout); // earlier lines survive a later abort
        FreeMatrices(pAMatrix, pBMatrix, pCMatrix);
    }
    return 0;
}
