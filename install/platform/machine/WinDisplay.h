// The machine's display: the one display driver that the players of the window layer ask. Its
// drivers, in order: the UI script (WinUiScript.h), the person at the terminal display
// (WinTerminalDisplay.h), the unattended default; the transcript observes it.
#pragma once

#include "WinDisplayDriver.h"

namespace wpx {

DisplayChain &display();

} // namespace wpx
