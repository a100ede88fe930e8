#include "WinMachineUtil.h"
#include "WinHost.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace wpx {

bool writeAll(int fd, const void *data, size_t size) {
    const char *bytes = static_cast<const char *>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t put = host().write(fd, bytes + done, size - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return false;
        if (put == 0) { // nothing taken and no reason given: the disk takes no more
            errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

namespace {

// Syncs the folder that holds `path`, so that a rename in it lasts; a folder the host cannot sync
// leaves the file as durable as the host makes it.
void syncFolderOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = host().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd >= 0) {
        host().fsync(fd);
        host().close(fd);
    }
}

} // namespace

bool replaceFileWhole(const std::string &target, const std::function<bool(int fd)> &fill,
                      const WholeFileOptions &options) {
    std::string temp = options.temp;
    int fd = -1;
    if (temp.empty()) {
        // A name no other writer uses: this process's id and a count, made anew where one is taken.
        static std::atomic<unsigned> count{0};
        do {
            temp = target + ".new-" + std::to_string(getpid()) + "-" + std::to_string(count++);
            fd = host().open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.mode);
        } while (fd < 0 && errno == EEXIST);
    } else {
        fd = host().open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, options.mode);
    }
    if (fd < 0)
        return false;
    bool whole = fill(fd) && host().fsync(fd) == 0;
    int err = errno;
    if (host().close(fd) != 0 && whole) {
        whole = false;
        err = errno;
    }
    if (whole) {
        if (options.replaceExisting) {
            whole = host().rename(temp.c_str(), target.c_str()) == 0;
        } else {
            // A second name for the file, refused where the target exists; the temporary name goes.
            whole = host().link(temp.c_str(), target.c_str()) == 0;
        }
        err = errno;
    }
    if (!whole || !options.replaceExisting)
        host().unlink(temp.c_str());
    if (!whole) {
        errno = err;
        return false;
    }
    syncFolderOf(target);
    return true;
}

} // namespace wpx
