// The controls of the emulated machine, for the machine's own tools (install/tools) and the tests:
// the machine folder and its profile (WinMachine.h), the UI script and transcript (WinUiScript.h),
// the display drivers (WinDisplay.h), the terminal display (WinTerminalDisplay.h) and the browser engine
// (WinBrowserEngine.h). These are private to the platform: installer code sees the machine only through the
// Windows functions of Windows.h.
#pragma once

#include "../machine/WinBrowserEngine.h"
#include "../machine/WinDisplay.h"
#include "../machine/WinMachine.h"
#include "../machine/WinTerminalDisplay.h"
#include "../machine/WinUiScript.h"
