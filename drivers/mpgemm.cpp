// mpgemm: times the band matrix product with a column datatype on every rank of the job.
// Usage: mpgemm <repetitions> <Size>; rank 0 prints the elapsed seconds of each repetition.
#include "MPI_Matrix.h"
#include "MPI_Matrix_init.h"

#include "MpiDriver.h"

#include <cstdio>
#include <cstdlib>
#include <mpi.h>

int main(int argc, char **argv) {
    MPI_Init(&argc, &argv);
    int ProcNum = 0, ProcRank = 0;
    MPI_Comm_size(MPI_COMM_WORLD, &ProcNum);
    MPI_Comm_rank(MPI_COMM_WORLD, &ProcRank);
    if (argc < 3)
        RefuseMissingArguments();
    const int Repetitions = std::atoi(argv[1]);
    const int Size = std::atoi(argv[2]);

    for (int repetition = 0; repetition < Repetitions; repetition++) {
        double *pAMatrix = nullptr, *pBMatrix = nullptr, *pCMatrix = nullptr;
        if (!SucceededOnEveryRank(MPI_BandInitialization(&pAMatrix, &pBMatrix, &pCMatrix, Size)))
            StopForLackOfMemory(Size);
        const double Start = MPI_Wtime();
        // The product agrees on its own allocations before it communicates: all ranks fail alike.
        const int Status = MPI_BandColumnMatrixMultiplication(pAMatrix, pBMatrix, pCMatrix, Size);
        const double Finish = MPI_Wtime();
        MPI_BandTermination(pAMatrix, pBMatrix, pCMatrix);
        if (Status != 0)
            StopForLackOfMemory(Size);
        if (ProcRank == 0) {
            std::printf("%lf\n", Finish - Start);
            std::fflush(stdout);
        }
    }
    MPI_Finalize();
    return 0;
}
