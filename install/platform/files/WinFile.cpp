// Files and folders on the machine's drives, with Windows share modes kept through open-file-
// description locks that every opener (in any process of the machine) sees.
#include "WinFile.h"
#include "WinError.h"
#include "WinHost.h"
#include "WinMachine.h"
#include "WinMachineUtil.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

// Share-mode claims are lock bytes far beyond any file's data: one range per kind of claim, each
// holder on a byte of its own, so holders never block each other and a test of the whole range
// finds any holder. A claimant serialises with flock while it tests and takes its bytes.
enum ClaimKind { HoldsRead, HoldsWrite, HoldsDelete, DeniesRead, DeniesWrite, DeniesDelete };
// Ranges start at 2^62 and are 2^44 bytes wide. The last one, DeniesDelete, ends at 2^62 + 6 *
// 2^44, which a 64-bit off_t still holds. A slot made in claimShareMode has at most 42 bits, so it
// stays inside its kind's range.
constexpr off_t claimBase = off_t(1) << 62;
constexpr off_t claimRange = off_t(1) << 44;
// Numbers this process's claims, so that two opens of one file in the same process take different
// bytes.
std::atomic<unsigned> claimCounter{0};

// The order of the enum sets the byte positions: DeniesRead is 3, so its range starts at 2^62 + 3
// * 2^44. Processes that share files must agree on this order.
off_t claimStart(ClaimKind kind) {
    return claimBase + kind * claimRange;
}

// Whether an opener holds a byte of the kind's range: 1 or 0, -1 with errno set when the host
// cannot tell.
int rangeHeld(int fd, ClaimKind kind) {
    // The empty braces also clear l_pid, which must be 0 for the F_OFD_ lock commands.
    struct flock probe {};
    // A write lock conflicts with read locks as well as write locks, so this probe finds holders
    // of either type. It takes nothing, and locks held through fd's own open file description are
    // not reported.
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = claimStart(kind);
    probe.l_len = claimRange;
    if (wpx::host().fcntlLock(fd, F_OFD_GETLK, &probe) != 0)
        return -1;
    // The host sets l_type to F_UNLCK when nothing conflicts; otherwise the structure describes a
    // conflicting lock.
    return probe.l_type != F_UNLCK ? 1 : 0;
}

// Locks one byte of the kind's range for the open file description behind fd. The lock type must
// fit how fd was opened: a read lock needs a readable descriptor, a write lock a writable one. The
// byte is given up when the last descriptor of that open file is closed.
bool takeByte(int fd, ClaimKind kind, off_t slot, bool readable) {
    struct flock lock {};
    lock.l_type = readable ? F_RDLCK : F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = claimStart(kind) + slot;
    lock.l_len = 1;
    return wpx::host().fcntlLock(fd, F_OFD_SETLK, &lock) == 0;
}

// Tells a missing file from a missing folder by looking at the parent. For /d/a/b.txt, an existing
// folder /d/a gives ERROR_FILE_NOT_FOUND, and anything else at /d/a gives ERROR_PATH_NOT_FOUND. A
// name directly under / or without a slash counts as a missing file.
DWORD notFoundCode(const std::string &hostPath) {
    size_t slash = hostPath.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return ERROR_FILE_NOT_FOUND;
    struct stat st;
    return wpx::host().stat(hostPath.substr(0, slash).c_str(), &st) == 0 && S_ISDIR(st.st_mode)
               ? ERROR_FILE_NOT_FOUND
               : ERROR_PATH_NOT_FOUND;
}

// ENOENT needs the path to choose its code. The error comes in by value because the stat in
// notFoundCode may overwrite errno.
DWORD codeForErrno(int err, const std::string &hostPath) {
    if (err == ENOENT)
        return notFoundCode(hostPath);
    return wpx::errnoToWinError(err);
}

using wpx::failWith;

// Gives /a for /a/b, / for /a, and a single dot for a bare name.
std::string parentOf(const std::string &hostPath) {
    size_t slash = hostPath.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : hostPath.substr(0, slash);
}

// Windows keeps a read-only attribute that even an administrator must clear before writing; the
// owner's write permission plays that part here, whoever the host user is.
bool isReadOnly(const struct stat &st) {
    return (st.st_mode & S_IWUSR) == 0;
}

bool wantsRead(DWORD access) {
    return access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA);
}
// Append access counts as writing, so it gets a writable descriptor and meets the same share and
// read-only checks.
bool wantsWrite(DWORD access) {
    return access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA);
}

// Host paths of the files open delete-on-close in this process, one entry per open handle.
std::mutex deleteOnCloseLock;
std::multiset<std::string> deleteOnClosePaths;

// Owns an open descriptor, and with it the share claims locked through it, for as long as the
// object lives. The path is empty for a device or an adopted descriptor, and deleteOnClose is then
// false.
class FileObject : public wpx::KernelObject {
public:
    FileObject(int fd, std::string hostPath, bool deleteOnClose)
        : fd(fd), hostPath(std::move(hostPath)), deleteOnClose(deleteOnClose) {
        if (deleteOnClose) {
            std::lock_guard<std::mutex> guard(deleteOnCloseLock);
            // The parameter has been moved from by now, so the path must come from the member,
            // hence this->.
            deleteOnClosePaths.insert(this->hostPath);
        }
    }
    ~FileObject() override {
        if (deleteOnClose) {
            // The name goes first, then the list entry, then the descriptor. The path so stays
            // listed for deleteOnCloseFilesAtProcessEnd until it is unlinked, and the share claims
            // hold until the close.
            wpx::host().unlink(hostPath.c_str());
            std::lock_guard<std::mutex> guard(deleteOnCloseLock);
            // Erasing through the iterator drops one entry; erasing by value would also drop those
            // of other handles on the same path.
            deleteOnClosePaths.erase(deleteOnClosePaths.find(hostPath));
        }
        wpx::host().close(fd);
    }
    int fd;
    std::string hostPath;
    bool deleteOnClose;
};

// The start of 1970 becomes 116444736000000000, which is 11644473600 seconds times 10000000. Parts
// below 100 ns are dropped, so 250 ns adds 2.
FILETIME toFileTime(const struct timespec &ts) {
    // 100-ns intervals since 1601-01-01
    uint64_t value = (static_cast<uint64_t>(ts.tv_sec) + 11644473600ull) * 10000000ull + ts.tv_nsec / 100;
    return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

// A folder is not reported as read-only, even when its owner lacks write permission and
// CreateFileA and CreateDirectoryA refuse to add to it.
DWORD attributesOf(const struct stat &st) {
    if (S_ISDIR(st.st_mode))
        return FILE_ATTRIBUTE_DIRECTORY;
    return FILE_ATTRIBUTE_ARCHIVE | (isReadOnly(st) ? FILE_ATTRIBUTE_READONLY : 0);
}

// Matches the whole name, ignoring ASCII case. A star tries each tail of the name in turn,
// beginning with no characters skipped: a*c on abbc matches the a, then tries bbc, bc and c, and
// succeeds on the last. A dot is an ordinary character here, which is why FindFirstFileA rewrites
// *.* before calling this.
bool wildcardMatch(const char *pattern, const char *name) {
    if (*pattern == '\0')
        return *name == '\0';
    if (*pattern == '*') {
        for (const char *rest = name;; ++rest) {
            if (wildcardMatch(pattern + 1, rest))
                return true;
            // Tested after the recursive call, so the empty tail is tried too and a trailing star
            // matches at the end of the name.
            if (*rest == '\0')
                return false;
        }
    }
    if (*name == '\0')
        return false;
    if (*pattern == '?' || wpx::asciiLower(*pattern) == wpx::asciiLower(*name))
        return wildcardMatch(pattern + 1, name + 1);
    return false;
}

// A search is a snapshot: FindFirstFileA fills the entries completely, and FindNextFileA just
// hands them out, with next as the index of the following one. Later changes in the folder do not
// show.
class FindObject : public wpx::KernelObject {
public:
    std::vector<WIN32_FIND_DATAA> entries;
    size_t next = 0;
};

bool fillFindData(const std::string &hostPath, const std::string &name, WIN32_FIND_DATAA &data) {
    struct stat st;
    // Returning false leaves the name out of the search. This happens to a file that has gone
    // since the listing, to a link without a target, and to a name that leaves no room for its
    // terminating zero within MAX_PATH.
    if (wpx::host().stat(hostPath.c_str(), &st) != 0 || name.size() >= MAX_PATH)
        return false;
    std::memset(&data, 0, sizeof data);
    data.dwFileAttributes = attributesOf(st);
    data.ftCreationTime = toFileTime(st.st_ctim);
    data.ftLastAccessTime = toFileTime(st.st_atim);
    data.ftLastWriteTime = toFileTime(st.st_mtim);
    // The size is split into two 32-bit halves: 5368709120 bytes (5 GiB) give a high part of 1 and
    // a low part of 1073741824. Folders report 0.
    uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(size);
    std::memcpy(data.cFileName, name.c_str(), name.size() + 1);
    return true;
}

// The device a Windows path names, as Windows reads a last name of CON, PRN, AUX, NUL, COM1 to COM9
// or LPT1 to LPT9 in any folder, with any extension and in any case; empty for a file. A path
// starting with \\?\ names files only.
std::string deviceName(const char *windowsPath) {
    const std::string path = windowsPath;
    if (path.rfind("\\\\?\\", 0) == 0)
        return "";
    // The colon is a separator too, so C:NUL is recognised as well as C:\tmp\NUL.
    const size_t start = path.find_last_of("\\/:");
    std::string name = path.substr(start == std::string::npos ? 0 : start + 1);
    // The name is cut at its first dot before the blanks are dropped, so "com1 .log" becomes "com1
    // ", then "com1", and matches as COM1.
    name = name.substr(0, name.find('.'));
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    for (char &c : name)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL")
        return name;
    // The length and digit tests leave COM0 and COM10 as ordinary file names.
    if (name.size() == 4 && (name.rfind("COM", 0) == 0 || name.rfind("LPT", 0) == 0) && name[3] >= '1' &&
        name[3] <= '9')
        return name;
    return "";
}

// The host file behind a device: NUL is the null device; the machine has no other.
bool deviceHostPath(const std::string &device, std::string &host) {
    if (device != "NUL")
        return failWith(ERROR_FILE_NOT_FOUND);
    host = "/dev/null";
    return true;
}

// Both names open the same existing file.
bool sameFile(const std::string &hostA, const std::string &hostB) {
    // Device and inode number together identify a file. Since stat follows links, two hard links,
    // or a link and its target, count as the same file. If either path cannot be examined the
    // answer is false.
    struct stat a, b;
    return wpx::host().stat(hostA.c_str(), &a) == 0 && wpx::host().stat(hostB.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The last name of a Windows path as written, without the trailing dots and blanks Windows drops.
std::string lastNameOf(const std::string &windowsPath) {
    const size_t start = windowsPath.find_last_of("\\/:");
    std::string name = windowsPath.substr(start == std::string::npos ? 0 : start + 1);
    while (!name.empty() && (name.back() == '.' || name.back() == ' '))
        name.pop_back();
    return name;
}

// A device (the null device) opens as it is; anything else only as a regular file.
int openFileOrDevice(const std::string &host, bool device, int flags, unsigned mode) {
    // openRegularFile would turn the null device away, because it is not a regular file.
    if (device)
        return wpx::host().open(host.c_str(), flags, static_cast<mode_t>(mode));
    return wpx::openRegularFile(host, flags, mode);
}

bool copyHostFile(const std::string &from, const std::string &to, bool failIfExists, bool fromDevice = false,
                  bool toDevice = false) {
    int in = openFileOrDevice(from, fromDevice, O_RDONLY | O_CLOEXEC, 0);
    if (in < 0)
        return failWith(codeForErrno(errno, from));
    struct stat st;
    wpx::host().fstat(in, &st);
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC);
    // The source's permission bits take effect only if this open creates the target; an existing
    // target keeps its own.
    int out = openFileOrDevice(to, toDevice, flags, st.st_mode & 0777);
    if (out < 0) {
        // Worked out before the close below, which may overwrite errno.
        DWORD code = errno == EEXIST ? ERROR_FILE_EXISTS : codeForErrno(errno, to);
        wpx::host().close(in);
        return failWith(code);
    }
    char buffer[65536];
    ssize_t got;
    bool ok = true;
    while ((got = wpx::host().read(in, buffer, sizeof buffer)) > 0) {
        if (!wpx::writeAll(out, buffer, static_cast<size_t>(got))) {
            ok = false;
            break;
        }
    }
    // After the loop, got is 0 at the end of the source, negative after a read error, and positive
    // when a write failed. The error is read here, before the closes can change errno.
    DWORD code = ok && got == 0 ? ERROR_SUCCESS : wpx::errnoToWinError(errno);
    wpx::host().close(in);
    // Some file systems report a failed write only when the file is closed, so the copy counts as
    // done once this succeeds too. An earlier error keeps its own code.
    if (wpx::host().close(out) != 0 && code == ERROR_SUCCESS)
        code = wpx::errnoToWinError(errno);
    if (code != ERROR_SUCCESS)
        return failWith(code);
    return true;
}

// Whether an opener of the file denies deletion (and so renaming) to others.
bool inUseAgainstDelete(const std::string &hostPath) {
    const int fd = wpx::host().open(hostPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    // A file that cannot be opened is taken as not in use, which leaves the decision to the rename
    // that follows. O_NONBLOCK above keeps the open from waiting should the name have become a
    // FIFO.
    if (fd < 0)
        return false;
    const bool inUse = rangeHeld(fd, DeniesDelete) == 1;
    wpx::host().close(fd);
    return inUse;
}

// Copies a file to `to` across drives: the copy takes the place of the target (an existing one only
// when `replaces`) once it is whole; on failure source and target are as they were.
bool replaceWithCopy(const std::string &from, const std::string &to, bool replaces) {
    const int in = wpx::openRegularFile(from, O_RDONLY | O_CLOEXEC, 0);
    if (in < 0)
        return failWith(codeForErrno(errno, from));
    struct stat st;
    wpx::WholeFileOptions options;
    if (wpx::host().fstat(in, &st) == 0)
        options.mode = st.st_mode & 0777;
    options.replaceExisting = replaces;
    // Set by the callback so that a failure is reported against the right path: a read error
    // against `from`, anything else against `to`.
    bool readFailed = false;
    // The callback fills the descriptor it is given and returns true only at the end of the
    // source. Its false marks the copy as not whole.
    const bool copied = wpx::replaceFileWhole(
        to,
        [&](int out) {
            char buffer[65536];
            for (;;) {
                const ssize_t got = wpx::host().read(in, buffer, sizeof buffer);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0) {
                    readFailed = got < 0;
                    return got == 0;
                }
                if (!wpx::writeAll(out, buffer, static_cast<size_t>(got)))
                    return false;
            }
        },
        options);
    // Kept before the close, which may change errno.
    const int err = errno;
    wpx::host().close(in);
    if (!copied)
        return failWith(readFailed ? codeForErrno(err, from) : codeForErrno(err, to));
    return true;
}

// Empties an open file. A handle without write access (reading access that creates the file anew)
// truncates through a second, writing descriptor of the same open file.
bool truncateOpenFile(int fd, bool writable) {
    if (writable)
        return wpx::host().ftruncate(fd, 0) == 0;
    // Opening /proc/self/fd/N reaches the file behind the descriptor, even if its path names
    // another file by now. The share claims belong to fd's own open file description, so closing
    // the writer does not drop them.
    const int writer =
        wpx::host().open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY | O_CLOEXEC, 0);
    if (writer < 0)
        return false;
    const bool done = wpx::host().ftruncate(writer, 0) == 0;
    // CreateFileA turns errno into its error code, so the close must not change it.
    const int err = errno;
    wpx::host().close(writer);
    errno = err;
    return done;
}

} // namespace

namespace wpx {

// Checks a share mode in both directions and then records it: the wanted access against what
// others deny, and what this opener denies against the access others hold. An opener with
// GENERIC_READ and FILE_SHARE_READ takes bytes in HoldsRead, DeniesWrite and DeniesDelete; a
// second one asking for GENERIC_WRITE finds DeniesWrite held and gets ERROR_SHARING_VIOLATION. The
// claim lasts until fd is closed. After a refusal the caller must close fd, since some bytes may
// already be taken.
bool claimShareMode(int fd, DWORD access, DWORD share) {
    bool readable = (wpx::host().fcntl(fd, F_GETFL, 0) & O_ACCMODE) != O_WRONLY;
    // Without this lock two conflicting openers could both finish their tests before either had
    // taken its bytes, and both would succeed.
    if (wpx::host().flock(fd, LOCK_EX) != 0)
        return failWith(errnoToWinError(errno));
    bool read = wantsRead(access), write = wantsWrite(access), del = access & (DELETE | GENERIC_ALL);
    const struct {
        bool applies;
        ClaimKind kind;
    } refusals[] = {{read, DeniesRead},
                    {write, DeniesWrite},
                    {del, DeniesDelete},
                    {!(share & FILE_SHARE_READ), HoldsRead},
                    {!(share & FILE_SHARE_WRITE), HoldsWrite},
                    {!(share & FILE_SHARE_DELETE), HoldsDelete}};
    // A lock call that fails refuses the open: a claim the host could not check or take is none.
    DWORD code = ERROR_SUCCESS;
    for (const auto &refusal : refusals) {
        const int held = refusal.applies ? rangeHeld(fd, refusal.kind) : 0;
        if (held != 0) {
            code = held < 0 ? errnoToWinError(errno) : ERROR_SHARING_VIOLATION;
            break;
        }
    }
    if (code == ERROR_SUCCESS) {
        // The low 20 bits of the process id sit above a 22-bit counter: process 1234 at count 5
        // takes byte 1234 * 4194304 + 5 = 5175771141 of each range it claims. Two holders meet
        // only when both parts coincide.
        off_t slot = (static_cast<off_t>(getpid() & 0xFFFFF) << 22) | (claimCounter++ & 0x3FFFFF);
        // One byte is taken for each access wanted and for each kind of sharing refused. The chain
        // stops at the first failure, so the errno read below belongs to that call.
        const bool taken = (!read || takeByte(fd, HoldsRead, slot, readable)) &&
                           (!write || takeByte(fd, HoldsWrite, slot, readable)) &&
                           (!del || takeByte(fd, HoldsDelete, slot, readable)) &&
                           ((share & FILE_SHARE_READ) || takeByte(fd, DeniesRead, slot, readable)) &&
                           ((share & FILE_SHARE_WRITE) || takeByte(fd, DeniesWrite, slot, readable)) &&
                           ((share & FILE_SHARE_DELETE) || takeByte(fd, DeniesDelete, slot, readable));
        if (!taken) // a conflict on a byte of our own would be a reused slot: still a sharing conflict
            code = errno == EAGAIN || errno == EACCES ? ERROR_SHARING_VIOLATION : errnoToWinError(errno);
    }
    // The result is already settled in `code`, so it does not matter if the unlock changes errno.
    wpx::host().flock(fd, LOCK_UN);
    if (code != ERROR_SUCCESS)
        return failWith(code);
    return true;
}

// Lends out the descriptor: the FileObject still owns and closes it, so callers must not. The
// result is -1 when the handle does not lead to a FileObject.
int fileDescriptor(HANDLE file) {
    auto object = handleObject<FileObject>(file);
    return object ? object->fd : -1;
}

// The new handle takes over fd and closes it when its object goes. No share mode is claimed, and
// no path is kept.
HANDLE newDescriptorHandle(int fd) {
    return newHandle(std::make_shared<FileObject>(fd, std::string(), false));
}

// Removes the files of delete-on-close handles whose objects still exist. The set itself stays as
// it is. A path listed twice is unlinked twice, and the second failure is ignored.
void deleteOnCloseFilesAtProcessEnd() {
    std::lock_guard<std::mutex> guard(deleteOnCloseLock);
    for (const std::string &path : deleteOnClosePaths)
        wpx::host().unlink(path.c_str());
}

int openRegularFile(const std::string &hostPath, int flags, unsigned mode) {
    // Without O_NONBLOCK, opening a FIFO waits for its other end.
    int fd = wpx::host().open(hostPath.c_str(), flags | O_NONBLOCK, static_cast<mode_t>(mode));
    if (fd < 0) {
        // Opening a FIFO for writing without blocking fails with ENXIO when nobody reads from it.
        // It is reported like the other things that are not regular files.
        if (errno == ENXIO)
            errno = EACCES;
        return -1;
    }
    struct stat st;
    // The type is checked on the open descriptor, not the path, so the file that was checked is
    // the one that gets used. O_NONBLOCK served just the open and is cleared, giving the caller
    // ordinary blocking reads and writes. A failure of any of these steps is reported as EACCES.
    if (wpx::host().fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        wpx::host().fcntl(fd, F_SETFL, wpx::host().fcntl(fd, F_GETFL, 0) & ~O_NONBLOCK) != 0) {
        wpx::host().close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

} // namespace wpx

namespace {

// A folder opens only for backup (FILE_FLAG_BACKUP_SEMANTICS) and only as it is: a handle on the
// folder itself, never one that creates, empties or deletes it.
HANDLE openFolder(const std::string &host, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    // OPEN_EXISTING and OPEN_ALWAYS are the two dispositions that leave an existing folder as it
    // is.
    if (!(flags & FILE_FLAG_BACKUP_SEMANTICS) || (flags & FILE_FLAG_DELETE_ON_CLOSE) ||
        (disposition != OPEN_EXISTING && disposition != OPEN_ALWAYS)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    int fd = wpx::host().open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) {
        SetLastError(codeForErrno(errno, host));
        return INVALID_HANDLE_VALUE;
    }
    if (!wpx::claimShareMode(fd, access, share)) {
        wpx::host().close(fd);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = wpx::newHandle(std::make_shared<FileObject>(fd, host, false));
    // The handle is valid either way; for OPEN_ALWAYS the last error tells the caller that the
    // folder was already there.
    SetLastError(disposition == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

} // namespace

// Works in a fixed order: device names, path translation, checks against what stat finds, the host
// open, the share claim, truncation, and last the handle. Contents are touched after the claim, so
// a refused open does not empty a file that others are using. Until the FileObject exists nothing
// owns fd, so each failure after the open must close it.
HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                   DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
    std::string host;
    if (lpFileName == nullptr || dwCreationDisposition < CREATE_NEW ||
        dwCreationDisposition > TRUNCATE_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    bool read = wantsRead(dwDesiredAccess), write = wantsWrite(dwDesiredAccess);
    // Device names are looked for before the path is translated, since NUL stands for the device
    // in any folder. A device skips the disposition and share rules below.
    if (const std::string device = deviceName(lpFileName); !device.empty()) {
        if (!deviceHostPath(device, host))
            return INVALID_HANDLE_VALUE;
        int fd = wpx::host().open(host.c_str(),
                                  O_CLOEXEC | (read && write ? O_RDWR
                                               : write       ? O_WRONLY
                                                             : O_RDONLY),
                                  0);
        if (fd < 0) {
            SetLastError(wpx::errnoToWinError(errno));
            return INVALID_HANDLE_VALUE;
        }
        SetLastError(ERROR_SUCCESS);
        return wpx::newHandle(std::make_shared<FileObject>(fd, std::string(), false));
    }
    // Every disposition except OPEN_EXISTING may create or empty the file, so the path is then
    // translated for writing even if read access alone is wanted.
    const bool changes = write || dwCreationDisposition != OPEN_EXISTING ||
                         (dwFlagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) || (dwDesiredAccess & DELETE);
    if (!wpx::toHostPath(lpFileName, host, changes ? wpx::PathUse::Write : wpx::PathUse::Read))
        return INVALID_HANDLE_VALUE;
    if (dwCreationDisposition == TRUNCATE_EXISTING && !write) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    // Remembered for the rest of the call: it also decides whether a refused claim removes the
    // file, whether there is anything to truncate, and what the last error reports.
    bool existed = wpx::host().stat(host.c_str(), &st) == 0;
    if (existed && S_ISDIR(st.st_mode))
        return openFolder(host, dwDesiredAccess, dwShareMode, dwCreationDisposition, dwFlagsAndAttributes);
    // Comes before the read-only test, so CREATE_NEW on an existing read-only file reports
    // ERROR_FILE_EXISTS and not ERROR_ACCESS_DENIED.
    if (existed && dwCreationDisposition == CREATE_NEW) {
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
    }
    // Tested on the permission bits and not left to the open, because a privileged host user could
    // open the file in spite of them.
    if (existed &&
        (write || dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING) &&
        isReadOnly(st)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    bool creates = dwCreationDisposition == CREATE_NEW || dwCreationDisposition == CREATE_ALWAYS ||
                   dwCreationDisposition == OPEN_ALWAYS;
    if (!existed && creates) {
        struct stat dir;
        // A missing parent folder passes this test. The open below then fails with ENOENT, which
        // codeForErrno reports as ERROR_PATH_NOT_FOUND.
        if (wpx::host().stat(parentOf(host).c_str(), &dir) == 0 && S_ISDIR(dir.st_mode) && isReadOnly(dir)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
    }

    int flags = O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
    if (creates)
        flags |= O_CREAT;
    // Catches a file that someone else created since the stat above: the open then fails with
    // EEXIST.
    if (dwCreationDisposition == CREATE_NEW)
        flags |= O_EXCL;
    // Append access without write access writes at the end of the file, wherever the pointer is.
    if ((dwDesiredAccess & FILE_APPEND_DATA) &&
        !(dwDesiredAccess & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA)))
        flags |= O_APPEND;
    // Files are executable as on Windows, where a file's default rights include running it: a
    // program written out by the installer (the LZMA coder, a package's programs) can be started.
    mode_t mode = (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0555 : 0755;
    // The mode matters only when this open creates the file. A new file with mode 0555 can still
    // be written through this descriptor, since the permissions apply to later opens.
    int fd = wpx::openRegularFile(host, flags, mode);
    if (fd < 0) {
        SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : codeForErrno(errno, host));
        return INVALID_HANDLE_VALUE;
    }
    DWORD access = dwDesiredAccess;
    // Deleting on close is treated as DELETE access, so the claim is refused if another opener
    // does not share deletion.
    if (dwFlagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE)
        access |= DELETE;
    if (!wpx::claimShareMode(fd, access, dwShareMode)) {
        wpx::host().close(fd);
        // The open above created the file if it was not there before, so a refused claim takes it
        // away again.
        if (!existed)
            wpx::host().unlink(host.c_str());
        return INVALID_HANDLE_VALUE;
    }
    // O_TRUNC is not among the open flags, because emptying has to wait for the claim. A file that
    // did not exist before is empty already.
    bool truncates =
        existed && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING);
    if (truncates && !truncateOpenFile(fd, write)) {
        DWORD code = wpx::errnoToWinError(errno);
        wpx::host().close(fd);
        SetLastError(code);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = wpx::newHandle(
        std::make_shared<FileObject>(fd, host, (dwFlagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0));
    // Both dispositions succeed on an existing file and say so through the last error, so callers
    // must judge success by the handle and not by the error code.
    bool reportsExisting =
        existed && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS);
    SetLastError(reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

// Reads on until the buffer is full or the input ends. Reaching the end is a success with a
// smaller count, 0 if nothing was left. On a pipe the call waits until the full amount has come or
// the writing side is closed.
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              void *) {
    int fd = wpx::fileDescriptor(hFile);
    if (lpNumberOfBytesRead)
        *lpNumberOfBytesRead = 0;
    if (fd < 0)
        return failWith(ERROR_INVALID_HANDLE);
    if (lpBuffer == nullptr && nNumberOfBytesToRead > 0)
        return failWith(ERROR_NOACCESS); // no memory to read into, as Windows reports a bad buffer
    DWORD total = 0;
    while (total < nNumberOfBytesToRead) {
        ssize_t got =
            wpx::host().read(fd, static_cast<char *>(lpBuffer) + total, nNumberOfBytesToRead - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            if (lpNumberOfBytesRead)
                *lpNumberOfBytesRead = total;
            // The handle has a descriptor, so EBADF here means that it was not opened for reading.
            return failWith(errno == EBADF ? ERROR_ACCESS_DENIED : wpx::errnoToWinError(errno));
        }
        if (got == 0)
            break;
        total += static_cast<DWORD>(got);
    }
    if (lpNumberOfBytesRead)
        *lpNumberOfBytesRead = total;
    return TRUE;
}

namespace {

// The bytes this process's writes have added to files on a machine whose profile fixes the free
// space, for that machine and figure (another machine or figure starts again from none).
struct DiskUse {
    std::mutex lock;
    std::string machineAndFigure;
    uint64_t added = 0;
};

// A write that would take the machine past the free space it reports fails as on a full disk. The
// profile's FreeDiskSpace stays the figure reported, and the bytes each program adds to files count
// against it; without it the host's own disk decides (ENOSPC).
bool fitsOnDisk(int fd, DWORD count) {
    const std::string figure = wpx::profileValue("FreeDiskSpace");
    struct stat st;
    if (figure.empty() || count == 0 || wpx::host().fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return true;
    // An appending write lands at the end of the file wherever the pointer stands, so the size is
    // its starting position.
    const off_t position =
        (wpx::host().fcntl(fd, F_GETFL, 0) & O_APPEND) != 0 ? st.st_size : wpx::host().lseek(fd, 0, SEEK_CUR);
    if (position < 0)
        return true;
    const uint64_t end = static_cast<uint64_t>(position) + count;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // Only growth uses space; overwriting inside the file is free. In a file of 100 bytes, 30
    // bytes written at position 90 end at 120 and count as 20.
    if (end <= size)
        return true;
    static DiskUse use;
    std::lock_guard<std::mutex> guard(use.lock);
    const std::string key = wpx::machineDir() + '\n' + figure;
    // The count is kept for one pair of machine folder and figure. It only grows while the pair
    // stays the same and starts again from 0 when either part changes.
    if (use.machineAndFigure != key) {
        use.machineAndFigure = key;
        use.added = 0;
    }
    const uint64_t free = std::strtoull(figure.c_str(), nullptr, 10);
    // A write that fills the space exactly still fits: with 1000 bytes free and 980 added, growth
    // of 20 passes and growth of 21 is refused.
    if (use.added + (end - size) > free)
        return false;
    use.added += end - size;
    return true;
}

} // namespace

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               void *) {
    int fd = wpx::fileDescriptor(hFile);
    if (lpNumberOfBytesWritten)
        *lpNumberOfBytesWritten = 0;
    if (fd < 0)
        return failWith(ERROR_INVALID_HANDLE);
    // Decided for the whole request before the first byte goes out, so a write refused here leaves
    // the file unchanged.
    if (!fitsOnDisk(fd, nNumberOfBytesToWrite))
        return failWith(ERROR_DISK_FULL);
    DWORD total = 0;
    // The host may take fewer bytes than it was given, so the loop goes on from where it stopped.
    // If an error ends it, total tells the caller how much was already written.
    while (total < nNumberOfBytesToWrite) {
        ssize_t put =
            wpx::host().write(fd, static_cast<const char *>(lpBuffer) + total, nNumberOfBytesToWrite - total);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0) {
            if (lpNumberOfBytesWritten)
                *lpNumberOfBytesWritten = total;
            return failWith(errno == EBADF ? ERROR_ACCESS_DENIED : wpx::errnoToWinError(errno));
        }
        total += static_cast<DWORD>(put);
    }
    if (lpNumberOfBytesWritten)
        *lpNumberOfBytesWritten = total;
    return TRUE;
}

BOOL GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
    int fd = wpx::fileDescriptor(hFile);
    struct stat st;
    if (fd < 0 || wpx::host().fstat(fd, &st) != 0)
        return failWith(ERROR_INVALID_HANDLE);
    lpFileSize->QuadPart = st.st_size;
    return TRUE;
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(hFile, &size))
        return INVALID_FILE_SIZE;
    if (lpFileSizeHigh)
        *lpFileSizeHigh = static_cast<DWORD>(size.QuadPart >> 32);
    // INVALID_FILE_SIZE can also be the low half of a real size, so a caller needs this cleared
    // error to tell success from failure.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size.QuadPart);
}

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
    int fd = wpx::fileDescriptor(hFile);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    // With a high part, the two halves form one signed 64-bit distance. The low half goes through
    // uint32_t so that its sign does not spill into the high half: high 1 and low -1 give
    // 0x1FFFFFFFF. Without a high part the low value is signed on its own, so -10 moves back ten
    // bytes.
    int64_t distance = lpDistanceToMoveHigh
                           ? static_cast<int64_t>(
                                 (static_cast<uint64_t>(static_cast<uint32_t>(*lpDistanceToMoveHigh)) << 32) |
                                 static_cast<uint32_t>(lDistanceToMove))
                           : lDistanceToMove;
    int whence = dwMoveMethod == FILE_BEGIN ? SEEK_SET : dwMoveMethod == FILE_CURRENT ? SEEK_CUR : SEEK_END;
    off_t position = wpx::host().lseek(fd, distance, whence);
    if (position < 0 || dwMoveMethod > FILE_END) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (lpDistanceToMoveHigh)
        *lpDistanceToMoveHigh = static_cast<LONG>(position >> 32);
    // As in GetFileSize, the low half of a real position may equal the failure value, and the
    // cleared error tells them apart.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(position);
}

BOOL SetEndOfFile(HANDLE hFile) {
    int fd = wpx::fileDescriptor(hFile);
    if (fd < 0)
        return failWith(ERROR_INVALID_HANDLE);
    // Seeking by 0 from the current position just reads the pointer. The file is cut there, or
    // extended with zero bytes if the pointer lies past its end.
    off_t position = wpx::host().lseek(fd, 0, SEEK_CUR);
    if (position < 0 || wpx::host().ftruncate(fd, position) != 0)
        return failWith(wpx::errnoToWinError(errno));
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE hFile) {
    int fd = wpx::fileDescriptor(hFile);
    if (fd < 0)
        return failWith(ERROR_INVALID_HANDLE);
    return wpx::host().fsync(fd) == 0 ? TRUE : failWith(wpx::errnoToWinError(errno));
}

BOOL DeleteFileA(LPCSTR lpFileName) {
    std::string host;
    if (lpFileName == nullptr)
        return failWith(ERROR_INVALID_PARAMETER);
    if (!wpx::toHostPath(lpFileName, host, wpx::PathUse::Entry))
        return FALSE;
    struct stat st;
    // lstat looks at the name itself, so for a symbolic link the link is deleted, whatever the
    // attributes of its target.
    if (wpx::host().lstat(host.c_str(), &st) != 0)
        return failWith(codeForErrno(errno, host));
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && isReadOnly(st)))
        return failWith(ERROR_ACCESS_DENIED);
    if (S_ISREG(st.st_mode)) {
        int fd = wpx::host().open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
        // A file that cannot be opened for reading skips the share test, and unlink decides.
        if (fd >= 0) {
            // Any nonzero answer becomes true, so the deletion is also refused when rangeHeld
            // returns -1 because the host could not tell.
            bool inUse = rangeHeld(fd, DeniesDelete);
            wpx::host().close(fd);
            if (inUse)
                return failWith(ERROR_SHARING_VIOLATION);
        }
    }
    if (wpx::host().unlink(host.c_str()) != 0)
        return failWith(codeForErrno(errno, host));
    return TRUE;
}

BOOL CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists) {
    std::string from, to;
    if (lpExistingFileName == nullptr || lpNewFileName == nullptr)
        return failWith(ERROR_INVALID_PARAMETER);
    const std::string fromDevice = deviceName(lpExistingFileName), toDevice = deviceName(lpNewFileName);
    // Either side may be a device: copying from NUL gives an empty file, and copying to NUL reads
    // the source and keeps nothing.
    if (!(fromDevice.empty() ? wpx::toHostPath(lpExistingFileName, from, wpx::PathUse::Read)
                             : deviceHostPath(fromDevice, from)) ||
        !(toDevice.empty() ? wpx::toHostPath(lpNewFileName, to) : deviceHostPath(toDevice, to)))
        return FALSE;
    // A file copied onto itself would be emptied: Windows finds it in use.
    if (toDevice.empty() && sameFile(from, to))
        return failWith(ERROR_SHARING_VIOLATION);
    struct stat st;
    // With bFailIfExists this test is not needed, since O_EXCL in copyHostFile refuses an existing
    // target with ERROR_FILE_EXISTS.
    if (!bFailIfExists && toDevice.empty() && wpx::host().stat(to.c_str(), &st) == 0 &&
        (S_ISDIR(st.st_mode) || isReadOnly(st)))
        return failWith(ERROR_ACCESS_DENIED);
    return copyHostFile(from, to, bFailIfExists, !fromDevice.empty(), !toDevice.empty()) ? TRUE : FALSE;
}

// Tries a plain rename and falls back to a copy only between file systems. The tests before the
// rename are needed because a POSIX rename silently replaces an existing file and knows nothing of
// share claims. Both names are examined with lstat, so a link is moved as a link.
BOOL MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags) {
    std::string from, to;
    if (lpExistingFileName == nullptr || lpNewFileName == nullptr || (dwFlags & MOVEFILE_DELAY_UNTIL_REBOOT))
        return failWith(ERROR_INVALID_PARAMETER);
    if (!wpx::toHostPath(lpExistingFileName, from, wpx::PathUse::Entry) ||
        !wpx::toHostPath(lpNewFileName, to, wpx::PathUse::Entry))
        return FALSE;
    struct stat st;
    if (wpx::host().lstat(from.c_str(), &st) != 0)
        return failWith(codeForErrno(errno, from));
    // Onto itself: nothing to do, unless the new name changes the case of the last name.
    if (sameFile(from, to)) {
        // The folder comes from `to`, but the last name is taken as the caller wrote it, so that a
        // change from Setup.LOG to setup.log is not lost if `to` carries another spelling.
        const std::string renamed = parentOf(to) + "/" + lastNameOf(lpNewFileName);
        if (renamed == to || wpx::host().rename(from.c_str(), renamed.c_str()) == 0)
            return TRUE;
        return failWith(codeForErrno(errno, renamed));
    }
    // An opener that does not share deletion keeps the file where it is, as it keeps it from being
    // deleted.
    if (S_ISREG(st.st_mode) && inUseAgainstDelete(from))
        return failWith(ERROR_SHARING_VIOLATION);
    const bool replaces = (dwFlags & MOVEFILE_REPLACE_EXISTING) != 0;
    if (wpx::host().lstat(to.c_str(), &st) == 0 && !replaces)
        return failWith(ERROR_ALREADY_EXISTS);
    if (wpx::host().rename(from.c_str(), to.c_str()) == 0)
        return TRUE;
    // EXDEV means that the two paths lie on different file systems. Any other error, or a move
    // without MOVEFILE_COPY_ALLOWED, ends here.
    if (errno != EXDEV || !(dwFlags & MOVEFILE_COPY_ALLOWED))
        return failWith(codeForErrno(errno, to));
    // Across drives: a copy that takes the target's place only once it is whole, then the source
    // goes. A copy reads through a link where a rename moved the link itself.
    if (!wpx::toHostPath(lpExistingFileName, from, wpx::PathUse::Write))
        return FALSE;
    if (!replaceWithCopy(from, to, replaces))
        return FALSE;
    // The move counts as done once the copy is in place, so the result of this unlink is not
    // checked. Windows likewise reports success when the source of such a move cannot be deleted.
    wpx::host().unlink(from.c_str());
    return TRUE;
}

BOOL MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) {
    // Moves across drives are allowed, but without MOVEFILE_REPLACE_EXISTING an existing target
    // makes the move fail with ERROR_ALREADY_EXISTS.
    return MoveFileExA(lpExistingFileName, lpNewFileName, MOVEFILE_COPY_ALLOWED);
}

BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES) {
    std::string host;
    if (lpPathName == nullptr)
        return failWith(ERROR_INVALID_PARAMETER);
    if (!wpx::toHostPath(lpPathName, host))
        return FALSE;
    struct stat dir;
    if (wpx::host().stat(parentOf(host).c_str(), &dir) == 0 && isReadOnly(dir))
        return failWith(ERROR_ACCESS_DENIED);
    // mkdir creates one level only, so ENOENT means that a parent folder is missing and is
    // reported as a bad path directly, without codeForErrno.
    if (wpx::host().mkdir(host.c_str(), 0755) != 0)
        return failWith(errno == EEXIST   ? ERROR_ALREADY_EXISTS
                        : errno == ENOENT ? ERROR_PATH_NOT_FOUND
                                          : wpx::errnoToWinError(errno));
    return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR lpPathName) {
    std::string host;
    if (lpPathName == nullptr)
        return failWith(ERROR_INVALID_PARAMETER);
    if (!wpx::toHostPath(lpPathName, host, wpx::PathUse::Entry))
        return FALSE;
    struct stat st;
    if (wpx::host().lstat(host.c_str(), &st) != 0)
        return failWith(codeForErrno(errno, host));
    // Because of lstat, a symbolic link to a folder is not a folder here and is refused as well.
    if (!S_ISDIR(st.st_mode))
        return failWith(ERROR_DIRECTORY);
    // POSIX lets rmdir report a folder that still has entries as either ENOTEMPTY or EEXIST.
    if (wpx::host().rmdir(host.c_str()) != 0)
        return failWith(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY
                                                              : codeForErrno(errno, host));
    return TRUE;
}

DWORD GetFileAttributesA(LPCSTR lpFileName) {
    std::string host;
    if (lpFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    if (!wpx::toHostPath(lpFileName, host, wpx::PathUse::Read))
        return INVALID_FILE_ATTRIBUTES;
    struct stat st;
    // stat follows links, so the attributes are those of the target, and a link without a target
    // counts as not found.
    if (wpx::host().stat(host.c_str(), &st) != 0) {
        SetLastError(codeForErrno(errno, host));
        return INVALID_FILE_ATTRIBUTES;
    }
    return attributesOf(st);
}

BOOL SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes) {
    std::string host;
    if (lpFileName == nullptr)
        return failWith(ERROR_INVALID_PARAMETER);
    if (!wpx::toHostPath(lpFileName, host))
        return FALSE;
    struct stat st;
    if (wpx::host().stat(host.c_str(), &st) != 0)
        return failWith(codeForErrno(errno, host));
    // Succeeds without changing anything, in line with attributesOf, which reports no read-only
    // attribute for folders.
    if (S_ISDIR(st.st_mode))
        return TRUE;
    mode_t mode = st.st_mode & 07777;
    // Setting read-only removes write permission for everyone, but clearing it gives it back to
    // the owner alone: 0775 becomes 0555 and then 0755. The other attributes are ignored.
    mode = (dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~0222) : (mode | S_IWUSR);
    if (wpx::host().chmod(host.c_str(), mode) != 0)
        return failWith(wpx::errnoToWinError(errno));
    return TRUE;
}

HANDLE FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
    if (lpFileName == nullptr || lpFindFileData == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string pattern = lpFileName;
    size_t cut = pattern.find_last_of("\\/");
    std::string folder = cut == std::string::npos ? "." : pattern.substr(0, cut + 1);
    std::string last = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
    if (last.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // On Windows *.* also matches names without a dot, which wildcardMatch would turn down.
    if (last == "*.*")
        last = "*";
    std::string hostFolder;
    if (!wpx::toHostPath(folder, hostFolder, wpx::PathUse::Read))
        return INVALID_HANDLE_VALUE;
    DIR *listing = wpx::host().opendir(hostFolder.c_str());
    if (listing == nullptr) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // A drive's root has no entries for itself and its parent.
    const std::string windowsFolder = wpx::toWindowsPath(hostFolder);
    const bool driveRoot = windowsFolder.size() == 3 && windowsFolder[1] == ':' && windowsFolder[2] == '\\';
    std::vector<std::string> names;
    while (dirent *entry = wpx::host().readdir(listing)) {
        const std::string name = entry->d_name;
        if (driveRoot && (name == "." || name == ".."))
            continue;
        if (wildcardMatch(last.c_str(), entry->d_name))
            names.push_back(name);
    }
    wpx::host().closedir(listing);
    // readdir returns names in no particular order, so they are sorted without regard to ASCII
    // case to give callers a steady sequence.
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return wpx::asciiLower(x) < wpx::asciiLower(y);
        });
    });
    auto search = std::make_shared<FindObject>();
    for (const std::string &name : names) {
        WIN32_FIND_DATAA data;
        if (fillFindData(hostFolder + "/" + name, name, data))
            search->entries.push_back(data);
    }
    // An existing folder without a match reports the same ERROR_FILE_NOT_FOUND as a pattern
    // without a last name, and no handle is made.
    if (search->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *lpFindFileData = search->entries[0];
    // Entry 0 has just been handed out, so FindNextFileA begins with entry 1.
    search->next = 1;
    SetLastError(ERROR_SUCCESS);
    return wpx::newHandle(search);
}

BOOL FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
    auto search = wpx::handleObject<FindObject>(hFindFile);
    if (!search)
        return failWith(ERROR_INVALID_HANDLE);
    // This is the normal end of a search. The handle stays valid and still has to be closed with
    // FindClose.
    if (search->next >= search->entries.size())
        return failWith(ERROR_NO_MORE_FILES);
    *lpFindFileData = search->entries[search->next++];
    return TRUE;
}

BOOL FindClose(HANDLE hFindFile) {
    // A handle that does not lead to a search is refused and left open.
    if (!wpx::handleObject<FindObject>(hFindFile))
        return failWith(ERROR_INVALID_HANDLE);
    wpx::releaseHandle(hFindFile);
    return TRUE;
}

DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
    const std::string path = wpx::tempFolder();
    // The two results count differently: on success the length without the terminating zero,
    // otherwise the size needed with it. For a path of 8 characters, a buffer of 8 returns 9 and a
    // buffer of 9 returns 8, so a result larger than the buffer means nothing was copied.
    if (nBufferLength < path.size() + 1 || lpBuffer == nullptr)
        return static_cast<DWORD>(path.size() + 1);
    std::memcpy(lpBuffer, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

DWORD GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
    std::string path = wpx::currentFolder();
    // 0 is the failure result here; the lengths below follow the same rule as in GetTempPathA.
    if (path.empty())
        return 0;
    if (nBufferLength < path.size() + 1 || lpBuffer == nullptr)
        return static_cast<DWORD>(path.size() + 1);
    std::memcpy(lpBuffer, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

BOOL GetDiskFreeSpaceExA(LPCSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                         PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes) {
    std::string host;
    if (!wpx::toHostPath(lpDirectoryName ? lpDirectoryName : "C:\\", host, wpx::PathUse::Read))
        return FALSE;
    struct stat st;
    // The second stat picks the error: a path that is missing gives ERROR_PATH_NOT_FOUND, one that
    // exists but is no folder gives ERROR_DIRECTORY.
    if (wpx::host().stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return failWith(wpx::host().stat(host.c_str(), &st) != 0 ? ERROR_PATH_NOT_FOUND : ERROR_DIRECTORY);
    struct statvfs fs;
    if (wpx::host().statvfs(host.c_str(), &fs) != 0)
        return failWith(wpx::errnoToWinError(errno));
    uint64_t total = static_cast<uint64_t>(fs.f_blocks) * fs.f_frsize;
    uint64_t available = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    uint64_t free = static_cast<uint64_t>(fs.f_bfree) * fs.f_frsize;
    std::string forced = wpx::profileValue("FreeDiskSpace");
    if (!forced.empty()) {
        // The profile's figure replaces both free counts. The total is raised when it is smaller,
        // so a disk never reports more free space than it has: a total of 100 GB with a figure of
        // 500 GB is reported as 500 GB.
        available = free = std::strtoull(forced.c_str(), nullptr, 10);
        if (total < free)
            total = free;
    }
    if (lpFreeBytesAvailableToCaller)
        lpFreeBytesAvailableToCaller->QuadPart = available;
    if (lpTotalNumberOfBytes)
        lpTotalNumberOfBytes->QuadPart = total;
    if (lpTotalNumberOfFreeBytes)
        lpTotalNumberOfFreeBytes->QuadPart = free;
    return TRUE;
}

BOOL GetDiskFreeSpaceA(LPCSTR lpRootPathName, LPDWORD lpSectorsPerCluster, LPDWORD lpBytesPerSector,
                       LPDWORD lpNumberOfFreeClusters, LPDWORD lpTotalNumberOfClusters) {
    ULARGE_INTEGER available, total, free;
    if (!GetDiskFreeSpaceExA(lpRootPathName, &available, &total, &free))
        return FALSE;
    // The geometry is fixed and not the host's: 8 sectors of 512 bytes make clusters of 4096
    // bytes, so 1 GiB is reported as 262144 clusters.
    const DWORD sectorsPerCluster = 8, bytesPerSector = 512;
    const uint64_t clusterBytes = uint64_t{sectorsPerCluster} * bytesPerSector;
    // Rounds down to whole clusters, so 10000 bytes give 2, and stops at the largest DWORD so that
    // a huge disk does not wrap round to a small count.
    auto clusters = [&](uint64_t bytes) {
        return static_cast<DWORD>(std::min<uint64_t>(bytes / clusterBytes, 0xFFFFFFFFu));
    };
    if (lpSectorsPerCluster)
        *lpSectorsPerCluster = sectorsPerCluster;
    if (lpBytesPerSector)
        *lpBytesPerSector = bytesPerSector;
    if (lpNumberOfFreeClusters)
        *lpNumberOfFreeClusters = clusters(available.QuadPart);
    if (lpTotalNumberOfClusters)
        *lpTotalNumberOfClusters = clusters(total.QuadPart);
    return TRUE;
}
