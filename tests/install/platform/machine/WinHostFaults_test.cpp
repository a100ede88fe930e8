// The machine's calls when the host fails under them: each test replaces host calls (WinHost.h)
// with ones that fail, and checks the Windows call's result and code, and that nothing that was
// there before is lost.
#include "ProcessFixtures.h"
#include "TestMachine.h"
#include "WinHost.h"
#include "Windows.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>

namespace {

class HostFaultTest : public wpxtest::MachineTest {
protected:
    std::string registryFile() { return machine().dir() + "/registry/registry.txt"; }

    static LSTATUS setText(const char *name, const std::string &text) {
        HKEY key = nullptr;
        LSTATUS status = RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Faults", 0, nullptr, 0, KEY_ALL_ACCESS,
                                         nullptr, &key, nullptr);
        if (status != ERROR_SUCCESS)
            return status;
        status = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                                static_cast<DWORD>(text.size() + 1));
        RegCloseKey(key);
        return status;
    }
    // The value's text, or "(none)".
    static std::string text(const char *name) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Faults", 0, KEY_READ, &key) != ERROR_SUCCESS)
            return "(none)";
        char buffer[256] = {};
        DWORD type = 0, size = sizeof buffer - 1;
        LSTATUS status = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(buffer), &size);
        RegCloseKey(key);
        return status == ERROR_SUCCESS ? buffer : "(none)";
    }
    static LSTATUS remove(const char *name) {
        HKEY key = nullptr;
        LSTATUS status = RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Faults", 0, KEY_ALL_ACCESS, &key);
        if (status != ERROR_SUCCESS)
            return status;
        status = RegDeleteValueA(key, name);
        RegCloseKey(key);
        return status;
    }
};

// Counts calls of a replaced entry, so that a fault can strike the n-th call only.
std::atomic<int> calls{0};

struct StoreFault {
    const char *what;
    std::function<void(wpx::HostCalls &)> inject;
};

TEST_F(HostFaultTest, FailedStoreSaveKeepsTheOldStore) {
    const StoreFault faults[] = {
        {"write fails at once",
         [](wpx::HostCalls &host) {
             host.write = [](int, const void *, size_t) -> ssize_t {
                 errno = ENOSPC;
                 return -1;
             };
         }},
        {"disk full after part of the text",
         [](wpx::HostCalls &host) {
             host.write = [](int fd, const void *data, size_t size) -> ssize_t {
                 if (calls++ == 0)
                     return wpx::realHost().write(fd, data, size / 2);
                 errno = ENOSPC;
                 return -1;
             };
         }},
        {"fsync fails",
         [](wpx::HostCalls &host) {
             host.fsync = [](int) {
                 errno = EIO;
                 return -1;
             };
         }},
        {"rename fails",
         [](wpx::HostCalls &host) {
             host.rename = [](const char *, const char *) {
                 errno = EACCES;
                 return -1;
             };
         }},
    };
    for (const StoreFault &fault : faults) {
        SCOPED_TRACE(fault.what);
        ASSERT_EQ(ERROR_SUCCESS, setText("Kept", "old"));
        const std::string before = wpxtest::readHostFile(registryFile());
        calls = 0;
        {
            wpx::HostCallsOverride failing(fault.inject);
            EXPECT_EQ(ERROR_CANTWRITE, setText("Kept", "new"));
            EXPECT_EQ(ERROR_CANTWRITE, setText("Added", "new"));
            // Within the same process, before and after the fault: the store as it is on disk.
            EXPECT_EQ("old", text("Kept"));
            EXPECT_EQ("(none)", text("Added"));
        }
        EXPECT_EQ("old", text("Kept"));
        EXPECT_EQ("(none)", text("Added"));
        EXPECT_EQ(before, wpxtest::readHostFile(registryFile()));
        EXPECT_FALSE(std::filesystem::exists(registryFile() + ".new"));
        // The store works again once the host does.
        EXPECT_EQ(ERROR_SUCCESS, setText("Added", "later"));
        EXPECT_EQ("later", text("Added"));
        EXPECT_EQ(ERROR_SUCCESS, remove("Added"));
    }
}

TEST_F(HostFaultTest, FailedRenameLeavesBothFiles) {
    const std::string target = machine().host("C:\\ProgramData\\target.txt");
    const std::string source = machine().host("C:\\ProgramData\\source.txt");
    wpxtest::writeHostFile(target, "old");
    wpxtest::writeHostFile(source, "new");
    struct Case {
        const char *what;
        std::function<BOOL()> call;
    };
    const Case cases[] = {
        {"MoveFileExA",
         [] {
             return MoveFileExA("C:\\ProgramData\\source.txt", "C:\\ProgramData\\target.txt",
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
         }},
        {"ReplaceFileW",
         [] {
             return ReplaceFileW(u"C:\\ProgramData\\target.txt", u"C:\\ProgramData\\source.txt", nullptr, 0,
                                 nullptr, nullptr);
         }},
    };
    wpx::HostCallsOverride failing([](wpx::HostCalls &host) {
        host.rename = [](const char *, const char *) {
            errno = EACCES;
            return -1;
        };
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
        EXPECT_EQ("old", wpxtest::readHostFile(target));
        EXPECT_EQ("new", wpxtest::readHostFile(source));
    }
}

TEST_F(HostFaultTest, FailedSpawnGivesItsWindowsCode) {
    installFixture(machine(), "C:\\Tools\\print.exe");
    const std::string exitFiles = machine().dir() + "/state/processes";
    struct Case {
        int err;
        DWORD code;
    };
    const Case cases[] = {{EACCES, ERROR_ACCESS_DENIED},
                          {ENOEXEC, ERROR_BAD_EXE_FORMAT},
                          {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
                          {ETXTBSY, ERROR_SHARING_VIOLATION}};
    static std::atomic<int> spawnError{0};
    wpx::HostCallsOverride failing([](wpx::HostCalls &host) {
        host.posix_spawn = [](pid_t *, const char *, const posix_spawn_file_actions_t *,
                              const posix_spawnattr_t *, char *const[],
                              char *const[]) { return spawnError.load(); };
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.err);
        spawnError = c.err;
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info = {};
        std::string line = "\"C:\\Tools\\print.exe\"";
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(CreateProcessA("C:\\Tools\\print.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                    nullptr, &startup, &info));
        EXPECT_EQ(c.code, GetLastError());
        EXPECT_EQ(nullptr, info.hProcess);
        EXPECT_EQ(nullptr, info.hThread);
        // The exit-code file made for the child is gone with it.
        if (std::filesystem::exists(exitFiles)) {
            EXPECT_TRUE(std::filesystem::is_empty(exitFiles));
        }
    }
}

// A failing lock call under the share-mode claim fails the open and leaves the file as it was; it
// never lets an open through that another opener's share mode refuses.
TEST_F(HostFaultTest, FailedShareModeClaimOpensNothing) {
    const std::string path = machine().host("C:\\ProgramData\\shared.txt");
    wpxtest::writeHostFile(path, "content");
    HANDLE exclusive = CreateFileA("C:\\ProgramData\\shared.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, exclusive);
    struct Case {
        const char *what;
        int failing; // the lock command that fails
        const char *name;
        DWORD disposition;
    };
    const Case cases[] = {
        {"probe fails, file held exclusively", F_OFD_GETLK, "C:\\ProgramData\\shared.txt", OPEN_EXISTING},
        {"probe fails, new file", F_OFD_GETLK, "C:\\ProgramData\\fresh1.txt", CREATE_NEW},
        {"claim fails, existing file", F_OFD_SETLK, "C:\\ProgramData\\kept.txt", CREATE_ALWAYS},
        {"claim fails, new file", F_OFD_SETLK, "C:\\ProgramData\\fresh2.txt", CREATE_NEW},
    };
    wpxtest::writeHostFile(machine().host("C:\\ProgramData\\kept.txt"), "content");
    static std::atomic<int> failing{0};
    wpx::HostCallsOverride faults([](wpx::HostCalls &host) {
        host.fcntlLock = [](int fd, int command, struct flock *lock) {
            if (command == failing) {
                errno = ENOLCK;
                return -1;
            }
            return wpx::realHost().fcntlLock(fd, command, lock);
        };
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        failing = c.failing;
        const bool existed = std::filesystem::exists(machine().host(c.name));
        SetLastError(ERROR_SUCCESS);
        HANDLE file = CreateFileA(c.name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, c.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(INVALID_HANDLE_VALUE, file);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_BUFFER_EXCEEDED), GetLastError());
        EXPECT_EQ(existed, std::filesystem::exists(machine().host(c.name)));
        if (existed) {
            EXPECT_EQ("content", wpxtest::readHostFile(machine().host(c.name)));
        }
    }
    CloseHandle(exclusive);
}

} // namespace
