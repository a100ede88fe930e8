// Sorting of an array of doubles into ascending order: serial sorts, the merge and copy helpers
// the parallel sorts share, odd-even transposition sorts on blocks, hypercube sorts,
// hyperquicksorts and sorting by regular sampling. Rank 0 owns the whole array and receives the
// sorted result; every rank calls the parallel sorts with the same Size.
#pragma once

#include <mpi.h>

// Serial sorts.
int SerialBubbleSort(double *pData, int Size);
int SerialOddEvenSort(double *pData, int Size);
double *SwapElements(double *pData, int i, int j);
int SerialShellSort(double *A, int n);
void QuickSortRange(double *A, int from, int to);
int SerialQuickSort(double *pData, int Size);

// Merging and copying of sorted runs.
int MergeRanges(const double *firstBegin, const double *firstEnd, const double *secondBegin,
                const double *secondEnd, double *pOutput);
int MergeTwoBlocks(const double *pBlock1, const double *pBlock2, double *pOutput, int n);
int CopyRange(const double *pBegin, const double *pEnd, double *pOutput);

// Odd-even transposition sorts.
int MPI_OddEvenQuickSort(double *pData, int Size);
int SortDataDistribution(double *pData, int Size, double *pBlock, int BlockSize);
int SortDataCollection(double *pData, int Size, double *pBlock, int BlockSize);
int ExchangeBlocks(double *pBlock, int BlockSize, int Partner, double *pPartnerBlock, int PartnerBlockSize);
int ParallelOddEvenBubbleSort(double *pBlock, int BlockSize);
int MPI_OddEvenBubbleSort(double *pData, int Size);

// Data generation, initialisation and termination.
int FillRandomData(double *pData, int Size);
int SortInitialization(double *&pData, int Size);
int SortTermination(double *pData);

// Hypercube helpers.
int GrayCode(int rank, int width);
int InverseGrayCode(int code, int width);
int TestBit(int value, int k);
int HypercubeDimension(int ProcNum);

// Hypercube compare-split sort.
int HypercubeMergeSplit(int level, int BlockSize, double *pBlock);
int MPI_HypercubeSort(double *pData, int Size);

// Hyperquicksort on unsorted blocks (sorted at the end).
int PivotPartition(const double *pFirst, int FirstCount, const double *pSecond, int SecondCount,
                   double *pLower, double *pUpper, int &LowerCount, int &UpperCount, double Pivot);
int HyperQuickSortStep(int level, int Capacity, double *pBlock, MPI_Comm Comm, int d, int &Count);
int MPI_HyperQuickSort(double *pData, int Size);

// Hyperquicksort on sorted blocks (merged at every level).
int FindSplitPosition(const double *pSorted, int first, int last, double x);
int HyperQuickSortMergeStep(int level, int Capacity, double *pBlock, MPI_Comm Comm, int d, int &Count);
int MPI_HyperQuickSortMerged(double *pData, int Size);

// Sorting by regular sampling.
int CountNotGreater(const double *pSorted, int Count, double x);
double MaxElement(const double *pArray, int Count);
int MPI_RegularSamplingSort(double *pData, int Size);
