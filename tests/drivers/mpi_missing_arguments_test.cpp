// The missing-arguments refusal of the three MPI programs under the launcher, run after run: every
// rank's line gets out and the job ends with -1, never cut short by the launcher ending ranks that
// had not finished yet.
#include <string>

#include <gtest/gtest.h>

#include "../support/Sanitizers.h"
#include "RunProgram.h"

TEST(MpiProgramsMissingArguments, EveryRankPrintsAndTheJobEndsWithMinusOneEveryTime) {
    WPX_SKIP_UNDER_THREAD_SANITIZER("MPICH, not built for it, crashes the job under it");
    const int processes = 6;
    for (const char *program : {"mpgrid", "mpgemm", "mpsort"})
        for (int run = 0; run < 20; run++) {
            SCOPED_TRACE(std::string(program) + ", run " + std::to_string(run));
            const ProgramResult r = RunProgram(MpiexecArgv(processes, program, {"1"}), {}, 60);
            ASSERT_FALSE(r.timedOut);
            ASSERT_EQ(processes, CountMissingArgumentMessages(r.out)) << r.out;
            ASSERT_EQ(255, r.exitCode);
            ASSERT_EQ("", r.err);
        }
}
