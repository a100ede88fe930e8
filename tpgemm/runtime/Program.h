// The two entry points a program gives the runtime: its option table, registered before the
// command line is parsed, and its entry, whose result is the process exit code.
#pragma once

void CreateConfigVarTable();
int programEntry();
