// Shared memory on file mappings of the paging file.
#include "WinError.h"
#include "WinFileMapping.h"
#include "WinGuid.h"
#include "WinHandle.h"
#include "ipc/Error.h"
#include "ipc/SharedMemory.h"

namespace ipc {

std::string SharedMemoryUnsafe::createGuid() {
    GUID guid;
    if (CoCreateGuid(&guid) != S_OK)
        IPC_THROW(PlatformError, "ipc::SharedMemoryUnsafe::createGuid");
    RPC_CSTR text = nullptr;
    if (UuidToStringA(&guid, &text) != RPC_S_OK) {
        RpcStringFreeA(&text);
        IPC_THROW(PlatformError, "ipc::SharedMemoryUnsafe::createGuid");
    }
    // The RPC runtime allocated the text, so it is copied into the string first and then given
    // back with RpcStringFreeA.
    std::string result(reinterpret_cast<const char *>(text));
    RpcStringFreeA(&text);
    return result;
}

// Takes over the handle, which the destructor closes. The name is copied, so the caller's text may
// be a temporary, as the fresh GUID text in SharedMemory's constructor is.
SharedMemoryUnsafe::SharedMemoryUnsafe(HANDLE mapping, DWORD size, const char *name)
    : mapping(mapping), size(size), name(name) {
    IPC_ASSERT(mapping);
}

SharedMemoryUnsafe::~SharedMemoryUnsafe() {
    CloseHandle(mapping);
}

SharedMemoryUnsafe *SharedMemoryUnsafe::create(const char *name, DWORD size) {
    IPC_ASSERT(name);
    IPC_ASSERT(size);
    // INVALID_HANDLE_VALUE asks for memory backed by the paging file. If the name exists already,
    // Windows returns the existing mapping with its own size, and size here is only recorded.
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name);
    if (mapping == nullptr)
        IPC_THROW(PlatformError, "ipc::SharedMemoryUnsafe::create");
    return new SharedMemoryUnsafe(mapping, size, name);
}

SharedMemoryUnsafe *SharedMemoryUnsafe::open(const char *name, DWORD size) {
    IPC_ASSERT(name);
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, name);
    if (mapping == nullptr)
        IPC_THROW(PlatformError, "ipc::SharedMemoryUnsafe::open");
    return new SharedMemoryUnsafe(mapping, size, name);
}

SharedMemoryUnsafe::Snapshot::Snapshot(SharedMemoryUnsafe &memory)
    : view(nullptr), data(nullptr), size(memory.size) {
    // Maps size bytes from offset 0, which fails when the recorded size is larger than the
    // mapping. If this throws, the destructor does not run, so no null view is unmapped.
    view = MapViewOfFile(memory.mapping, FILE_MAP_ALL_ACCESS, 0, 0, size);
    if (view == nullptr)
        IPC_THROW(PlatformError, "ipc::SharedMemoryUnsafe::Snapshot::Snapshot");
    data = view;
}

SharedMemoryUnsafe::Snapshot::~Snapshot() {
    try {
        if (!UnmapViewOfFile(view))
            IPC_THROW(PlatformError, "ipc::SharedMemoryUnsafe::Snapshot::~Snapshot");
    } catch (const std::exception &e) {
        // Logged and not passed on, because an exception leaving a destructor would end the
        // process.
        logException(WPX_SOURCE_LOCATION("ipc::SharedMemoryUnsafe::Snapshot::~Snapshot"), e);
    }
}

void SharedMemoryUnsafe::Snapshot::flush() {
    if (!FlushViewOfFile(view, size))
        IPC_THROW(PlatformError, "ipc::SharedMemoryUnsafe::Snapshot::flush");
}

} // namespace ipc
