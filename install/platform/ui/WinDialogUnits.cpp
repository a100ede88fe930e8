/*
 * Gives a fixed pair of dialog base units, packed as 0x00100008.
 */
#include "WinDialogUnits.h"

LONG GetDialogBaseUnits() {
    constexpr LONG width = 8, height = 16;
    return width | (height << 16);
}
