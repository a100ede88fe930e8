#include "OMP_Linear_system.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <initializer_list>

#include <omp.h>

#include "LibAssert.h"
#include "OMP_Allocation.h"

namespace {

// Flat indices in size_t: r * Size + c outgrows int long before memory runs out.
inline size_t At(int r, int c, int Size) {
    return static_cast<size_t>(r) * static_cast<size_t>(Size) + static_cast<size_t>(c);
}

// Stop when two successive approximations lie closer than this: the single-precision 1.0e-4.
constexpr double kAccuracy = static_cast<double>(1.0e-4f);

int *NewIndexArray(int Size) {
    return static_cast<int *>(std::malloc(static_cast<size_t>(Size) * sizeof(int)));
}

// Subtracts the multiple of the pivot row that clears column Iter of row i, and the same multiple
// of the pivot's right-hand side.
inline void EliminateRow(double *pMatrix, double *pVector, int Pivot, double pivotValue, int i, int Iter,
                         int Size) {
    const double m = pMatrix[At(i, Iter, Size)] / pivotValue;
    for (int j = Iter; j < Size; j++)
        pMatrix[At(i, j, Size)] -= m * pMatrix[At(Pivot, j, Size)];
    pVector[i] -= m * pVector[Pivot];
}

// Removes x[i] from the rows of the earlier pivots j (the update of back substitution).
inline void SubstituteBack(double *pMatrix, double *pVector, const double *pResult, const int *pPivotPos,
                           int i, int j, int Size) {
    const int r = pPivotPos[j];
    pVector[r] -= pMatrix[At(r, i, Size)] * pResult[i];
    pMatrix[At(r, i, Size)] = 0;
}

// A pivot of at most Size * DBL_EPSILON times the largest |entry| of the matrix is at rounding level:
// the matrix is singular to working precision, and dividing by it would give a meaningless result.
inline double TinyPivotBound(double largestEntry, int Size) {
    return static_cast<double>(Size) * DBL_EPSILON * largestEntry;
}

double LargestMagnitude(const double *pMatrix, int Size) {
    const size_t count = static_cast<size_t>(Size) * static_cast<size_t>(Size);
    double largest = 0;
    for (size_t k = 0; k < count; k++)
        largest = std::max(largest, std::fabs(pMatrix[k]));
    return largest;
}

double OMP_LargestMagnitude(const double *pMatrix, int Size) {
    const size_t count = static_cast<size_t>(Size) * static_cast<size_t>(Size);
    double largest = 0;
#pragma omp parallel for schedule(static) reduction(max : largest)
    for (size_t k = 0; k < count; k++)
        largest = std::max(largest, std::fabs(pMatrix[k]));
    return largest;
}

// Gauss elimination takes only finite entries of A and b: an infinity or a NaN would pass through
// the elimination into x.
bool SystemIsFiniteSerial(const double *pMatrix, const double *pVector, int Size) {
    const size_t count = static_cast<size_t>(Size) * static_cast<size_t>(Size);
    for (size_t k = 0; k < count; k++)
        if (!std::isfinite(pMatrix[k]))
            return false;
    for (int i = 0; i < Size; i++)
        if (!std::isfinite(pVector[i]))
            return false;
    return true;
}

bool OMP_SystemIsFinite(const double *pMatrix, const double *pVector, int Size) {
    const size_t count = static_cast<size_t>(Size) * static_cast<size_t>(Size);
    size_t nonFinite = 0;
#pragma omp parallel for schedule(static) reduction(+ : nonFinite)
    for (size_t k = 0; k < count; k++)
        if (!std::isfinite(pMatrix[k]))
            nonFinite++;
    for (int i = 0; i < Size; i++)
        if (!std::isfinite(pVector[i]))
            nonFinite++;
    return nonFinite == 0;
}

// Sets up both Gauss solvers: no row has become a pivot yet, x starts at 0.
void StartGauss(int *pPivotIter, double *pResult, int Size) {
    for (int i = 0; i < Size; i++)
        pPivotIter[i] = -1;
    if (pResult != nullptr) // a null result is refused by the back substitution
        for (int i = 0; i < Size; i++)
            pResult[i] = 0;
}

// g = A x - b, the gradient of the quadratic form at x.
inline double GradientEntry(const double *pMatrix, const double *pVector, const double *x, int i, int Size) {
    double g = -pVector[i];
    for (int j = 0; j < Size; j++)
        g += pMatrix[At(i, j, Size)] * x[j];
    return g;
}

// A gradient square of 0 ends the iteration: the next direction would divide by it. The previous
// square is the one of the iteration before, or |b|^2 in the first.
inline bool ZeroGradientSquare(double currentSquare, double previousSquare) {
    return currentSquare == 0 || previousSquare == 0;
}

// The previous approximation solves the system exactly (b = 0 gives x = 0) only when every entry of
// its gradient is 0; a square of tiny entries can underflow to 0 as well.
bool ZeroResidual(const double *gradient, int Size) {
    for (int i = 0; i < Size; i++)
        if (gradient[i] != 0)
            return false;
    return true;
}

// No curvature of A along the direction (d.(A d) is 0, exactly or by underflow): no step length
// exists, and the residual is not 0, so the approximation is no solution.
inline bool NoCurvature(double directionProduct) {
    return directionProduct == 0;
}

inline double ProductEntry(const double *pMatrix, const double *v, int i, int Size) {
    double sum = 0;
    for (int j = 0; j < Size; j++)
        sum += pMatrix[At(i, j, Size)] * v[j];
    return sum;
}

// The work vectors of one conjugate-gradient run.
struct GradientVectors {
    double *CurrentApproximation = nullptr, *PreviousApproximation = nullptr;
    double *CurrentGradient = nullptr, *PreviousGradient = nullptr;
    double *CurrentDirection = nullptr, *PreviousDirection = nullptr;
    double *Denom = nullptr;

    int Create(int Size) {
        return CreateGradientVectors(&CurrentApproximation, &PreviousApproximation, &CurrentGradient,
                                     &PreviousGradient, &CurrentDirection, &PreviousDirection, &Denom, Size);
    }
    void Free() {
        FreeGradientVectors(CurrentApproximation, PreviousApproximation, CurrentGradient, PreviousGradient,
                            CurrentDirection, PreviousDirection, Denom);
    }
    // The current vectors become the previous ones of the next iteration.
    void Advance() {
        SwapPointers(&PreviousApproximation, &CurrentApproximation);
        SwapPointers(&PreviousGradient, &CurrentGradient);
        SwapPointers(&PreviousDirection, &CurrentDirection);
    }
    // Ends the run at the previous approximation, from which the result is read as the current one.
    void KeepPrevious(int Size) {
        for (int i = 0; i < Size; i++)
            CurrentApproximation[i] = PreviousApproximation[i];
    }
    // Ends a run that found no solution (its values left the double range, or no step exists): x all 0.
    int Fail(double *pResult, int Size) {
        for (int i = 0; i < Size; i++)
            pResult[i] = 0;
        Free();
        return -1;
    }
    // Hands out the approximation as x unless an entry of it is not finite.
    int Finish(double *pResult, int Size) {
        for (int i = 0; i < Size; i++)
            if (!std::isfinite(CurrentApproximation[i]))
                return Fail(pResult, Size);
        for (int i = 0; i < Size; i++)
            pResult[i] = CurrentApproximation[i];
        Free();
        return 0;
    }
    void Start(const double *pVector, int Size) {
        for (int i = 0; i < Size; i++) {
            PreviousApproximation[i] = 0;
            PreviousDirection[i] = 0;
            PreviousGradient[i] = -pVector[i];
        }
    }
};

} // namespace

int FindPivotRow(double *pMatrix, int *pPivotIter, int Size, int Iter) {
    LIB_ASSERT(pMatrix);
    LIB_ASSERT(Iter >= 0);
    LIB_ASSERT(Size > 0);
    int row = -1;
    double largest = 0.0;
    for (int i = 0; i < Size; i++)
        if (pPivotIter[i] == -1 && std::fabs(pMatrix[At(i, Iter, Size)]) > largest) {
            largest = std::fabs(pMatrix[At(i, Iter, Size)]);
            row = i;
        }
    return row;
}

int SerialColumnElimination(double *pMatrix, double *pVector, int *pPivotIter, int Pivot, int Iter,
                            int Size) {
    LIB_ASSERT(pMatrix);
    LIB_ASSERT(pVector);
    LIB_ASSERT(Pivot >= 0);
    LIB_ASSERT(Iter >= 0);
    LIB_ASSERT(Size > 0);
    const double pivotValue = pMatrix[At(Pivot, Iter, Size)];
    for (int i = 0; i < Size; i++)
        if (pPivotIter[i] == -1)
            EliminateRow(pMatrix, pVector, Pivot, pivotValue, i, Iter, Size);
    return 0;
}

int SerialGaussianElimination(double *pMatrix, double *pVector, int *pPivotPos, int *pPivotIter, int Size) {
    LIB_ASSERT(pMatrix);
    LIB_ASSERT(pVector);
    LIB_ASSERT(Size > 0);
    const bool SystemIsFinite = SystemIsFiniteSerial(pMatrix, pVector, Size);
    LIB_ASSERT(SystemIsFinite);
    const double TinyPivot = TinyPivotBound(LargestMagnitude(pMatrix, Size), Size);
    for (int Iter = 0; Iter < Size; Iter++) {
        const int Pivot = FindPivotRow(pMatrix, pPivotIter, Size, Iter);
        LIB_ASSERT(Pivot >= 0); // every remaining entry of the column is 0: the matrix is singular
        const double PivotMagnitude = std::fabs(pMatrix[At(Pivot, Iter, Size)]);
        LIB_ASSERT(PivotMagnitude > TinyPivot);
        LIB_ASSERT(std::isfinite(PivotMagnitude)); // the elimination overflowed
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
    LIB_ASSERT(Size > 0);
    for (int i = Size - 1; i >= 0; i--) {
        const int r = pPivotPos[i];
        pResult[i] = pVector[r] / pMatrix[At(r, i, Size)];
        LIB_ASSERT(std::isfinite(pResult[i])); // x is beyond the double range
        for (int j = 0; j < i; j++)
            SubstituteBack(pMatrix, pVector, pResult, pPivotPos, i, j, Size);
    }
    return 0;
}

int SerialGaussianCalculation(double *pMatrix, double *pVector, double *pResult, int Size) {
    int *pPivotPos = NewIndexArray(Size);
    LIB_ASSERT(pPivotPos);
    int *pPivotIter = NewIndexArray(Size);
    LIB_ASSERT(pPivotIter);
    LIB_ASSERT(pMatrix);
    LIB_ASSERT(pVector);
    LIB_ASSERT(pResult);
    LIB_ASSERT(Size > 0);
    StartGauss(pPivotIter, pResult, Size);
    SerialGaussianElimination(pMatrix, pVector, pPivotPos, pPivotIter, Size);
    SerialBackSubstitution(pMatrix, pVector, pResult, pPivotPos, Size);
    std::free(pPivotPos);
    std::free(pPivotIter);
    return 0;
}

int OMP_FindPivotRow(double *pMatrix, int *pPivotIter, int Iter, int Size) {
    LIB_ASSERT(pMatrix);
    LIB_ASSERT(Iter >= 0);
    LIB_ASSERT(Size >= 0);
    int row = -1;
    double largest = 0.0;
#pragma omp parallel
    {
        int ownRow = -1;
        double ownLargest = 0.0;
#pragma omp for schedule(static)
        for (int i = 0; i < Size; i++)
            if (pPivotIter[i] == -1 && std::fabs(pMatrix[At(i, Iter, Size)]) > ownLargest) {
                ownLargest = std::fabs(pMatrix[At(i, Iter, Size)]);
                ownRow = i;
            }
#pragma omp critical
        if (ownLargest > largest) {
            largest = ownLargest;
            row = ownRow;
        }
    }
    return row;
}

int OMP_ColumnElimination(double *pMatrix, double *pVector, int *pPivotIter, int PivotRow, int Iter,
                          int Schedule, int Size) {
    LIB_ASSERT(pMatrix);
    LIB_ASSERT(pVector);
    LIB_ASSERT(PivotRow >= 0);
    LIB_ASSERT(Iter >= 0);
    LIB_ASSERT(Schedule >= 0);
    LIB_ASSERT(Schedule <= 1); // only the static (0) and the dynamic (1) schedule exist
    LIB_ASSERT(Size >= 0);
    const double pivotValue = pMatrix[At(PivotRow, Iter, Size)];
    if (Schedule == 0) {
#pragma omp parallel for schedule(static)
        for (int i = 0; i < Size; i++)
            if (pPivotIter[i] == -1)
                EliminateRow(pMatrix, pVector, PivotRow, pivotValue, i, Iter, Size);
    } else {
#pragma omp parallel for schedule(dynamic, 1)
        for (int i = 0; i < Size; i++)
            if (pPivotIter[i] == -1)
                EliminateRow(pMatrix, pVector, PivotRow, pivotValue, i, Iter, Size);
    }
    return 0;
}

int OMP_GaussianElimination(double *pMatrix, double *pVector, int *pPivotPos, int *pPivotIter, int Schedule,
                            int Size) {
    LIB_ASSERT(pMatrix);
    LIB_ASSERT(pVector);
    LIB_ASSERT(Schedule >= 0);
    LIB_ASSERT(Schedule <= 1); // only the static (0) and the dynamic (1) schedule exist
    LIB_ASSERT(Size > 0);
    const bool SystemIsFinite = OMP_SystemIsFinite(pMatrix, pVector, Size);
    LIB_ASSERT(SystemIsFinite);
    const double TinyPivot = TinyPivotBound(OMP_LargestMagnitude(pMatrix, Size), Size);
    for (int Iter = 0; Iter < Size; Iter++) {
        const int PivotRow = OMP_FindPivotRow(pMatrix, pPivotIter, Iter, Size);
        LIB_ASSERT(PivotRow >= 0); // every remaining entry of the column is 0: the matrix is singular
        const double PivotMagnitude = std::fabs(pMatrix[At(PivotRow, Iter, Size)]);
        LIB_ASSERT(PivotMagnitude > TinyPivot);
        LIB_ASSERT(std::isfinite(PivotMagnitude)); // the elimination overflowed
        pPivotPos[Iter] = PivotRow;
        pPivotIter[PivotRow] = Iter;
        OMP_ColumnElimination(pMatrix, pVector, pPivotIter, PivotRow, Iter, Schedule, Size);
    }
    return 0;
}

int OMP_BackSubstitution(double *pMatrix, double *pVector, double *pResult, int *pPivotPos, int Size) {
    LIB_ASSERT(pMatrix);
    LIB_ASSERT(pVector);
    LIB_ASSERT(pResult);
    LIB_ASSERT(Size > 0);
    for (int i = Size - 1; i >= 0; i--) {
        const int r = pPivotPos[i];
        pResult[i] = pVector[r] / pMatrix[At(r, i, Size)];
        LIB_ASSERT(std::isfinite(pResult[i])); // x is beyond the double range
#pragma omp parallel for
        for (int j = 0; j < i; j++)
            SubstituteBack(pMatrix, pVector, pResult, pPivotPos, i, j, Size);
    }
    return 0;
}

int OMP_GaussianCalculation(double *pMatrix, double *pVector, double *pResult, int Schedule, int Size) {
    int *pPivotPos = NewIndexArray(Size);
    LIB_ASSERT(pPivotPos);
    int *pPivotIter = NewIndexArray(Size);
    LIB_ASSERT(pPivotIter);
    StartGauss(pPivotIter, pResult, Size);
    OMP_GaussianElimination(pMatrix, pVector, pPivotPos, pPivotIter, Schedule, Size);
    OMP_BackSubstitution(pMatrix, pVector, pResult, pPivotPos, Size);
    std::free(pPivotPos);
    std::free(pPivotIter);
    return 0;
}

int SwapPointers(double **p1, double **p2) {
    LIB_ASSERT(*p1);
    LIB_ASSERT(*p2);
    double *kept = *p1;
    *p1 = *p2;
    *p2 = kept;
    return 0;
}

double SerialVectorDistance(double *x1, double *x2, int Size) {
    LIB_ASSERT(Size > 0);
    LIB_ASSERT(x1);
    LIB_ASSERT(x2);
    double sum = 0;
    for (int i = 0; i < Size; i++)
        sum += (x1[i] - x2[i]) * (x1[i] - x2[i]);
    return std::sqrt(sum);
}

double OMP_VectorDistance(double *x1, double *x2, int Size) {
    LIB_ASSERT(Size > 0);
    LIB_ASSERT(x1);
    LIB_ASSERT(x2);
    double sum = 0;
#pragma omp parallel for reduction(+ : sum)
    for (int i = 0; i < Size; i++)
        sum += (x1[i] - x2[i]) * (x1[i] - x2[i]);
    return std::sqrt(sum);
}

int SerialConjugateGradientResultCalculation(double *pMatrix, double *pVector, double *pResult, int Size) {
    LIB_ASSERT(pMatrix);
    LIB_ASSERT(pVector);
    LIB_ASSERT(pResult);
    LIB_ASSERT(Size > 0);
    for (int i = 0; i < Size; i++)
        pResult[i] = 0;
    GradientVectors v;
    if (v.Create(Size) != 0) {
        v.Free();
        return -1;
    }
    v.Start(pVector, Size);
    int Iter = 1;
    do {
        if (Iter > 1)
            v.Advance();
        for (int i = 0; i < Size; i++)
            v.CurrentGradient[i] = GradientEntry(pMatrix, pVector, v.PreviousApproximation, i, Size);
        double s1 = 0, s2 = 0;
        for (int i = 0; i < Size; i++) {
            s1 += v.CurrentGradient[i] * v.CurrentGradient[i];
            s2 += v.PreviousGradient[i] * v.PreviousGradient[i];
        }
        if (!std::isfinite(s1) || !std::isfinite(s2))
            return v.Fail(pResult, Size);
        if (ZeroGradientSquare(s1, s2)) {
            if (!ZeroResidual(v.CurrentGradient, Size))
                return v.Fail(pResult, Size);
            v.KeepPrevious(Size);
            break;
        }
        for (int i = 0; i < Size; i++)
            v.CurrentDirection[i] = v.PreviousDirection[i] * s1 / s2 - v.CurrentGradient[i];
        double s3 = 0, s4 = 0;
        for (int i = 0; i < Size; i++) {
            v.Denom[i] = ProductEntry(pMatrix, v.CurrentDirection, i, Size);
            s3 += v.CurrentDirection[i] * v.CurrentGradient[i];
            s4 += v.CurrentDirection[i] * v.Denom[i];
        }
        if (!std::isfinite(s3) || !std::isfinite(s4))
            return v.Fail(pResult, Size);
        if (NoCurvature(s4))
            return v.Fail(pResult, Size);
        const double step = -s3 / s4;
        for (int i = 0; i < Size; i++)
            v.CurrentApproximation[i] = v.PreviousApproximation[i] + step * v.CurrentDirection[i];
        Iter++;
    } while (SerialVectorDistance(v.PreviousApproximation, v.CurrentApproximation, Size) > kAccuracy &&
             Iter < Size + 1);
    return v.Finish(pResult, Size);
}

int OMP_ConjugateGradientCalculation(double *pMatrix, double *pVector, double *pResult, int Size) {
    LIB_ASSERT(pMatrix);
    LIB_ASSERT(pVector);
    LIB_ASSERT(pResult);
    LIB_ASSERT(Size > 0);
    for (int i = 0; i < Size; i++)
        pResult[i] = 0;
    GradientVectors v;
    if (v.Create(Size) != 0) {
        v.Free();
        return -1;
    }
    v.Start(pVector, Size);
    int Iter = 1;
    do {
        if (Iter > 1)
            v.Advance();
#pragma omp parallel for
        for (int i = 0; i < Size; i++)
            v.CurrentGradient[i] = GradientEntry(pMatrix, pVector, v.PreviousApproximation, i, Size);
        double s1 = 0, s2 = 0;
#pragma omp parallel for reduction(+ : s1, s2)
        for (int i = 0; i < Size; i++) {
            s1 += v.CurrentGradient[i] * v.CurrentGradient[i];
            s2 += v.PreviousGradient[i] * v.PreviousGradient[i];
        }
        if (!std::isfinite(s1) || !std::isfinite(s2))
            return v.Fail(pResult, Size);
        if (ZeroGradientSquare(s1, s2)) {
            if (!ZeroResidual(v.CurrentGradient, Size))
                return v.Fail(pResult, Size);
            v.KeepPrevious(Size);
            break;
        }
#pragma omp parallel for
        for (int i = 0; i < Size; i++)
            v.CurrentDirection[i] = v.PreviousDirection[i] * s1 / s2 - v.CurrentGradient[i];
        double s3 = 0, s4 = 0;
#pragma omp parallel for reduction(+ : s3, s4)
        for (int i = 0; i < Size; i++) {
            v.Denom[i] = ProductEntry(pMatrix, v.CurrentDirection, i, Size);
            s3 += v.CurrentDirection[i] * v.CurrentGradient[i];
            s4 += v.CurrentDirection[i] * v.Denom[i];
        }
        if (!std::isfinite(s3) || !std::isfinite(s4))
            return v.Fail(pResult, Size);
        if (NoCurvature(s4))
            return v.Fail(pResult, Size);
        const double step = -s3 / s4;
#pragma omp parallel for
        for (int i = 0; i < Size; i++)
            v.CurrentApproximation[i] = v.PreviousApproximation[i] + step * v.CurrentDirection[i];
        Iter++;
    } while (SerialVectorDistance(v.PreviousApproximation, v.CurrentApproximation, Size) > kAccuracy &&
             Iter < Size + 1);
    return v.Finish(pResult, Size);
}

int CreateGradientVectors(double **CurrentApproximation, double **PreviousApproximation,
                          double **CurrentGradient, double **PreviousGradient, double **CurrentDirection,
                          double **PreviousDirection, double **Denom, int Size) {
    double **vectors[] = {CurrentApproximation,
                          PreviousApproximation,
                          CurrentGradient,
                          PreviousGradient,
                          CurrentDirection,
                          PreviousDirection,
                          Denom};
    int status = 0;
    for (double **vector : vectors) {
        *vector = AllocateLargeArrayOf<double>(static_cast<size_t>(Size));
        if (*vector == nullptr)
            status = -1;
    }
    return status;
}

int FreeGradientVectors(double *CurrentApproximation, double *PreviousApproximation, double *CurrentGradient,
                        double *PreviousGradient, double *CurrentDirection, double *PreviousDirection,
                        double *Denom) {
    for (double *vector : {CurrentApproximation, PreviousApproximation, CurrentGradient, PreviousGradient,
                           CurrentDirection, PreviousDirection, Denom})
        FreeLargeArray(vector);
    return 0;
}
