/*
 * Carries out the Windows runtime's low-level file calls on host descriptors. _sopen_s turns the
 * path and flags into a host open, claims the share mode and only then truncates; descriptors
 * opened without _O_BINARY go into a set guarded by a mutex. _write looks the descriptor up there
 * to decide whether line feeds are converted, and _close takes it out again. A descriptor from
 * _sopen_s must therefore be closed with _close, or its number stays marked as text.
 */
#include "WinCrt.h"
#include "WinError.h"
#include "WinFile.h"
#include "WinHost.h"
#include "WinMachine.h"
#include "WinMachineUtil.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex textModeLock;
std::set<int> textModeFds; // descriptors opened in text mode

bool isTextMode(int fd) {
    std::lock_guard<std::mutex> guard(textModeLock);
    return textModeFds.count(fd) != 0;
}

} // namespace

errno_t _sopen_s(int *pfh, const char *filename, int oflag, int shflag, int pmode) {
    if (pfh == nullptr)
        return EINVAL;
    *pfh = -1;
    if (filename == nullptr)
        return EINVAL;
    int access = oflag & 3;
    const bool changes = access != _O_RDONLY || (oflag & (_O_CREAT | _O_TRUNC | _O_APPEND));
    std::string host;
    if (!wpx::toHostPath(filename, host, changes ? wpx::PathUse::Write : wpx::PathUse::Read))
        return GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
    // _O_TRUNC is not turned into O_TRUNC here: the file is emptied after claimShareMode has
    // agreed, so a refused open leaves its contents alone.
    int flags = O_CLOEXEC | O_NOFOLLOW |
                (access == _O_WRONLY ? O_WRONLY
                 : access == _O_RDWR ? O_RDWR
                                     : O_RDONLY);
    if (oflag & _O_APPEND)
        flags |= O_APPEND;
    if (oflag & _O_CREAT)
        flags |= O_CREAT;
    if (oflag & _O_EXCL)
        flags |= O_EXCL;
    mode_t mode = (pmode & _S_IWRITE) ? 0644 : 0444;
    int fd = wpx::openRegularFile(host, flags, mode);
    // O_NOFOLLOW makes the open fail with ELOOP when the last name is a symbolic link.
    if (fd < 0)
        return errno == ELOOP ? EACCES : errno;
    // No choice includes FILE_SHARE_DELETE, so DeleteFileA finds the file in use while it is open
    // here.
    DWORD share = shflag == _SH_DENYRW   ? 0
                  : shflag == _SH_DENYWR ? FILE_SHARE_READ
                  : shflag == _SH_DENYRD ? FILE_SHARE_WRITE
                                         : FILE_SHARE_READ | FILE_SHARE_WRITE;
    DWORD wanted = access == _O_WRONLY ? GENERIC_WRITE
                   : access == _O_RDWR ? GENERIC_READ | GENERIC_WRITE
                                       : GENERIC_READ;
    if (!wpx::claimShareMode(fd, wanted, share)) {
        wpx::host().close(fd);
        return EACCES;
    }
    if ((oflag & _O_TRUNC) && wpx::host().ftruncate(fd, 0) != 0) {
        int err = errno;
        wpx::host().close(fd);
        return err;
    }
    if (!(oflag & _O_BINARY)) {
        std::lock_guard<std::mutex> guard(textModeLock);
        textModeFds.insert(fd);
    }
    *pfh = fd;
    return 0;
}

int _write(int fd, const void *buffer, unsigned int count) {
    const char *data = static_cast<const char *>(buffer);
    if (!isTextMode(fd))
        return wpx::writeAll(fd, data, count) ? static_cast<int>(count) : -1;
    // One write call for the whole converted text, so a record reaches the file in one piece.
    std::string text;
    text.reserve(count + count / 16);
    for (unsigned int i = 0; i < count; ++i) {
        if (data[i] == '\n')
            text.push_back('\r');
        text.push_back(data[i]);
    }
    // The result counts the caller's bytes, not the converted ones: an a, a line feed and a b
    // write 4 bytes and return 3.
    return wpx::writeAll(fd, text.data(), text.size()) ? static_cast<int>(count) : -1;
}

int _close(int fd) {
    {
        std::lock_guard<std::mutex> guard(textModeLock);
        // Erased before the close, since another thread may be given the same number as soon as it
        // is free.
        textModeFds.erase(fd);
    }
    return wpx::host().close(fd);
}

int _fileno(FILE *stream) {
    if (stream == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return fileno(stream);
}

int _fstat64(int fd, struct _stat64 *buffer) {
    struct stat st;
    if (buffer == nullptr || wpx::host().fstat(fd, &st) != 0) {
        errno = EBADF;
        return -1;
    }
    buffer->st_mode = S_ISREG(st.st_mode)                            ? _S_IFREG
                      : S_ISDIR(st.st_mode)                          ? _S_IFDIR
                      : S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) ? _S_IFIFO
                                                                     : _S_IFCHR;
    buffer->st_size = st.st_size;
    return 0;
}
