// The process's kernel handle table, behind the kernel handle calls of WinHandle.h.
#include "WinState.h"
#include "WinHandle.h"

namespace wpx {

HANDLE newHandle(std::shared_ptr<KernelObject> object) {
    Process &self = process();
    std::lock_guard<std::mutex> guard(self.kernelLock);
    uintptr_t value = self.kernel.add(object); // a copy: when the table is full, `object` goes after the lock
    return value == 0 ? nullptr : reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> handleObject(HANDLE handle) {
    Process &self = process();
    std::lock_guard<std::mutex> guard(self.kernelLock);
    auto *found = self.kernel.find(reinterpret_cast<uintptr_t>(handle));
    return found == nullptr ? nullptr : *found;
}

bool releaseHandle(HANDLE handle) {
    std::shared_ptr<KernelObject> object;
    {
        Process &self = process();
        std::lock_guard<std::mutex> guard(self.kernelLock);
        if (!self.kernel.remove(reinterpret_cast<uintptr_t>(handle), &object))
            return false;
    }
    return true; // the object is destroyed here, outside the lock, when this was its last reference
}

} // namespace wpx
