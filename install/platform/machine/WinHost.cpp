/*
 * Routes host system calls through a table of function pointers that can be swapped while the
 * program runs. host() reads the current table, which starts as the real one; an override copies
 * the table in force, lets its caller change entries and publishes the copy until it is destroyed.
 * The release stores pair with the acquire loads, so a thread that sees a new table also sees its
 * finished entries.
 */
#include "WinHost.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <forward_list>
#include <mutex>

namespace wpx {

namespace {

// The entries are matched to the members of HostCalls by position, so both orders must change
// together. The lambdas give the variadic open and fcntl fixed signatures.
const HostCalls hostCalls = {
    [](const char *path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    ::read,
    ::write,
    ::close,
    ::lseek,
    [](int fd, int command, int argument) { return ::fcntl(fd, command, argument); },
    [](int fd, int command, struct flock *lock) { return ::fcntl(fd, command, lock); },
    ::flock,
    ::fstat,
    ::ftruncate,
    ::fsync,
    ::fchmod,
    ::pipe2,
    ::poll,
    ::mkstemp,
    ::stat,
    ::lstat,
    ::access,
    ::readlink,
    ::rename,
    ::link,
    ::unlink,
    ::mkdir,
    ::rmdir,
    ::chmod,
    ::statvfs,
    ::getcwd,
    ::opendir,
    ::readdir,
    ::closedir,
    ::shm_open,
    ::shm_unlink,
    ::mmap,
    ::munmap,
    ::posix_spawn,
    ::fork,
    ::waitpid,
    ::kill,
    [](pid_t pid, unsigned flags) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, flags)); },
    [](int pidfd, int signal) {
        return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
    },
    ::dlopen,
    ::dlsym,
    ::dlclose,
};

std::atomic<const HostCalls *> current{&hostCalls};

// Replaced tables stay allocated for the process's life: a thread may still be in a call it looked
// up in one when its override ends.
std::mutex tablesLock;
// A forward_list keeps its elements in place as others are added, so published pointers stay
// valid.
std::forward_list<HostCalls> &tables() {
    static auto *list = new std::forward_list<HostCalls>;
    return *list;
}

} // namespace

const HostCalls &host() {
    return *current.load(std::memory_order_acquire);
}

const HostCalls &realHost() {
    return hostCalls;
}

HostCallsOverride::HostCallsOverride(const std::function<void(HostCalls &)> &change)
    : previous(current.load(std::memory_order_acquire)) {
    const HostCalls *table;
    {
        std::lock_guard<std::mutex> guard(tablesLock);
        tables().push_front(*previous);
        // Runs under tablesLock, so the callback must not create another override: that would lock
        // the mutex twice.
        change(tables().front());
        table = &tables().front();
    }
    current.store(table, std::memory_order_release);
}

HostCallsOverride::~HostCallsOverride() {
    // Overrides must end in reverse order of creation. If an outer one ended first, the inner
    // one's end would bring the outer table back.
    current.store(previous, std::memory_order_release);
}

} // namespace wpx
