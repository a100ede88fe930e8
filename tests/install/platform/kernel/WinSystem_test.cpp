// What the system reports from its profile, the clock and the module path.
#include "TestMachine.h"
#include "Windows.h"

#include <chrono>
#include <thread>

namespace {

// Sets profile values on the machine and checks that the system calls report them: version,
// architecture, speed of time and local time. The module path test leaves the profile alone and
// checks the path's form and its truncation.
class WinSystemTest : public wpxtest::MachineTest {};

TEST_F(WinSystemTest, VersionAndArchitectureComeFromTheProfile) {
    machine().reprofile(
        {{"OsVersion", "5.1"}, {"ServicePack", "3"}, {"ProductType", "server"}, {"NativeArch", "x86"}});
    OSVERSIONINFOEXA info{};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&info)));
    EXPECT_EQ(5u, info.dwMajorVersion);
    EXPECT_EQ(1u, info.dwMinorVersion);
    EXPECT_EQ(3u, info.wServicePackMajor);
    EXPECT_STREQ("Service Pack 3", info.szCSDVersion);
    EXPECT_EQ(VER_NT_SERVER, info.wProductType);
    SYSTEM_INFO system;
    GetNativeSystemInfo(&system);
    EXPECT_EQ(PROCESSOR_ARCHITECTURE_INTEL, system.wProcessorArchitecture);
    // Starts as the opposite of the expected answer, so the call has to write it. The second check
    // below starts from FALSE in the same way.
    BOOL wow64 = TRUE;
    EXPECT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
    EXPECT_FALSE(wow64);

    // A 32-bit process on a 64-bit machine is the case that counts as WOW64.
    machine().reprofile({{"NativeArch", "amd64"}, {"ProcessBits", "32"}});
    GetNativeSystemInfo(&system);
    EXPECT_EQ(PROCESSOR_ARCHITECTURE_AMD64, system.wProcessorArchitecture);
    EXPECT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
    EXPECT_TRUE(wow64);

    // Twelve bytes are too few for either version structure, so the size is refused.
    info.dwOSVersionInfoSize = 12;
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&info)));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

TEST_F(WinSystemTest, TimeScaleSpeedsUpSleepTicksAndTheCounterAlike) {
    machine().reprofile({{"TimeScale", "100"}});
    LARGE_INTEGER frequency, before, after;
    QueryPerformanceFrequency(&frequency);
    DWORD ticks = GetTickCount();
    QueryPerformanceCounter(&before);
    auto start = std::chrono::steady_clock::now();
    Sleep(3000); // 30 ms of real time
    auto real = std::chrono::steady_clock::now() - start;
    QueryPerformanceCounter(&after);
    // The bound lies well above the 30 ms expected, for slow hosts, yet below the 3000 ms an
    // unscaled sleep would take.
    EXPECT_LT(real, std::chrono::milliseconds(1500));
    // Unsigned subtraction gives the right difference even if the tick count wraps in between.
    EXPECT_GE(GetTickCount() - ticks, 3000u);
    // Multiplying by 1000 before dividing by the frequency keeps the milliseconds that integer
    // division would drop.
    EXPECT_GE((after.QuadPart - before.QuadPart) * 1000 / frequency.QuadPart, 3000);
}

TEST_F(WinSystemTest, PinnedLocalTimeIsReported) {
    machine().reprofile({{"LocalTime", "2015-01-02 09:05:03.007"}});
    SYSTEMTIME now;
    GetLocalTime(&now);
    EXPECT_EQ(2015, now.wYear);
    EXPECT_EQ(1, now.wMonth);
    // The profile text holds no weekday, so it is derived from the date; Sunday counts as 0.
    EXPECT_EQ(5, now.wDayOfWeek); // a Friday
    EXPECT_EQ(2, now.wDay);
    EXPECT_EQ(9, now.wHour);
    EXPECT_EQ(5, now.wMinute);
    EXPECT_EQ(3, now.wSecond);
    EXPECT_EQ(7, now.wMilliseconds);
}

TEST_F(WinSystemTest, ModulePathIsAWindowsPath) {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    ASSERT_GT(length, 0u);
    EXPECT_EQ("Z:\\", std::string(path, 3)); // this test binary lives outside the machine
    char small[5];
    SetLastError(wpxtest::kLastErrorSentinel);
    // A buffer that is too small gives its own size back, here 5, and holds the first 4 characters
    // and a zero.
    EXPECT_EQ(5u, GetModuleFileNameA(nullptr, small, sizeof small));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
    EXPECT_EQ(4u, std::string(small).size());
}

} // namespace
