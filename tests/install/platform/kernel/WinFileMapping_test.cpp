// GUID texts, named shared memory on the host's shared memory objects, and the process snapshot.
#include "TestMachine.h"
#include "WinError.h"
#include "WinFileMapping.h"
#include "WinGuid.h"
#include "WinHandle.h"
#include "WinSystem.h"
#include "WinToolhelp.h"

#include <cstring>
#include <dirent.h>
#include <regex>
#include <set>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class WinFileMappingTest : public wpxtest::MachineTest {};
using WinGuidTest = WinFileMappingTest;
using WinToolhelpTest = WinFileMappingTest;

std::string newGuidText() {
    GUID guid;
    EXPECT_EQ(S_OK, CoCreateGuid(&guid));
    RPC_CSTR text = nullptr;
    EXPECT_EQ(RPC_S_OK, UuidToStringA(&guid, &text));
    std::string result(reinterpret_cast<char *>(text));
    EXPECT_EQ(RPC_S_OK, RpcStringFreeA(&text));
    EXPECT_EQ(nullptr, text);
    return result;
}

TEST_F(WinGuidTest, GuidTextsAreRandomVersionFourInTheirHyphenatedForm) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string text = newGuidText();
        EXPECT_TRUE(std::regex_match(
            text, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
            << text;
        seen.insert(text);
    }
    EXPECT_EQ(50u, seen.size());
    GUID fixed{0x01020304, 0x0506, 0x0708, {0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0xff}};
    RPC_CSTR text = nullptr;
    ASSERT_EQ(RPC_S_OK, UuidToStringA(&fixed, &text));
    EXPECT_STREQ("01020304-0506-0708-090a-0b0c0d0e0fff", reinterpret_cast<char *>(text));
    RpcStringFreeA(&text);
    EXPECT_EQ(E_POINTER, CoCreateGuid(nullptr));
}

// The host object of a mapping name, found in /dev/shm ("" when there is none).
std::string hostObject(const std::string &name) {
    std::string found;
    std::string prefix = "wpx." + std::to_string(getuid()) + ".";
    if (DIR *dir = opendir("/dev/shm")) {
        while (dirent *item = readdir(dir)) {
            std::string entry = item->d_name;
            if (entry.rfind(prefix, 0) == 0 && entry.size() > name.size() &&
                entry.compare(entry.size() - name.size() - 1, std::string::npos, "." + name) == 0)
                found = "/dev/shm/" + entry;
        }
        closedir(dir);
    }
    return found;
}

TEST_F(WinFileMappingTest, CreateSharesAnExistingMappingAndTheLastCloseRemovesIt) {
    const char *name = "WpxMappingTest";
    SetLastError(wpxtest::kLastErrorSentinel);
    HANDLE first = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8, name);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
    std::string object = hostObject(name);
    ASSERT_NE("", object);
    struct stat st;
    ASSERT_EQ(0, stat(object.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);

    auto *view = static_cast<char *>(MapViewOfFile(first, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(nullptr, view);
    std::memcpy(view, "abcdefgh", 8);
    EXPECT_TRUE(FlushViewOfFile(view, 0));

    SetLastError(wpxtest::kLastErrorSentinel);
    HANDLE second = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
    auto *again = static_cast<char *>(MapViewOfFile(second, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(nullptr, again);
    EXPECT_EQ("abcdefgh", std::string(again, 8));
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_EQ(nullptr, MapViewOfFile(second, FILE_MAP_READ, 0, 0, 16)); // the size stayed 8
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());

    EXPECT_TRUE(CloseHandle(first));
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_NE("", hostObject(name)); // the views still use it
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_TRUE(UnmapViewOfFile(again));
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(UnmapViewOfFile(again));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_ADDRESS), GetLastError());
    EXPECT_EQ("", hostObject(name));
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_EQ(nullptr, OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, name));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

TEST_F(WinFileMappingTest, OpenFindsOnlyALiveMappingAndRefusesBadRequests) {
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_EQ(nullptr, OpenFileMappingA(FILE_MAP_READ, FALSE, "NoSuchMapping"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());

    const char *name = "Local\\Odd/Name With Spaces";
    HANDLE created = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8, name);
    ASSERT_NE(nullptr, created);
    HANDLE opened = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
    ASSERT_NE(nullptr, opened);
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_EQ(nullptr, MapViewOfFile(opened, FILE_MAP_WRITE, 0, 0, 0)); // opened for reading only
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    CloseHandle(opened);
    CloseHandle(created);

    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_EQ(nullptr, CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, "Empty"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_EQ(nullptr, CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SUPPORTED), GetLastError());
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_EQ(nullptr, CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8,
                                          std::string(300, 'n').c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE), GetLastError());
}

std::vector<PROCESSENTRY32> snapshotEntries() {
    std::vector<PROCESSENTRY32> entries;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    EXPECT_NE(INVALID_HANDLE_VALUE, snapshot);
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    SetLastError(wpxtest::kLastErrorSentinel);
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        entries.push_back(entry);
    EXPECT_EQ(static_cast<DWORD>(ERROR_NO_MORE_FILES), GetLastError());
    entry.dwSize = 4;
    SetLastError(wpxtest::kLastErrorSentinel);
    EXPECT_FALSE(Process32First(snapshot, &entry));
    EXPECT_EQ(static_cast<DWORD>(ERROR_BAD_LENGTH), GetLastError());
    CloseHandle(snapshot);
    return entries;
}

TEST_F(WinToolhelpTest, SnapshotListsProcessesInIdOrderWithTheirParents) {
    pid_t child = 0;
    char sleepPath[] = "/bin/sleep";
    char seconds[] = "5";
    char *argv[] = {sleepPath, seconds, nullptr};
    ASSERT_EQ(0, posix_spawn(&child, sleepPath, nullptr, nullptr, argv, environ));
    auto entries = snapshotEntries();
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);

    bool self = false, sleeper = false;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) {
            EXPECT_LT(entries[i - 1].th32ProcessID, entries[i].th32ProcessID);
        }
        if (entries[i].th32ProcessID == GetCurrentProcessId()) {
            self = true;
            EXPECT_EQ(static_cast<DWORD>(getppid()), entries[i].th32ParentProcessID);
            EXPECT_GE(entries[i].cntThreads, 1u);
        }
        if (entries[i].th32ProcessID == static_cast<DWORD>(child)) {
            sleeper = true;
            EXPECT_EQ(GetCurrentProcessId(), entries[i].th32ParentProcessID);
            EXPECT_STREQ("sleep", entries[i].szExeFile);
        }
    }
    EXPECT_TRUE(self);
    EXPECT_TRUE(sleeper);
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateToolhelp32Snapshot(0x8, 0));
}

} // namespace
