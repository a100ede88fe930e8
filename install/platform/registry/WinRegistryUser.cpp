// The current user's registry root as a key of its own.
#include "WinRegistry.h"

LSTATUS RegOpenCurrentUser(REGSAM samDesired, PHKEY phkResult) {
    return RegOpenKeyExA(HKEY_CURRENT_USER, nullptr, 0, samDesired, phkResult);
}
