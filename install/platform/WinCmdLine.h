// The command line of the running program and its splitting by the Windows rules.
#pragma once

#include "WinTypes.h"

// The program's command line as Windows would hold it: the program's Windows path, quoted, then
// each argument quoted only where it needs to be, so CommandLineToArgvW gives the arguments back.
// The same text for the whole life of the process.
LPWSTR GetCommandLineW();

// The words of a command line (wpx::splitCommandLine rules) as one LocalAlloc'ed block: an array of
// *pNumArgs pointers followed by the texts; LocalFree releases it. An empty command line gives
// the program's path alone. Null lpCmdLine or pNumArgs: null with ERROR_INVALID_PARAMETER.
LPWSTR *CommandLineToArgvW(LPCWSTR lpCmdLine, int *pNumArgs);
