// mpsort: the odd-even transposition sort benchmark, run as a program under the MPI launcher; what
// it shares with the other MPI programs: mpi_programs_test.cpp.
#include <csignal>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "../support/Sanitizers.h"
#include "AssertionPattern.h"
#include "RunProgram.h"

// A size the sort refuses ends the run with the assertion report instead of timing nothing.
TEST(Mpsort, RefusesAnEmptyArray) {
    for (const char *size : {"0", "-5"}) {
        SCOPED_TRACE(size);
        const ProgramResult r = RunProgram({ProgramPath("mpsort"), "1", size});
        EXPECT_EQ(SIGABRT, r.signal);
        EXPECT_EQ("", r.out);
        EXPECT_TRUE(std::regex_search(r.err, std::regex(AssertionPattern("Size>0", "MPI_Sorting")))) << r.err;
        EXPECT_EQ(std::string::npos, r.err.find("memory")) << r.err;
    }
}

// Under the launcher every rank refuses the size before the data are made, and the job fails. The
// launcher ends the other ranks once one has ended, so some reports may be cut off.
TEST(Mpsort, EveryRankRefusesANegativeSize) {
    WPX_SKIP_UNDER_THREAD_SANITIZER("MPICH, not built for it, crashes the job under it");
    const ProgramResult r = RunProgram(MpiexecArgv(3, "mpsort", {"1", "-5"}), {}, 60);
    EXPECT_FALSE(r.timedOut);
    EXPECT_NE(0, r.exitCode);
    EXPECT_EQ(0, CountTimingLines(r.out)) << r.out;
    std::istringstream lines(r.err);
    int reports = 0;
    for (std::string line; std::getline(lines, line); ++reports)
        EXPECT_TRUE(std::regex_match(line, std::regex(AssertionPattern("Size>0", "MPI_Sorting")))) << line;
    EXPECT_LE(1, reports) << r.err;
}
