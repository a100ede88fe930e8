// mpgrid: the grid benchmark, run as a program under the MPI launcher (the serial Laplace solver
// on one process, the stripe Poisson solver on two or more); what it shares with the other MPI
// programs: mpi_programs_test.cpp.
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "AssertionPattern.h"
#include "RunProgram.h"

// A Size of 0 is refused by the generator on one process and by the stripe initialisation on
// every rank of two.
TEST(Mpgrid, SizeZeroEndsWithTheAssertionReport) {
    struct Case {
        int processes;
        const char *expression;
    };
    for (const Case &c : {Case{1, "Size > 0"}, Case{2, "Size>0"}}) {
        SCOPED_TRACE(c.processes);
        const ProgramResult r = RunProgram(MpiexecArgv(c.processes, "mpgrid", {"1", "0"}), {}, 60);
        EXPECT_FALSE(r.timedOut);
        EXPECT_NE(0, r.exitCode);
        EXPECT_EQ(0, CountTimingLines(r.out)) << r.out; // the launcher reports the abort there too
        EXPECT_TRUE(
            std::regex_search(r.err, std::regex(AssertionPattern(c.expression, "MPI_Differential_init"))))
            << r.err;
    }
}
