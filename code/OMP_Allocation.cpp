#include "OMP_Allocation.h"

#include <cstdlib>

#include <sys/mman.h>

void *AllocateLargeArray(size_t bytes) {
    return AllocateLargeArray(bytes, madvise);
}

void *AllocateLargeArray(size_t bytes, AdviseFunction advise) {
    if (bytes < kHugePageBytes || bytes > std::numeric_limits<size_t>::max() - kHugePageBytes)
        return std::malloc(bytes);
    // Whole huge pages, so that the last part of the array can be a huge page as well.
    const size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    void *array = nullptr;
    if (posix_memalign(&array, kHugePageBytes, rounded) != 0)
        return std::malloc(bytes);
    // A kernel without transparent huge pages refuses the advice: the array keeps small pages.
    advise(array, rounded, MADV_HUGEPAGE);
    return array;
}

void FreeLargeArray(void *array) {
    std::free(array);
}
