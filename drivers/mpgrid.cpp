// mpgrid REPETITIONS SIZE, started under mpiexec: on one process times the serial Laplace solver
// (with the generation and freeing of its grid), on two or more the stripe Poisson solver and the
// collection of its result. Rank 0 prints one line of elapsed seconds per repetition.
#include "MpiDriver.h"

#include <cstdio>
#include <cstdlib>

#include <mpi.h>

#include "MPI_Differential.h"
#include "MPI_Differential_init.h"

int main(int argc, char *argv[]) {
    const int seed = 8;
    const double SerialEps = 0.1;
    const double StripeEps = 0.0001;
    const double h = 0.01;
    int ProcNum = 0, ProcRank = 0;
    MPI_Init(&argc, &argv);
    MPI_Comm_size(MPI_COMM_WORLD, &ProcNum);
    MPI_Comm_rank(MPI_COMM_WORLD, &ProcRank);
    if (argc < 3)
        RefuseMissingArguments();
    const int repetitions = std::atoi(argv[1]);
    const int Size = std::atoi(argv[2]);
    for (int r = 0; r < repetitions; r++) {
        double start, finish;
        if (ProcNum == 1) {
            double *pMatrix = nullptr;
            int Iterations = 0;
            start = MPI_Wtime();
            SerialDirichletInitialization(&pMatrix, Size);
            SerialDirichletCalculation(pMatrix, Size, SerialEps, &Iterations);
            SerialDirichletTermination(pMatrix);
            finish = MPI_Wtime();
        } else {
            double **u = nullptr, **f = nullptr;
            double *pCommonMatrix = nullptr;
            MPI_PoissonStripeInitialization(&u, &f, &pCommonMatrix, Size, seed, ProcRank, ProcNum);
            start = MPI_Wtime();
            MPI_PoissonStripeCalculation(u, f, Size, StripeEps, h, ProcRank, ProcNum);
            MPI_PoissonStripeCollection(pCommonMatrix, u, ProcRank, ProcNum, Size);
            finish = MPI_Wtime();
            MPI_PoissonStripeTermination(u, f, pCommonMatrix, Size, ProcRank, ProcNum);
        }
        if (ProcRank == 0) {
            std::printf("%lf\n", finish - start);
            std::fflush(stdout); // earlier lines survive a later abort
        }
    }
    MPI_Finalize();
    return 0;
}
