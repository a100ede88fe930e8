// smgrid REPETITIONS SIZE THREADS: times the nested Gauss-Seidel solver of the Dirichlet problem on a
// Size x Size grid, one line of elapsed seconds per repetition.
#include <cstdio>
#include <cstdlib>

#include <omp.h>

#include "OMP_Differential.h"
#include "OMP_Differential_init.h"
#include "OmpDriver.h"

int main(int argc, char *argv[]) {
    const int seed = 777;
    const double eps = 0.1;
    if (argc < 4)
        RefuseMissingArguments();
    const int repetitions = std::atoi(argv[1]);
    const int Size = std::atoi(argv[2]);
    SetThreadCount(argv[3]);
    for (int r = 0; r < repetitions; r++) {
        double **u = nullptr, **un = nullptr, **f = nullptr;
        CreateDirichletData(&u, &un, &f, Size, seed);
        const double start = omp_get_wtime();
        OMP_DirichletNestedGaussSeidel(u, f, eps, Size);
        std::printf("%lf\n", omp_get_wtime() - start);
        std::fflush(stdout); // earlier lines survive a later abort
        FreeDirichletData(u, un, f, Size);
    }
    return 0;
}
