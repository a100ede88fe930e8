// The runtime's large-array memory: alignment and whole huge pages from 2 MiB up, the advice given
// (or refused without harm), plain blocks below 2 MiB, failures as null, freeing; Array2D on it.
#include "Arrays.h"
#include "LargeArrays.h"
#include "RuntimeError.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace {

uintptr_t address(const void *p) {
    return reinterpret_cast<uintptr_t>(p);
}

struct AdviceCall {
    void *start = nullptr;
    std::size_t length = 0;
    int advice = -1;
    int calls = 0;
};
AdviceCall lastAdvice;

int recordingAdvice(void *start, std::size_t length, int advice) {
    lastAdvice = {start, length, advice, lastAdvice.calls + 1};
    return madvise(start, length, advice);
}

// A kernel built without transparent huge pages refuses the advice.
int refusingAdvice(void *start, std::size_t length, int advice) {
    lastAdvice = {start, length, advice, lastAdvice.calls + 1};
    errno = EINVAL;
    return -1;
}

TEST(LargeArrays, LargeBlocksStartOnAHugePageAndAreAdvisedInWholeHugePages) {
    for (AdviseFunction advise : {recordingAdvice, refusingAdvice})
        for (std::size_t bytes : {kHugePageBytes, kHugePageBytes + 8, 5 * kHugePageBytes - 1}) {
            SCOPED_TRACE(std::to_string(bytes) + " bytes" +
                         (advise == refusingAdvice ? ", advice refused" : ""));
            lastAdvice = {};
            void *p = allocateLargeArray(bytes, advise);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(address(p) % kHugePageBytes, 0u);
            EXPECT_EQ(lastAdvice.calls, 1);
            EXPECT_EQ(lastAdvice.start, p);
            EXPECT_EQ(lastAdvice.advice, MADV_HUGEPAGE);
            EXPECT_EQ(lastAdvice.length % kHugePageBytes, 0u);
            EXPECT_GE(lastAdvice.length, bytes);
            EXPECT_LT(lastAdvice.length, bytes + kHugePageBytes);
            std::memset(p, 0x5A, lastAdvice.length); // the whole rounded block is usable
            EXPECT_EQ(static_cast<unsigned char *>(p)[lastAdvice.length - 1], 0x5A);
            freeLargeArray(p);
        }
}

TEST(LargeArrays, SmallBlocksAreNotAdvisedAndImpossibleOnesAreNull) {
    for (std::size_t bytes : {std::size_t{1}, std::size_t{4096}, kHugePageBytes - 1}) {
        lastAdvice = {};
        void *p = allocateLargeArray(bytes, recordingAdvice);
        ASSERT_NE(p, nullptr) << bytes;
        EXPECT_EQ(lastAdvice.calls, 0) << bytes;
        std::memset(p, 1, bytes);
        freeLargeArray(p);
    }
    lastAdvice = {};
    EXPECT_EQ(allocateLargeArray(std::numeric_limits<std::size_t>::max(), recordingAdvice), nullptr);
    EXPECT_EQ(allocateLargeArray(std::numeric_limits<std::size_t>::max() / 2, recordingAdvice), nullptr);
    EXPECT_EQ(lastAdvice.calls, 0);
    freeLargeArray(nullptr);
}

// An array of more than one huge page starts on one and reads 0.0 everywhere; one far too large to
// allocate is refused with the runtime's error.
TEST(LargeArrays, Array2DIsZeroedOnHugePages) {
    for (int round = 0; round < 2; round++) {
        Array2D array{Domain2D(600)}; // 2.7 MiB
        EXPECT_EQ(address(array.data()) % kHugePageBytes, 0u);
        for (int64_t e = 0; e < array.size(); e++)
            ASSERT_EQ(array.data()[e], 0.0) << e;
        array(600, 600) = 1.5;
        EXPECT_EQ(array.data()[array.size() - 1], 1.5);
    }
    EXPECT_THROW(Array2D{Domain2D(int64_t{1} << 30)}, RuntimeError);
}

} // namespace
