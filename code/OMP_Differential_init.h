// Generators of the Dirichlet problem: grids with halo, Size + 2 row pointers of Size + 2 doubles.
#pragma once

// Fills every element of u, halo included, then every element of f with pseudo-random values in
// [-100, 100] from the sequence seeded with seed. Returns -1 (filling nothing) when u or f is null.
int FillDirichletData(double **u, double **f, int Size, int seed);

// Allocates u, f and un, and fills u and f. Returns -1 when an allocation failed; the grids that
// were allocated are handed out all the same, missing grids and rows are null. The rows of a grid
// lie one after another in one block.
int CreateDirichletData(double ***u, double ***un, double ***f, int Size, int seed);

// Frees the three grids made by CreateDirichletData.
int FreeDirichletData(double **u, double **un, double **f, int Size);
