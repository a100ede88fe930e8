/*
 * Builds the display chain on the first call of display() and returns that same object afterwards.
 */
#include "WinDisplay.h"

#include "WinTerminalDisplay.h"
#include "WinUiScript.h"

namespace wpx {

DisplayChain &display() {
    static DisplayChain chain({&scriptDriver(), &terminal::driver(), &unattendedDriver()},
                              {&transcriptObserver()});
    return chain;
}

} // namespace wpx
