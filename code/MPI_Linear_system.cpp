// Linear systems: Gauss elimination with partial pivoting (pivot rows stay in place, their order
// is recorded) and conjugate gradients, serially and in parallel over row blocks.
#include "MPI_Linear_system.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mpi.h>

#include "LibAssert.h"
#include "MPI_ArrayMemory.h"
#include "MPI_RowBlocks.h"

namespace {

// Accuracy of conjugate gradients: the single-precision 1e-4, compared as a double.
const double Accuracy = (double)1.0e-4f;
// The parallel conjugate gradients need more equations than this.
const int MinSize = 100;

// Operand of the MPI_MAXLOC pivot choice (MPI_DOUBLE_INT).
struct PivotChoice {
    double MaxValue;
    int ProcRank;
};

// A gradient square of 0 ends the iteration: the next direction would divide by it. The previous
// square is the one of the iteration before, or |b|^2 in the first.
bool ZeroGradientSquare(double CurrentSquare, double PreviousSquare) {
    return CurrentSquare == 0 || PreviousSquare == 0;
}

// The previous approximation solves the system exactly (b = 0 gives x = 0) only when every entry of
// its gradient is 0; a square of tiny entries can underflow to 0 as well.
bool ZeroResidual(const double *pGradient, int Count) {
    for (int i = 0; i < Count; i++)
        if (pGradient[i] != 0)
            return false;
    return true;
}

// A scalar product that overflowed (or took in a value that did) leaves no meaningful step.
bool Finite(double First, double Second) {
    return std::isfinite(First) && std::isfinite(Second);
}

bool AllFinite(const double *pValues, size_t Size) {
    for (size_t i = 0; i < Size; i++)
        if (!std::isfinite(pValues[i]))
            return false;
    return true;
}

// No curvature of A along the direction (d.(A d) is 0, exactly or by underflow): no step length
// exists, and the residual is not 0, so the approximation is no solution.
bool NoCurvature(double DirectionProduct) {
    return DirectionProduct == 0;
}

// Largest |a_ij| of Count entries.
double LargestMagnitude(const double *pValues, size_t Count) {
    double Largest = 0.0;
    for (size_t i = 0; i < Count; i++)
        Largest = std::max(Largest, std::fabs(pValues[i]));
    return Largest;
}

// A pivot no larger than this, for a matrix whose largest entry is Largest, is rounding noise: the
// matrix is singular to working precision, and dividing by the pivot would give a meaningless result.
double TinyPivotBound(int Size, double Largest) {
    return Size * DBL_EPSILON * Largest;
}

// Gauss elimination takes only finite entries of A and b: an infinity or a NaN would pass through
// the elimination into x.
bool RowsAreFinite(const double *pRows, const double *pVector, int RowNum, int Size) {
    return AllFinite(pRows, (size_t)RowNum * Size) && AllFinite(pVector, (size_t)RowNum);
}

double *AllocateVector(int Size) {
    return (double *)ArrayCalloc(Size > 0 ? Size : 1, sizeof(double));
}

} // namespace

// ---- Serial Gauss elimination ----

int FindPivotRow(double *pMatrix, int *pPivotIter, int Size, int Iter) {
    LIB_ASSERT(pMatrix);
    LIB_ASSERT(pPivotIter);
    LIB_ASSERT(Iter >= 0);
    LIB_ASSERT(Size > 0);
    int PivotRow = -1;
    double MaxValue = 0.0;
    for (int i = 0; i < Size; i++) {
        double Value = std::fabs(pMatrix[(size_t)i * Size + Iter]);
        if (pPivotIter[i] == -1 && Value > MaxValue) {
            PivotRow = i;
            MaxValue = Value;
        }
    }
    return PivotRow;
}

int SerialColumnElimination(double *pMatrix, double *pVector, int *pPivotIter, int Pivot, int Iter,
                            int Size) {
    LIB_ASSERT(pMatrix);
    LIB_ASSERT(pVector);
    LIB_ASSERT(pPivotIter);
    LIB_ASSERT(Pivot >= 0);
    LIB_ASSERT(Iter >= 0);
    LIB_ASSERT(Size > 0);
    const double *pPivotRow = pMatrix + (size_t)Pivot * Size;
    for (int i = 0; i < Size; i++) {
        if (pPivotIter[i] != -1)
            continue;
        double *pRow = pMatrix + (size_t)i * Size;
        double Multiplier = pRow[Iter] / pPivotRow[Iter];
        for (int j = Iter; j < Size; j++)
            pRow[j] -= Multiplier * pPivotRow[j];
        pVector[i] -= Multiplier * pVector[Pivot];
    }
    return 0;
}

int SerialGaussianElimination(double *pMatrix, double *pVector, int *pPivotPos, int *pPivotIter, int Size) {
    LIB_ASSERT(pMatrix);
    LIB_ASSERT(pVector);
    LIB_ASSERT(pPivotPos);
    LIB_ASSERT(pPivotIter);
    LIB_ASSERT(Size > 0);
    const bool SystemIsFinite = RowsAreFinite(pMatrix, pVector, Size, Size);
    LIB_ASSERT(SystemIsFinite);
    // Measured on the matrix as it comes, before the elimination changes it.
    const double TinyPivot = TinyPivotBound(Size, LargestMagnitude(pMatrix, (size_t)Size * Size));
    for (int Iter = 0; Iter < Size; Iter++) {
        int Pivot = FindPivotRow(pMatrix, pPivotIter, Size, Iter);
        // A singular system has no non-zero candidate: stop before the row index -1 is used.
        LIB_ASSERT(Pivot >= 0);
        const double PivotValue = pMatrix[(size_t)Pivot * Size + Iter];
        LIB_ASSERT(std::fabs(PivotValue) > TinyPivot);
        LIB_ASSERT(std::isfinite(PivotValue)); // the elimination overflowed
        pPivotPos[Iter] = Pivot;
        pPivotIter[Pivot] = Iter;
        SerialColumnElimination(pMatrix, pVector, pPivotIter, Pivot, Iter, Size);
    }
    return 0;
}

int SerialBackSubstitution(double *pMatrix, double *pVector, double *pResult, int *pPivotPos, int Size) {
    LIB_ASSERT(pMatrix);
    LIB_ASSERT(pVector);
    LIB_ASSERT(pResult);
    LIB_ASSERT(pPivotPos);
    LIB_ASSERT(Size > 0);
    for (int k = Size - 1; k >= 0; k--) {
        int Row = pPivotPos[k];
        pResult[k] = pVector[Row] / pMatrix[(size_t)Row * Size + k];
        LIB_ASSERT(std::isfinite(pResult[k])); // x is beyond the double range
        for (int j = 0; j < k; j++) {
            int EarlierRow = pPivotPos[j];
            pVector[EarlierRow] -= pMatrix[(size_t)EarlierRow * Size + k] * pResult[k];
            pMatrix[(size_t)EarlierRow * Size + k] = 0;
        }
    }
    return 0;
}

extern "C" int SerialGaussianCalculation(double *pMatrix, double *pVector, double *pResult, int Size) {
    int *pPivotPos = (int *)std::malloc(Size * sizeof(int));
    int *pPivotIter = (int *)std::malloc(Size * sizeof(int));
    LIB_ASSERT(pPivotPos);
    LIB_ASSERT(pPivotIter);
    LIB_ASSERT(pMatrix);
    LIB_ASSERT(pVector);
    LIB_ASSERT(pResult);
    LIB_ASSERT(Size > 0);
    for (int i = 0; i < Size; i++) {
        pPivotIter[i] = -1;
        pResult[i] = 0;
    }
    SerialGaussianElimination(pMatrix, pVector, pPivotPos, pPivotIter, Size);
    SerialBackSubstitution(pMatrix, pVector, pResult, pPivotPos, Size);
    std::free(pPivotPos);
    std::free(pPivotIter);
    return 0;
}

// ---- Parallel Gauss elimination ----

extern "C" int MPI_GaussianDataDistribution(double *pMatrix, double *pProcRows, double *pVector,
                                            double *pProcVector, int *pProcInd, int *pProcNum, int ProcNum,
                                            int ProcRank, int Size, int *RowNum) {
    int *pSendNum = (int *)std::malloc(ProcNum * sizeof(int));
    int *pSendInd = (int *)std::malloc(ProcNum * sizeof(int));
    if (pSendNum == NULL || pSendInd == NULL) {
        std::free(pSendNum);
        std::free(pSendInd);
        return -1;
    }
    RowBlockLayout(Size, ProcNum, pProcNum, pProcInd);
    for (int i = 0; i < ProcNum; i++) {
        pSendNum[i] = pProcNum[i] * Size;
        pSendInd[i] = pProcInd[i] * Size;
    }
    *RowNum = pProcNum[ProcRank];
    MPI_Scatterv(pMatrix, pSendNum, pSendInd, MPI_DOUBLE, pProcRows, pSendNum[ProcRank], MPI_DOUBLE, 0,
                 MPI_COMM_WORLD);
    MPI_Scatterv(pVector, pProcNum, pProcInd, MPI_DOUBLE, pProcVector, pProcNum[ProcRank], MPI_DOUBLE, 0,
                 MPI_COMM_WORLD);
    std::free(pSendNum);
    std::free(pSendInd);
    return 0;
}

int ParallelEliminateColumns(double *pProcRows, double *pProcVector, double *pPivotRow, int *pProcPivotIter,
                             int Size, int RowNum, int Iter) {
    LIB_ASSERT(pProcRows);
    LIB_ASSERT(pProcVector);
    LIB_ASSERT(pPivotRow);
    LIB_ASSERT(pProcPivotIter);
    LIB_ASSERT(Size > 0);
    LIB_ASSERT(RowNum > -1);
    LIB_ASSERT(Iter > -1);
    for (int i = 0; i < RowNum; i++) {
        if (pProcPivotIter[i] != -1)
            continue;
        double *pRow = pProcRows + (size_t)i * Size;
        double Multiplier = pRow[Iter] / pPivotRow[Iter];
        for (int j = Iter; j < Size; j++)
            pRow[j] -= Multiplier * pPivotRow[j];
        pProcVector[i] -= Multiplier * pPivotRow[Size];
    }
    return 0;
}

int ParallelGaussianElimination(double *pProcRows, double *pProcVector, int *pProcPivotIter,
                                int *pParallelPivotPos, int *pProcInd, int ProcRank, int Size, int RowNum) {
    // The pivot row's Size entries, then its right-hand side.
    double *pPivotRow = (double *)std::malloc(((size_t)Size + 1) * sizeof(double));
    LIB_ASSERT(pPivotRow);
    LIB_ASSERT(pProcRows);
    LIB_ASSERT(pProcVector);
    LIB_ASSERT(pProcPivotIter);
    LIB_ASSERT(pParallelPivotPos);
    LIB_ASSERT(pProcInd);
    LIB_ASSERT(ProcRank > -1);
    LIB_ASSERT(Size > 0);
    LIB_ASSERT(RowNum > -1);
    // Measured on the whole matrix as it comes, before the elimination changes it. One reduction
    // gives every rank the largest entry and whether any rank holds an entry that is not finite.
    const double ProcValues[2] = {LargestMagnitude(pProcRows, (size_t)RowNum * Size),
                                  RowsAreFinite(pProcRows, pProcVector, RowNum, Size) ? 0.0 : 1.0};
    double Values[2];
    MPI_Allreduce(ProcValues, Values, 2, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
    const bool SystemIsFinite = Values[1] == 0.0;
    LIB_ASSERT(SystemIsFinite);
    const double Largest = Values[0];
    const double TinyPivot = TinyPivotBound(Size, Largest);
    for (int Iter = 0; Iter < Size; Iter++) {
        int PivotPos = -1;
        PivotChoice ProcPivot = {0.0, ProcRank};
        for (int i = 0; i < RowNum; i++) {
            double Value = std::fabs(pProcRows[(size_t)i * Size + Iter]);
            if (pProcPivotIter[i] == -1 && Value > ProcPivot.MaxValue) {
                ProcPivot.MaxValue = Value;
                PivotPos = i;
            }
        }
        PivotChoice Pivot;
        MPI_Allreduce(&ProcPivot, &Pivot, 1, MPI_DOUBLE_INT, MPI_MAXLOC, MPI_COMM_WORLD);
        // Every rank sees the same reduced value: a singular system stops all of them here,
        // before a rank without a candidate would use its row index -1.
        LIB_ASSERT(Pivot.MaxValue > 0);
        LIB_ASSERT(Pivot.MaxValue > TinyPivot);
        LIB_ASSERT(std::isfinite(Pivot.MaxValue)); // the elimination overflowed
        if (ProcRank == Pivot.ProcRank) {
            pProcPivotIter[PivotPos] = Iter;
            pParallelPivotPos[Iter] = pProcInd[ProcRank] + PivotPos;
        }
        MPI_Bcast(&pParallelPivotPos[Iter], 1, MPI_INT, Pivot.ProcRank, MPI_COMM_WORLD);
        if (ProcRank == Pivot.ProcRank) {
            std::memcpy(pPivotRow, pProcRows + (size_t)PivotPos * Size, Size * sizeof(double));
            pPivotRow[Size] = pProcVector[PivotPos];
        }
        MPI_Bcast(pPivotRow, Size + 1, MPI_DOUBLE, Pivot.ProcRank, MPI_COMM_WORLD);
        ParallelEliminateColumns(pProcRows, pProcVector, pPivotRow, pProcPivotIter, Size, RowNum, Iter);
    }
    std::free(pPivotRow);
    return 0;
}

int FindBackPivotRow(int RowIndex, int Size, int ProcNum, int *pProcInd, int *IterProcRank,
                     int *IterPivotPos) {
    LIB_ASSERT(pProcInd);
    LIB_ASSERT(RowIndex > -1);
    LIB_ASSERT(Size > 0);
    int Owner = ProcNum - 1;
    for (int i = 0; i < ProcNum - 1; i++) {
        if (pProcInd[i] <= RowIndex && RowIndex < pProcInd[i + 1]) {
            Owner = i;
            break;
        }
    }
    *IterProcRank = Owner;
    *IterPivotPos = RowIndex - pProcInd[Owner];
    return 0;
}

int ParallelBackSubstitution(double *pProcRows, double *pProcVector, int *pParallelPivotPos,
                             int *pProcPivotIter, double *pProcResult, int *pProcInd, int Size, int RowNum,
                             int ProcNum, int ProcRank) {
    LIB_ASSERT(pProcRows);
    LIB_ASSERT(pProcVector);
    LIB_ASSERT(pParallelPivotPos);
    LIB_ASSERT(pProcPivotIter);
    LIB_ASSERT(pProcResult);
    LIB_ASSERT(pProcInd);
    LIB_ASSERT(Size > 0);
    LIB_ASSERT(RowNum > -1);
    LIB_ASSERT(ProcRank > -1);
    LIB_ASSERT(ProcNum > 0);
    for (int Iter = Size - 1; Iter >= 0; Iter--) {
        int PivotOwner, PivotLocal;
        FindBackPivotRow(pParallelPivotPos[Iter], Size, ProcNum, pProcInd, &PivotOwner, &PivotLocal);
        double Value;
        if (ProcRank == PivotOwner)
            Value = pProcVector[PivotLocal] / pProcRows[(size_t)PivotLocal * Size + Iter];
        MPI_Bcast(&Value, 1, MPI_DOUBLE, PivotOwner, MPI_COMM_WORLD);
        // Every rank holds the same value, so all of them stop here together.
        LIB_ASSERT(std::isfinite(Value)); // x is beyond the double range
        // Component Iter of x is kept by the owner of global row Iter, so that the collection
        // yields x in natural order whichever row was the pivot.
        int ResultOwner, ResultLocal;
        FindBackPivotRow(Iter, Size, ProcNum, pProcInd, &ResultOwner, &ResultLocal);
        if (ProcRank == ResultOwner)
            pProcResult[ResultLocal] = Value;
        for (int i = 0; i < RowNum; i++) {
            if (pProcPivotIter[i] < Iter)
                pProcVector[i] -= pProcRows[(size_t)i * Size + Iter] * Value;
        }
    }
    return 0;
}

extern "C" int MPI_GaussianResultCalculation(double *pProcRows, double *pProcVector, int *pProcPivotIter,
                                             double *pProcResult, int *pParallelPivotPos, int *pProcInd,
                                             int ProcRank, int ProcNum, int RowNum, int Size) {
    LIB_ASSERT(pProcRows);
    LIB_ASSERT(pProcVector);
    LIB_ASSERT(pParallelPivotPos);
    LIB_ASSERT(pProcPivotIter);
    LIB_ASSERT(pProcResult);
    LIB_ASSERT(pProcInd);
    LIB_ASSERT(Size > 0);
    LIB_ASSERT(RowNum > -1);
    LIB_ASSERT(ProcRank > -1);
    LIB_ASSERT(ProcNum > 0);
    ParallelGaussianElimination(pProcRows, pProcVector, pProcPivotIter, pParallelPivotPos, pProcInd, ProcRank,
                                Size, RowNum);
    ParallelBackSubstitution(pProcRows, pProcVector, pParallelPivotPos, pProcPivotIter, pProcResult, pProcInd,
                             Size, RowNum, ProcNum, ProcRank);
    return 0;
}

extern "C" int MPI_GaussianResultCollection(double *pProcResult, double *pResult, int *pProcNum,
                                            int *pProcInd, int ProcRank) {
    LIB_ASSERT(pProcResult);
    // Only rank 0 holds the whole result.
    if (ProcRank == 0)
        LIB_ASSERT(pResult);
    LIB_ASSERT(pProcNum);
    LIB_ASSERT(pProcInd);
    LIB_ASSERT(ProcRank > -1);
    MPI_Gatherv(pProcResult, pProcNum[ProcRank], MPI_DOUBLE, pResult, pProcNum, pProcInd, MPI_DOUBLE, 0,
                MPI_COMM_WORLD);
    return 0;
}

// ---- Conjugate gradients ----

int SwapPointers(double **p1, double **p2) {
    LIB_ASSERT(*p1);
    LIB_ASSERT(*p2);
    double *Temp = *p1;
    *p1 = *p2;
    *p2 = Temp;
    return 0;
}

double SerialVectorDistance(double *x1, double *x2, int Size) {
    LIB_ASSERT(Size > 0);
    LIB_ASSERT(x1);
    LIB_ASSERT(x2);
    double Sum = 0;
    for (int i = 0; i < Size; i++)
        Sum += (x1[i] - x2[i]) * (x1[i] - x2[i]);
    return std::sqrt(Sum);
}

extern "C" int SerialConjugateGradientResultCalculation(double *pMatrix, double *pVector, double *pResult,
                                                        int Size) {
    LIB_ASSERT(pMatrix);
    LIB_ASSERT(pVector);
    LIB_ASSERT(pResult);
    LIB_ASSERT(Size > 0);
    double *CurrentApproximation = AllocateVector(Size);
    double *PreviousApproximation = AllocateVector(Size);
    double *CurrentGradient = AllocateVector(Size);
    double *PreviousGradient = AllocateVector(Size);
    double *CurrentDirection = AllocateVector(Size);
    double *PreviousDirection = AllocateVector(Size);
    double *Denom = AllocateVector(Size);
    double *Vectors[] = {CurrentApproximation,
                         PreviousApproximation,
                         CurrentGradient,
                         PreviousGradient,
                         CurrentDirection,
                         PreviousDirection,
                         Denom};
    int Status = 0;
    for (double *Vector : Vectors)
        if (Vector == NULL)
            Status = -1;
    if (Status == 0) {
        for (int i = 0; i < Size; i++)
            PreviousGradient[i] = -pVector[i];
        int Iter = 1;
        do {
            if (Iter > 1) {
                SwapPointers(&PreviousApproximation, &CurrentApproximation);
                SwapPointers(&PreviousGradient, &CurrentGradient);
                SwapPointers(&PreviousDirection, &CurrentDirection);
            }
            for (int i = 0; i < Size; i++) {
                const double *pRow = pMatrix + (size_t)i * Size;
                double Gradient = -pVector[i];
                for (int j = 0; j < Size; j++)
                    Gradient += pRow[j] * PreviousApproximation[j];
                CurrentGradient[i] = Gradient;
            }
            double CurrentSquare = 0, PreviousSquare = 0;
            for (int i = 0; i < Size; i++) {
                CurrentSquare += CurrentGradient[i] * CurrentGradient[i];
                PreviousSquare += PreviousGradient[i] * PreviousGradient[i];
            }
            if (!Finite(CurrentSquare, PreviousSquare)) {
                Status = -1;
                break;
            }
            // Stopping, the run keeps the previous approximation if it solves the system.
            if (ZeroGradientSquare(CurrentSquare, PreviousSquare)) {
                if (!ZeroResidual(CurrentGradient, Size))
                    Status = -1;
                std::memcpy(CurrentApproximation, PreviousApproximation, Size * sizeof(double));
                break;
            }
            for (int i = 0; i < Size; i++)
                CurrentDirection[i] =
                    PreviousDirection[i] * CurrentSquare / PreviousSquare - CurrentGradient[i];
            for (int i = 0; i < Size; i++) {
                const double *pRow = pMatrix + (size_t)i * Size;
                double Product = 0;
                for (int j = 0; j < Size; j++)
                    Product += pRow[j] * CurrentDirection[j];
                Denom[i] = Product;
            }
            double Numerator = 0, Denominator = 0;
            for (int i = 0; i < Size; i++) {
                Numerator += CurrentDirection[i] * CurrentGradient[i];
                Denominator += CurrentDirection[i] * Denom[i];
            }
            if (!Finite(Numerator, Denominator)) {
                Status = -1;
                break;
            }
            if (NoCurvature(Denominator)) {
                Status = -1;
                break;
            }
            double Step = -Numerator / Denominator;
            for (int i = 0; i < Size; i++)
                CurrentApproximation[i] = PreviousApproximation[i] + Step * CurrentDirection[i];
            Iter++;
        } while (SerialVectorDistance(PreviousApproximation, CurrentApproximation, Size) > Accuracy &&
                 Iter < Size + 1);
        if (Status == 0 && !AllFinite(CurrentApproximation, Size))
            Status = -1;
        if (Status == 0)
            std::memcpy(pResult, CurrentApproximation, Size * sizeof(double));
        else
            std::memset(pResult, 0, Size * sizeof(double));
    }
    std::free(CurrentApproximation);
    std::free(PreviousApproximation);
    std::free(CurrentGradient);
    std::free(PreviousGradient);
    std::free(CurrentDirection);
    std::free(PreviousDirection);
    std::free(Denom);
    return Status;
}

extern "C" int MPI_ConjugateGradientDataDistrib(double *pMatrix, double *pVector, double *pVectorNegative,
                                                double *pProcRows, double *pProcVector, int **pProcInd,
                                                int **pProcNum, double *PreviousGradient, int *RowNum,
                                                int ProcRank, int ProcNum, int Size) {
    // Only rank 0 holds the whole system.
    if (ProcRank == 0) {
        LIB_ASSERT(pMatrix);
        LIB_ASSERT(pVector);
        LIB_ASSERT(pVectorNegative);
    }
    LIB_ASSERT(pProcRows);
    LIB_ASSERT(pProcVector);
    LIB_ASSERT(PreviousGradient);
    LIB_ASSERT(ProcRank > -1);
    LIB_ASSERT(ProcNum > 0);
    LIB_ASSERT(Size > 0);
    *pProcInd = (int *)std::malloc(ProcNum * sizeof(int));
    *pProcNum = (int *)std::malloc(ProcNum * sizeof(int));
    int *pSendNum = (int *)std::malloc(ProcNum * sizeof(int));
    int *pSendInd = (int *)std::malloc(ProcNum * sizeof(int));
    if (*pProcInd == NULL || *pProcNum == NULL || pSendNum == NULL || pSendInd == NULL) {
        std::free(*pProcInd);
        std::free(*pProcNum);
        std::free(pSendNum);
        std::free(pSendInd);
        *pProcInd = NULL;
        *pProcNum = NULL;
        return -1;
    }
    RowBlockLayout(Size, ProcNum, *pProcNum, *pProcInd);
    for (int i = 0; i < ProcNum; i++) {
        pSendNum[i] = (*pProcNum)[i] * Size;
        pSendInd[i] = (*pProcInd)[i] * Size;
    }
    *RowNum = (*pProcNum)[ProcRank];
    MPI_Scatterv(pMatrix, pSendNum, pSendInd, MPI_DOUBLE, pProcRows, pSendNum[ProcRank], MPI_DOUBLE, 0,
                 MPI_COMM_WORLD);
    MPI_Scatterv(pVector, *pProcNum, *pProcInd, MPI_DOUBLE, pProcVector, *RowNum, MPI_DOUBLE, 0,
                 MPI_COMM_WORLD);
    MPI_Scatterv(pVectorNegative, *pProcNum, *pProcInd, MPI_DOUBLE, PreviousGradient, *RowNum, MPI_DOUBLE, 0,
                 MPI_COMM_WORLD);
    std::free(pSendNum);
    std::free(pSendInd);
    return 0;
}

extern "C" int MPI_ConjugateGradientResultCalculation(double *pProcRows, double *pProcVector, double *pResult,
                                                      double *Denom, double *CurrentGradient,
                                                      double *PreviousGradient, int *pProcInd, int *pProcNum,
                                                      int RowNum, int ProcRank, int ProcNum, int Size) {
    LIB_ASSERT(pProcRows);
    LIB_ASSERT(pProcVector);
    // Only rank 0 receives the result.
    if (ProcRank == 0)
        LIB_ASSERT(pResult);
    LIB_ASSERT(Denom);
    LIB_ASSERT(CurrentGradient);
    LIB_ASSERT(PreviousGradient);
    LIB_ASSERT(pProcInd);
    LIB_ASSERT(pProcNum);
    LIB_ASSERT(RowNum > 0);
    LIB_ASSERT(ProcNum > 0);
    LIB_ASSERT(Size > MinSize);
    // Every process keeps the whole approximations and directions and its part of the gradients
    // and of A d.
    double *CurrentApproximation = AllocateVector(Size);
    double *PreviousApproximation = AllocateVector(Size);
    double *CurrentDirection = AllocateVector(Size);
    double *PreviousDirection = AllocateVector(Size);
    double *Vectors[] = {CurrentApproximation, PreviousApproximation, CurrentDirection, PreviousDirection};
    int Status = 0;
    for (double *Vector : Vectors)
        if (Vector == NULL)
            Status = -1;
    // Every rank must take the same path: the loop below is collective.
    int AnyFailed = 0;
    MPI_Allreduce(&Status, &AnyFailed, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    bool Failed = false;
    if (AnyFailed == 0) {
        const int FirstRow = pProcInd[ProcRank];
        int Iter = 1;
        double MaxDistance;
        do {
            if (Iter > 1) {
                SwapPointers(&PreviousApproximation, &CurrentApproximation);
                SwapPointers(&PreviousGradient, &CurrentGradient);
                SwapPointers(&PreviousDirection, &CurrentDirection);
            }
            for (int r = 0; r < RowNum; r++) {
                const double *pRow = pProcRows + (size_t)r * Size;
                double Gradient = -pProcVector[r];
                for (int j = 0; j < Size; j++)
                    Gradient += pRow[j] * PreviousApproximation[j];
                CurrentGradient[r] = Gradient;
            }
            double Squares[2] = {0, 0}, SquareSums[2];
            for (int r = 0; r < RowNum; r++) {
                Squares[0] += CurrentGradient[r] * CurrentGradient[r];
                Squares[1] += PreviousGradient[r] * PreviousGradient[r];
            }
            MPI_Allreduce(Squares, SquareSums, 2, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
            // Every rank holds the same sums, so all of them fail together.
            if (!Finite(SquareSums[0], SquareSums[1])) {
                Failed = true;
                break;
            }
            // Every rank holds the same sums, so all of them stop together: at the previous
            // approximation if every rank's part of its gradient is 0, else without a solution.
            if (ZeroGradientSquare(SquareSums[0], SquareSums[1])) {
                int ProcNonZero = ZeroResidual(CurrentGradient, RowNum) ? 0 : 1, NonZero = 0;
                MPI_Allreduce(&ProcNonZero, &NonZero, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
                Failed = NonZero != 0;
                std::memcpy(CurrentApproximation, PreviousApproximation, Size * sizeof(double));
                break;
            }
            for (int r = 0; r < RowNum; r++) {
                int i = FirstRow + r;
                CurrentDirection[i] =
                    PreviousDirection[i] * SquareSums[0] / SquareSums[1] - CurrentGradient[r];
            }
            MPI_Allgatherv(MPI_IN_PLACE, 0, MPI_DATATYPE_NULL, CurrentDirection, pProcNum, pProcInd,
                           MPI_DOUBLE, MPI_COMM_WORLD);
            for (int r = 0; r < RowNum; r++) {
                const double *pRow = pProcRows + (size_t)r * Size;
                double Product = 0;
                for (int j = 0; j < Size; j++)
                    Product += pRow[j] * CurrentDirection[j];
                Denom[r] = Product;
            }
            double Products[2] = {0, 0}, ProductSums[2];
            for (int r = 0; r < RowNum; r++) {
                Products[0] += CurrentDirection[FirstRow + r] * CurrentGradient[r];
                Products[1] += CurrentDirection[FirstRow + r] * Denom[r];
            }
            MPI_Allreduce(Products, ProductSums, 2, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
            if (!Finite(ProductSums[0], ProductSums[1])) {
                Failed = true;
                break;
            }
            // The same on every rank: all of them fail together.
            if (NoCurvature(ProductSums[1])) {
                Failed = true;
                break;
            }
            double Step = -ProductSums[0] / ProductSums[1];
            for (int i = 0; i < Size; i++)
                CurrentApproximation[i] = PreviousApproximation[i] + Step * CurrentDirection[i];
            Iter++;
            double Distance = SerialVectorDistance(PreviousApproximation, CurrentApproximation, Size);
            MPI_Allreduce(&Distance, &MaxDistance, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
        } while (MaxDistance > Accuracy && Iter < Size + 1);
        // Every rank computes the whole approximation from the same values, so all of them see the
        // same entries.
        if (!Failed && !AllFinite(CurrentApproximation, Size))
            Failed = true;
        if (ProcRank == 0) {
            if (Failed)
                std::memset(pResult, 0, Size * sizeof(double));
            else
                std::memcpy(pResult, CurrentApproximation, Size * sizeof(double));
        }
    }
    std::free(CurrentApproximation);
    std::free(PreviousApproximation);
    std::free(CurrentDirection);
    std::free(PreviousDirection);
    return Failed ? -1 : AnyFailed;
}
