/*
 * Implements named shared memory on POSIX shared memory objects, using flock on their descriptors
 * to tell whether anyone still uses them. Creating and opening both take the machine-wide lock,
 * clear an abandoned name, open the object and wrap it in a handle that holds a shared lock.
 * Mapping a view records its address, its length and a reference to the object in a table of this
 * process, so the object outlives its closed handle. When the last reference goes, the destructor
 * takes the machine-wide lock again and decides whether the name goes too.
 */
#include "WinFileMapping.h"
#include "WinError.h"
#include "WinHandle.h"
#include "WinHost.h"
#include "WinMachine.h"
#include "WinState.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every open handle holds a shared lock on its object; a closer that can take the exclusive lock is
// the last user and removes the name. Opening and closing are serialised by one lock file of the
// machine, so a name is never removed between another process's open and its shared lock.
class MappingLock {
public:
    // The folder comes first, because O_CREAT makes the file but not its parents. A flock belongs
    // to one opening of the file, so two threads that each construct a MappingLock exclude each
    // other just as two processes do.
    MappingLock() {
        std::string dir = wpx::machine()->stateFolder();
        wpx::makeHostDirs(dir, 0700);
        fd = wpx::host().open((dir + "/mappings.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // A signal can interrupt the wait; only then is it started again.
        if (fd >= 0)
            while (wpx::host().flock(fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~MappingLock() {
        if (fd >= 0)
            wpx::host().close(fd); // releases the lock
    }
    MappingLock(const MappingLock &) = delete;
    MappingLock &operator=(const MappingLock &) = delete;

private:
    int fd = -1;
};

// Shortens a path of any length to 64 bits, so that it takes a fixed 16 hex digits in the object
// name. The bytes are read as unsigned, and the multiplication wraps by design.
uint64_t fnv1a(const std::string &text) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text)
        hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

// "/wpx.<uid>.<machine hash>.<name>", the name's characters outside [A-Za-z0-9_.-] as %XX.
bool hostName(LPCSTR name, std::string &out) {
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "/wpx.%u.%016llx.", static_cast<unsigned>(getuid()),
                  static_cast<unsigned long long>(fnv1a(wpx::machineDir())));
    out = prefix;
    for (const char *p = name; *p != 0; ++p) {
        // Unsigned, so that a byte above 127 prints as two digits and not as a sign-extended
        // value. A name "a\b" becomes "a%5Cb". "%" is escaped as well, to "%25", so two different
        // names never give the same text.
        unsigned char c = static_cast<unsigned char>(*p);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
            c == '-' || c == '.') {
            out += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        }
    }
    // The prefix and the leading slash count towards the limit, and each escaped character counts
    // as three.
    return out.size() < NAME_MAX;
}

// Owns the descriptor and, through it, the shared lock that marks the object as in use. Handles
// and views share one instance.
class MappingObject : public wpx::KernelObject {
public:
    MappingObject(int descriptor, std::string hostName, bool canWrite)
        : fd(descriptor), name(std::move(hostName)), writable(canWrite) {}
    // Takes the MappingLock itself, so the last reference must not be dropped by a thread that
    // already holds one: the second flock would wait for the first forever.
    ~MappingObject() override {
        MappingLock lock;
        // Asks to turn its own shared lock into an exclusive one without waiting. That fails while
        // another descriptor holds a shared lock, and then the name stays. The descriptor is
        // closed before the MappingLock is released.
        if (wpx::host().flock(fd, LOCK_EX | LOCK_NB) == 0)
            wpx::host().shm_unlink(name.c_str());
        wpx::host().close(fd);
    }
    int fd;
    std::string name;
    bool writable;
};

struct View {
    std::shared_ptr<MappingObject> mapping; // a view keeps its mapping alive
    size_t length;
};

// Guards the table below, which is keyed by the start address of each view.
std::mutex viewsLock;
std::map<uintptr_t, View> views;

// Under the MappingLock: a name left behind by a process that ended without closing its handles
// (nobody holds its shared lock) is removed, as its last user would have done.
void removeIfUnused(const std::string &name) {
    int fd = wpx::host().shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return;
    if (wpx::host().flock(fd, LOCK_EX | LOCK_NB) == 0)
        wpx::host().shm_unlink(name.c_str());
    wpx::host().close(fd);
}

// Under the MappingLock: the handle of an open object, or null with the last error.
HANDLE adopt(int fd, const std::string &name, bool writable) {
    // Reads the errno of the caller's shm_open, so nothing that may change errno can come between
    // the two.
    if (fd < 0) {
        SetLastError(wpx::errnoToWinError(errno));
        return nullptr;
    }
    // From here on the object counts as used. The MappingObject takes over the descriptor and
    // closes it.
    wpx::host().flock(fd, LOCK_SH);
    return wpx::newHandle(std::make_shared<MappingObject>(fd, name, writable));
}

} // namespace

HANDLE CreateFileMappingA(HANDLE hFile, LPSECURITY_ATTRIBUTES, DWORD flProtect, DWORD dwMaximumSizeHigh,
                          DWORD dwMaximumSizeLow, LPCSTR lpName) {
    if (hFile != INVALID_HANDLE_VALUE || lpName == nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if ((flProtect != PAGE_READWRITE && flProtect != PAGE_READONLY) ||
        (dwMaximumSizeHigh == 0 && dwMaximumSizeLow == 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string name;
    if (!hostName(lpName, name)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // High 1 and low 0 give 4294967296 bytes.
    off_t size = static_cast<off_t>(static_cast<uint64_t>(dwMaximumSizeHigh) << 32 | dwMaximumSizeLow);
    MappingLock lock;
    removeIfUnused(name);
    // O_EXCL tells a new object from an existing one. Only a new one is given a size; an existing
    // one is opened again without it.
    int fd = wpx::host().shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool existed = fd < 0 && errno == EEXIST;
    if (existed) {
        fd = wpx::host().shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0600);
    } else if (fd >= 0 && wpx::host().ftruncate(fd, size) != 0) {
        // errno is saved before the cleanup can change it. The name is removed while the lock is
        // held, so no other process finds an object without its size.
        int err = errno;
        wpx::host().close(fd);
        wpx::host().shm_unlink(name.c_str());
        SetLastError(err == EFBIG || err == ENOSPC ? ERROR_NOT_ENOUGH_MEMORY : wpx::errnoToWinError(err));
        return nullptr;
    }
    HANDLE handle = adopt(fd, name, flProtect == PAGE_READWRITE);
    // Success sets the last error too, since the handle alone does not show whether the mapping is
    // new.
    if (handle != nullptr)
        SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

HANDLE OpenFileMappingA(DWORD dwDesiredAccess, BOOL, LPCSTR lpName) {
    std::string name;
    if (lpName == nullptr || !hostName(lpName, name)) {
        SetLastError(lpName == nullptr ? ERROR_INVALID_PARAMETER : ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    // Any bit besides FILE_MAP_READ opens the object for writing, so FILE_MAP_ALL_ACCESS does.
    bool writable = (dwDesiredAccess & ~FILE_MAP_READ) != 0;
    MappingLock lock;
    removeIfUnused(name);
    int fd = wpx::host().shm_open(name.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC, 0);
    return adopt(fd, name, writable);
}

LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                     DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap) {
    auto mapping = wpx::handleObject<MappingObject>(hFileMappingObject);
    if (!mapping) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    bool write = (dwDesiredAccess & (FILE_MAP_WRITE | FILE_MAP_COPY)) != 0;
    struct stat st;
    uint64_t offset = static_cast<uint64_t>(dwFileOffsetHigh) << 32 | dwFileOffsetLow;
    // The offset is compared first, so the subtraction cannot wrap, and no sum of offset and
    // length can overflow. With a size of 100000 and an offset of 65536, 34464 bytes remain:
    // asking for 34465 is refused.
    if ((write && !mapping->writable) || wpx::host().fstat(mapping->fd, &st) != 0 ||
        offset >= static_cast<uint64_t>(st.st_size) ||
        dwNumberOfBytesToMap > static_cast<uint64_t>(st.st_size) - offset) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // Offsets go in steps of 64 KB: 131072 passes, 4096 does not, even where it is a multiple of
    // the page size.
    if (offset % 65536 != 0) {
        SetLastError(ERROR_MAPPED_ALIGNMENT);
        return nullptr;
    }
    size_t length =
        dwNumberOfBytesToMap != 0 ? dwNumberOfBytesToMap : static_cast<size_t>(st.st_size - offset);
    void *view = wpx::host().mmap(nullptr, length, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED,
                                  mapping->fd, static_cast<off_t>(offset));
    if (view == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(viewsLock);
    // The reference moves into the table and keeps the descriptor open until UnmapViewOfFile.
    views[reinterpret_cast<uintptr_t>(view)] = View{std::move(mapping), length};
    return view;
}

BOOL UnmapViewOfFile(LPCVOID lpBaseAddress) {
    std::shared_ptr<MappingObject> mapping; // released outside viewsLock: it may remove the name
    {
        std::lock_guard<std::mutex> guard(viewsLock);
        auto found = views.find(reinterpret_cast<uintptr_t>(lpBaseAddress));
        if (found == views.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        // Unmapped while the table is locked: once the address is free, another thread's mmap may
        // return it, and its new entry must not be added before the old one is erased.
        wpx::host().munmap(const_cast<void *>(lpBaseAddress), found->second.length);
        mapping = std::move(found->second.mapping);
        views.erase(found);
    }
    return TRUE;
}

BOOL FlushViewOfFile(LPCVOID lpBaseAddress, SIZE_T dwNumberOfBytesToFlush) {
    auto address = reinterpret_cast<uintptr_t>(lpBaseAddress);
    std::lock_guard<std::mutex> guard(viewsLock);
    // Finds the first view that starts after the address, so the one before it is the only view
    // that can contain it. The address may lie anywhere inside, not just at the start.
    auto after = views.upper_bound(address);
    if (after == views.begin() || address >= std::prev(after)->first + std::prev(after)->second.length) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    auto &[start, view] = *std::prev(after);
    // With a view at 0x10000 of length 0x3000 and an address of 0x11800, 0x1800 bytes remain. A
    // larger request is cut to that.
    size_t rest = start + view.length - address;
    size_t length =
        dwNumberOfBytesToFlush == 0 || dwNumberOfBytesToFlush > rest ? rest : dwNumberOfBytesToFlush;
    // msync needs a page boundary, so the address is rounded down and the length grows by the same
    // amount. With 4096-byte pages, 0x11800 becomes 0x11000 and 0x800 bytes are added.
    uintptr_t page = address & ~static_cast<uintptr_t>(sysconf(_SC_PAGESIZE) - 1);
    if (msync(reinterpret_cast<void *>(page), length + (address - page), MS_SYNC) != 0) {
        SetLastError(wpx::errnoToWinError(errno));
        return FALSE;
    }
    return TRUE;
}
