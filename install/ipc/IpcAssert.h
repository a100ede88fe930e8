// Invariants of the ipc and progress units: checked in every build; a violated one writes the
// expression, the unit and the line to standard error and ends the process abnormally.
#pragma once

[[noreturn]] void ipcAssertFailed(const char *expression, const char *file, int line);

#define IPC_ASSERT(expression) ((expression) ? (void)0 : ipcAssertFailed(#expression, __FILE__, __LINE__))
