// The condition variable: a FIFO list of waiters, each with its own manual-reset event, guarded by
// a mutex of its own. A waiter enqueues before it releases the caller's mutex, so a notify made
// after its predicate test cannot be lost.
#include "WinHandle.h"
#include "WinSync.h"
#include "WinTime.h"
#include "ipc/Conditional.h"
#include "ipc/Error.h"
#include "ipc/IpcAssert.h"
#include "ipc/Util.h"

namespace ipc {

class Conditional::Impl {
public:
    Impl() {
        head.next = &head;
        head.previous = &head;
    }

    void wait(Mutex::Lock &lock, int ms);
    void notify(bool one);

private:
    // Lives on the waiting thread's stack for one wait; next is null once unlinked.
    struct Waiter {
        Waiter *next = nullptr;
        Waiter *previous = nullptr;
        HANDLE event = nullptr;
    };

    void append(Waiter &w) {
        w.previous = head.previous;
        w.next = &head;
        head.previous->next = &w;
        head.previous = &w;
    }
    static void unlink(Waiter &w) {
        w.previous->next = w.next;
        w.next->previous = w.previous;
        w.next = nullptr;
        w.previous = nullptr;
    }
    // Under the list mutex, after the wait: the event is closed and the record leaves the list
    // unless a notifier took it out already.
    void retire(Waiter &w) {
        Mutex::Lock listLock(listMutex);
        CloseHandle(w.event);
        w.event = nullptr;
        if (w.next != nullptr)
            unlink(w);
    }

    Waiter head; // sentinel of the circular list; head.next is the oldest waiter
    Mutex listMutex;
};

void Conditional::Impl::wait(Mutex::Lock &lock, int ms) {
    Waiter w;
    w.event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (w.event == nullptr)
        IPC_THROW(PlatformError, "ipc::Conditional::Impl::wait");
    {
        Mutex::Lock listLock(listMutex);
        append(w);
    }
    Mutex::Unlock unlock(lock);
    try {
        waitForSingleObject(w.event, static_cast<DWORD>(ms));
    } catch (...) {
        retire(w);
        throw; // the caller's mutex is taken again as `unlock` ends
    }
    retire(w);
}

void Conditional::Impl::notify(bool one) {
    for (;;) {
        Mutex::Lock listLock(listMutex);
        if (head.next == &head)
            return;
        Waiter *w = head.next;
        IPC_ASSERT(w->event);
        if (!SetEvent(w->event))
            IPC_THROW(PlatformError, "ipc::Conditional::Impl::notify");
        unlink(*w);
        Sleep(0);
        if (one)
            return;
    }
}

Conditional::Conditional() : impl(new Impl) {}

Conditional::~Conditional() {
    delete impl;
}

void Conditional::wait(Mutex::Lock &lock, int ms) {
    impl->wait(lock, ms);
}

void Conditional::notifyOne() {
    impl->notify(true);
}

void Conditional::notifyAll() {
    impl->notify(false);
}

} // namespace ipc
