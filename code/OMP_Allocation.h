// Allocation of the library's large arrays (matrices, vectors, sort data, work buffers). An array of
// at least one huge page (2 MiB) starts on a huge-page boundary, takes whole huge pages, and is
// advised for transparent huge pages: touching it for the first time then costs one fault per
// 2 MiB instead of one per 4 KiB. Where the kernel refuses the advice, or the aligned allocation
// fails, the array is plain memory. Smaller arrays are plain malloc blocks.
#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <new>

constexpr size_t kHugePageBytes = size_t{2} << 20;

// The advice call (madvise); a parameter so that a kernel refusing the advice can be stood in for.
using AdviseFunction = int (*)(void *, size_t, int);

// bytes of memory, or null when there is none; free it with FreeLargeArray (or free).
void *AllocateLargeArray(size_t bytes);
void *AllocateLargeArray(size_t bytes, AdviseFunction advise);
void FreeLargeArray(void *array);

// count elements of T (uninitialised), or null when there is no memory or the byte count overflows.
template <typename T> T *AllocateLargeArrayOf(size_t count) {
    if (count > std::numeric_limits<size_t>::max() / sizeof(T))
        return nullptr;
    return static_cast<T *>(AllocateLargeArray(count * sizeof(T)));
}

struct LargeArrayDeleter {
    void operator()(void *array) const { FreeLargeArray(array); }
};
template <typename T> using LargeArray = std::unique_ptr<T[], LargeArrayDeleter>;

// A work buffer for one call; throws std::bad_alloc when there is no memory, as new does.
template <typename T> LargeArray<T> NewLargeArray(size_t count) {
    T *array = AllocateLargeArrayOf<T>(count);
    if (array == nullptr && count != 0)
        throw std::bad_alloc();
    return LargeArray<T>(array);
}
