// Memory of the message-passing library's arrays. An array of 2 MiB or more starts on a 2 MiB
// boundary, spans whole 2 MiB pages and is advised for transparent huge pages, so that touching it
// the first time costs one page fault per 2 MiB instead of one per 4 KiB; where the kernel refuses
// the advice the array is used as it is. Smaller arrays come from malloc. Every array is freed
// with std::free; null when the memory is not there.
#pragma once

#include <cstddef>
#include <new>

constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;

void *ArrayAlloc(std::size_t Bytes);
// Count elements of ElementBytes each, all bytes zero.
void *ArrayCalloc(std::size_t Count, std::size_t ElementBytes);

// ArrayAlloc with the advice given through Advise (madvise's signature), so that a refusal can be
// shown.
using AdviseFunction = int (*)(void *Address, std::size_t Length, int Advice);
void *ArrayAllocAdvisedBy(std::size_t Bytes, AdviseFunction Advise);

// Frees what ArrayAlloc or ArrayCalloc returned.
struct ArrayFree {
    void operator()(void *p) const;
};

// Allocator of std::vector for arrays that may be large.
template <typename T> struct ArrayAllocator {
    using value_type = T;
    ArrayAllocator() = default;
    template <typename U> ArrayAllocator(const ArrayAllocator<U> &) {}
    T *allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_array_new_length();
        void *p = ArrayAlloc(n * sizeof(T));
        if (p == nullptr)
            throw std::bad_alloc();
        return static_cast<T *>(p);
    }
    void deallocate(T *p, std::size_t) { ArrayFree()(p); }
    template <typename U> bool operator==(const ArrayAllocator<U> &) const { return true; }
};
