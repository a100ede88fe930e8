#include "LargeArrays.h"

#include <cstdlib>
#include <limits>

#include <sys/mman.h>

void *allocateLargeArray(std::size_t bytes) {
    return allocateLargeArray(bytes, madvise);
}

void *allocateLargeArray(std::size_t bytes, AdviseFunction advise) {
    if (bytes < kHugePageBytes || bytes > std::numeric_limits<std::size_t>::max() - kHugePageBytes)
        return std::malloc(bytes);
    // Whole huge pages, so that the last part of the block can be a huge page as well.
    const std::size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    void *block = nullptr;
    if (posix_memalign(&block, kHugePageBytes, rounded) != 0)
        return std::malloc(bytes);
    // A kernel without transparent huge pages refuses the advice: the block keeps small pages.
    advise(block, rounded, MADV_HUGEPAGE);
    return block;
}

void freeLargeArray(void *block) {
    std::free(block);
}
