#include "WinHandle.h"
#include "WinError.h"

#include <mutex>
#include <unordered_map>

namespace {

std::mutex tableLock;
uintptr_t nextSlot = 0x100;

std::unordered_map<uintptr_t, std::shared_ptr<wpx::KernelObject>> &table() {
    static auto *handles = new std::unordered_map<uintptr_t, std::shared_ptr<wpx::KernelObject>>;
    return *handles; // never destroyed: handles may be closed by other static destructors
}

} // namespace

namespace wpx {

HANDLE newHandle(std::shared_ptr<KernelObject> object) {
    std::lock_guard<std::mutex> guard(tableLock);
    uintptr_t slot = nextSlot;
    nextSlot += 4;
    table()[slot] = std::move(object);
    return reinterpret_cast<HANDLE>(slot);
}

std::shared_ptr<KernelObject> handleObject(HANDLE handle) {
    std::lock_guard<std::mutex> guard(tableLock);
    auto found = table().find(reinterpret_cast<uintptr_t>(handle));
    return found == table().end() ? nullptr : found->second;
}

bool releaseHandle(HANDLE handle) {
    std::shared_ptr<KernelObject> object;
    {
        std::lock_guard<std::mutex> guard(tableLock);
        auto found = table().find(reinterpret_cast<uintptr_t>(handle));
        if (found == table().end())
            return false;
        object = std::move(found->second);
        table().erase(found);
    }
    return true; // the object is destroyed here, outside the lock, when this was its last reference
}

} // namespace wpx

BOOL CloseHandle(HANDLE hObject) {
    if (!wpx::releaseHandle(hObject)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

HANDLE GetCurrentProcess() {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
}

HANDLE GetCurrentThread() {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));
}
