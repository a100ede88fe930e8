// Reads the names a built program exports, for tests of a program's exported entry points.
#pragma once

#include <set>
#include <string>

// Names of the symbols the program NAME (build/bin/NAME) defines in its dynamic symbol table.
std::set<std::string> ExportedSymbols(const std::string &name);
