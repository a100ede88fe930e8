// The allocation helper of the large arrays: alignment and whole huge pages from 2 MiB up, the advice
// given (or refused without harm), plain blocks below 2 MiB, failures as null, freeing.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/mman.h>

#include "OMP_Allocation.h"

namespace {

uintptr_t Address(const void *p) {
    return reinterpret_cast<uintptr_t>(p);
}

// Writes every page of the block and reads the ends back: the whole block is usable memory.
void ExpectUsable(void *p, size_t bytes) {
    ASSERT_NE(p, nullptr);
    auto *bytesOf = static_cast<unsigned char *>(p);
    for (size_t i = 0; i < bytes; i += 4096)
        bytesOf[i] = static_cast<unsigned char>(i / 4096);
    bytesOf[bytes - 1] = 0xA5;
    if (bytes > 1) {
        EXPECT_EQ(bytesOf[0], 0);
    }
    EXPECT_EQ(bytesOf[bytes - 1], 0xA5);
}

// The VmFlags of the mapping of /proc/self/smaps that holds address, or "" when none does.
std::string VmFlagsOf(uintptr_t address) {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> from >> dash >> to && dash == '-') {
            inside = from <= address && address < to;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    return "";
}

bool KernelHasTransparentHugePages() {
    std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string text;
    return std::getline(mode, text) && text.find("[never]") == std::string::npos;
}

struct AdviceCall {
    void *start = nullptr;
    size_t length = 0;
    int advice = -1;
    int calls = 0;
};
AdviceCall lastAdvice;

int RecordingAdvice(void *start, size_t length, int advice) {
    lastAdvice = {start, length, advice, lastAdvice.calls + 1};
    return madvise(start, length, advice);
}

// A kernel built without transparent huge pages refuses the advice.
int RefusingAdvice(void *start, size_t length, int advice) {
    lastAdvice = {start, length, advice, lastAdvice.calls + 1};
    errno = EINVAL;
    return -1;
}

TEST(OMP_Allocation, LargeArraysStartOnAHugePageAndAreAdvisedInWholeHugePages) {
    const size_t sizes[] = {kHugePageBytes, kHugePageBytes + 1, 3 * kHugePageBytes - 8, 10 * kHugePageBytes};
    for (size_t bytes : sizes) {
        SCOPED_TRACE(std::to_string(bytes) + " bytes");
        lastAdvice = {};
        void *p = AllocateLargeArray(bytes, RecordingAdvice);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Address(p) % kHugePageBytes, 0u);
        EXPECT_EQ(lastAdvice.calls, 1);
        EXPECT_EQ(lastAdvice.start, p);
        EXPECT_EQ(lastAdvice.advice, MADV_HUGEPAGE);
        EXPECT_EQ(lastAdvice.length % kHugePageBytes, 0u);
        EXPECT_GE(lastAdvice.length, bytes);
        EXPECT_LT(lastAdvice.length, bytes + kHugePageBytes);
        ExpectUsable(p, lastAdvice.length); // the rounded-up tail belongs to the block as well
        FreeLargeArray(p);
    }
}

TEST(OMP_Allocation, TheKernelSeesTheAdvice) {
    if (!KernelHasTransparentHugePages())
        GTEST_SKIP() << "this kernel has no transparent huge pages";
    void *p = AllocateLargeArray(4 * kHugePageBytes);
    ASSERT_NE(p, nullptr);
    const std::string flags = VmFlagsOf(Address(p));
    EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
    FreeLargeArray(p);
}

TEST(OMP_Allocation, RefusedAdviceLeavesAUsableArray) {
    lastAdvice = {};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    void *p = AllocateLargeArray(5 * kHugePageBytes, RefusingAdvice);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(lastAdvice.calls, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Address(p) % kHugePageBytes, 0u);
    ExpectUsable(p, 5 * kHugePageBytes);
    FreeLargeArray(p);
}

TEST(OMP_Allocation, SmallArraysAreNotAdvised) {
    for (size_t bytes : {size_t{1}, size_t{8}, size_t{4096}, kHugePageBytes - 1}) {
        SCOPED_TRACE(std::to_string(bytes) + " bytes");
        lastAdvice = {};
        void *p = AllocateLargeArray(bytes, RecordingAdvice);
        EXPECT_EQ(lastAdvice.calls, 0);
        EXPECT_EQ(Address(p) % alignof(std::max_align_t), 0u);
        ExpectUsable(p, bytes);
        FreeLargeArray(p);
    }
    FreeLargeArray(nullptr); // as free: nothing to do
}

TEST(OMP_Allocation, ImpossibleSizesGiveNull) {
    lastAdvice = {};
    EXPECT_EQ(AllocateLargeArray(std::numeric_limits<size_t>::max(), RecordingAdvice), nullptr);
    EXPECT_EQ(AllocateLargeArray(std::numeric_limits<size_t>::max() / 2, RecordingAdvice), nullptr);
    EXPECT_EQ(lastAdvice.calls, 0);
    // count * sizeof(double) beyond size_t is refused before anything is allocated.
    EXPECT_EQ(AllocateLargeArrayOf<double>(std::numeric_limits<size_t>::max() / 4), nullptr);
    EXPECT_THROW(NewLargeArray<double>(std::numeric_limits<size_t>::max() / 16), std::bad_alloc);
}

// Blocks freed and made again, large and small mixed, some through the owning array: each new block
// is usable, and writing one leaves another that is still held alone.
TEST(OMP_Allocation, FreedArraysCanBeMadeAgain) {
    for (int round = 0; round < 3; round++) {
        std::vector<void *> held;
        for (size_t bytes : {3 * kHugePageBytes, size_t{100}, kHugePageBytes, size_t{70000}})
            held.push_back(AllocateLargeArray(bytes));
        LargeArray<double> owned = NewLargeArray<double>(kHugePageBytes / sizeof(double) * 2);
        ExpectUsable(owned.get(), 2 * kHugePageBytes);
        for (void *p : held)
            ASSERT_NE(p, nullptr);
        std::memset(held[0], 1, 3 * kHugePageBytes);
        std::memset(held[2], 2, kHugePageBytes);
        EXPECT_EQ(static_cast<unsigned char *>(held[0])[3 * kHugePageBytes - 1], 1);
        for (void *p : held)
            FreeLargeArray(p);
    }
}

} // namespace
