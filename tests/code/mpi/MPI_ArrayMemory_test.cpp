// Memory of the library's arrays: large arrays on 2 MiB boundaries advised for huge pages, small
// ones as malloc gives them, and arrays that stay usable when the kernel refuses the advice.
#include "MPI_ArrayMemory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <vector>

namespace {

// One call of the advice function, as the allocator made it. The two fakes below append to
// `advised` in place of asking the kernel, so a test can check address, length and flag after the
// allocation returns.
struct Advice {
    void *address;
    std::size_t length;
    int advice;
};

// Shared by the tests and not emptied by the fakes, so a test that checks its size must clear it
// first.
std::vector<Advice> advised;

int RecordAdvice(void *address, std::size_t length, int advice) {
    advised.push_back({address, length, advice});
    return 0;
}

// Fails the way madvise does, with -1 and errno set, but still records the call so that a test can
// tell the refusal was reached.
int RefuseAdvice(void *address, std::size_t length, int advice) {
    advised.push_back({address, length, advice});
    errno = EINVAL;
    return -1;
}

bool OnHugePageBoundary(const void *p) {
    return reinterpret_cast<std::uintptr_t>(p) % kHugePageBytes == 0;
}

// Every byte can be written and read back.
void ExpectUsable(void *p, std::size_t bytes) {
    // A failed ASSERT leaves only this helper, which keeps memset off a null pointer; the calling
    // test goes on.
    ASSERT_NE(p, nullptr);
    unsigned char *bytesOf = static_cast<unsigned char *>(p);
    std::memset(bytesOf, 0xA5, bytes);
    EXPECT_EQ(bytesOf[0], 0xA5);
    // Needs `bytes` of at least 1, since 0 - 1 would wrap around.
    EXPECT_EQ(bytesOf[bytes - 1], 0xA5);
}

} // namespace

TEST(MPIArrayMemory, LargeArraysSpanWholeAdvisedHugePages) {
    for (std::size_t bytes : {kHugePageBytes, kHugePageBytes + 8, 5 * kHugePageBytes - 1}) {
        SCOPED_TRACE(bytes);
        advised.clear();
        void *p = ArrayAllocAdvisedBy(bytes, RecordAdvice);
        ExpectUsable(p, bytes);
        EXPECT_TRUE(OnHugePageBoundary(p));
        ASSERT_EQ(advised.size(), 1u);
        EXPECT_EQ(advised[0].address, p);
        // Together these three checks pin the length to `bytes` rounded up to whole huge pages:
        // one page for the first size, two for the second, five for the third.
        EXPECT_EQ(advised[0].length % kHugePageBytes, 0u);
        EXPECT_GE(advised[0].length, bytes);
        EXPECT_LT(advised[0].length, bytes + kHugePageBytes);
        EXPECT_EQ(advised[0].advice, MADV_HUGEPAGE);
        std::free(p);
    }
}

TEST(MPIArrayMemory, SmallArraysAreNotAdvised) {
    advised.clear();
    for (std::size_t bytes : {std::size_t(1), std::size_t(8000), kHugePageBytes - 1}) {
        void *p = ArrayAllocAdvisedBy(bytes, RecordAdvice);
        ExpectUsable(p, bytes);
        std::free(p);
    }
    EXPECT_TRUE(advised.empty());
}

TEST(MPIArrayMemory, RefusedAdviceLeavesAUsableArray) {
    advised.clear();
    void *p = ArrayAllocAdvisedBy(3 * kHugePageBytes, RefuseAdvice);
    // Without this check the test would also pass if no advice had been asked for.
    EXPECT_EQ(advised.size(), 1u);
    ExpectUsable(p, 3 * kHugePageBytes);
    std::free(p);
}

TEST(MPIArrayMemory, ArraysFromTheKernelsAdvice) {
    for (std::size_t bytes : {std::size_t(24), 3 * kHugePageBytes + 24}) {
        void *p = ArrayAlloc(bytes);
        ExpectUsable(p, bytes);
        EXPECT_EQ(OnHugePageBoundary(p), bytes >= kHugePageBytes);
        ArrayFree()(p);
    }
}

TEST(MPIArrayMemory, ZeroedArraysOfEverySize) {
    for (std::size_t count : {std::size_t(3), kHugePageBytes / sizeof(double) + 3}) {
        // Memory freed just before is handed out again: it must be zeroed all the same.
        void *dirty = ArrayAlloc(count * sizeof(double));
        ASSERT_NE(dirty, nullptr);
        // Bytes of 0xFF make each double a NaN, which differs from 0.0, so any leftover fails
        // below.
        std::memset(dirty, 0xFF, count * sizeof(double));
        std::free(dirty);
        double *p = static_cast<double *>(ArrayCalloc(count, sizeof(double)));
        ASSERT_NE(p, nullptr);
        for (std::size_t i = 0; i < count; i++)
            ASSERT_EQ(p[i], 0.0) << i;
        std::free(p);
    }
}

TEST(MPIArrayMemory, SizesBeyondTheAddressSpaceGiveNull) {
    // The product, about twice the range of size_t, would wrap. The size on the next line fits,
    // but rounding it up to a whole huge page would not.
    EXPECT_EQ(ArrayCalloc(static_cast<std::size_t>(-1) / 4, 8), nullptr);
    EXPECT_EQ(ArrayAlloc(static_cast<std::size_t>(-1) - 10), nullptr);
}

TEST(MPIArrayMemory, VectorsUseTheSameMemory) {
    std::vector<double, ArrayAllocator<double>> large(kHugePageBytes / sizeof(double)), small(5);
    EXPECT_TRUE(OnHugePageBoundary(large.data()));
    EXPECT_EQ(large.back(), 0.0);
    EXPECT_EQ(small.size(), 5u);
}
