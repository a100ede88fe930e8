#include "MPI_ArrayMemory.h"

#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

void *ArrayAllocAdvisedBy(std::size_t Bytes, AdviseFunction Advise) {
    if (Bytes < kHugePageBytes)
        return std::malloc(Bytes);
    if (Bytes > static_cast<std::size_t>(-1) - kHugePageBytes)
        return nullptr;
    // Whole huge pages, so that the advised range holds nothing but this array.
    const std::size_t Length = (Bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    void *p = std::aligned_alloc(kHugePageBytes, Length);
    if (p == nullptr)
        return std::malloc(Bytes);
    // A refusal (a kernel without transparent huge pages) leaves ordinary pages: nothing to do.
    (void)Advise(p, Length, MADV_HUGEPAGE);
    return p;
}

void *ArrayAlloc(std::size_t Bytes) {
    return ArrayAllocAdvisedBy(Bytes, [](void *Address, std::size_t Length, int Advice) {
        return madvise(Address, Length, Advice);
    });
}

void *ArrayCalloc(std::size_t Count, std::size_t ElementBytes) {
    if (ElementBytes != 0 && Count > static_cast<std::size_t>(-1) / ElementBytes)
        return nullptr;
    const std::size_t Bytes = Count * ElementBytes;
    if (Bytes < kHugePageBytes)
        return std::calloc(Count, ElementBytes);
    void *p = ArrayAlloc(Bytes);
    if (p != nullptr)
        std::memset(p, 0, Bytes);
    return p;
}

void ArrayFree::operator()(void *p) const {
    std::free(p);
}
