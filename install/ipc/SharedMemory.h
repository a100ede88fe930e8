// Named shared memory: raw (SharedMemoryUnsafe and its mapped-view Snapshot) and typed over one
// fixed-size record (SharedMemory<T>), which is always read and written whole.
#pragma once

#include "WinTypes.h"
#include "ipc/IpcAssert.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

namespace ipc {

class SharedMemoryUnsafe {
public:
    // A new GUID as text (8-4-4-4-12 hexadecimal digits).
    static std::string createGuid();
    // Creates the mapping on the paging file, or opens it when the name exists already.
    static SharedMemoryUnsafe *create(const char *name, DWORD size);
    // Opens an existing mapping (WpxError<PlatformError> when there is none); size is recorded as given.
    static SharedMemoryUnsafe *open(const char *name, DWORD size);
    ~SharedMemoryUnsafe();
    SharedMemoryUnsafe(const SharedMemoryUnsafe &) = delete;
    SharedMemoryUnsafe &operator=(const SharedMemoryUnsafe &) = delete;

    DWORD getSize() const { return size; }
    const std::string &getName() const { return name; }

    // The whole mapping mapped for the Snapshot's lifetime.
    class Snapshot {
    public:
        explicit Snapshot(SharedMemoryUnsafe &memory);
        ~Snapshot(); // never throws
        Snapshot(const Snapshot &) = delete;
        Snapshot &operator=(const Snapshot &) = delete;

        void *getData() const { return data; }
        DWORD getSize() const { return size; }
        void flush();

    private:
        void *view;
        void *data;
        DWORD size;
    };

private:
    SharedMemoryUnsafe(HANDLE mapping, DWORD size, const char *name);

    HANDLE mapping;
    DWORD size;
    std::string name;
};

struct OpenExisting {};
inline constexpr OpenExisting openExisting{};

template <class T> class SharedMemory {
    static_assert(std::is_trivially_copyable_v<T>, "the record is copied as bytes");

public:
    // Creates (or joins) the mapping of that name; a null name is a fresh GUID text.
    explicit SharedMemory(const char *name = nullptr)
        : impl(SharedMemoryUnsafe::create(name != nullptr ? name : SharedMemoryUnsafe::createGuid().c_str(),
                                          sizeof(T))) {}
    // Opens the mapping of that name; WpxError<PlatformError> when no process has created it.
    SharedMemory(OpenExisting, const char *name) : impl(openChecked(name)) {}

    const std::string &getName() const { return impl->getName(); }

    T read() const {
        SharedMemoryUnsafe::Snapshot view(*impl);
        T buffer;
        IPC_ASSERT(sizeof(buffer) == impl->getSize());
        if constexpr (sizeof(T) == 8) { // one aligned 64-bit access: never half of two writes
            uint64_t word = __atomic_load_n(static_cast<uint64_t *>(view.getData()), __ATOMIC_SEQ_CST);
            std::memcpy(static_cast<void *>(&buffer), &word, sizeof buffer);
        } else {
            std::memcpy(static_cast<void *>(&buffer), view.getData(), sizeof buffer);
        }
        return buffer;
    }

    void write(const T &buffer) {
        SharedMemoryUnsafe::Snapshot view(*impl);
        IPC_ASSERT(sizeof(buffer) == impl->getSize());
        if constexpr (sizeof(T) == 8) {
            uint64_t word;
            std::memcpy(&word, &buffer, sizeof word);
            __atomic_store_n(static_cast<uint64_t *>(view.getData()), word, __ATOMIC_SEQ_CST);
        } else {
            std::memcpy(view.getData(), &buffer, sizeof buffer);
        }
        view.flush();
    }

private:
    static SharedMemoryUnsafe *openChecked(const char *name) {
        IPC_ASSERT(name);
        return SharedMemoryUnsafe::open(name, sizeof(T));
    }

    std::unique_ptr<SharedMemoryUnsafe> impl;
};

} // namespace ipc
