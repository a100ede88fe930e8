// The installer's string tables: one per UI language, each compiled from its file strings/<name>.inc
// and registered with the program's string tables before main runs.
#pragma once

#include "WinTypes.h"

#include <string>
#include <utility>
#include <vector>

struct InstallerStringTable {
    WORD language;    // Windows language id, such as 0x0407
    const char *name; // the file's name without ".inc", as the removal pages name their languages
    std::vector<std::pair<UINT, std::u16string>> strings; // in the file's order
};

// Every language's table, US English first.
const std::vector<InstallerStringTable> &installerStringTables();
