// System menus: records of their commands' states, one per window, made when first asked for and
// gone with the window. Nothing is shown; what the states change is what the window's owner lets a
// user do (a greyed SC_CLOSE refuses the close command).
#pragma once

#include "WinTypes.h"
#include "WinUi.h"

#define MF_BYCOMMAND 0x00000000L
#define MF_ENABLED 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L

// The system menu of a window: a record of its commands' states (SC_CLOSE enabled at first); null
// with ERROR_INVALID_WINDOW_HANDLE for an unknown window. bRevert enables every command again and
// gives null.
HMENU GetSystemMenu(HWND hWnd, BOOL bRevert);
// The previous state (MF_ENABLED or MF_GRAYED), -1 for an unknown menu.
BOOL EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable);

namespace wpx {

// The enabled state of a system menu's command (SC_CLOSE...); true for a command never changed.
bool menuItemEnabled(HMENU menu, UINT command);

} // namespace wpx
