// The runtime library's low-level file calls that the installer uses: _sopen_s with share flags,
// _write, _close. Text mode (the default unless _O_BINARY) writes each line feed as carriage return
// and line feed, as the Windows runtime does.
#pragma once

#include "WinTypes.h"

#include <cstdint>
#include <cstdio>

#define _O_RDONLY 0x0000
#define _O_WRONLY 0x0001
#define _O_RDWR 0x0002
#define _O_APPEND 0x0008
#define _O_CREAT 0x0100
#define _O_TRUNC 0x0200
#define _O_EXCL 0x0400
#define _O_TEXT 0x4000
#define _O_BINARY 0x8000

#define _SH_DENYRW 0x10
#define _SH_DENYWR 0x20
#define _SH_DENYRD 0x30
#define _SH_DENYNO 0x40

#define _S_IREAD 0x0100
#define _S_IWRITE 0x0080

#define _S_IFMT 0xF000
#define _S_IFDIR 0x4000
#define _S_IFCHR 0x2000
#define _S_IFIFO 0x1000
#define _S_IFREG 0x8000

using errno_t = int;

// What _fstat64 reports of an open file: its type in st_mode (_S_IFREG, _S_IFDIR, _S_IFIFO for a
// pipe, _S_IFCHR for a device) and its size in bytes.
struct _stat64 {
    unsigned short st_mode;
    int64_t st_size;
};

// Opens a Windows path. The final component must not be a symbolic link (the open fails with
// EACCES): a file in a shared place cannot be redirected elsewhere. The share flag is kept like a
// CreateFileA share mode; a refused share gives EACCES. Returns 0 and the descriptor, or an errno.
errno_t _sopen_s(int *pfh, const char *filename, int oflag, int shflag, int pmode);
int _write(int fd, const void *buffer, unsigned int count);
int _close(int fd);
// The descriptor of a runtime-library stream (-1 with errno EINVAL for none).
int _fileno(FILE *stream);
// 0 and the file's type and size, or -1 with errno EBADF.
int _fstat64(int fd, struct _stat64 *buffer);
