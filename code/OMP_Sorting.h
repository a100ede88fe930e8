// Sorting of an array of doubles into non-decreasing order, in place: serial reference sorts, the
// parallel odd-even transposition sort, the block odd-even merge sort, the hypercube Shell sort,
// two hypercube quicksorts, parallel sorting by regular sampling, and the sorting data generator.
// The parallel sorts divide the data among the threads of their first parallel region.
// Every sort returns a permutation of its input: the numbers non-decreasing under < (0.0 and -0.0
// both kept, in either order), then every NaN, each with its own bit pattern.
#pragma once

// Serial sorts. Each returns 0.
int SerialBubbleSort(double *pData, int Size);    // stops after the first pass without an exchange
int SerialOddEvenSort(double *pData, int Size);   // always Size phases
int SerialShellSort(double *A, int n);            // gaps n/2, n/4, ..., 1
int SerialQuickSort(double *pData, int Size);     // QuickSortRange over 0..Size-1
void QuickSortRange(double *A, int from, int to); // closed range from..to, middle element as pivot
void SwapElements(double *pData, int i, int j);

// Odd-even transposition sort with one parallel region per phase.
int OMP_OddEvenSort(double *pData, int Size);

// Merges the adjacent sorted runs first1..first1+len1-1 and first2..first2+len2-1 (first2 ==
// first1 + len1) in place. On equal values the second run's element comes first.
void MergeBlocks(double *pData, int first1, int len1, int first2, int len2);

// Merges two sorted blocks (not necessarily adjacent) and splits the result back: the len1
// smallest values to the first block, the others to the second, both in order.
void CompareSplitBlocks(double *pData, int first1, int len1, int first2, int len2);

// 1 when pData is non-decreasing, else 0.
int IsSorted(double *pData, int Size);

// Block odd-even merge sort: two blocks per thread, sorted together, then merge phases across and
// within the threads' block pairs until the array is sorted. Needs Size >= 7.
int OMP_BlockOddEvenSort(double *pData, int Size);

// Reflected Gray code of rank (0 <= rank < 2^bits), and its inverse (0 when code has no rank).
int GrayCode(int rank, int bits);
int InverseGrayCode(int code, int bits);

// Hypercube Shell sort: one block per thread, compare-split steps along the hypercube dimensions,
// then odd-even compare-split steps until sorted. Needs more than one thread.
int OMP_ShellSort(double *pData, int Size);

// Moves the values of Block (room for Size doubles, empty slots holding the marker -10000.0) to its
// front, in no particular order; stores their number in *BlockSize and returns it.
int CompactBlock(double *Block, int Size, int *BlockSize);

// Hypercube quicksort whose pivots bisect the value range -1000..1000 (any values sort, those
// spread over that range balance best). Needs a power-of-two thread count that divides Size; the
// value -10000.0 is reserved as the empty-slot marker.
int OMP_QuickSort(double *pData, int Size);

// Merges two sorted blocks; the merged values below pivot go to the first block, the rest to the
// second; both sizes are updated.
int MergeSplitByPivot(double *pFirstBlock, double *pSecondBlock, int *FirstBlockSize, int *SecondBlockSize,
                      double pivot);

// Hypercube quicksort whose pivot per subcube is the middle value of one member's sorted block.
// Same thread count and value requirements as OMP_QuickSort.
int OMP_LockQuickSort(double *pData, int Size);

// In the sorted range lo..hi of Array: the first position of the part that belongs after x
// (values below x stay before it, values above x after it; equal values may fall either side).
int BinarySearchPosition(double *Array, int lo, int hi, double x);

// Among the runs with a non-zero count, the index of the smallest head (lowest index on ties);
// -1 when every count is zero.
int MinHeadIndex(double **Heads, int Count, int *Counts);

int SumCounts(int *Counts, int Count);

// Parallel sorting by regular sampling. Needs more than one thread and a thread count that
// divides Size.
int OMP_RegularSamplingSort(double *pData, int Size);

// Sorting data: the values Size, Size - 1, ..., 1.
int FillReverseData(double *pData, int Size);
// Allocates Size doubles and fills them; always returns 0, with *pData null (nothing filled) when
// the allocation failed.
int CreateSortData(double **pData, int Size);
int FreeSortData(double *pData);
