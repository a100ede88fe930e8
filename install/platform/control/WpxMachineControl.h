// The controls of the emulated machine, for the machine's own tools (install/tools) and the tests:
// the machine folder and its profile (WinMachine.h), the UI script and transcript (WinUiScript.h),
// the display drivers (WinDisplay.h), the terminal display (WinTerminalDisplay.h) and the browser engine
// (WinBrowserEngine.h), and the helpers the machine's units share (WinMachineUtil.h), whose case folding
// the tools match names with, as the machine does. These are private to the platform: installer code sees
// the machine only through the Windows functions of Windows.h.
#pragma once

#include "../machine/WinBrowserEngine.h"
#include "../machine/WinDisplay.h"
#include "../machine/WinMachine.h"
#include "../machine/WinMachineUtil.h"
#include "../machine/WinTerminalDisplay.h"
#include "../machine/WinUiScript.h"
