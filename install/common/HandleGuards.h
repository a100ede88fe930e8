// Close functions that skip the empty value of their handle kind, and the owned-handle holders
// built on them.
#pragma once

#include "WinModule.h"
#include "Windows.h"

#include <cstdio>
#include <utility>

namespace HandleGuards {

void closeHandle(HANDLE handle);  // skips null and INVALID_HANDLE_VALUE
void closeRegKey(HKEY key);       // skips null
void freeLibrary(HMODULE module); // skips null
void closeFile(FILE *file);       // skips null
void closeFd(int fd);             // skips -1

} // namespace HandleGuards

// Holds a handle and closes it through Close when owned; the holder gives up ownership before it
// closes, so a close is never repeated.
template <class Handle, void (*Close)(Handle)> class OwnedResource {
public:
    explicit OwnedResource(Handle handle, bool owned = true) : handle(handle), owned(owned) {}
    OwnedResource(OwnedResource &&other) noexcept
        : handle(other.handle), owned(std::exchange(other.owned, false)) {}
    OwnedResource &operator=(OwnedResource &&other) noexcept {
        if (this != &other) {
            close();
            handle = other.handle;
            owned = std::exchange(other.owned, false);
        }
        return *this;
    }
    OwnedResource(const OwnedResource &) = delete;
    OwnedResource &operator=(const OwnedResource &) = delete;
    ~OwnedResource() { close(); }

    Handle get() const { return handle; }
    // Gives the handle up without closing it.
    Handle release() {
        owned = false;
        return handle;
    }
    void close() {
        if (owned) {
            owned = false;
            Close(handle);
        }
    }

private:
    Handle handle;
    bool owned;
};

using OwnedHandle = OwnedResource<HANDLE, HandleGuards::closeHandle>;
using OwnedModuleHandle = OwnedResource<HMODULE, HandleGuards::freeLibrary>;
using OwnedRegKey = OwnedResource<HKEY, HandleGuards::closeRegKey>;
using OwnedFileStream = OwnedResource<FILE *, HandleGuards::closeFile>;
using OwnedFd = OwnedResource<int, HandleGuards::closeFd>;
