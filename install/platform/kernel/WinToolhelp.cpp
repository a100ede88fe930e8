/*
 * Builds a process list from the host's /proc and hands it out one entry at a time.
 * CreateToolhelp32Snapshot collects the numeric directory names, reads each process with
 * readProcess and stores the results in a SnapshotObject behind a handle. Process32First and
 * Process32Next both go through step, which copies from that stored list, so processes that start
 * or end later do not change a walk. The position belongs to the snapshot, so callers that share a
 * handle share one walk.
 */
#include "WinToolhelp.h"
#include "WinError.h"
#include "WinHandle.h"
#include "WinHost.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The entries are complete before the handle is handed out and do not change afterwards; the lock
// is there for `next`.
class SnapshotObject : public wpx::KernelObject {
public:
    std::vector<PROCESSENTRY32> entries;
    size_t next = 0;
    std::mutex lock;
};

// One process from /proc/<pid>/stat: "pid (comm) state ppid ... num_threads ..."; false when it
// has ended meanwhile or its line cannot be read.
bool readProcess(DWORD pid, PROCESSENTRY32 &entry) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    size_t open = line.find('(');
    // The name may itself contain parentheses, so the last one closes it: "7 (a) b) S 1" has the
    // name "a) b". A process that is gone gives an empty line, and both searches fail.
    size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    char state = 0;
    int ppid = 0;
    long threads = 0;
    // fields after the name: state(3) ppid(4) ... num_threads(20)
    if (std::sscanf(line.c_str() + close + 1,
                    " %c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %ld", &state, &ppid,
                    &threads) != 3)
        return false;
    // Clears the fields that have no source here, and supplies the final zero that strncpy leaves
    // out for a long name.
    std::memset(&entry, 0, sizeof entry);
    entry.dwSize = sizeof entry;
    entry.th32ProcessID = pid;
    entry.th32ParentProcessID = static_cast<DWORD>(ppid);
    entry.cntThreads = static_cast<DWORD>(threads);
    entry.pcPriClassBase = 8;
    std::string name = line.substr(open + 1, close - open - 1);
    char exe[MAX_PATH];
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    // The kernel cuts the name in stat to 15 characters, so the file name behind the exe link is
    // preferred. The link can be unreadable, as for kernel threads, and then the stat name stays.
    // readlink adds no terminating zero, hence the use of its length.
    ssize_t length = wpx::host().readlink(link.c_str(), exe, sizeof exe - 1);
    if (length > 0) {
        std::string path(exe, static_cast<size_t>(length));
        name = path.substr(path.rfind('/') + 1);
    }
    std::strncpy(entry.szExeFile, name.c_str(), MAX_PATH - 1);
    return true;
}

BOOL step(HANDLE hSnapshot, LPPROCESSENTRY32 lppe, bool first) {
    auto snapshot = wpx::handleObject<SnapshotObject>(hSnapshot);
    if (!snapshot) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (lppe == nullptr || lppe->dwSize != sizeof(PROCESSENTRY32)) {
        SetLastError(ERROR_BAD_LENGTH);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(snapshot->lock);
    if (first)
        snapshot->next = 0;
    // At the end `next` stays put, so further Process32Next calls keep failing until
    // Process32First rewinds.
    if (snapshot->next >= snapshot->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *lppe = snapshot->entries[snapshot->next++];
    return TRUE;
}

} // namespace

HANDLE CreateToolhelp32Snapshot(DWORD dwFlags, DWORD) {
    if (dwFlags != TH32CS_SNAPPROCESS) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    DIR *proc = wpx::host().opendir("/proc");
    if (proc == nullptr) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    std::vector<DWORD> pids;
    while (dirent *item = wpx::host().readdir(proc)) {
        char *end = nullptr;
        unsigned long pid = std::strtoul(item->d_name, &end, 10);
        // Accepts names made up wholly of a number: "1234" passes, "self" has no digits to read
        // and "12ab" stops at the "a".
        if (end != item->d_name && *end == 0)
            pids.push_back(static_cast<DWORD>(pid));
    }
    wpx::host().closedir(proc);
    // readdir promises no order. Sorting the numbers rather than the names puts 9 before 10.
    std::sort(pids.begin(), pids.end());
    auto snapshot = std::make_shared<SnapshotObject>();
    for (DWORD pid : pids) {
        PROCESSENTRY32 entry;
        // A process that ended since the directory was listed is left out without failing the
        // snapshot.
        if (readProcess(pid, entry))
            snapshot->entries.push_back(entry);
    }
    return wpx::newHandle(snapshot);
}

BOOL Process32First(HANDLE hSnapshot, LPPROCESSENTRY32 lppe) {
    return step(hSnapshot, lppe, true);
}

BOOL Process32Next(HANDLE hSnapshot, LPPROCESSENTRY32 lppe) {
    return step(hSnapshot, lppe, false);
}
