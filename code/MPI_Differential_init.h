// Generators, initialisation and termination of the Dirichlet and Poisson solvers.
#pragma once

// Border points 100.0, interior points random.
int FillDirichletMatrix(double *pMatrix, int Size);
int SerialDirichletInitialization(double **pMatrix, int Size);
int SerialDirichletTermination(double *pMatrix);
// Broadcasts Size and Eps from rank 0, allocates the own stripe; rank 0 also the grid.
int MPI_DirichletInitialization(double **pMatrix, double **pProcRows, int Size, int *RowNum, double Eps,
                                int ProcRank, int ProcNum);
int MPI_DirichletTermination(double *pMatrix, double *pProcRows, int ProcRank);

// Fills every stripe the same way from srand(seed).
int FillPoissonStripes(double **u, double **f, int Size, int seed, int myid, int numproc);
// Allocates both stripes (rank 0 also the zeroed common matrix) and fills the stripes.
int MPI_PoissonStripeInitialization(double ***u, double ***f, double **pCommonMatrix, int Size, int seed,
                                    int myid, int numproc);
int MPI_PoissonStripeTermination(double **u, double **f, double *pCommonMatrix, int Size, int myid,
                                 int numproc);

// Fills every block the same way from srand(seed).
int FillPoissonBlocks(double **u, double **f, int Size, int seed, int myid, int numproc, int nb);
// Allocates both blocks and the common matrix on every process and fills the blocks.
int MPI_PoissonBlockInitialization(double ***u, double ***f, double **pCommonMatrix, int Size, int seed,
                                   int myid, int numproc, int nb);
int MPI_PoissonBlockTermination(double **u, double **f, double *pCommonMatrix, int Size, int myid,
                                int numproc, int nb);
