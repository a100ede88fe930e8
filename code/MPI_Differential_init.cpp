// Generators, initialisation and termination of the Dirichlet and Poisson solvers.
#include "MPI_Differential_init.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <mpi.h>

#include "LibAssert.h"
#include "LibRandom.h"
#include "MPI_ArrayMemory.h"
#include "MPI_RowBlocks.h"

namespace {

// Frees a stripe of RowCount rows; rows that were never allocated are null.
void FreeStripe(double **Stripe, int RowCount) {
    // A null stripe is accepted so that the failure paths below can free both stripes without
    // asking which allocation failed.
    if (Stripe == NULL)
        return;
    for (int i = 0; i < RowCount; i++)
        std::free(Stripe[i]);
    std::free(Stripe);
}

// RowCount rows of RowLength doubles; null when any allocation failed.
double **AllocateStripe(int RowCount, int RowLength) {
    // calloc leaves every row pointer null, so a stripe abandoned halfway can be handed to
    // FreeStripe with its full RowCount: freeing the rows not yet reached does nothing.
    double **Stripe = (double **)std::calloc(RowCount, sizeof(double *));
    if (Stripe == NULL)
        return NULL;
    for (int i = 0; i < RowCount; i++) {
        Stripe[i] = (double *)std::malloc(RowLength * sizeof(double));
        if (Stripe[i] == NULL) {
            FreeStripe(Stripe, RowCount);
            return NULL;
        }
    }
    return Stripe;
}

} // namespace

int FillDirichletMatrix(double *pMatrix, int Size) {
    LIB_ASSERT(pMatrix);
    LIB_ASSERT(Size > 0);
    // The seed is the processor time used so far, so interior values may differ between runs,
    // unlike the Poisson generators, which take their seed from the caller.
    std::srand((unsigned)std::clock());
    for (int i = 0; i < Size; i++) {
        for (int j = 0; j < Size; j++) {
            bool Border = i == 0 || i == Size - 1 || j == 0 || j == Size - 1;
            // Interior values lie in 0..32.767, since Rand15() yields at most 32767. The index is
            // computed in size_t because Size * Size passes the int range from 46341 on.
            pMatrix[(size_t)i * Size + j] = Border ? 100.0 : Rand15() / 1000.0;
        }
    }
    return 0;
}

int SerialDirichletInitialization(double **pMatrix, int Size) {
    *pMatrix = (double *)ArrayAlloc((size_t)Size * Size * sizeof(double));
    if (*pMatrix == NULL)
        return -1;
    FillDirichletMatrix(*pMatrix, Size);
    return 0;
}

int SerialDirichletTermination(double *pMatrix) {
    std::free(pMatrix);
    return 0;
}

int MPI_DirichletInitialization(double **pMatrix, double **pProcRows, int Size, int *RowNum, double Eps,
                                int ProcRank, int ProcNum) {
    // Both broadcasts are collective, so every rank has to make this call. Size must arrive before
    // the row count and the stripe allocation, which are derived from it.
    MPI_Bcast(&Size, 1, MPI_INT, 0, MPI_COMM_WORLD);
    MPI_Bcast(&Eps, 1, MPI_DOUBLE, 0, MPI_COMM_WORLD);
    *RowNum = RowBlockCount(Size - 2, ProcRank, ProcNum) + 2;
    *pMatrix = NULL;
    *pProcRows = (double *)ArrayAlloc((size_t)*RowNum * Size * sizeof(double));
    if (*pProcRows == NULL)
        return -1;
    // Elsewhere the grid pointer stays null, which the scatter and gather accept because they use
    // the whole grid only on rank 0.
    if (ProcRank == 0)
        return SerialDirichletInitialization(pMatrix, Size);
    return 0;
}

int MPI_DirichletTermination(double *pMatrix, double *pProcRows, int ProcRank) {
    if (ProcRank == 0)
        std::free(pMatrix);
    std::free(pProcRows);
    return 0;
}

// Border and halo entries are filled along with the interior, all in 0..0.1 (32767 / 327670.0).
// The solver never changes the outer border, so these values serve as its boundary condition.
int FillPoissonStripes(double **u, double **f, int Size, int seed, int myid, int numproc) {
    LIB_ASSERT(Size>0);
    LIB_ASSERT(myid>-1);
    LIB_ASSERT(numproc>0);
    double **pMatrix = u;
    LIB_ASSERT(pMatrix);
    LIB_ASSERT(f);
    const int RowCount = Size / numproc + 2;
    std::srand(seed);
    // Both stripes draw from one random sequence, u entirely before f; swapping them would change
    // the problem a given seed produces.
    double **Stripes[2] = {u, f};
    for (double **Stripe : Stripes)
        for (int i = 0; i < RowCount; i++)
            for (int j = 0; j < Size + 2; j++)
                Stripe[i][j] = Rand15() / 327670.0;
    return 0;
}

int MPI_PoissonStripeInitialization(double ***u, double ***f, double **pCommonMatrix, int Size, int seed,
                                    int myid, int numproc) {
    LIB_ASSERT(Size>0);
    LIB_ASSERT(myid>-1);
    LIB_ASSERT(numproc>0);
    // The quotient is rounded down: Size 10 on 3 processes gives 3 interior rows each, 5 with the
    // two outer rows. The collection then fills rows 0..9 and 11 of the common matrix, and row 10
    // keeps its zeros.
    const int RowCount = Size / numproc + 2;
    *u = AllocateStripe(RowCount, Size + 2);
    *f = AllocateStripe(RowCount, Size + 2);
    *pCommonMatrix = NULL;
    bool Failed = *u == NULL || *f == NULL;
    if (myid == 0 && !Failed) {
        // Zeroed here, outside the timed solver: when numproc does not divide Size the
        // collection leaves the last interior rows unwritten.
        *pCommonMatrix = (double *)ArrayCalloc((size_t)(Size + 2) * (Size + 2), sizeof(double));
        Failed = *pCommonMatrix == NULL;
    }
    // The common matrix needs no release here: it is either not yet requested or its own
    // allocation failed, so it is null in both cases.
    if (Failed) {
        FreeStripe(*u, RowCount);
        FreeStripe(*f, RowCount);
        *u = NULL;
        *f = NULL;
        return -1;
    }
    FillPoissonStripes(*u, *f, Size, seed, myid, numproc);
    return 0;
}

int MPI_PoissonStripeTermination(double **u, double **f, double *pCommonMatrix, int Size, int myid,
                                 int numproc) {
    LIB_ASSERT(Size>0);
    LIB_ASSERT(myid>-1);
    LIB_ASSERT(numproc>0);
    // The row count is recomputed, not stored, so Size and numproc must equal those given at
    // initialisation; otherwise rows would be missed or pointers read past the array.
    const int RowCount = Size / numproc + 2;
    FreeStripe(u, RowCount);
    FreeStripe(f, RowCount);
    if (myid == 0)
        std::free(pCommonMatrix);
    return 0;
}

int FillPoissonBlocks(double **u, double **f, int Size, int seed, int myid, int numproc, int nb) {
    double **pMatrix = u;
    LIB_ASSERT(pMatrix);
    LIB_ASSERT(f);
    LIB_ASSERT(Size>0);
    LIB_ASSERT(nb>0);
    const double SqrtNumProc = std::sqrt((double)numproc);
    // A process count of 4 has root 2.0 and passes; 6 has about 2.449, which differs from its
    // truncated 2 and ends the process.
    LIB_ASSERT(SqrtNumProc == (int)SqrtNumProc);
    LIB_ASSERT(Size%nb == 0);
    LIB_ASSERT(nb*nb == numproc);
    LIB_ASSERT(Size%2 == 0);
    LIB_ASSERT(myid>-1);
    LIB_ASSERT(numproc>0);
    // Blocks are square, halos included: Size 8 with nb 2 gives 4 interior rows and columns, hence
    // 6 x 6.
    const int RowCount = Size / nb + 2;
    std::srand(seed);
    double **Blocks[2] = {u, f};
    for (double **Block : Blocks)
        for (int i = 0; i < RowCount; i++)
            for (int j = 0; j < RowCount; j++)
                Block[i][j] = Rand15() / 327670.0;
    return 0;
}

namespace {

// The preconditions shared by the block initialisation and termination.
void CheckPoissonBlockGrid(int Size, int myid, int numproc, int nb) {
    LIB_ASSERT(Size>0);
    // This has to precede the remainder below, which would divide by zero for nb 0.
    LIB_ASSERT(nb>0);
    const double SqrtNumProc = std::sqrt((double)numproc);
    LIB_ASSERT(SqrtNumProc == (int)SqrtNumProc);
    LIB_ASSERT(Size%nb == 0);
    LIB_ASSERT(nb*nb == numproc);
    LIB_ASSERT(Size%2 == 0);
    LIB_ASSERT(myid>-1);
    LIB_ASSERT(numproc>0);
}

} // namespace

int MPI_PoissonBlockInitialization(double ***u, double ***f, double **pCommonMatrix, int Size, int seed,
                                   int myid, int numproc, int nb) {
    CheckPoissonBlockGrid(Size, myid, numproc, nb);
    const int RowCount = Size / nb + 2;
    *u = AllocateStripe(RowCount, RowCount);
    *f = AllocateStripe(RowCount, RowCount);
    *pCommonMatrix = (double *)ArrayAlloc((size_t)(Size + 2) * (Size + 2) * sizeof(double));
    // Every rank needs the common matrix, because the block collection gathers through it on all
    // processes. It can start uninitialised since that collection clears it first.
    if (*u == NULL || *f == NULL || *pCommonMatrix == NULL) {
        FreeStripe(*u, RowCount);
        FreeStripe(*f, RowCount);
        std::free(*pCommonMatrix);
        *u = NULL;
        *f = NULL;
        *pCommonMatrix = NULL;
        return -1;
    }
    FillPoissonBlocks(*u, *f, Size, seed, myid, numproc, nb);
    return 0;
}

int MPI_PoissonBlockTermination(double **u, double **f, double *pCommonMatrix, int Size, int myid,
                                int numproc, int nb) {
    CheckPoissonBlockGrid(Size, myid, numproc, nb);
    const int RowCount = Size / nb + 2;
    FreeStripe(u, RowCount);
    FreeStripe(f, RowCount);
    // Freed on every rank, unlike the stripe version, where only rank 0 owns a common matrix.
    std::free(pCommonMatrix);
    return 0;
}
