// Error texts and the last error.
#include "TestMachine.h"
#include "Windows.h"

#include <string>
#include <thread>

namespace {

// Turns error codes into system texts through both forms of FormatMessage and checks that the last
// error is kept per thread. Before a failing call the last error is set to a sentinel, so the code
// read afterwards must come from that call.
class WinErrorTest : public wpxtest::MachineTest {};

TEST_F(WinErrorTest, FormatMessageGivesTheSystemTextOrFails) {
    char *text = nullptr;
    // With ALLOCATE_BUFFER the buffer argument is the address of a pointer that receives the text,
    // hence the cast; the caller frees it with LocalFree.
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        ERROR_ACCESS_DENIED, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    ASSERT_NE(nullptr, text);
    EXPECT_EQ("Access is denied.\r\n", std::string(text, length));
    LocalFree(text);

    char16_t wide[64];
    // An HRESULT made from a Win32 error finds the same text as the plain code.
    length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), 0,
                            wide, 64, nullptr);
    EXPECT_EQ(u"The system cannot find the file specified.\r\n", std::u16string(wide, length));

    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_EQ(0u, FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x7777, 0,
                                 reinterpret_cast<LPSTR>(wide), sizeof wide, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND), GetLastError());
    char small[4];
    SetLastError(wpxtest::kLastErrorSentinel);
    // A buffer that is too small makes the call fail with length 0; the text is not cut to fit.
    EXPECT_EQ(0u, FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 5, 0, small, sizeof small, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
}

TEST_F(WinErrorTest, LastErrorBelongsToEachThread) {
    SetLastError(5);
    DWORD seen = 1;
    std::thread other([&] {
        seen = GetLastError();
        SetLastError(87);
    });
    // The join comes before seen is read. The new thread started at 0, and its 87 does not replace
    // the 5 set here.
    other.join();
    EXPECT_EQ(0u, seen);
    EXPECT_EQ(5u, GetLastError());
}

} // namespace
