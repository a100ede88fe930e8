// The command line of the running program and its splitting by the Windows rules.
#pragma once

#include "WinTypes.h"

// The program's command line. A program started through CreateProcessA gets the creator's text as it
// was written (WPX_COMMAND_LINE, WinProcess.h); one started from the host gets its Windows form: the
// program's Windows path, quoted, then each argument quoted only where it needs to be. Either way
// CommandLineToArgvW gives the arguments back. The same text for the whole life of the process.
LPWSTR GetCommandLineW();
// The same line in the ANSI code page.
LPSTR GetCommandLineA();

// The words of a command line (wpx::splitShellCommandLine rules) as one LocalAlloc'ed block: an array of
// *pNumArgs pointers followed by the texts; LocalFree releases it. An empty command line gives
// the program's path alone. Null lpCmdLine or pNumArgs: null with ERROR_INVALID_PARAMETER.
LPWSTR *CommandLineToArgvW(LPCWSTR lpCmdLine, int *pNumArgs);
