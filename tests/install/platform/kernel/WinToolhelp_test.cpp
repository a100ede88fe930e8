// The process snapshot.
#include "TestMachine.h"
#include "WinError.h"
#include "WinHandle.h"
#include "WinSystem.h"
#include "WinToolhelp.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Takes a snapshot of the host's processes and checks its order, parents and names against this
// process and a child started for the purpose. The helper below walks the whole list and also
// checks how the walk ends and how a wrong entry size is refused.
class WinToolhelpTest : public wpxtest::MachineTest {};

std::vector<PROCESSENTRY32> snapshotEntries() {
    std::vector<PROCESSENTRY32> entries;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    EXPECT_NE(INVALID_HANDLE_VALUE, snapshot);
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    // Set once before the walk, so the code checked after it must come from the call that ended
    // the list.
    SetLastError(wpxtest::kLastErrorSentinel);
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        entries.push_back(entry);
    EXPECT_EQ(static_cast<DWORD>(ERROR_NO_MORE_FILES), GetLastError());
    // The snapshot is still open and has entries, so only the size can make this call fail.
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
    // The list is already copied, so the child can end before the checks, and no failed check
    // leaves it running. waitpid then reaps it.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);

    bool self = false, sleeper = false;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) {
            // Strictly rising ids also rule out a process listed twice.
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
            // The entry holds the bare file name, without the directory it was started from.
            EXPECT_STREQ("sleep", entries[i].szExeFile);
        }
    }
    EXPECT_TRUE(self);
    EXPECT_TRUE(sleeper);
    // Flags without the process bit are refused, and the failure value is INVALID_HANDLE_VALUE,
    // not null.
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateToolhelp32Snapshot(0x8, 0));
}

} // namespace
