// The process-end list: hooks kept in registration order and taken from the back, one at a time,
// so that a hook that registers another, or a second thread ending the process meanwhile, never
// runs one twice.
#include "WinProcessEnd.h"

#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace wpx {
namespace {

struct Hooks {
    std::mutex lock; // guards the list; never held while a hook runs
    std::vector<ProcessEndHook> list;
    // One thread ends the process at a time: a second one waits until the first is done.
    std::recursive_mutex running;
};

// Never destroyed: exit runs the hooks after static objects made later than the first hook are gone.
Hooks &hooks() {
    static auto *all = new Hooks();
    return *all;
}

void runAtExit() {
    runProcessEndHooks(std::nullopt);
}

} // namespace

void atProcessEnd(ProcessEndHook hook) {
    static const bool hooked = [] {
        std::atexit(runAtExit);
        return true;
    }();
    (void)hooked;
    Hooks &all = hooks();
    std::lock_guard<std::mutex> guard(all.lock);
    all.list.push_back(std::move(hook));
}

void runProcessEndHooks(std::optional<uint32_t> exitCode) {
    Hooks &all = hooks();
    std::lock_guard<std::recursive_mutex> ending(all.running);
    for (;;) {
        ProcessEndHook next;
        {
            std::lock_guard<std::mutex> guard(all.lock);
            if (all.list.empty())
                return;
            next = std::move(all.list.back());
            all.list.pop_back();
        }
        if (next)
            next(exitCode);
    }
}

} // namespace wpx
