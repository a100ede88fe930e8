// Dirichlet problem: Gauss-Seidel sweeps of the five-point stencil until the largest change of a
// sweep falls to the tolerance.
#include "MPI_Differential.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mpi.h>

#include "LibAssert.h"
#include "MPI_RowBlocks.h"

namespace {

// Stripe row counts and displacements (in elements) of all processes: the Size - 2 interior
// rows are divided into row blocks and each stripe carries one more row above and below, so
// neighbouring stripes share two rows.
void DirichletStripeLayout(int Size, int ProcNum, int *pSendNum, int *pSendInd) {
    RowBlockLayout(Size - 2, ProcNum, pSendNum, pSendInd);
    for (int i = 0; i < ProcNum; i++) {
        pSendNum[i] = (pSendNum[i] + 2) * Size;
        pSendInd[i] *= Size;
    }
}

// Largest absolute change of one in-place sweep over rows 1 .. RowNum - 2 of a flat block.
double LaplaceSweep(double *pRows, int Size, int RowNum) {
    double MaxChange = 0.0;
    for (int i = 1; i < RowNum - 1; i++) {
        for (int j = 1; j < Size - 1; j++) {
            double *Point = &pRows[i * Size + j];
            double Old = *Point;
            *Point = 0.25 * (Point[1] + Point[-1] + Point[Size] + Point[-Size]);
            double Change = std::fabs(*Point - Old);
            if (Change > MaxChange)
                MaxChange = Change;
        }
    }
    return MaxChange;
}

} // namespace

int SerialDirichletCalculation(double *pMatrix, int Size, double Eps, int *Iterations) {
    LIB_ASSERT(pMatrix);
    LIB_ASSERT(Size>0);
    LIB_ASSERT(Eps>0);
    *Iterations = 0;
    double MaxChange;
    do {
        MaxChange = LaplaceSweep(pMatrix, Size, Size);
        (*Iterations)++;
    } while (MaxChange > Eps);
    return 0;
}

int MPI_DirichletDataDistribution(double *pMatrix, double *pProcRows, int *RowNum, int ProcRank, int ProcNum,
                                  int Size) {
    LIB_ASSERT(pProcRows);
    LIB_ASSERT(Size>0);
    LIB_ASSERT(ProcRank>-1);
    LIB_ASSERT(ProcNum>0);
    int *pSendNum = (int *)std::malloc(ProcNum * sizeof(int));
    int *pSendInd = (int *)std::malloc(ProcNum * sizeof(int));
    if (pSendNum == NULL || pSendInd == NULL) {
        std::free(pSendNum);
        std::free(pSendInd);
        return -1;
    }
    DirichletStripeLayout(Size, ProcNum, pSendNum, pSendInd);
    *RowNum = pSendNum[ProcRank] / Size;
    MPI_Scatterv(pMatrix, pSendNum, pSendInd, MPI_DOUBLE, pProcRows, pSendNum[ProcRank], MPI_DOUBLE, 0,
                 MPI_COMM_WORLD);
    std::free(pSendNum);
    std::free(pSendInd);
    return 0;
}

double DirichletStripeIteration(double *pProcRows, int Size, int RowNum) {
    return LaplaceSweep(pProcRows, Size, RowNum);
}

int DirichletExchangeData(double *pProcRows, int Size, int RowNum, int ProcRank, int ProcNum) {
    int NextProc = ProcRank == ProcNum - 1 ? MPI_PROC_NULL : ProcRank + 1;
    int PrevProc = ProcRank == 0 ? MPI_PROC_NULL : ProcRank - 1;
    MPI_Status Status;
    MPI_Sendrecv(pProcRows + (RowNum - 2) * Size, Size, MPI_DOUBLE, NextProc, 4, pProcRows, Size, MPI_DOUBLE,
                 PrevProc, 4, MPI_COMM_WORLD, &Status);
    MPI_Sendrecv(pProcRows + Size, Size, MPI_DOUBLE, PrevProc, 5, pProcRows + (RowNum - 1) * Size, Size,
                 MPI_DOUBLE, NextProc, 5, MPI_COMM_WORLD, &Status);
    return 0;
}

int MPI_DirichletResultCalculation(double *pProcRows, int Size, int RowNum, double Eps, int *Iterations,
                                   int ProcRank, int ProcNum) {
    LIB_ASSERT(pProcRows);
    LIB_ASSERT(ProcNum == 2);
    LIB_ASSERT(Size>0);
    LIB_ASSERT(Eps>0);
    LIB_ASSERT(RowNum>0);
    LIB_ASSERT(ProcRank>-1);
    LIB_ASSERT(ProcNum>0);
    *Iterations = 0;
    double MaxChange;
    do {
        (*Iterations)++;
        DirichletExchangeData(pProcRows, Size, RowNum, ProcRank, ProcNum);
        double ProcMaxChange = DirichletStripeIteration(pProcRows, Size, RowNum);
        MPI_Allreduce(&ProcMaxChange, &MaxChange, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
    } while (Eps < MaxChange);
    return 0;
}

int MPI_DirichletResultCollection(double *pMatrix, double *pProcRows, int Size, int *RowNum, int ProcRank,
                                  int ProcNum) {
    LIB_ASSERT(pProcRows);
    LIB_ASSERT(Size>0);
    // The out-parameter must exist; the check reads as the other row-count checks do.
    if (RowNum == NULL)
        LibAssertFailed("RowNum>0", __FILE__, __LINE__);
    LIB_ASSERT(ProcRank>-1);
    LIB_ASSERT(ProcNum>0);
    int *pRecvNum = (int *)std::malloc(ProcNum * sizeof(int));
    int *pRecvInd = (int *)std::malloc(ProcNum * sizeof(int));
    if (pRecvNum == NULL || pRecvInd == NULL) {
        std::free(pRecvNum);
        std::free(pRecvInd);
        return -1;
    }
    DirichletStripeLayout(Size, ProcNum, pRecvNum, pRecvInd);
    *RowNum = pRecvNum[ProcRank] / Size;
    // Neighbouring stripes share two rows, and a gather may write each place only once: every
    // stripe contributes the rows it owns, that is its interior rows, the first stripe also the
    // top border row and the last stripe also the bottom border row.
    for (int i = 0; i < ProcNum; i++) {
        if (i > 0) {
            pRecvNum[i] -= Size;
            pRecvInd[i] += Size;
        }
        if (i < ProcNum - 1)
            pRecvNum[i] -= Size;
    }
    double *pSendRows = ProcRank > 0 ? pProcRows + Size : pProcRows;
    MPI_Gatherv(pSendRows, pRecvNum[ProcRank], MPI_DOUBLE, pMatrix, pRecvNum, pRecvInd, MPI_DOUBLE, 0,
                MPI_COMM_WORLD);
    std::free(pRecvNum);
    std::free(pRecvInd);
    return 0;
}

int MPI_PoissonStripeCalculation(double **u, double **f, int N, double eps, double h, int myid, int numproc) {
    LIB_ASSERT(u);
    LIB_ASSERT(f);
    LIB_ASSERT(h>0);
    LIB_ASSERT(eps>0);
    LIB_ASSERT(N>0);
    LIB_ASSERT(myid>-1);
    LIB_ASSERT(numproc>1);
    const int c = N / numproc;
    // Ranks 2k and 2k + 1 renew the halo rows between them; the halo rows between 2k + 1 and
    // 2k + 2 keep their initial values. With an odd process count the last rank has no partner.
    int Partner;
    double *pSendRow;
    double *pRecvRow;
    if (myid % 2 == 1) {
        Partner = myid - 1;
        pSendRow = u[1];
        pRecvRow = u[0];
    } else {
        Partner = myid + 1 < numproc ? myid + 1 : MPI_PROC_NULL;
        pSendRow = u[c];
        pRecvRow = u[c + 1];
    }
    double MaxChange;
    do {
        MPI_Status Status;
        MPI_Sendrecv(pSendRow, N + 2, MPI_DOUBLE, Partner, 0, pRecvRow, N + 2, MPI_DOUBLE, Partner, 0,
                     MPI_COMM_WORLD, &Status);
        double ProcMaxChange = 0.0;
        for (int i = 1; i <= c; i++) {
            for (int j = 1; j <= N; j++) {
                double Old = u[i][j];
                u[i][j] = 0.25 * (u[i - 1][j] + u[i + 1][j] + u[i][j - 1] + u[i][j + 1] - h * h * f[i][j]);
                double Change = std::fabs(u[i][j] - Old);
                if (Change > ProcMaxChange)
                    ProcMaxChange = Change;
            }
        }
        MPI_Reduce(&ProcMaxChange, &MaxChange, 1, MPI_DOUBLE, MPI_MAX, 0, MPI_COMM_WORLD);
        MPI_Bcast(&MaxChange, 1, MPI_DOUBLE, 0, MPI_COMM_WORLD);
    } while (MaxChange > eps);
    return 0;
}

int MPI_PoissonStripeCollection(double *pCommonMatrix, double **u, int myid, int numproc, int N) {
    const int Size = N;
    LIB_ASSERT(u);
    LIB_ASSERT(Size>0);
    LIB_ASSERT(myid>-1);
    LIB_ASSERT(numproc>0);
    const int c = N / numproc;
    const int RowLength = N + 2;
    // Row k of every stripe travels with tag k; rank 0 waits for all of them at the end.
    int RequestNum = myid == 0 ? c * (numproc - 1) : c;
    MPI_Request *pRequests =
        (MPI_Request *)std::malloc((RequestNum > 0 ? RequestNum : 1) * sizeof(MPI_Request));
    if (pRequests == NULL)
        return -1;
    int Posted = 0;
    for (int k = 0; k < c; k++) {
        if (myid != 0) {
            MPI_Isend(u[k + 1], RowLength, MPI_DOUBLE, 0, k, MPI_COMM_WORLD, &pRequests[Posted++]);
        } else {
            for (int j = 1; j < numproc; j++)
                MPI_Irecv(pCommonMatrix + (size_t)(j * c + k + 1) * RowLength, RowLength, MPI_DOUBLE, j, k,
                          MPI_COMM_WORLD, &pRequests[Posted++]);
        }
    }
    // The bottom border row comes from the last stripe; on a single process rank 0 owns it and
    // copies it, since a blocking send to itself could wait for a receive it never reaches.
    double *pBottomRow = pCommonMatrix == NULL ? NULL : pCommonMatrix + (size_t)(N + 1) * RowLength;
    if (numproc == 1) {
        std::memcpy(pBottomRow, u[c + 1], RowLength * sizeof(double));
    } else if (myid == numproc - 1) {
        MPI_Send(u[c + 1], RowLength, MPI_DOUBLE, 0, 1, MPI_COMM_WORLD);
    } else if (myid == 0) {
        MPI_Status Status;
        MPI_Recv(pBottomRow, RowLength, MPI_DOUBLE, numproc - 1, 1, MPI_COMM_WORLD, &Status);
    }
    if (myid == 0) {
        for (int i = 0; i <= c; i++)
            std::memcpy(pCommonMatrix + (size_t)i * RowLength, u[i], RowLength * sizeof(double));
    }
    for (int i = 0; i < Posted; i++) {
        MPI_Status Status;
        MPI_Wait(&pRequests[i], &Status);
    }
    std::free(pRequests);
    return 0;
}

int MPI_PoissonBlockCalculation(double **u, double **f, int N, double eps, double h, int myid, int numproc,
                                int nb) {
    LIB_ASSERT(u);
    LIB_ASSERT(f);
    LIB_ASSERT(eps>0);
    LIB_ASSERT(h>0);
    LIB_ASSERT(N>0);
    LIB_ASSERT(nb>0);
    const double SqrtNP = std::sqrt((double)numproc);
    LIB_ASSERT(SqrtNP == (int)SqrtNP);
    LIB_ASSERT(N%nb == 0);
    LIB_ASSERT(nb*nb == numproc);
    LIB_ASSERT(numproc%2 == 0);
    LIB_ASSERT(myid>-1);
    LIB_ASSERT(numproc>1);
    const int g = N / nb;
    const int s = myid / nb;
    const int r = myid % nb;
    double *pSendColumn = (double *)std::malloc((g + 2) * sizeof(double));
    double *pRecvColumn = (double *)std::malloc((g + 2) * sizeof(double));
    if (pSendColumn == NULL || pRecvColumn == NULL) {
        std::free(pSendColumn);
        std::free(pRecvColumn);
        return -1;
    }
    // Grid rows 2k and 2k + 1, and grid columns 2k and 2k + 1, renew the halos between them; nb is
    // even, so every process has its partner. The other halos keep their initial values.
    const int RowPartner = s % 2 == 1 ? nb * (s - 1) + r : nb * (s + 1) + r;
    double *pSendRow = s % 2 == 1 ? u[1] : u[g];
    double *pRecvRow = s % 2 == 1 ? u[0] : u[g + 1];
    const int ColPartner = r % 2 == 1 ? nb * s + r - 1 : nb * s + r + 1;
    const int SendCol = r % 2 == 1 ? 1 : g;
    const int RecvCol = r % 2 == 1 ? 0 : g + 1;
    double MaxChange;
    do {
        MPI_Status Status;
        MPI_Sendrecv(pSendRow, g + 2, MPI_DOUBLE, RowPartner, 0, pRecvRow, g + 2, MPI_DOUBLE, RowPartner, 0,
                     MPI_COMM_WORLD, &Status);
        for (int i = 0; i < g + 2; i++) {
            pSendColumn[i] = u[i][SendCol];
            pRecvColumn[i] = u[i][RecvCol];
        }
        MPI_Sendrecv(pSendColumn, g + 2, MPI_DOUBLE, ColPartner, 1, pRecvColumn, g + 2, MPI_DOUBLE,
                     ColPartner, 1, MPI_COMM_WORLD, &Status);
        for (int i = 0; i < g + 2; i++)
            u[i][RecvCol] = pRecvColumn[i];
        double ProcMaxChange = 0.0;
        for (int i = 1; i <= g; i++) {
            for (int j = 1; j <= g; j++) {
                double Old = u[i][j];
                u[i][j] = 0.25 * (u[i - 1][j] + u[i + 1][j] + u[i][j - 1] + u[i][j + 1] - h * h * f[i][j]);
                double Change = std::fabs(u[i][j] - Old);
                if (Change > ProcMaxChange)
                    ProcMaxChange = Change;
            }
        }
        MPI_Reduce(&ProcMaxChange, &MaxChange, 1, MPI_DOUBLE, MPI_MAX, 0, MPI_COMM_WORLD);
        MPI_Bcast(&MaxChange, 1, MPI_DOUBLE, 0, MPI_COMM_WORLD);
    } while (MaxChange > eps);
    std::free(pSendColumn);
    std::free(pRecvColumn);
    return 0;
}

int MPI_PoissonBlockCollection(double **u, double *pCommonMatrix, int N, int myid, int numproc, int nb) {
    LIB_ASSERT(u);
    LIB_ASSERT(pCommonMatrix);
    LIB_ASSERT(N>0);
    LIB_ASSERT(nb>0);
    const double SqrtNP = std::sqrt((double)numproc);
    LIB_ASSERT(SqrtNP == (int)SqrtNP);
    LIB_ASSERT(N%nb == 0);
    LIB_ASSERT(nb*nb == numproc);
    LIB_ASSERT(numproc%2 == 0);
    LIB_ASSERT(myid>-1);
    LIB_ASSERT(numproc>0);
    const int g = N / nb;
    const size_t RowLength = N + 2;
    const int s = myid / nb;
    const int r = myid % nb;
    // Requests of this process's sends: at most g left border values, the bottom row with its two
    // corners, the top-right corner and the right border column.
    MPI_Request *pRequests = (MPI_Request *)std::malloc((g + 3) * sizeof(MPI_Request));
    double *pRightColumn = (double *)std::malloc(g * sizeof(double));
    if (pRequests == NULL || pRightColumn == NULL) {
        std::free(pRequests);
        std::free(pRightColumn);
        return -1;
    }
    int Posted = 0;

    // No reordering: the steps below take a process's grid rank to be its world rank.
    MPI_Comm GridComm, RowComm, ColComm;
    int DimSize[2] = {nb, nb};
    int Periodic[2] = {0, 0};
    MPI_Cart_create(MPI_COMM_WORLD, 2, DimSize, Periodic, 0, &GridComm);
    int Subdims[2] = {0, 1};
    MPI_Cart_sub(GridComm, Subdims, &RowComm);
    Subdims[0] = 1;
    Subdims[1] = 0;
    MPI_Cart_sub(GridComm, Subdims, &ColComm);

    std::memset(pCommonMatrix, 0, RowLength * RowLength * sizeof(double));

    // Interior: each grid row's rows into its first process, then those bands down grid column 0.
    for (int i = 1; i <= g; i++)
        MPI_Gather(&u[i][1], g, MPI_DOUBLE, pCommonMatrix + i * RowLength + 1, g, MPI_DOUBLE, 0, RowComm);
    if (s == 0)
        MPI_Gather(MPI_IN_PLACE, g * RowLength, MPI_DOUBLE, pCommonMatrix + RowLength, g * RowLength,
                   MPI_DOUBLE, 0, ColComm);
    else
        MPI_Gather(pCommonMatrix + RowLength, g * RowLength, MPI_DOUBLE, NULL, g * RowLength, MPI_DOUBLE, 0,
                   ColComm);

    // Left border column, from the blocks of grid column 0.
    if (r == 0 && myid != 0) {
        for (int i = 1; i <= g; i++)
            MPI_Isend(&u[i][0], 1, MPI_DOUBLE, 0, i - 1, ColComm, &pRequests[Posted++]);
    } else if (myid == 0) {
        for (int i = 1; i <= g; i++) {
            pCommonMatrix[i * RowLength] = u[i][0];
            for (int k = 1; k < nb; k++)
                MPI_Recv(pCommonMatrix + (k * g + i) * RowLength, 1, MPI_DOUBLE, k, i - 1, ColComm,
                         MPI_STATUS_IGNORE);
        }
    }
    MPI_Barrier(MPI_COMM_WORLD);

    // Bottom border row, from the blocks of the last grid row, with its two corners.
    double *pBottomRow = pCommonMatrix + (N + 1) * RowLength;
    if (s == nb - 1) {
        MPI_Gather(&u[g + 1][1], g, MPI_DOUBLE, pBottomRow + 1, g, MPI_DOUBLE, 0, RowComm);
        if (r == 0) {
            MPI_Isend(pBottomRow + 1, N, MPI_DOUBLE, 0, 0, MPI_COMM_WORLD, &pRequests[Posted++]);
            MPI_Isend(&u[g + 1][0], 1, MPI_DOUBLE, 0, 1, MPI_COMM_WORLD, &pRequests[Posted++]);
        }
        if (r == nb - 1)
            MPI_Isend(&u[g + 1][g + 1], 1, MPI_DOUBLE, 0, 2, MPI_COMM_WORLD, &pRequests[Posted++]);
    }
    if (myid == 0) {
        MPI_Recv(pBottomRow + 1, N, MPI_DOUBLE, numproc - nb, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        MPI_Recv(pBottomRow, 1, MPI_DOUBLE, numproc - nb, 1, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        MPI_Recv(pBottomRow + N + 1, 1, MPI_DOUBLE, numproc - 1, 2, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    }

    // Top border row, from the blocks of grid row 0 (whose first process is rank 0), with its two
    // corners, and the right border column, from the blocks of the last grid column (tag 3, and 4
    // for the top-right corner).
    if (s == 0) {
        MPI_Gather(&u[0][1], g, MPI_DOUBLE, pCommonMatrix + 1, g, MPI_DOUBLE, 0, RowComm);
        if (myid == 0)
            pCommonMatrix[0] = u[0][0];
        if (r == nb - 1)
            MPI_Isend(&u[0][g + 1], 1, MPI_DOUBLE, 0, 4, MPI_COMM_WORLD, &pRequests[Posted++]);
    }
    if (r == nb - 1) {
        for (int i = 1; i <= g; i++)
            pRightColumn[i - 1] = u[i][g + 1];
        MPI_Isend(pRightColumn, g, MPI_DOUBLE, 0, 3, MPI_COMM_WORLD, &pRequests[Posted++]);
    }
    if (myid == 0) {
        MPI_Recv(pCommonMatrix + N + 1, 1, MPI_DOUBLE, nb - 1, 4, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        for (int k = 0; k < nb; k++) {
            MPI_Recv(pRightColumn, g, MPI_DOUBLE, k * nb + nb - 1, 3, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            for (int i = 1; i <= g; i++)
                pCommonMatrix[(k * g + i) * RowLength + N + 1] = pRightColumn[i - 1];
        }
    }

    for (int i = 0; i < Posted; i++)
        MPI_Wait(&pRequests[i], MPI_STATUS_IGNORE);
    std::free(pRequests);
    std::free(pRightColumn);
    MPI_Comm_free(&RowComm);
    MPI_Comm_free(&ColComm);
    MPI_Comm_free(&GridComm);
    return 0;
}
