// Dialog helpers: the installer's UI font and the turning of a marked control text into a link.
#pragma once

#include "Windows.h"

// A font for dialogs: "MS UI Gothic" on Japanese systems, "Segoe UI" from Vista on except on Korean,
// Chinese and Taiwanese systems, "Meridane Sans" otherwise; the caller deletes it.
HFONT createUiFont(int pointSize, bool bold, bool underline);

// Turns the first "<l>...</l>" of the control's text into a link to url (UTF-8); with centre 1 the
// control is narrowed to its text and centred in its parent. 1 when the text held both markers,
// else 0 (the text unchanged).
int linkifyControlText(HWND window, const char *url, int centre);
