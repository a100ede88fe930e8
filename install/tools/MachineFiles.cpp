/*
 * Moves whole files through Win32 handles in pieces of at most 64 KiB, closing the handle on each
 * path after a successful open and taking GetLastError before the cleanup calls, which can
 * overwrite it.
 */
#include "tools/MachineFiles.h"

#include "Windows.h"

namespace machinefiles {

bool readAll(const std::string &path, std::vector<unsigned char> &bytes, unsigned long &error) {
    bytes.clear();
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return false;
    }
    unsigned char chunk[65536];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file, chunk, sizeof chunk, &read, nullptr)) {
            error = GetLastError();
            CloseHandle(file);
            return false;
        }
        // A successful read of zero bytes is how ReadFile reports the end of the file.
        if (read == 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + read);
    }
    CloseHandle(file);
    return true;
}

bool writeAll(const std::string &path, const unsigned char *data, size_t size, unsigned long &error) {
    HANDLE file =
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return false;
    }
    for (size_t done = 0; done < size;) {
        // WriteFile may take less than the piece, so done advances by written; 70000 bytes go as
        // 65536 and then 4464 when both are taken whole.
        const DWORD piece = size - done > 65536 ? 65536 : static_cast<DWORD>(size - done);
        DWORD written = 0;
        if (!WriteFile(file, data + done, piece, &written, nullptr) || written == 0) {
            error = GetLastError();
            CloseHandle(file);
            DeleteFileA(path.c_str());
            return false;
        }
        done += written;
    }
    // A failed close counts as a failed write, and the file is removed as after one.
    if (!CloseHandle(file)) {
        error = GetLastError();
        DeleteFileA(path.c_str());
        return false;
    }
    return true;
}

} // namespace machinefiles
