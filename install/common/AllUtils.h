// Installer utilities used across the install flow. The architecture and registry-view tests of
// SysInfo (declared in SysInfo.h) live in this unit too.
#pragma once

#include <string>

// Writes text at INFO for older code that has no call site of its own.
void logit(const char *text);
void logit(const std::string &text);
