// Dirichlet problem on a square grid: the Laplace solver on a flat grid (serial, and parallel on
// overlapping row stripes) and the Poisson solver on row stripes of row-pointer grids.
#pragma once

// Laplace grid: Size x Size doubles, row-major, with a fixed border. Sweeps until the largest
// change of a sweep is no longer greater than Eps; *Iterations counts the sweeps.
int SerialDirichletCalculation(double *pMatrix, int Size, double Eps, int *Iterations);

// Scatters the overlapping stripes of rank 0's grid; *RowNum receives the own stripe's row count.
int MPI_DirichletDataDistribution(double *pMatrix, double *pProcRows, int *RowNum, int ProcRank, int ProcNum,
                                  int Size);
// One sweep over the stripe's inner rows; returns the largest absolute change.
double DirichletStripeIteration(double *pProcRows, int Size, int RowNum);
// Renews the stripe's first and last rows from its neighbours.
int DirichletExchangeData(double *pProcRows, int Size, int RowNum, int ProcRank, int ProcNum);
// Parallel Laplace iteration (two processes).
int MPI_DirichletResultCalculation(double *pProcRows, int Size, int RowNum, double Eps, int *Iterations,
                                   int ProcRank, int ProcNum);
// Gathers the stripes into rank 0's grid, each row once; *RowNum receives the own row count.
int MPI_DirichletResultCollection(double *pMatrix, double *pProcRows, int Size, int *RowNum, int ProcRank,
                                  int ProcNum);

// Poisson stripes u and f: N / numproc + 2 rows of N + 2 doubles; h is the grid step.
int MPI_PoissonStripeCalculation(double **u, double **f, int N, double eps, double h, int myid, int numproc);
// Copies the stripes of u into the (N + 2) x (N + 2) common matrix on rank 0.
int MPI_PoissonStripeCollection(double *pCommonMatrix, double **u, int myid, int numproc, int N);

// Poisson blocks u and f on a grid of nb x nb processes (numproc = nb * nb): g + 2 rows of g + 2
// doubles, g = N / nb; process myid holds grid row myid / nb, grid column myid % nb.
int MPI_PoissonBlockCalculation(double **u, double **f, int N, double eps, double h, int myid, int numproc,
                                int nb);
// Copies the blocks of u, borders included, into the (N + 2) x (N + 2) common matrix on rank 0.
int MPI_PoissonBlockCollection(double **u, double *pCommonMatrix, int N, int myid, int numproc, int nb);
