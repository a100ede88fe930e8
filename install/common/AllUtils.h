// Installer utilities used across the install flow. The architecture and registry-view tests of
// SysInfo (declared in SysInfo.h) live in this unit too.
#pragma once

#include <string>

// Writes text at INFO for older code that has no call site of its own.
void logit(const char *text);
void logit(const std::string &text);

#include "Windows.h"

#include <cstddef>

// SetDllDirectoryA's result.
BOOL setDllDirectory(const char *folder);
// The library of that name in the system folder, or null after logging why.
HMODULE OVM_System_LoadLibrary(const char *name);

// The LocalAppDataLow known folder in the ANSI code page (out: 260 bytes).
bool getLocalAppDataLowDir(char *out);
// The per-user data folder (out: 260 bytes): LocalAppDataLow from Vista on, else the roaming
// application-data folder.
bool getUserDataDir(char *out);

// Closes another process: asks each of its top-level windows to close (DestroyWindow when
// destroyWindows, else a posted WM_CLOSE), waits up to waitMs for it to end, and otherwise ends it
// and waits up to waitMs again. 1 when it ended by itself, 2 when it was terminated, 0 when it could
// not be opened or still runs.
int closeProcess(DWORD processId, DWORD waitMs, bool destroyWindows);

// Whether a URL belongs to the maker's own sites: one of three fixed site roots, or a host under one
// of the trusted domains. An authority holding "@" or "\" is never trusted, and a port is four digits.
bool isTrustedUrl(const char *url);

// Appends "<tag>value</tag>" to the text in buffer when the element and the final zero fit in size;
// the value is escaped for XML text ("&", "<", ">" and both quotes).
void appendXmlElement(char *buffer, size_t size, const char *tag, const char *value);

// Splits "major.minor.micro_update" into four buffers of size bytes (defaults "0", "0", "0", ""),
// copying the text as it is. 1, or 0 for a null text.
int splitVersion(const char *text, char *major, char *minor, char *micro, char *update, int size);

// The OrvikHome of a registered runtime (or development kit) version, without a trailing
// backslash; *size is the buffer's size in characters. 1, or 0 after an INFO line.
int FindOrvikHome(const char *version, char *buffer, DWORD *size, bool kit);
int FindOrvikHomeInBuffer(const char *version, char *buffer, DWORD size, bool kit);

// Writes "deployment.baseline.url=\n" to <OrvikHome>\lib\deployment.properties unless that file
// exists: 1 when written, else 0.
int disableDynamicBaselining(const char *version);
