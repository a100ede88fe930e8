// Kernel handles. Every kernel object (file, find search, thread, process, mutex, event, file
// mapping, registry key...) is a wpx::KernelObject held by the process's kernel handle table
// (wpx::Process, WinState.h); a HANDLE is its value there, a multiple of 4 as on Windows. CloseHandle drops
// the table's reference; the object lives on while other code holds a shared_ptr to it (a thread waiting on
// it, for example).
//
// To add an object type: derive from KernelObject, create it with wpx::newHandle(std::make_shared<T>(...)),
// and find it again with wpx::handleObject<T>(h), which yields null for a handle of another type.
#pragma once

#include "WinTypes.h"

#include <memory>

namespace wpx {

class KernelObject {
public:
    virtual ~KernelObject() = default;
};

// Registers the object and returns its new handle (never INVALID_HANDLE_VALUE; null only when every
// kernel handle value is in use).
HANDLE newHandle(std::shared_ptr<KernelObject> object);

// The object behind a handle, or null when the handle is not open.
std::shared_ptr<KernelObject> handleObject(HANDLE handle);

template <class T> std::shared_ptr<T> handleObject(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(handleObject(handle));
}

// Removes the handle from the table; false when it was not open.
bool releaseHandle(HANDLE handle);

} // namespace wpx

// ERROR_INVALID_HANDLE for a handle that is not open (null, INVALID_HANDLE_VALUE, closed).
BOOL CloseHandle(HANDLE hObject);

// The pseudo handle of the running process.
HANDLE GetCurrentProcess();
