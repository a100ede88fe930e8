// Solvers of the Dirichlet problem for the Poisson equation on the unit square: repeated sweeps of
// the five-point stencil over a grid with halo (Size + 2 row pointers of Size + 2 doubles) until the
// largest change of one sweep is at most eps. The halo of u holds the boundary values; f is the
// right-hand side. Every solver returns 0.
#pragma once

// Gauss-Seidel, rows and columns in ascending order.
int SerialDirichletGaussSeidel(double **u, double **f, double eps, int Size);

// Gauss-Seidel with the rows shared among the threads and the columns of each row among the threads
// of a nested region; the result depends on timing (asynchronous relaxation).
int OMP_DirichletNestedGaussSeidel(double **u, double **f, double eps, int Size);

// Gauss-Seidel with the rows shared among the threads; the result depends on timing.
int OMP_DirichletRowGaussSeidel(double **u, double **f, double eps, int Size);

// Jacobi: the new values go to un and are copied back into u after each sweep.
int SerialDirichletJacobi(double **u, double **un, double **f, double eps, int Size);
int OMP_DirichletJacobi(double **u, double **un, double **f, double eps, int Size);

// Gauss-Seidel ordered by anti-diagonals of points, the points of one diagonal updated in parallel.
// Gives the same grid as SerialDirichletGaussSeidel.
int OMP_DirichletWavefront(double **u, double **f, double eps, int Size);

// Gauss-Seidel ordered by anti-diagonals of BlockSize x BlockSize blocks (BlockSize a positive
// multiple of 32 that divides Size). Gives the same grid as SerialDirichletGaussSeidel.
int OMP_DirichletBlockWavefront(double **u, double **f, int BlockSize, double eps, int Size);
