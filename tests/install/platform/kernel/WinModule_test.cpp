// Modules: LoadLibrary and FreeLibrary over the host's dynamic loader (WinHost.h), here replaced by
// a fake that hands out one library and watches the calls made on it.
#include "TestMachine.h"
#include "WinHost.h"
#include "WinState.h"
#include "Windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

class WinModuleTest : public wpxtest::MachineTest {};

int fakeLibrary;
std::atomic<int> closes{0};
std::atomic<int> closesUnderTheLock{0};

// A library's static destructors run inside dlclose and may call the module calls again, so the
// modules lock must be free by then. Whether it is, is asked from another thread: the closing
// thread may hold it.
int watchedClose(void *library) {
    EXPECT_EQ(library, &fakeLibrary);
    bool free = false;
    std::thread([&free] {
        std::mutex &lock = wpx::process().modulesLock;
        free = lock.try_lock();
        if (free)
            lock.unlock();
    }).join();
    ++closes;
    if (!free)
        ++closesUnderTheLock;
    return 0;
}

// The loader counts every dlopen; a second LoadLibrary of a loaded module gives that count back at
// once, the last FreeLibrary unloads: both close with the modules lock left.
TEST_F(WinModuleTest, TheHostLibraryIsClosedAfterTheModulesLockIsLeft) {
    wpxtest::writeHostFile(machine().host("C:\\Libs\\fake.dll"), "");
    wpx::HostCallsOverride fake([](wpx::HostCalls &host) {
        host.dlopen = [](const char *, int) -> void * { return &fakeLibrary; };
        host.dlclose = watchedClose;
    });
    closes = 0;
    closesUnderTheLock = 0;

    HMODULE first = LoadLibraryA("C:\\Libs\\fake.dll");
    ASSERT_NE(first, nullptr);
    HMODULE second = LoadLibraryA("C:\\Libs\\fake.dll");
    EXPECT_EQ(second, first);
    EXPECT_EQ(closes.load(), 1); // the second dlopen's count
    EXPECT_TRUE(FreeLibrary(second));
    EXPECT_EQ(closes.load(), 1); // one reference left
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(closes.load(), 2);
    EXPECT_EQ(closesUnderTheLock.load(), 0);
    EXPECT_FALSE(FreeLibrary(first));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

} // namespace
