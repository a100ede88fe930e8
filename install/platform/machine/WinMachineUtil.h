// Helpers the machine's own units share, private to install/platform.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>

namespace wpx {

// Writes all of `size` bytes to `fd`, again after a short write or an interruption; false with errno
// set when the host refuses a byte.
bool writeAll(int fd, const void *data, size_t size);

// How replaceFileWhole puts the new file in place.
struct WholeFileOptions {
    mode_t mode = 0666;          // permissions of the new file, less the umask
    std::string temp;            // the temporary file; empty for a name of its own beside the target
    bool replaceExisting = true; // false: an existing target stays and the call fails with EEXIST
};

// Puts a new file at `target` only once it is whole: `fill` writes it through a descriptor of a
// temporary file beside the target (false with errno set when it cannot), then the file is synced
// and closed, each step checked, and only then renamed over the target. On any failure the target
// is as it was, the temporary file is removed, and the result is false with errno set. A process
// killed on the way leaves at most the temporary file, which nothing reads.
bool replaceFileWhole(const std::string &target, const std::function<bool(int fd)> &fill,
                      const WholeFileOptions &options = {});

} // namespace wpx
