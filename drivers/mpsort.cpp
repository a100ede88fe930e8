// mpsort: times the odd-even transposition sort with a local bubble sort. Every rank runs this
// main with the same arguments: the repetition count and the array size. Rank 0 prints the
// elapsed seconds of each repetition.
#include "MPI_Sorting.h"

#include "MpiDriver.h"

#include <cstdio>
#include <cstdlib>
#include <mpi.h>

int main(int argc, char *argv[]) {
    MPI_Init(&argc, &argv);
    int ProcNum = 0, ProcRank = 0;
    MPI_Comm_size(MPI_COMM_WORLD, &ProcNum);
    MPI_Comm_rank(MPI_COMM_WORLD, &ProcRank);

    if (argc < 3)
        RefuseMissingArguments();
    const int RepeatCount = std::atoi(argv[1]);
    const int Size = std::atoi(argv[2]);

    for (int repeat = 0; repeat < RepeatCount; ++repeat) {
        // Only rank 0 allocates; the others keep a null pointer, which termination frees harmlessly.
        double *pData = nullptr;
        if (!SucceededOnEveryRank(SortInitialization(pData, Size)))
            StopForLackOfMemory(Size);
        const double start = MPI_Wtime();
        // The sort agrees on its own allocations before it communicates: all ranks fail alike.
        const int Status = MPI_OddEvenBubbleSort(pData, Size);
        const double finish = MPI_Wtime();
        SortTermination(pData);
        if (Status != 0)
            StopForLackOfMemory(Size);
        if (ProcRank == 0)
            std::printf("%lf\n", finish - start);
    }

    MPI_Finalize();
    return 0;
}
