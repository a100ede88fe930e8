// The process's end: one list of what must be done before the process is gone, run once, however
// it ends through this machine: ExitProcess (every program of the machine ends there), or exit and
// a return from main (tests, tools with a main of their own). The parts of the machine that leave
// something behind them (the browser engine's processes and its reading thread, the terminal's open
// line) register their ending here, so that the kernel's process end does not need to know them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace wpx {

// What a hook is told: the exit code when the process ends through ExitProcess; nothing when it ends
// through exit (whose status the hooks are not told).
using ProcessEndHook = std::function<void(std::optional<uint32_t> exitCode)>;

// Registers a hook. Hooks run last registered first, each once, on the thread that ends the
// process; a hook registered while they run (by another hook) runs too.
void atProcessEnd(ProcessEndHook hook);

// Runs the hooks registered so far and not run yet (ExitProcess; exit calls it without a code).
void runProcessEndHooks(std::optional<uint32_t> exitCode);

} // namespace wpx
