// A recursive mutex with scoped Lock and Unlock objects. Each Lock chains itself in through the
// mutex's `state` pointer, so that only the innermost Lock of a mutex is released, and a mutex
// destroyed while a Lock is active leaves its handle to that Lock, which releases and closes it.
#pragma once

#include "WinTypes.h"

#include <cstdint>

namespace ipc {

class Mutex {
public:
    Mutex();
    ~Mutex(); // never throws
    Mutex(const Mutex &) = delete;
    Mutex &operator=(const Mutex &) = delete;

    class Lock {
    public:
        explicit Lock(Mutex &m);
        ~Lock(); // never throws
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

    private:
        friend class Mutex;
        friend class Unlock;
        static constexpr uint32_t live = 0x87654321u;
        static constexpr uint32_t orphaned = 0x12345678u; // the mutex object was destroyed meanwhile

        Mutex &m;
        HANDLE impl;
        uint32_t state;
        uint32_t *previous;
        uint32_t tid;
    };

    // Releases a Lock's mutex for its own lifetime and takes it again at its end.
    class Unlock {
    public:
        explicit Unlock(Lock &l);
        ~Unlock(); // never throws
        Unlock(const Unlock &) = delete;
        Unlock &operator=(const Unlock &) = delete;

    private:
        Lock &l;
    };

private:
    static HANDLE create();
    static void destroy(HANDLE impl);
    static void acquire(HANDLE impl);
    static void release(HANDLE impl);

    HANDLE impl;
    uint32_t *state = nullptr; // the innermost active Lock's state word
};

} // namespace ipc
