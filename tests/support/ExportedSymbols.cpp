/*
 * Runs nm on a built program and splits its output into address, type and name triples, keeping
 * the names as a sorted set.
 */
#include "ExportedSymbols.h"

#include "RunProgram.h"

#include <gtest/gtest.h>

#include <sstream>

std::set<std::string> ExportedSymbols(const std::string &name) {
    std::set<std::string> names;
    const ProgramResult r = RunProgram({NM, "-D", "--defined-only", ProgramPath(name)});
    EXPECT_EQ(0, r.exitCode) << r.err;
    std::istringstream lines(r.out);
    std::string address, type, symbol;
    while (lines >> address >> type >> symbol)
        names.insert(symbol);
    return names;
}
