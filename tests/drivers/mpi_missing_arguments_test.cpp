// The missing-arguments refusal of the three MPI programs under the launcher: every rank's line gets
// out and the job ends with -1, never cut short by the launcher ending ranks that had not finished
// yet. The ranks are put in the order that shows it (RankOrderShim.cpp): the others print only once
// the first rank, its line printed, waits for them in MPI; a first rank that exits instead ends the
// job before they print.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "../support/Sanitizers.h"
#include "RunProgram.h"

TEST(MpiProgramsMissingArguments, EveryRankPrintsAndTheJobEndsWithMinusOne) {
    WPX_SKIP_UNDER_THREAD_SANITIZER("MPICH, not built for it, crashes the job under it");
    const int processes = 6;
    for (const char *program : {"mpgrid", "mpgemm", "mpsort"}) {
        SCOPED_TRACE(program);
        const std::filesystem::path dir =
            std::filesystem::path(::testing::TempDir()) / (std::string("rank-order-") + program);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        const ProgramResult r =
            RunProgram(MpiexecArgv(processes, program, {"1"}),
                       {"LD_PRELOAD=" RANK_ORDER_SHIM, "WPX_RANK_ORDER_DIR=" + dir.string(),
                        // the shim is not instrumented: the sanitizer's runtime
                        // need not come first
                        "ASAN_OPTIONS=verify_asan_link_order=0"},
                       60);
        std::filesystem::remove_all(dir);
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(processes, CountMissingArgumentMessages(r.out)) << r.out;
        EXPECT_EQ(255, r.exitCode);
        EXPECT_EQ("", r.err);
    }
}
