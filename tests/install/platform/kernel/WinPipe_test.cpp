// Anonymous pipes.
#include "TestMachine.h"
#include "Windows.h"

#include <string>

namespace {

// Follows one anonymous pipe from empty, through holding data, to its end after the writer has
// closed.
class WinPipeTest : public wpxtest::MachineTest {};

TEST_F(WinPipeTest, PipesReportWhatWaitsAndTheirEnd) {
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    // Starting at 99 shows that the 0 checked below was stored by the call.
    DWORD waiting = 99, written = 0, got = 0;
    EXPECT_TRUE(PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr));
    EXPECT_EQ(waiting, 0u);
    ASSERT_TRUE(WriteFile(writeEnd, "hello", 5, &written, nullptr));
    EXPECT_TRUE(PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr));
    EXPECT_EQ(waiting, 5u);
    char buffer[8] = {};
    SetLastError(wpxtest::kLastErrorSentinel);
    // Only the number of waiting bytes can be asked for; a peek that wants the data itself is
    // refused.
    EXPECT_FALSE(PeekNamedPipe(readEnd, buffer, sizeof buffer, nullptr, &waiting, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    ASSERT_TRUE(ReadFile(readEnd, buffer, waiting, &got, nullptr));
    EXPECT_EQ(std::string(buffer, got), "hello");
    EXPECT_TRUE(SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0));
    CloseHandle(writeEnd);
    SetLastError(wpxtest::kLastErrorSentinel);
    // The data has been read and the write end closed, so the peek reports the end of the pipe
    // rather than 0 bytes waiting.
    EXPECT_FALSE(PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    CloseHandle(readEnd);
    EXPECT_FALSE(SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0));
}

} // namespace
