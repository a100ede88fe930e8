#pragma once
// The machine's calls into the host system. Every call the platform makes into Linux goes through
// one table, so that a test can replace an entry (a `write` that fails with ENOSPC, a `rename` that
// fails with EACCES) and see what the Windows function above it does with the failure.
//
// Private to install/platform: installer code never calls the host directly.

#include <dirent.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <functional>

struct flock;

namespace wpx {

struct HostCalls {
    // Files and descriptors.
    int (*open)(const char *path, int flags, mode_t mode);
    ssize_t (*read)(int fd, void *buffer, size_t size);
    ssize_t (*write)(int fd, const void *data, size_t size);
    int (*close)(int fd);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*fcntl)(int fd, int command, int argument);           // commands with an int argument (or none)
    int (*fcntlLock)(int fd, int command, struct flock *lock); // F_OFD_GETLK, F_OFD_SETLK...
    int (*flock)(int fd, int operation);
    int (*fstat)(int fd, struct stat *st);
    int (*ftruncate)(int fd, off_t length);
    int (*fsync)(int fd);
    int (*fchmod)(int fd, mode_t mode);
    int (*pipe2)(int fds[2], int flags);
    int (*poll)(struct pollfd *fds, nfds_t count, int timeout);
    int (*mkstemp)(char *pattern);
    // Names.
    int (*stat)(const char *path, struct stat *st);
    int (*lstat)(const char *path, struct stat *st);
    int (*access)(const char *path, int mode);
    ssize_t (*readlink)(const char *path, char *buffer, size_t size);
    int (*rename)(const char *from, const char *to);
    int (*link)(const char *from, const char *to);
    int (*unlink)(const char *path);
    int (*mkdir)(const char *path, mode_t mode);
    int (*rmdir)(const char *path);
    int (*chmod)(const char *path, mode_t mode);
    int (*statvfs)(const char *path, struct statvfs *fs);
    char *(*getcwd)(char *buffer, size_t size);
    DIR *(*opendir)(const char *path);
    struct dirent *(*readdir)(DIR *listing);
    int (*closedir)(DIR *listing);
    // Shared memory.
    int (*shm_open)(const char *name, int flags, mode_t mode);
    int (*shm_unlink)(const char *name);
    void *(*mmap)(void *address, size_t length, int protection, int flags, int fd, off_t offset);
    int (*munmap)(void *address, size_t length);
    // Processes.
    int (*posix_spawn)(pid_t *pid, const char *path, const posix_spawn_file_actions_t *actions,
                       const posix_spawnattr_t *attributes, char *const argv[], char *const envp[]);
    pid_t (*fork)();
    pid_t (*waitpid)(pid_t pid, int *status, int options);
    int (*kill)(pid_t pid, int signal);
    int (*pidfd_open)(pid_t pid, unsigned flags);
    int (*pidfd_send_signal)(int pidfd, int signal);
    // Shared libraries.
    void *(*dlopen)(const char *path, int flags);
    void *(*dlsym)(void *library, const char *name);
    int (*dlclose)(void *library);
};

// The table in use: the host's own calls, or a test's replacement.
const HostCalls &host();

// The host's own calls, for a replacement that fails only some of the time and passes the rest on.
const HostCalls &realHost();

// Tests: replaces entries of the table for the object's lifetime; `change` edits a copy of the
// table in use, which takes effect for every thread. Overrides nest and end in reverse order.
class HostCallsOverride {
public:
    explicit HostCallsOverride(const std::function<void(HostCalls &)> &change);
    ~HostCallsOverride();
    HostCallsOverride(const HostCallsOverride &) = delete;
    HostCallsOverride &operator=(const HostCallsOverride &) = delete;

private:
    const HostCalls *previous;
};

} // namespace wpx
