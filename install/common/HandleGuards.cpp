/*
 * Releases each kind of handle with its matching call after testing for that kind's empty value,
 * so a holder of nothing can still close.
 */
#include "common/HandleGuards.h"

namespace HandleGuards {

void closeHandle(HANDLE handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
}

void closeRegKey(HKEY key) {
    if (key != nullptr)
        RegCloseKey(key);
}

void freeLibrary(HMODULE module) {
    if (module != nullptr)
        FreeLibrary(module);
}

void closeFile(FILE *file) {
    if (file != nullptr)
        std::fclose(file);
}

void closeFd(int fd) {
    if (fd != -1)
        _close(fd);
}

} // namespace HandleGuards
