// Shared by the dialog manager (WinDialog.cpp: templates, dialogs and the state of their controls,
// the modal loop) and the dialog player (WinDialogPlayer.cpp: the screen a dialog shows, a line played
// into it); not for callers.
#pragma once

#include "WinDisplayDriver.h"
#include "WinTypes.h"

#include <cstdint>
#include <string>

namespace wpx::win::dialog {

// The manager (WinDialog.cpp).
std::string utf8(const std::u16string &text);
std::u16string windowText(HWND hWnd);
// A button's BS_ type.
DWORD buttonType(HWND hWnd);
// True for a button that is a check box or a radio button.
bool isCheckBox(HWND hWnd);
// A button's check state (BST_UNCHECKED, BST_CHECKED).
UINT checkOf(HWND hWnd);
// How far a progress bar stands in its range, in percent.
int progressPercent(HWND bar);

// The player (WinDialogPlayer.cpp).
// The dialog as a person sees it, for the display.
wpx::UiScreen dialogScreen(HWND hDlg);
// Plays one scripted line into the dialog; false for a line it cannot act on.
bool playLine(HWND hDlg, int64_t &waitUntilNs, const std::string &line);

} // namespace wpx::win::dialog
