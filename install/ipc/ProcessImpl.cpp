/*
 * Finds a process's children by walking one snapshot of the system's process list and keeping the
 * entries whose parent id matches.
 */
#include "WinHandle.h"
#include "WinSystem.h"
#include "WinToolhelp.h"
#include "ipc/Error.h"
#include "ipc/Process.h"

namespace ipc {

namespace {

struct SnapshotHandle {
    HANDLE handle;
    ~SnapshotHandle() { CloseHandle(handle); }
};

} // namespace

Process Process::getCurrent() {
    return Process(GetCurrentProcessId());
}

std::vector<uint32_t> Process::getChildren() const {
    HANDLE handle = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (handle == INVALID_HANDLE_VALUE)
        IPC_THROW(PlatformError, "ipc::Process::getChildren");
    // From here on the guard closes the snapshot, also when push_back or an error throws.
    SnapshotHandle snapshot{handle};
    PROCESSENTRY32 entry;
    // Process32First fails unless the structure's size is filled in first.
    entry.dwSize = sizeof entry;
    if (!Process32First(snapshot.handle, &entry))
        IPC_THROW(PlatformError, "ipc::Process::getChildren");
    std::vector<uint32_t> children;
    do {
        if (entry.th32ParentProcessID == id)
            children.push_back(entry.th32ProcessID);
    } while (Process32Next(snapshot.handle, &entry));
    return children;
}

} // namespace ipc
