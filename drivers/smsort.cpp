// smsort REPETITIONS SIZE THREADS: times the block odd-even merge sort of the values Size, Size - 1,
// ..., 1, one line of elapsed seconds per repetition.
#include <cstdio>
#include <cstdlib>

#include <omp.h>

#include "OMP_Sorting.h"
#include "OmpDriver.h"

int main(int argc, char *argv[]) {
    if (argc < 4)
        RefuseMissingArguments();
    const int repetitions = std::atoi(argv[1]);
    const int Size = std::atoi(argv[2]);
    SetThreadCount(argv[3]);
    for (int r = 0; r < repetitions; r++) {
        double *pData = nullptr;
        CreateSortData(&pData, Size);
        const double start = omp_get_wtime();
        OMP_BlockOddEvenSort(pData, Size);
        std::printf("%lf\n", omp_get_wtime() - start);
        std::fflush(stdout); // earlier lines survive a later abort
        FreeSortData(pData);
    }
    return 0;
}
