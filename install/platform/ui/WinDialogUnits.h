// Dialog base units of the headless screen: the average character width and height of the system's
// default dialog font at 96 pixels per inch, by which dialog units become pixels (horizontal: units
// * width / 4, vertical: units * height / 8). Also the class styles of windows that redraw on resize.
#pragma once

#include "WinTypes.h"

#ifndef CS_VREDRAW
#define CS_VREDRAW 0x0001
#endif
#ifndef CS_HREDRAW
#define CS_HREDRAW 0x0002
#endif

// The base units: width in the low word (8), height in the high word (16).
LONG GetDialogBaseUnits();
