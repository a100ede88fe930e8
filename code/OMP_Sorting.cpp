#include "OMP_Sorting.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include <omp.h>

#include "LibAssert.h"
#include "OMP_Allocation.h"

namespace {

// Marks a slot of a quicksort thread block that holds no value.
constexpr double kEmptySlot = -10000.0;

// Contiguous blocks of the array: block b covers first[b] .. first[b] + length[b] - 1.
struct BlockLayout {
    std::vector<int> first;
    std::vector<int> length;
};

// Divides Size elements into count blocks; block b starts at b * Size / count, the product taken
// in 64 bits (it outgrows int for large arrays) and the quotient in double, truncated.
BlockLayout SplitIntoBlocks(int Size, int count) {
    BlockLayout blocks;
    blocks.first.resize(count);
    blocks.length.resize(count);
    for (int b = 0; b < count; b++)
        blocks.first[b] = static_cast<int>(static_cast<double>(static_cast<long long>(b) * Size) / count);
    for (int b = 0; b < count; b++)
        blocks.length[b] = (b + 1 < count ? blocks.first[b + 1] : Size) - blocks.first[b];
    return blocks;
}

// The size of the team that a parallel region gets, read by one thread of a first region.
int ReadThreadNum() {
    int ThreadNum = 1;
#pragma omp parallel
    {
#pragma omp single
        ThreadNum = omp_get_num_threads();
    }
    return ThreadNum;
}

bool IsPowerOfTwo(int n) {
    return n > 0 && (n & (n - 1)) == 0;
}

// The hypercube dimension of ThreadNum threads: the largest D with 2^D <= ThreadNum.
int HypercubeDimension(int ThreadNum) {
    int D = 0;
    while ((2 << D) <= ThreadNum)
        D++;
    return D;
}

// Merges the sorted runs a (na values) and b (nb values) into out; on equal values b's comes first.
void MergeRuns(const double *a, int na, const double *b, int nb, double *out) {
    int i = 0, j = 0, k = 0;
    while (i < na && j < nb)
        out[k++] = (b[j] <= a[i]) ? b[j++] : a[i++];
    while (i < na)
        out[k++] = a[i++];
    while (j < nb)
        out[k++] = b[j++];
}

// True when the run first1.. ends below the start of the run first2..: merging them would move
// nothing (equal values at the seam are merged, so the tie rule still applies).
bool InOrder(const double *pData, int first1, int len1, int first2, int len2) {
    return len1 <= 0 || len2 <= 0 || pData[first1 + len1 - 1] < pData[first2];
}

// Merges the adjacent runs through buffer (room for len1 + len2 values) back into place.
void MergeAdjacent(double *pData, int first1, int len1, int first2, int len2, double *buffer) {
    MergeRuns(pData + first1, len1, pData + first2, len2, buffer);
    std::copy(buffer, buffer + len1 + len2, pData + first1);
}

LargeArray<double> NewBuffer(int count) {
    return NewLargeArray<double>(static_cast<size_t>(std::max(count, 0)));
}

// Room for count elements per thread block, count clamped at 0 so a refused size allocates nothing.
size_t Slots(int threads, int count) {
    return static_cast<size_t>(threads) * static_cast<size_t>(std::max(count, 0));
}

// Thread t's block of the hypercube quicksorts: room for Size values, empty slots marked.
struct ThreadBlocks {
    ThreadBlocks(int ThreadNum, int Size)
        : room(std::max(Size, 0)), slots(NewLargeArray<double>(Slots(ThreadNum, Size))),
          counts(ThreadNum, 0) {
        std::fill(slots.get(), slots.get() + Slots(ThreadNum, Size), kEmptySlot);
    }
    double *Block(int t) { return slots.get() + static_cast<size_t>(t) * static_cast<size_t>(room); }

    int room;
    LargeArray<double> slots;
    std::vector<int> counts;
};

// Block t receives the t-th run of Size / ThreadNum consecutive elements.
void DistributeRuns(const double *pData, int Size, int ThreadNum, ThreadBlocks &blocks) {
    const int run = Size / ThreadNum;
    for (int i = 0; i < Size; i++) {
        const int t = static_cast<int>(static_cast<long long>(i) * ThreadNum / Size);
        blocks.Block(t)[i % run] = pData[i];
    }
    std::fill(blocks.counts.begin(), blocks.counts.end(), run);
}

// Writes the blocks' values back in thread order.
void CollectBlocks(ThreadBlocks &blocks, int ThreadNum, double *pData) {
    size_t next = 0;
    for (int t = 0; t < ThreadNum; t++) {
        std::copy(blocks.Block(t), blocks.Block(t) + blocks.counts[t], pData + next);
        next += static_cast<size_t>(blocks.counts[t]);
    }
}

// First region of the hypercube quicksorts: the team size, which must be a power of two (partner
// numbers t XOR 2^k must stay below it).
int ReadHypercubeThreadNum() {
    int ThreadNum = 1;
#pragma omp parallel
    {
#pragma omp single
        {
            ThreadNum = omp_get_num_threads();
            LIB_ASSERT(IsPowerOfTwo(ThreadNum));
        }
    }
    return ThreadNum;
}

// Pivot of thread t's subcube in step s of OMP_QuickSort: each step halves the offset, so the
// pivots bisect the range -1000 .. 1000.
double FixedPivot(int t, int s, int D) {
    double pivot = 0.0;
    for (int j = 1; j <= s; j++) {
        const double sign = ((t >> (D - j)) & 1) ? 1.0 : -1.0;
        pivot += sign * 2000.0 / static_cast<double>(1 << (j + 1));
    }
    return pivot;
}

// Split of one block of OMP_QuickSort after an exchange: its own values lie in slots 0 .. count - 1
// and its partner's in the top `received` slots of its room. The values on the block's side of the
// pivot (up to it for the lower thread, above it for the upper) move to the front, in place (the
// write position never passes the read position, as count + received <= room); returns how many.
// Only slots that hold values are read, so every value counts, whatever it is.
int KeepSideOfPivot(double *block, int count, int received, int room, bool lower, double pivot) {
    int kept = 0;
    const auto keep = [&](double value) {
        if (lower ? value <= pivot : value > pivot)
            block[kept++] = value;
    };
    for (int i = 0; i < count; i++)
        keep(block[i]);
    for (int i = room - received; i < room; i++)
        keep(block[i]);
    return kept;
}

// A NaN compares false with every value: no sort could place it, and the loops that run until the
// array tests as sorted would never end. The sorts therefore take the NaNs out before they compare
// anything: each NaN is replaced by +infinity, which sorts last, and when the sort is done the NaNs,
// with their own bit patterns and in their input order, take the last places, which then hold
// +infinity (no value sorts above it). An array without NaN is only read, so it is sorted exactly as
// before. A null array or a size of 0 or less is left to the sort's own checks. The parallel sorts
// count the NaNs on their team.
class NaNsLast {
public:
    NaNsLast(double *pData, int Size, bool parallel = false) : pData_(pData), Size_(Size) {
        if (pData == nullptr || Size <= 0)
            return;
        int count = 0;
#pragma omp parallel for schedule(static) reduction(+ : count) if (parallel)
        for (int i = 0; i < Size; i++)
            count += std::isnan(pData[i]) ? 1 : 0;
        if (count == 0)
            return;
        nans_.reserve(count);
        for (int i = 0; i < Size; i++)
            if (std::isnan(pData[i])) {
                nans_.push_back(pData[i]);
                pData[i] = std::numeric_limits<double>::infinity();
            }
    }
    ~NaNsLast() {
        std::copy(nans_.begin(), nans_.end(), pData_ + (Size_ - static_cast<int>(nans_.size())));
    }
    NaNsLast(const NaNsLast &) = delete;
    NaNsLast &operator=(const NaNsLast &) = delete;

private:
    double *pData_;
    int Size_;
    std::vector<double> nans_;
};

// SerialQuickSort without the NaN handling, for the blocks and samples of the parallel sorts (their
// NaNs are already out).
int QuickSortAll(double *pData, int Size) {
    // clang-format off
    LIB_ASSERT(pData);
    LIB_ASSERT(Size>0);
    // clang-format on
    QuickSortRange(pData, 0, Size - 1);
    return 0;
}

} // namespace

void SwapElements(double *pData, int i, int j) {
    // clang-format off
    LIB_ASSERT(pData);
    LIB_ASSERT(i>=0);
    LIB_ASSERT(j>=0);
    // clang-format on
    std::swap(pData[i], pData[j]);
}

int SerialBubbleSort(double *pData, int Size) {
    // clang-format off
    LIB_ASSERT(pData);
    LIB_ASSERT(Size>0);
    // clang-format on
    NaNsLast nans(pData, Size);
    bool exchanged = true;
    for (int i = 0; i < Size - 1 && exchanged; i++) {
        exchanged = false;
        for (int j = 0; j <= Size - i - 2; j++)
            if (pData[j] > pData[j + 1]) {
                std::swap(pData[j], pData[j + 1]);
                exchanged = true;
            }
    }
    return 0;
}

int SerialOddEvenSort(double *pData, int Size) {
    // clang-format off
    LIB_ASSERT(pData);
    LIB_ASSERT(Size>0);
    // clang-format on
    NaNsLast nans(pData, Size);
    const int oddPairs = (Size % 2 == 1) ? Size / 2 : Size / 2 - 1;
    for (int i = 0; i < Size; i++) {
        const int offset = i % 2;
        const int pairs = offset == 0 ? Size / 2 : oddPairs;
        for (int j = 0; j < pairs; j++)
            if (pData[2 * j + offset] > pData[2 * j + offset + 1])
                std::swap(pData[2 * j + offset], pData[2 * j + offset + 1]);
    }
    return 0;
}

int OMP_OddEvenSort(double *pData, int Size) {
    // clang-format off
    LIB_ASSERT(pData);
    LIB_ASSERT(Size>0);
    // clang-format on
    NaNsLast nans(pData, Size, true);
    const int oddPairs = (Size % 2 == 1) ? Size / 2 : Size / 2 - 1;
    for (int i = 0; i < Size; i++) {
        const int offset = i % 2;
        const int pairs = offset == 0 ? Size / 2 : oddPairs;
#pragma omp parallel for
        for (int j = 0; j < pairs; j++)
            if (pData[2 * j + offset] > pData[2 * j + offset + 1])
                std::swap(pData[2 * j + offset], pData[2 * j + offset + 1]);
    }
    return 0;
}

int SerialShellSort(double *A, int n) {
    // clang-format off
    LIB_ASSERT(A);
    LIB_ASSERT(n>0);
    // clang-format on
    NaNsLast nans(A, n);
    for (int gap = n / 2; gap > 0; gap /= 2)
        for (int i = gap; i < n; i++)
            for (int j = i - gap; j >= 0 && A[j] > A[j + gap]; j -= gap)
                SwapElements(A, j, j + gap);
    return 0;
}

void QuickSortRange(double *A, int from, int to) {
    // clang-format off
    LIB_ASSERT(A);
    LIB_ASSERT(from>=0);
    // clang-format on
    // The two parts of a partition are sorted apart from each other, so their order does not change
    // the result: the recursion takes the shorter part and the loop goes on with the longer one,
    // which keeps the depth below log2(to - from + 1) + 1 even in the quadratic worst case.
    while (from < to) {
        const double pivot = A[from + (to - from) / 2];
        int i = from, j = to;
        while (i <= j) {
            while (A[i] < pivot)
                i++;
            while (A[j] > pivot)
                j--;
            if (i <= j) {
                std::swap(A[i], A[j]);
                i++;
                j--;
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
    NaNsLast nans(pData, Size);
    return QuickSortAll(pData, Size);
}

void MergeBlocks(double *pData, int first1, int len1, int first2, int len2) {
    LIB_ASSERT(pData);
    if (InOrder(pData, first1, len1, first2, len2))
        return;
    MergeAdjacent(pData, first1, len1, first2, len2, NewBuffer(len1 + len2).get());
}

void CompareSplitBlocks(double *pData, int first1, int len1, int first2, int len2) {
    LIB_ASSERT(pData);
    if (InOrder(pData, first1, len1, first2, len2))
        return;
    const int total = len1 + len2;
    auto merged = NewBuffer(total);
    MergeRuns(pData + first1, len1, pData + first2, len2, merged.get());
    std::copy(merged.get(), merged.get() + len1, pData + first1);
    std::copy(merged.get() + len1, merged.get() + total, pData + first2);
}

int IsSorted(double *pData, int Size) {
    // clang-format off
    LIB_ASSERT(pData);
    LIB_ASSERT(Size>0);
    // clang-format on
    for (int i = 1; i < Size; i++)
        if (pData[i - 1] > pData[i])
            return 0;
    return 1;
}

int OMP_BlockOddEvenSort(double *pData, int Size) {
    // clang-format off
    LIB_ASSERT(pData);
    LIB_ASSERT(Size>=7);
    // clang-format on
    NaNsLast nans(pData, Size, true);
    const int ThreadNum = ReadThreadNum();
    // The phases merge only neighbouring blocks, so an empty block with values on both sides would
    // keep them apart forever. With two blocks per thread only block 0 can be empty while
    // 2 * owners <= Size + 1; threads beyond that many sit out.
    const int owners = std::min(ThreadNum, (Size + 1) / 2);
    const BlockLayout blocks = SplitIntoBlocks(Size, 2 * owners);
    const std::vector<int> &first = blocks.first, &length = blocks.length;

    // Each thread sorts its two blocks together, and makes the buffer through which it merges pair
    // t of either kind in the phases (thread t runs iteration t of every loop here): the phases
    // then neither allocate nor wait for one thread's allocation.
    std::vector<LargeArray<double>> buffers(owners);
#pragma omp parallel for schedule(static)
    for (int t = 0; t < owners; t++) {
        QuickSortRange(pData, first[2 * t], first[2 * t] + length[2 * t] + length[2 * t + 1] - 1);
        const int evenPair = t + 1 < owners ? length[2 * t + 1] + length[2 * t + 2] : 0;
        buffers[t] = NewBuffer(std::max(length[2 * t] + length[2 * t + 1], evenPair));
    }

    // Even phases merge across the boundaries between threads, odd phases within each thread's pair.
    for (int phase = 0;; phase++) {
        const int offset = (phase % 2 == 0) ? 1 : 0;
        const int pairs = (phase % 2 == 0) ? owners - 1 : owners;
#pragma omp parallel for schedule(static)
        for (int t = 0; t < pairs; t++) {
            const int b = 2 * t + offset;
            if (InOrder(pData, first[b], length[b], first[b + 1], length[b + 1]))
                continue;
            MergeAdjacent(pData, first[b], length[b], first[b + 1], length[b + 1], buffers[t].get());
        }
        if (IsSorted(pData, Size))
            break;
    }
    return 0;
}

int GrayCode(int rank, int bits) {
    // bits <= 0 ends the recursion for ranks outside 0 .. 2^bits - 1, which have no code.
    if (bits <= 0)
        return 0;
    if (bits == 1 && (rank == 0 || rank == 1))
        return rank;
    const int c = 1 << (bits - 1);
    if (rank < c)
        return GrayCode(rank, bits - 1);
    return c + GrayCode((1 << bits) - rank - 1, bits - 1);
}

int InverseGrayCode(int code, int bits) {
    for (int r = 0; r < (1 << std::max(bits, 0)); r++)
        if (GrayCode(r, bits) == code)
            return r;
    return 0;
}

int OMP_ShellSort(double *pData, int Size) {
    // clang-format off
    LIB_ASSERT(pData);
    LIB_ASSERT(Size>0);
    // clang-format on
    int ThreadNum = 1;
#pragma omp parallel
    {
#pragma omp single
        ThreadNum = omp_get_num_threads();
        LIB_ASSERT(ThreadNum > 1);
    }
    NaNsLast nans(pData, Size, true);
    // One block per thread; only block 0 may be empty (see OMP_BlockOddEvenSort), so at most Size + 1
    // threads own blocks.
    const int owners = std::min(ThreadNum, Size + 1);
    const BlockLayout blocks = SplitIntoBlocks(Size, owners);
    const std::vector<int> &first = blocks.first, &length = blocks.length;

#pragma omp parallel for schedule(static)
    for (int t = 0; t < owners; t++)
        QuickSortRange(pData, first[t], first[t] + length[t] - 1);

    // Hypercube stage over the largest power of two of the owners; the blocks of the others join in
    // the odd-even stage only, whose steps sort whatever the hypercube stage left.
    const int D = HypercubeDimension(owners);
    const int cubeThreads = 1 << D;
    for (int s = 0; s < D && !IsSorted(pData, Size); s++) {
#pragma omp parallel for schedule(static)
        for (int t = 0; t < cubeThreads; t++) {
            const int code = GrayCode(t, D);
            const int partnerCode = code ^ (1 << (D - s - 1));
            if (code < partnerCode) {
                const int p = InverseGrayCode(partnerCode, D);
                CompareSplitBlocks(pData, first[t], length[t], first[p], length[p]);
            }
        }
    }

    for (int s = 0; !IsSorted(pData, Size); s++) {
#pragma omp parallel for schedule(static)
        for (int t = s % 2; t < owners - 1; t += 2)
            CompareSplitBlocks(pData, first[t], length[t], first[t + 1], length[t + 1]);
    }
    return 0;
}

int CompactBlock(double *Block, int Size, int *BlockSize) {
    LIB_ASSERT(Block);
    LIB_ASSERT(BlockSize);
    int j = 0;        // first empty slot
    int i = Size - 1; // last value
    while (true) {
        while (j < Size && Block[j] != kEmptySlot)
            j++;
        while (i >= 0 && Block[i] == kEmptySlot)
            i--;
        if (j > i)
            break;
        Block[j] = Block[i];
        Block[i] = kEmptySlot;
    }
    // Slots 0 .. i hold values, the rest are empty.
    *BlockSize = i + 1;
    return *BlockSize;
}

int OMP_QuickSort(double *pData, int Size) {
    // clang-format off
    LIB_ASSERT(pData);
    LIB_ASSERT(Size>0);
    const int ThreadNum = ReadHypercubeThreadNum();
    LIB_ASSERT(Size%ThreadNum==0);
    // clang-format on
    NaNsLast nans(pData, Size, true);
    const int D = HypercubeDimension(ThreadNum);
    ThreadBlocks blocks(ThreadNum, Size);
    DistributeRuns(pData, Size, ThreadNum, blocks);

    std::vector<double> pivots(ThreadNum);
    std::vector<int> received(ThreadNum); // values each thread took from its partner in this step
    for (int s = 0; s < D; s++) {
        const int bit = 1 << (D - s - 1);
        for (int t = 0; t < ThreadNum; t++) {
            pivots[t] = FixedPivot(t, s, D);
        }

        // Exchange: the partner's values fill the top of the own buffer, in reverse order. The two
        // counts of a pair add up to at most Size, so they never reach the own values.
#pragma omp parallel for schedule(static)
        for (int t = 0; t < ThreadNum; t++) {
            const double *partner = blocks.Block(t ^ bit);
            double *own = blocks.Block(t);
            received[t] = blocks.counts[t ^ bit];
            for (int i = 0; i < received[t]; i++)
                own[Size - 1 - i] = partner[i];
        }

        // Split: the lower thread of a pair keeps the values up to the pivot, the upper the others.
#pragma omp parallel for schedule(static)
        for (int t = 0; t < ThreadNum; t++)
            blocks.counts[t] = KeepSideOfPivot(blocks.Block(t), blocks.counts[t], received[t], Size,
                                               (t & bit) == 0, pivots[t]);
    }

#pragma omp parallel for schedule(static)
    for (int t = 0; t < ThreadNum; t++)
        if (blocks.counts[t] >= 1)
            QuickSortAll(blocks.Block(t), blocks.counts[t]);
    CollectBlocks(blocks, ThreadNum, pData);
    return 0;
}

int MergeSplitByPivot(double *pFirstBlock, double *pSecondBlock, int *FirstBlockSize, int *SecondBlockSize,
                      double pivot) {
    LIB_ASSERT(pFirstBlock);
    LIB_ASSERT(pSecondBlock);
    LIB_ASSERT(FirstBlockSize);
    LIB_ASSERT(SecondBlockSize);
    const int total = *FirstBlockSize + *SecondBlockSize;
    auto merged = NewBuffer(total);
    MergeRuns(pFirstBlock, *FirstBlockSize, pSecondBlock, *SecondBlockSize, merged.get());
    int k = 0;
    while (k < total && merged[k] < pivot)
        k++;
    std::copy(merged.get(), merged.get() + k, pFirstBlock);
    std::copy(merged.get() + k, merged.get() + total, pSecondBlock);
    *FirstBlockSize = k;
    *SecondBlockSize = total - k;
    return 0;
}

int OMP_LockQuickSort(double *pData, int Size) {
    // clang-format off
    LIB_ASSERT(pData);
    const int ThreadNum = ReadHypercubeThreadNum();
    LIB_ASSERT(Size%ThreadNum==0);
    // clang-format on
    NaNsLast nans(pData, Size, true);
    const int D = HypercubeDimension(ThreadNum);
    ThreadBlocks blocks(ThreadNum, Size);
    DistributeRuns(pData, Size, ThreadNum, blocks);
    // One pivot and one lock per subcube of the last step, the step with the most subcubes.
    const int subcubes = std::max(ThreadNum / 2, 1);
    std::vector<double> pivots(subcubes);
    std::vector<omp_lock_t> locks(subcubes);
    for (omp_lock_t &lock : locks)
        omp_init_lock(&lock);

#pragma omp parallel for schedule(static)
    for (int t = 0; t < ThreadNum; t++)
        QuickSortAll(blocks.Block(t), blocks.counts[t]);

    for (int s = 0; s < D; s++) {
        const int bit = 1 << (D - s - 1);
        std::fill(pivots.begin(), pivots.end(), kEmptySlot);
#pragma omp parallel
        {
            // The first member of a subcube with values to take its lock chooses the pivot.
#pragma omp for schedule(static)
            for (int t = 0; t < ThreadNum; t++) {
                const int c = t >> (D - s);
                omp_set_lock(&locks[c]);
                if (pivots[c] == kEmptySlot && blocks.counts[t] != 0)
                    pivots[c] = blocks.Block(t)[blocks.counts[t] / 2];
                omp_unset_lock(&locks[c]);
            }
            // (the loop's barrier: every choice is made before any block moves)
#pragma omp for schedule(static)
            for (int t = 0; t < ThreadNum; t++) {
                const int partner = t ^ bit;
                if (t < partner)
                    MergeSplitByPivot(blocks.Block(t), blocks.Block(partner), &blocks.counts[t],
                                      &blocks.counts[partner], pivots[t >> (D - s)]);
            }
        }
    }

    CollectBlocks(blocks, ThreadNum, pData);
    for (omp_lock_t &lock : locks)
        omp_destroy_lock(&lock);
    return 0;
}

int BinarySearchPosition(double *Array, int lo, int hi, double x) {
    LIB_ASSERT(Array);
    if (lo > hi || x < Array[lo])
        return lo;
    if (x > Array[hi])
        return hi + 1;
    // Array[lo] <= x <= Array[hi] from here on.
    while (hi - lo > 1) {
        int mid = (lo + hi) / 2;
        if (Array[mid] == x) {
            while (mid < hi && Array[mid + 1] == x)
                mid++;
            return mid;
        }
        if (x < Array[mid])
            hi = mid;
        else
            lo = mid;
    }
    return hi;
}

int MinHeadIndex(double **Heads, int Count, int *Counts) {
    int best = -1;
    for (int i = 0; i < Count; i++)
        if (Counts[i] != 0 && (best < 0 || *Heads[i] < *Heads[best]))
            best = i;
    return best;
}

int SumCounts(int *Counts, int Count) {
    int sum = 0;
    for (int i = 0; i < Count; i++)
        sum += Counts[i];
    return sum;
}

int OMP_RegularSamplingSort(double *pData, int Size) {
    LIB_ASSERT(pData);
    int ThreadNum = 1;
#pragma omp parallel
    {
#pragma omp single
        ThreadNum = omp_get_num_threads();
        LIB_ASSERT(ThreadNum > 1);
    }
    // clang-format off
    LIB_ASSERT(Size%ThreadNum == 0);
    // clang-format on
    NaNsLast nans(pData, Size, true);
    const int T = ThreadNum;
    const int blockLength = Size / T;
    auto blockStart = [&](int t) {
        return pData + static_cast<size_t>(t) * static_cast<size_t>(blockLength);
    };

#pragma omp parallel for schedule(static)
    for (int t = 0; t < T; t++)
        QuickSortAll(blockStart(t), blockLength);

    // T regular samples per block, then T - 1 pivots from the sorted samples.
    std::vector<double> samples(static_cast<size_t>(T) * T);
#pragma omp parallel for schedule(static)
    for (int t = 0; t < T; t++)
        for (int i = 0; i < T; i++)
            samples[static_cast<size_t>(t) * T + i] =
                blockStart(t)[static_cast<long long>(i) * Size / (static_cast<long long>(T) * T)];
    QuickSortAll(samples.data(), T * T);
    std::vector<double> pivots(T - 1);
    for (int i = 1; i < T; i++)
        pivots[i - 1] = samples[static_cast<size_t>(i) * T + T / 2 - 1];

    // Subblock i of block t: the part of the block between pivots i - 1 and i.
    std::vector<int> subStart(static_cast<size_t>(T) * T), subLength(static_cast<size_t>(T) * T);
#pragma omp parallel for schedule(static)
    for (int t = 0; t < T; t++) {
        int *starts = &subStart[static_cast<size_t>(t) * T];
        int *lengths = &subLength[static_cast<size_t>(t) * T];
        int a = 0;
        starts[0] = 0;
        for (int i = 0; i < T - 1; i++) {
            const int b = BinarySearchPosition(blockStart(t), a, blockLength - 1, pivots[i]);
            starts[i + 1] = b;
            lengths[i] = b - a;
            a = b;
        }
        lengths[T - 1] = blockLength - a;
    }

    // Thread t merges subblock t of every block.
    // Written before they are read: only the first resultCounts[t] values of each are copied back.
    LargeArray<double> results = NewLargeArray<double>(Slots(T, Size));
    std::vector<int> resultCounts(T, 0);
#pragma omp parallel for schedule(static)
    for (int t = 0; t < T; t++) {
        std::vector<double *> heads(T);
        std::vector<int> counts(T);
        for (int k = 0; k < T; k++) {
            heads[k] = blockStart(k) + subStart[static_cast<size_t>(k) * T + t];
            counts[k] = subLength[static_cast<size_t>(k) * T + t];
        }
        double *out = results.get() + static_cast<size_t>(t) * static_cast<size_t>(Size);
        int taken = 0;
        while (SumCounts(counts.data(), T) != 0) {
            const int k = MinHeadIndex(heads.data(), T, counts.data());
            out[taken++] = *heads[k];
            if (--counts[k] > 0)
                heads[k]++;
        }
        resultCounts[t] = taken;
    }

    size_t next = 0;
    for (int t = 0; t < T; t++) {
        const double *out = results.get() + static_cast<size_t>(t) * static_cast<size_t>(Size);
        std::copy(out, out + resultCounts[t], pData + next);
        next += static_cast<size_t>(resultCounts[t]);
    }
    return 0;
}

int FillReverseData(double *pData, int Size) {
    for (int i = 0; i < Size; i++)
        pData[i] = Size - i;
    return 0;
}

int CreateSortData(double **pData, int Size) {
    *pData = AllocateLargeArrayOf<double>(static_cast<size_t>(Size));
    if (*pData != nullptr)
        FillReverseData(*pData, Size);
    return 0;
}

int FreeSortData(double *pData) {
    FreeLargeArray(pData);
    return 0;
}
