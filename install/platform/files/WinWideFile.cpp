// Wide file functions over the UTF-8 ones of WinFile.cpp.
#include "WinWideFile.h"
#include "WinCodePage.h"
#include "WinError.h"
#include "WinHost.h"
#include "WinMachine.h"
#include "WinSecurity.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using wpx::failWith;

// A query that fails for whatever reason counts as "does not exist".
bool exists(const std::string &windowsPath) {
    return GetFileAttributesA(windowsPath.c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    if (lpFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::string name = wpx::utf16ToUtf8Lenient(lpFileName);
    unsigned mode = 0;
    const bool withMode = lpSecurityAttributes != nullptr &&
                          lpSecurityAttributes->lpSecurityDescriptor != nullptr &&
                          wpx::descriptorMode(lpSecurityAttributes->lpSecurityDescriptor, mode);
    // A descriptor that yields no mode ends the call before CreateFileA, so no file is left behind
    // with permissions the caller did not ask for.
    if (lpSecurityAttributes != nullptr && lpSecurityAttributes->lpSecurityDescriptor != nullptr &&
        !withMode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Asked before the call, because afterwards a new file and an old one look alike. An existing
    // file keeps its mode.
    const bool existed = exists(name);
    HANDLE file = CreateFileA(name.c_str(), dwDesiredAccess, dwShareMode, lpSecurityAttributes,
                              dwCreationDisposition, dwFlagsAndAttributes, hTemplateFile);
    if (file != INVALID_HANDLE_VALUE && withMode && !existed) {
        // CreateFileA can set the last error on success as well, so its value is kept across the
        // fchmod.
        const DWORD lastError = GetLastError();
        wpx::host().fchmod(wpx::fileDescriptor(file), mode);
        SetLastError(lastError);
    }
    return file;
}

DWORD GetFileAttributesW(LPCWSTR lpFileName) {
    if (lpFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    return GetFileAttributesA(wpx::utf16ToUtf8Lenient(lpFileName).c_str());
}

BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
    if (lpPathName == nullptr)
        return failWith(ERROR_INVALID_PARAMETER);
    return CreateDirectoryA(wpx::utf16ToUtf8Lenient(lpPathName).c_str(), lpSecurityAttributes);
}

BOOL DeleteFileW(LPCWSTR lpFileName) {
    if (lpFileName == nullptr)
        return failWith(ERROR_PATH_NOT_FOUND); // no name is an empty path, which names no file
    return DeleteFileA(wpx::utf16ToUtf8Lenient(lpFileName).c_str());
}

BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
    if (lpExistingFileName == nullptr || lpNewFileName == nullptr)
        return failWith(ERROR_INVALID_PARAMETER);
    return MoveFileExA(wpx::utf16ToUtf8Lenient(lpExistingFileName).c_str(),
                       wpx::utf16ToUtf8Lenient(lpNewFileName).c_str(), dwFlags);
}

BOOL ReplaceFileW(LPCWSTR lpReplacedFileName, LPCWSTR lpReplacementFileName, LPCWSTR lpBackupFileName, DWORD,
                  LPVOID, LPVOID) {
    if (lpReplacedFileName == nullptr || lpReplacementFileName == nullptr || lpBackupFileName != nullptr)
        return failWith(ERROR_INVALID_PARAMETER);
    std::string replaced, replacement;
    // toHostPath has already set the last error, so FALSE is returned without failWith.
    if (!wpx::toHostPath(wpx::utf16ToUtf8Lenient(lpReplacedFileName), replaced) ||
        !wpx::toHostPath(wpx::utf16ToUtf8Lenient(lpReplacementFileName), replacement))
        return FALSE;
    struct stat old, fresh;
    if (wpx::host().stat(replaced.c_str(), &old) != 0 || !S_ISREG(old.st_mode))
        return failWith(ERROR_FILE_NOT_FOUND);
    if (wpx::host().stat(replacement.c_str(), &fresh) != 0 || !S_ISREG(fresh.st_mode))
        return failWith(ERROR_FILE_NOT_FOUND);
    // The owner's write bit stands for the read-only attribute. It is tested here because a POSIX
    // rename asks for write permission on the folder, not on the file it replaces.
    if ((old.st_mode & S_IWUSR) == 0)
        return failWith(ERROR_ACCESS_DENIED);
    // An opener of the replaced file that does not share deletion keeps it in place.
    const int fd = wpx::host().open(replaced.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return failWith(wpx::errnoToWinError(errno));
    // The claim is used only as a test: the descriptor is closed straight after it, whatever the
    // outcome, and the rename below works by path.
    const bool mayDelete =
        wpx::claimShareMode(fd, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    wpx::host().close(fd);
    if (!mayDelete)
        return FALSE;
    // The mode is set before the rename, so the file never appears under the replaced name with
    // its former mode. The mask drops the file type: 0100644 becomes 0644. If chmod fails, the
    // rename is not tried and the replaced file stays untouched.
    if (wpx::host().chmod(replacement.c_str(), old.st_mode & 07777) != 0 ||
        wpx::host().rename(replacement.c_str(), replaced.c_str()) != 0)
        return failWith(wpx::errnoToWinError(errno));
    return TRUE;
}

// The runtime library opens a stream sharing reading and writing (not deletion) with other
// openers, and fails with EACCES where another opener's share mode refuses its access.
FILE *_wfopen(const char16_t *filename, const char16_t *mode) {
    if (filename == nullptr || mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    // Without "t" and "b" the first character is the kind and the rest can only add to it: "r+b"
    // becomes "r+" and "wt" becomes "w". The reduced text also goes to fdopen.
    std::string hostMode;
    for (char16_t c : std::u16string(mode))
        if (c != u't' && c != u'b')
            hostMode += static_cast<char>(c);
    const bool plus = hostMode.find('+') != std::string::npos;
    const char kind = hostMode.empty() ? '\0' : hostMode[0];
    if (kind != 'r' && kind != 'w' && kind != 'a') {
        errno = EINVAL;
        return nullptr;
    }
    // Only a plain "r" translates the path for reading; "r+" may change the file and counts as
    // writing.
    const bool reads = kind == 'r' && !plus;
    std::string host;
    if (!wpx::toHostPath(wpx::utf16ToUtf8Lenient(filename), host,
                         reads ? wpx::PathUse::Read : wpx::PathUse::Write)) {
        // Callers of a stream function look at errno, so the last error is reduced to two values:
        // access denied, or no such file.
        errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
        return nullptr;
    }
    // "a+" gives O_RDWR, O_CREAT and O_APPEND, while "r+" gives O_RDWR without O_CREAT, so a
    // missing file makes it fail. O_TRUNC is left out even for "w", because the share mode has yet
    // to be checked.
    int flags = O_CLOEXEC | O_NONBLOCK | (plus ? O_RDWR : kind == 'r' ? O_RDONLY : O_WRONLY);
    if (kind != 'r')
        flags |= O_CREAT;
    if (kind == 'a')
        flags |= O_APPEND;
    // Opened without waiting: a FIFO gives a stream at once, whose type the reader can test
    // (_fstat) before it reads. A file is emptied only once its share mode is claimed.
    const int fd = wpx::host().open(host.c_str(), flags, 0666);
    if (fd < 0)
        return nullptr;
    // O_NONBLOCK served only the open. With it cleared, later reads and writes on the stream wait
    // for data as usual.
    wpx::host().fcntl(fd, F_SETFL, wpx::host().fcntl(fd, F_GETFL, 0) & ~O_NONBLOCK);
    struct stat st;
    const bool regular = wpx::host().fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // "r+" asks for both rights, "a" for writing alone.
    const DWORD access = (kind == 'r' || plus ? GENERIC_READ : 0) | (kind != 'r' || plus ? GENERIC_WRITE : 0);
    // Share modes are claimed for regular files only; a FIFO or a device goes straight on to
    // fdopen.
    if (regular && !wpx::claimShareMode(fd, access, FILE_SHARE_READ | FILE_SHARE_WRITE)) {
        wpx::host().close(fd);
        errno = EACCES;
        return nullptr;
    }
    // This is the step that empties the file for "w", since fdopen does not truncate. errno is
    // saved because close may overwrite it.
    if (regular && kind == 'w' && wpx::host().ftruncate(fd, 0) != 0) {
        const int err = errno;
        wpx::host().close(fd);
        errno = err;
        return nullptr;
    }
    // On success the stream owns the descriptor and fclose closes it; only after a failure is it
    // closed here.
    FILE *stream = fdopen(fd, hostMode.c_str());
    if (stream == nullptr)
        wpx::host().close(fd);
    return stream;
}

char16_t *_wgetcwd(char16_t *buffer, int maxlen) {
    char path[MAX_PATH * 4];
    const DWORD length = GetCurrentDirectoryA(sizeof path, path);
    // 0 is a failure, and a length that reaches the buffer size means the path did not fit, so the
    // buffer is not read in either case.
    if (length == 0 || length >= sizeof path) {
        errno = ERANGE;
        return nullptr;
    }
    const std::u16string wide = wpx::utf8ToUtf16Lenient(path);
    // maxlen counts UTF-16 units with the terminator: "C:\" needs 4. It is tested for being
    // positive before the cast, which would turn a negative value into a huge size. A null buffer
    // fails; none is allocated.
    if (buffer == nullptr || maxlen <= 0 || wide.size() + 1 > static_cast<size_t>(maxlen)) {
        errno = ERANGE;
        return nullptr;
    }
    std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
    return buffer;
}

HRESULT SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR pszPath) {
    // The number is looked up as given, so one that carries CSIDL_FLAG_CREATE matches no folder
    // and gives E_INVALIDARG. Unlike SHGetFolderPathA, this does not check whether the folder
    // exists, nor create it.
    const std::u16string path = wpx::utf8ToUtf16Lenient(wpx::specialFolder(csidl));
    // The length is measured after the conversion, in UTF-16 units, as the caller's buffer is.
    if (pszPath == nullptr || path.empty() || path.size() >= MAX_PATH)
        return E_INVALIDARG;
    std::memcpy(pszPath, path.c_str(), (path.size() + 1) * sizeof(char16_t));
    return S_OK;
}
