#include "MPI_Sorting.h"

#include "LibAssert.h"
#include "LibRandom.h"
#include "MPI_ArrayMemory.h"
#include "MPI_RowBlocks.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace {

// Blocks and work buffers of the sorts, which may be large.
using DoubleArray = std::vector<double, ArrayAllocator<double>>;

int WorldSize() {
    int ProcNum = 0;
    MPI_Comm_size(MPI_COMM_WORLD, &ProcNum);
    return ProcNum;
}

int WorldRank() {
    int ProcRank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &ProcRank);
    return ProcRank;
}

// Offsets of consecutive blocks of the given sizes.
std::vector<int> RunningSums(const std::vector<int> &counts) {
    std::vector<int> displs(counts.size(), 0);
    for (size_t i = 1; i < counts.size(); ++i)
        displs[i] = displs[i - 1] + counts[i - 1];
    return displs;
}

// Millisecond tick counter used as the generator's seed.
unsigned TickCount() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<unsigned>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// NaN is neither less nor greater than any value, so the comparisons of the sorts have no place
// for it. The sorts set NaNs aside on entry and give them the last places at the end: while the
// sort runs each NaN stands in the array as +infinity, which keeps every size, block and
// precondition as it was; afterwards the last places, which then hold +infinity, take the NaNs
// back in their original order. Every +infinity has the same bit pattern, so a stand-in and a
// real one are the same value. An array without NaN is only read.
class NaNsSetAside {
public:
    NaNsSetAside(double *pData, int Size) : pData(pData), Size(Size) {
        for (int i = 0; i < Size; ++i) {
            if (std::isnan(pData[i])) {
                nans.push_back({i, std::bit_cast<std::uint64_t>(pData[i])});
                pData[i] = std::numeric_limits<double>::infinity();
            }
        }
    }
    NaNsSetAside(const NaNsSetAside &) = delete;
    NaNsSetAside &operator=(const NaNsSetAside &) = delete;

    // After the sort: the NaNs take the last places.
    void PutBackLast() {
        int place = Size - static_cast<int>(nans.size());
        for (const SetAside &nan : nans)
            pData[place++] = std::bit_cast<double>(nan.bits);
        nans.clear();
    }

    // When the sort did not take place, every NaN goes back where it was.
    ~NaNsSetAside() {
        for (const SetAside &nan : nans)
            pData[nan.position] = std::bit_cast<double>(nan.bits);
    }

private:
    struct SetAside {
        int position;
        std::uint64_t bits;
    };
    double *pData;
    int Size;
    std::vector<SetAside> nans;
};

// Rank 0 owns the whole array of a parallel sort: only its NaNs are set aside.
NaNsSetAside RankZeroNaNs(double *pData, int Size) {
    const bool owner = WorldRank() == 0;
    return NaNsSetAside(owner ? pData : nullptr, owner ? Size : 0);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Serial sorts

int SerialBubbleSort(double *pData, int Size) {
    LIB_ASSERT(pData);
    LIB_ASSERT(Size>0);
    NaNsSetAside nans(pData, Size);
    bool swapped = true;
    for (int i = 0; i < Size - 1 && swapped; ++i) {
        swapped = false;
        for (int j = 0; j < Size - i - 1; ++j) {
            if (pData[j + 1] < pData[j]) {
                std::swap(pData[j], pData[j + 1]);
                swapped = true;
            }
        }
    }
    nans.PutBackLast();
    return 0;
}

int SerialOddEvenSort(double *pData, int Size) {
    LIB_ASSERT(pData);
    LIB_ASSERT(Size>0);
    NaNsSetAside nans(pData, Size);
    const int evenPairs = Size / 2;
    const int oddPairs = (Size % 2 == 0) ? Size / 2 - 1 : Size / 2;
    for (int i = 0; i < Size; ++i) {
        const int first = i % 2;
        const int pairs = (i % 2 == 0) ? evenPairs : oddPairs;
        for (int j = 0; j < pairs; ++j) {
            const int k = first + 2 * j;
            if (pData[k + 1] < pData[k])
                std::swap(pData[k], pData[k + 1]);
        }
    }
    nans.PutBackLast();
    return 0;
}

double *SwapElements(double *pData, int i, int j) {
    LIB_ASSERT(pData);
    LIB_ASSERT(i>=0);
    LIB_ASSERT(j>=0);
    std::swap(pData[i], pData[j]);
    return pData;
}

int SerialShellSort(double *A, int n) {
    LIB_ASSERT(A);
    LIB_ASSERT(n>0);
    NaNsSetAside nans(A, n);
    for (int gap = n / 2; gap > 0; gap /= 2)
        for (int i = gap; i < n; ++i)
            for (int j = i - gap; j >= 0 && A[j + gap] < A[j]; j -= gap)
                SwapElements(A, j, j + gap);
    nans.PutBackLast();
    return 0;
}

void QuickSortRange(double *A, int from, int to) {
    LIB_ASSERT(A);
    LIB_ASSERT(from>=0);
    // The two parts of a partition are sorted apart from each other, so their order does not change
    // the result: the recursion takes the shorter part and the loop goes on with the longer one,
    // which keeps the depth below log2(to - from + 1) + 1 even in the quadratic worst case.
    while (from < to) {
        const double x = A[(from + to) / 2];
        int i = from, j = to;
        while (i <= j) {
            while (A[i] < x)
                ++i;
            while (A[j] > x)
                --j;
            if (i <= j) {
                std::swap(A[i], A[j]);
                ++i;
                --j;
            }
        }
        if (j - from <= to - i) {
            QuickSortRange(A, from, j);
            from = i;
        } else {
            QuickSortRange(A, i, to);
            to = j;
        }
    }
}

int SerialQuickSort(double *pData, int Size) {
    LIB_ASSERT(pData);
    LIB_ASSERT(Size>0);
    NaNsSetAside nans(pData, Size);
    QuickSortRange(pData, 0, Size - 1);
    nans.PutBackLast();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Merging and copying

int MergeRanges(const double *firstBegin, const double *firstEnd, const double *secondBegin,
                const double *secondEnd, double *pOutput) {
    // Ties take the first run's element, so a process's own copy of an equal value comes first.
    while (firstBegin != firstEnd && secondBegin != secondEnd)
        *pOutput++ = (*secondBegin < *firstBegin) ? *secondBegin++ : *firstBegin++;
    CopyRange(firstBegin, firstEnd, pOutput);
    CopyRange(secondBegin, secondEnd, pOutput + (firstEnd - firstBegin));
    return 0;
}

int MergeTwoBlocks(const double *pBlock1, const double *pBlock2, double *pOutput, int n) {
    int i = 0, j = 0;
    for (int k = 0; k < 2 * n; ++k) {
        if (i < n && (j >= n || pBlock1[i] <= pBlock2[j]))
            pOutput[k] = pBlock1[i++];
        else
            pOutput[k] = pBlock2[j++];
    }
    return 0;
}

int CopyRange(const double *pBegin, const double *pEnd, double *pOutput) {
    while (pBegin != pEnd)
        *pOutput++ = *pBegin++;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Odd-even transposition sort with a local quicksort (equal blocks)

int MPI_OddEvenQuickSort(double *pData, int Size) {
    LIB_ASSERT(Size>0);
    const int ProcNum = WorldSize();
    const int ProcRank = WorldRank();
    if (ProcNum == 1) {
        SerialQuickSort(pData, Size);
        return 0;
    }
    NaNsSetAside nans = RankZeroNaNs(pData, Size);
    // Checked against the real process count: fewer elements than processes are refused here
    // instead of being scattered to more processes than hold data.
    LIB_ASSERT(Size % ProcNum == 0);
    const int BlockSize = Size / ProcNum;

    DoubleArray block(BlockSize), received(BlockSize), merged(2 * BlockSize);
    MPI_Scatter(pData, BlockSize, MPI_DOUBLE, block.data(), BlockSize, MPI_DOUBLE, 0, MPI_COMM_WORLD);
    SerialQuickSort(block.data(), BlockSize);

    for (int i = 0; i < ProcNum; ++i) {
        // Even phases pair (2k, 2k + 1), odd phases (2k + 1, 2k + 2).
        const bool lowerInPair = (ProcRank % 2) == (i % 2);
        const int partner = lowerInPair ? ProcRank + 1 : ProcRank - 1;
        if (partner < 0 || partner >= ProcNum)
            continue;
        if (lowerInPair) {
            MPI_Send(block.data(), BlockSize, MPI_DOUBLE, partner, 0, MPI_COMM_WORLD);
            MPI_Recv(block.data(), BlockSize, MPI_DOUBLE, partner, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        } else {
            MPI_Recv(received.data(), BlockSize, MPI_DOUBLE, partner, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            MergeRanges(block.data(), block.data() + BlockSize, received.data(), received.data() + BlockSize,
                        merged.data());
            MPI_Send(merged.data(), BlockSize, MPI_DOUBLE, partner, 0, MPI_COMM_WORLD);
            CopyRange(merged.data() + BlockSize, merged.data() + 2 * BlockSize, block.data());
        }
    }
    MPI_Gather(block.data(), BlockSize, MPI_DOUBLE, pData, BlockSize, MPI_DOUBLE, 0, MPI_COMM_WORLD);
    nans.PutBackLast();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Odd-even transposition sort with a local bubble sort (row blocks, possibly unequal)

int SortDataDistribution(double *pData, int Size, double *pBlock, int BlockSize) {
    const int ProcNum = WorldSize();
    std::vector<int> counts(ProcNum), displs(ProcNum);
    RowBlockLayout(Size, ProcNum, counts.data(), displs.data());
    MPI_Scatterv(pData, counts.data(), displs.data(), MPI_DOUBLE, pBlock, BlockSize, MPI_DOUBLE, 0,
                 MPI_COMM_WORLD);
    return 0;
}

int SortDataCollection(double *pData, int Size, double *pBlock, int BlockSize) {
    const int ProcNum = WorldSize();
    std::vector<int> counts(ProcNum), displs(ProcNum);
    RowBlockLayout(Size, ProcNum, counts.data(), displs.data());
    MPI_Gatherv(pBlock, BlockSize, MPI_DOUBLE, pData, counts.data(), displs.data(), MPI_DOUBLE, 0,
                MPI_COMM_WORLD);
    return 0;
}

int ExchangeBlocks(double *pBlock, int BlockSize, int Partner, double *pPartnerBlock, int PartnerBlockSize) {
    MPI_Sendrecv(pBlock, BlockSize, MPI_DOUBLE, Partner, 0, pPartnerBlock, PartnerBlockSize, MPI_DOUBLE,
                 Partner, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    return 0;
}

namespace {

// Null when the memory is not there, instead of throwing on one rank while the others go on.
std::unique_ptr<double[], ArrayFree> TryAllocateDoubles(size_t count) {
    return std::unique_ptr<double[], ArrayFree>(
        static_cast<double *>(ArrayAlloc(std::max<size_t>(count, 1) * sizeof(double))));
}

// True on every rank when every rank allocated what it needs: they all stop or go on together.
bool AllocatedOnEveryRank(bool allocated) {
    const int mine = allocated ? 1 : 0;
    int all = 0;
    MPI_Allreduce(&mine, &all, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    return all == 1;
}

// Work buffers of the compare-split phases, made once per sort: room for the largest block a
// partner can send and for its merge with the own block.
struct PhaseBuffers {
    bool Allocate(int BlockSize, int LargestBlockSize) {
        partnerBlock = TryAllocateDoubles(static_cast<size_t>(LargestBlockSize));
        merged = TryAllocateDoubles(static_cast<size_t>(BlockSize) + static_cast<size_t>(LargestBlockSize));
        return partnerBlock && merged;
    }
    std::unique_ptr<double[], ArrayFree> partnerBlock, merged;
};

// One compare-split phase: the pair's two blocks are merged, the lower rank keeps the smallest
// BlockSize elements and the upper rank the largest.
void OddEvenPhase(int phase, double *pBlock, int BlockSize, int ProcRank, int ProcNum,
                  PhaseBuffers &buffers) {
    const bool oddRank = ProcRank % 2 == 1;
    const bool keepLower = (phase % 2 == 1) ? oddRank : !oddRank;
    const int partner = keepLower ? ProcRank + 1 : ProcRank - 1;
    if (partner < 0 || partner >= ProcNum)
        return;

    int partnerSize = 0;
    MPI_Sendrecv(&BlockSize, 1, MPI_INT, partner, 0, &partnerSize, 1, MPI_INT, partner, 0, MPI_COMM_WORLD,
                 MPI_STATUS_IGNORE);
    double *partnerBlock = buffers.partnerBlock.get(), *merged = buffers.merged.get();
    ExchangeBlocks(pBlock, BlockSize, partner, partnerBlock, partnerSize);
    // Both ranks merge the lower rank's block first, so they keep the two halves of one merge:
    // values that compare equal but differ in their bits (0.0 and -0.0) end up once each.
    if (keepLower)
        MergeRanges(pBlock, pBlock + BlockSize, partnerBlock, partnerBlock + partnerSize, merged);
    else
        MergeRanges(partnerBlock, partnerBlock + partnerSize, pBlock, pBlock + BlockSize, merged);
    const double *keep = keepLower ? merged : merged + partnerSize;
    CopyRange(keep, keep + BlockSize, pBlock);
}

// True on every rank when the concatenated blocks are in ascending order. Each rank's block is
// sorted, so it is enough that no non-empty block starts below the end of the one before it.
bool BlocksInGlobalOrder(const double *pBlock, int BlockSize, int ProcRank, int ProcNum) {
    const double bounds[3] = {BlockSize > 0 ? 1.0 : 0.0, BlockSize > 0 ? pBlock[0] : 0.0,
                              BlockSize > 0 ? pBlock[BlockSize - 1] : 0.0};
    std::vector<double> all(ProcRank == 0 ? 3 * ProcNum : 0);
    MPI_Gather(bounds, 3, MPI_DOUBLE, all.data(), 3, MPI_DOUBLE, 0, MPI_COMM_WORLD);
    int ordered = 1;
    if (ProcRank == 0) {
        bool seen = false;
        double previousMax = 0.0;
        for (int r = 0; r < ProcNum; ++r) {
            if (all[3 * r] == 0.0)
                continue;
            if (seen && all[3 * r + 1] < previousMax)
                ordered = 0;
            previousMax = all[3 * r + 2];
            seen = true;
        }
    }
    MPI_Bcast(&ordered, 1, MPI_INT, 0, MPI_COMM_WORLD);
    return ordered != 0;
}

} // namespace

int ParallelOddEvenBubbleSort(double *pBlock, int BlockSize) {
    const int ProcNum = WorldSize();
    const int ProcRank = WorldRank();
    int LargestBlockSize = 0;
    MPI_Allreduce(&BlockSize, &LargestBlockSize, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    PhaseBuffers buffers;
    if (!AllocatedOnEveryRank(buffers.Allocate(BlockSize, LargestBlockSize)))
        return -1;
    if (BlockSize > 0)
        SerialBubbleSort(pBlock, BlockSize);
    int phase = 0;
    for (; phase < ProcNum; ++phase)
        OddEvenPhase(phase, pBlock, BlockSize, ProcRank, ProcNum, buffers);
    // With unequal blocks ProcNum phases may leave elements out of place (4,3,2,1 on three ranks
    // ends 1,3,2,4). Every further phase that meets an unordered pair of neighbouring blocks
    // removes inversions, and empty blocks only lead the row-block layout, so this ends.
    while (!BlocksInGlobalOrder(pBlock, BlockSize, ProcRank, ProcNum)) {
        OddEvenPhase(phase++, pBlock, BlockSize, ProcRank, ProcNum, buffers);
        OddEvenPhase(phase++, pBlock, BlockSize, ProcRank, ProcNum, buffers);
    }
    return 0;
}

int MPI_OddEvenBubbleSort(double *pData, int Size) {
    LIB_ASSERT(Size>0);
    NaNsSetAside nans = RankZeroNaNs(pData, Size);
    const int BlockSize = RowBlockCount(Size, WorldRank(), WorldSize());
    const std::unique_ptr<double[], ArrayFree> block = TryAllocateDoubles(static_cast<size_t>(BlockSize));
    if (!AllocatedOnEveryRank(block != nullptr))
        return -1;
    SortDataDistribution(pData, Size, block.get(), BlockSize);
    if (ParallelOddEvenBubbleSort(block.get(), BlockSize) != 0)
        return -1;
    SortDataCollection(pData, Size, block.get(), BlockSize);
    nans.PutBackLast();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Generation, initialisation and termination

int FillRandomData(double *pData, int Size) {
    std::srand(TickCount());
    for (int i = 0; i < Size; ++i)
        pData[i] = Rand15() / 1000.0;
    return 0;
}

int SortInitialization(double *&pData, int Size) {
    // Every rank refuses an empty or negative size before the data are made.
    LIB_ASSERT(Size>0);
    if (WorldRank() != 0)
        return 0;
    pData = static_cast<double *>(ArrayAlloc(static_cast<size_t>(Size) * sizeof(double)));
    if (pData == nullptr)
        return -1;
    FillRandomData(pData, Size);
    return 0;
}

int SortTermination(double *pData) {
    std::free(pData);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Hypercube helpers

int GrayCode(int rank, int width) {
    if (width <= 1)
        return rank;
    const int h = 1 << (width - 1);
    if (rank < h)
        return GrayCode(rank, width - 1);
    return h + GrayCode((1 << width) - rank - 1, width - 1);
}

int InverseGrayCode(int code, int width) {
    for (int i = 0; i < (1 << width); ++i)
        if (GrayCode(i, width) == code)
            return i;
    return 0;
}

int TestBit(int value, int k) {
    return value & (1 << k);
}

int HypercubeDimension(int ProcNum) {
    int d = 0;
    while (ProcNum >= 2) {
        LIB_ASSERT(ProcNum % 2 == 0);
        ProcNum /= 2;
        ++d;
    }
    return d;
}

// ---------------------------------------------------------------------------------------------
// Hypercube compare-split sort

int HypercubeMergeSplit(int level, int BlockSize, double *pBlock) {
    const int ProcRank = WorldRank();
    const int d = HypercubeDimension(WorldSize());
    const int code = GrayCode(ProcRank, d);
    DoubleArray received(BlockSize), merged(2 * BlockSize);
    for (; level >= 1; --level) {
        const int h = 1 << (level - 1);
        if (TestBit(code, level - 1)) {
            const int partner = InverseGrayCode(code - h, d);
            MPI_Recv(received.data(), BlockSize, MPI_DOUBLE, partner, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            MergeRanges(pBlock, pBlock + BlockSize, received.data(), received.data() + BlockSize,
                        merged.data());
            // The lower rank of the pair ends with the smaller half.
            const double *give = partner < ProcRank ? merged.data() : merged.data() + BlockSize;
            const double *keep = partner < ProcRank ? merged.data() + BlockSize : merged.data();
            MPI_Send(give, BlockSize, MPI_DOUBLE, partner, 0, MPI_COMM_WORLD);
            CopyRange(keep, keep + BlockSize, pBlock);
        } else {
            const int partner = InverseGrayCode(code + h, d);
            MPI_Send(pBlock, BlockSize, MPI_DOUBLE, partner, 0, MPI_COMM_WORLD);
            MPI_Recv(pBlock, BlockSize, MPI_DOUBLE, partner, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        }
    }
    return 0;
}

int MPI_HypercubeSort(double *pData, int Size) {
    LIB_ASSERT(Size>0);
    const int ProcNum = WorldSize();
    const int ProcRank = WorldRank();
    LIB_ASSERT(ProcNum > 1);
    const int d = HypercubeDimension(ProcNum);
    LIB_ASSERT(Size%ProcNum == 0);
    const int BlockSize = Size / ProcNum;
    NaNsSetAside nans = RankZeroNaNs(pData, Size);

    DoubleArray block(BlockSize);
    MPI_Scatter(pData, BlockSize, MPI_DOUBLE, block.data(), BlockSize, MPI_DOUBLE, 0, MPI_COMM_WORLD);
    SerialQuickSort(block.data(), BlockSize);
    for (int i = 0; i < d; ++i)
        HypercubeMergeSplit(d, BlockSize, block.data());

    if (ProcRank != 0) {
        MPI_Send(block.data(), BlockSize, MPI_DOUBLE, 0, 0, MPI_COMM_WORLD);
    } else {
        for (int r = 1; r < ProcNum; ++r)
            MPI_Recv(pData + r * BlockSize, BlockSize, MPI_DOUBLE, r, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        CopyRange(block.data(), block.data() + BlockSize, pData);
    }
    nans.PutBackLast();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Hyperquicksorts

int PivotPartition(const double *pFirst, int FirstCount, const double *pSecond, int SecondCount,
                   double *pLower, double *pUpper, int &LowerCount, int &UpperCount, double Pivot) {
    LowerCount = 0;
    UpperCount = 0;
    for (const auto &[run, count] : {std::pair{pFirst, FirstCount}, std::pair{pSecond, SecondCount}}) {
        for (int i = 0; i < count; ++i) {
            if (run[i] <= Pivot)
                pLower[LowerCount++] = run[i];
            else
                pUpper[UpperCount++] = run[i];
        }
    }
    return 0;
}

int FindSplitPosition(const double *pSorted, int first, int last, double x) {
    int position = -1;
    while (first <= last) {
        const int middle = first + (last - first) / 2;
        if (pSorted[middle] <= x) {
            position = middle;
            first = middle + 1;
        } else {
            last = middle - 1;
        }
    }
    return position;
}

namespace {

double BlockMean(const double *pBlock, int Count) {
    if (Count == 0)
        return 0.0;
    double sum = 0.0;
    for (int i = 0; i < Count; ++i)
        sum += pBlock[i];
    return sum / Count;
}

// The exchange of one hyperquicksort level on Comm: the lower half of the ranks ends with the
// elements not greater than the pivot, the upper half with the rest. With blocksSorted the upper
// rank merges the two sorted blocks and splits the merged run, so both keep sorted blocks.
void HyperQuickSortExchange(int level, int Capacity, double *pBlock, MPI_Comm Comm, int d, int &Count,
                            bool blocksSorted) {
    int rank = 0;
    MPI_Comm_rank(Comm, &rank);
    DoubleArray received(Capacity), lower(Capacity), upper(Capacity);

    double pivot = rank == 0 ? BlockMean(pBlock, Count) : 0.0;
    MPI_Bcast(&pivot, 1, MPI_DOUBLE, 0, Comm);

    const int code = GrayCode(rank, d);
    const int h = 1 << (level - 1);
    int partnerCount = 0;
    if (TestBit(code, level - 1)) {
        const int partner = InverseGrayCode(code - h, d);
        MPI_Sendrecv(&Count, 1, MPI_INT, partner, 0, &partnerCount, 1, MPI_INT, partner, 0, Comm,
                     MPI_STATUS_IGNORE);
        MPI_Recv(received.data(), partnerCount, MPI_DOUBLE, partner, 0, Comm, MPI_STATUS_IGNORE);

        int lowerCount = 0, keptCount = 0;
        const double *lowerPart = lower.data();
        const double *keptPart = upper.data();
        if (blocksSorted) {
            double *merged = lower.data();
            MergeRanges(pBlock, pBlock + Count, received.data(), received.data() + partnerCount, merged);
            const int total = Count + partnerCount;
            lowerCount = FindSplitPosition(merged, 0, total - 1, pivot) + 1;
            keptCount = total - lowerCount;
            keptPart = merged + lowerCount;
        } else {
            PivotPartition(pBlock, Count, received.data(), partnerCount, lower.data(), upper.data(),
                           lowerCount, keptCount, pivot);
        }
        Count = keptCount;
        MPI_Request requests[2];
        MPI_Isend(&Count, 1, MPI_INT, partner, 0, Comm, &requests[0]);
        MPI_Isend(&lowerCount, 1, MPI_INT, partner, 1, Comm, &requests[1]);
        MPI_Send(lowerPart, lowerCount, MPI_DOUBLE, partner, 0, Comm);
        CopyRange(keptPart, keptPart + keptCount, pBlock);
        MPI_Wait(&requests[0], MPI_STATUS_IGNORE);
        MPI_Wait(&requests[1], MPI_STATUS_IGNORE);
    } else {
        const int partner = InverseGrayCode(code + h, d);
        MPI_Sendrecv(&Count, 1, MPI_INT, partner, 0, &partnerCount, 1, MPI_INT, partner, 0, Comm,
                     MPI_STATUS_IGNORE);
        MPI_Send(pBlock, Count, MPI_DOUBLE, partner, 0, Comm);
        int partnerNewCount = 0;
        MPI_Recv(&partnerNewCount, 1, MPI_INT, partner, 0, Comm, MPI_STATUS_IGNORE);
        MPI_Recv(&Count, 1, MPI_INT, partner, 1, Comm, MPI_STATUS_IGNORE);
        MPI_Recv(pBlock, Count, MPI_DOUBLE, partner, 0, Comm, MPI_STATUS_IGNORE);
    }
}

using HyperQuickSortLevel = int (*)(int, int, double *, MPI_Comm, int, int &);

// Splits Comm into its lower and upper half and runs the next level on the calling process's half.
// MPI_Comm_create is collective over Comm, so every rank creates both halves (receiving
// MPI_COMM_NULL for the other one); every group and the communicator made here are freed.
void RecurseOnHalves(HyperQuickSortLevel step, int level, int Capacity, double *pBlock, MPI_Comm Comm, int d,
                     int &Count) {
    int rank = 0, size = 0;
    MPI_Comm_rank(Comm, &rank);
    MPI_Comm_size(Comm, &size);
    const int half = size / 2;
    std::vector<int> lowerRanks(half);
    for (int i = 0; i < half; ++i)
        lowerRanks[i] = i;

    MPI_Group group, lowerGroup, upperGroup;
    MPI_Comm_group(Comm, &group);
    MPI_Group_incl(group, half, lowerRanks.data(), &lowerGroup);
    MPI_Group_excl(group, half, lowerRanks.data(), &upperGroup);
    MPI_Comm lowerComm = MPI_COMM_NULL, upperComm = MPI_COMM_NULL;
    MPI_Comm_create(Comm, lowerGroup, &lowerComm);
    MPI_Comm_create(Comm, upperGroup, &upperComm);

    MPI_Comm ownHalf = rank < half ? lowerComm : upperComm;
    step(level - 1, Capacity, pBlock, ownHalf, d, Count);

    MPI_Comm_free(&ownHalf);
    MPI_Group_free(&lowerGroup);
    MPI_Group_free(&upperGroup);
    MPI_Group_free(&group);
}

// Rank 0 gathers every process's current count and then the blocks themselves.
void CollectVariableBlocks(double *pData, double *pBlock, int Count, int ProcNum) {
    std::vector<int> counts(ProcNum);
    MPI_Gather(&Count, 1, MPI_INT, counts.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
    const std::vector<int> displs = RunningSums(counts);
    MPI_Gatherv(pBlock, Count, MPI_DOUBLE, pData, counts.data(), displs.data(), MPI_DOUBLE, 0,
                MPI_COMM_WORLD);
}

} // namespace

int HyperQuickSortStep(int level, int Capacity, double *pBlock, MPI_Comm Comm, int d, int &Count) {
    if (level <= 0)
        return 0;
    HyperQuickSortExchange(level, Capacity, pBlock, Comm, d, Count, false);
    RecurseOnHalves(HyperQuickSortStep, level, Capacity, pBlock, Comm, d, Count);
    return 0;
}

int HyperQuickSortMergeStep(int level, int Capacity, double *pBlock, MPI_Comm Comm, int d, int &Count) {
    if (level <= 0)
        return 0;
    HyperQuickSortExchange(level, Capacity, pBlock, Comm, d, Count, true);
    RecurseOnHalves(HyperQuickSortMergeStep, level, Capacity, pBlock, Comm, d, Count);
    return 0;
}

int MPI_HyperQuickSort(double *pData, int Size) {
    LIB_ASSERT(Size>0);
    const int ProcNum = WorldSize();
    LIB_ASSERT(Size%ProcNum == 0);
    const int BlockSize = Size / ProcNum;
    // Checked before the first message, so an unsuitable process count is refused on every rank.
    const int d = HypercubeDimension(ProcNum);
    NaNsSetAside nans = RankZeroNaNs(pData, Size);
    DoubleArray block(Size);
    MPI_Scatter(pData, BlockSize, MPI_DOUBLE, block.data(), BlockSize, MPI_DOUBLE, 0, MPI_COMM_WORLD);

    int count = BlockSize;
    HyperQuickSortStep(d, Size, block.data(), MPI_COMM_WORLD, d, count);
    if (count > 0)
        SerialQuickSort(block.data(), count);
    CollectVariableBlocks(pData, block.data(), count, ProcNum);
    nans.PutBackLast();
    return 0;
}

int MPI_HyperQuickSortMerged(double *pData, int Size) {
    LIB_ASSERT(Size>0);
    const int ProcNum = WorldSize();
    LIB_ASSERT(Size%ProcNum == 0);
    const int BlockSize = Size / ProcNum;
    // Checked before the first message, so an unsuitable process count is refused on every rank.
    const int d = HypercubeDimension(ProcNum);
    NaNsSetAside nans = RankZeroNaNs(pData, Size);
    DoubleArray block(Size);
    MPI_Scatter(pData, BlockSize, MPI_DOUBLE, block.data(), BlockSize, MPI_DOUBLE, 0, MPI_COMM_WORLD);
    SerialQuickSort(block.data(), BlockSize);

    int count = BlockSize;
    HyperQuickSortMergeStep(d, Size, block.data(), MPI_COMM_WORLD, d, count);
    CollectVariableBlocks(pData, block.data(), count, ProcNum);
    nans.PutBackLast();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Sorting by regular sampling

int CountNotGreater(const double *pSorted, int Count, double x) {
    int n = 0;
    while (n < Count && pSorted[n] <= x)
        ++n;
    return n;
}

double MaxElement(const double *pArray, int Count) {
    double largest = pArray[0];
    for (int i = 1; i < Count; ++i)
        if (pArray[i] > largest)
            largest = pArray[i];
    return largest;
}

int MPI_RegularSamplingSort(double *pData, int Size) {
    LIB_ASSERT(Size>0);
    const int ProcNum = WorldSize();
    const int ProcRank = WorldRank();
    // Every element must be scattered, and every process must give at least ProcNum samples so
    // that the pivot positions stay inside the gathered samples.
    LIB_ASSERT(Size%ProcNum == 0);
    LIB_ASSERT(Size >= ProcNum*ProcNum*ProcNum);
    const int BlockSize = Size / ProcNum;
    LIB_ASSERT(Size%BlockSize == 0);
    NaNsSetAside nans = RankZeroNaNs(pData, Size);

    DoubleArray received(Size), block(Size);
    MPI_Scatter(pData, BlockSize, MPI_DOUBLE, block.data(), BlockSize, MPI_DOUBLE, 0, MPI_COMM_WORLD);
    SerialQuickSort(block.data(), BlockSize);

    const int SampleNum = std::max(1, Size / (ProcNum * ProcNum));
    const int step = BlockSize / SampleNum;
    std::vector<double> samples(SampleNum);
    for (int i = 0; i < SampleNum; ++i)
        samples[i] = block[i * step];
    std::vector<double> allSamples(ProcRank == 0 ? ProcNum * SampleNum : 0);
    MPI_Gather(samples.data(), SampleNum, MPI_DOUBLE, allSamples.data(), SampleNum, MPI_DOUBLE, 0,
               MPI_COMM_WORLD);

    std::vector<double> pivots(ProcNum);
    if (ProcRank == 0) {
        SerialQuickSort(allSamples.data(), ProcNum * SampleNum);
        for (int r = 1; r < ProcNum; ++r)
            pivots[r - 1] = allSamples[r * ProcNum + ProcNum / 2 - 1];
        pivots[ProcNum - 1] = MaxElement(pData, Size);
    }
    MPI_Bcast(pivots.data(), ProcNum, MPI_DOUBLE, 0, MPI_COMM_WORLD);

    int sent = 0, receivedTotal = 0;
    std::vector<int> partSizes(ProcNum);
    for (int r = 0; r < ProcNum; ++r) {
        int part = CountNotGreater(block.data(), BlockSize, pivots[r]) - sent;
        MPI_Gather(&part, 1, MPI_INT, partSizes.data(), 1, MPI_INT, r, MPI_COMM_WORLD);
        const std::vector<int> displs = RunningSums(partSizes);
        if (ProcRank == r)
            receivedTotal = displs[ProcNum - 1] + partSizes[ProcNum - 1];
        MPI_Gatherv(block.data() + sent, part, MPI_DOUBLE, received.data(), partSizes.data(), displs.data(),
                    MPI_DOUBLE, r, MPI_COMM_WORLD);
        sent += part;
    }
    if (receivedTotal > 0)
        SerialQuickSort(received.data(), receivedTotal);
    CollectVariableBlocks(pData, received.data(), receivedTotal, ProcNum);
    nans.PutBackLast();
    return 0;
}
