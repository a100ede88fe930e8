// The online installer's install flow.
#pragma once

#include "orvinstall/ExitCodes.h"

#include "Windows.h"

#include <cstddef>

// The whole install flow on the main thread; its result is the process exit code. The instance
// handle serves the string-table loads; the other arguments are not used (the command line is read
// again as wide text).
int WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);

// Puts "/qn " in front of the msiexec options (a buffer of size bytes) unless they hold "/qn"; false,
// with the options unchanged, when "/qn " does not fit.
bool MakeSilentOptions(const char *packagePath, char *options, size_t size);
// Runs msiexec on the runtime package with the options, dispatching this thread's window messages
// while it runs: msiexec's exit code, or kExitMsiexecNotFound when msiexec is not found.
int RunMsiInstaller(const char *packagePath, const char *options);
