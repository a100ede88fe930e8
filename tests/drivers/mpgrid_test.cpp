// mpgrid: the grid benchmark, run as a program under the MPI launcher (the serial Laplace solver
// on one process, the stripe Poisson solver on two or more).
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "../support/Sanitizers.h"
#include "ExportedSymbols.h"
#include "RunProgram.h"

namespace {

const char *const kMissingArguments = "\nERROR! Not enough parameters to start.\n";

} // namespace

// Rank 0 alone prints one line per repetition and nothing else: on one process, on an even and an
// odd process count, and with a Size that the process count does not divide.
TEST(Mpgrid, PrintsOneTimingLinePerRepetitionFromRankZero) {
    WPX_SKIP_UNDER_THREAD_SANITIZER("MPICH, not built for it, crashes the job under it");
    struct Case {
        int processes;
        const char *repetitions;
        const char *size;
        int lines;
    };
    for (const Case &c :
         {Case{1, "3", "64", 3}, Case{2, "3", "64", 3}, Case{3, "2", "64", 2}, Case{4, "2", "65", 2}}) {
        SCOPED_TRACE(std::to_string(c.processes) + " processes, Size " + c.size);
        const ProgramResult r = RunProgram(MpiexecArgv(c.processes, "mpgrid", {c.repetitions, c.size}));
        EXPECT_EQ(0, r.exitCode);
        EXPECT_EQ("", r.err);
        EXPECT_TRUE(std::regex_match(r.out, std::regex("([0-9]+\\.[0-9]{6}\n)*"))) << r.out;
        EXPECT_EQ(c.lines, CountTimingLines(r.out)) << r.out;
    }
}

TEST(Mpgrid, RunsNothingForZeroRepetitions) {
    WPX_SKIP_UNDER_THREAD_SANITIZER("MPICH, not built for it, crashes the job under it");
    for (int processes : {1, 2}) {
        SCOPED_TRACE(processes);
        const ProgramResult r = RunProgram(MpiexecArgv(processes, "mpgrid", {"0", "64"}));
        EXPECT_EQ(0, r.exitCode);
        EXPECT_EQ("", r.out);
        EXPECT_EQ("", r.err);
    }
}

TEST(Mpgrid, EveryRankRefusesTooFewArguments) {
    WPX_SKIP_UNDER_THREAD_SANITIZER("MPICH, not built for it, crashes the job under it");
    struct Case {
        int processes;
        std::vector<std::string> args;
    };
    for (const Case &c : {Case{1, {}}, Case{1, {"3"}}, Case{2, {"3"}}}) {
        SCOPED_TRACE(std::to_string(c.processes) + " processes, " + std::to_string(c.args.size()) +
                     " arguments");
        // One process runs without the launcher, whose report of the early exit may race with
        // the program's own output and exit status.
        std::vector<std::string> argv = {ProgramPath("mpgrid")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProgramResult r =
            RunProgram(c.processes == 1 ? argv : MpiexecArgv(c.processes, "mpgrid", c.args));
        if (c.processes == 1) {
            EXPECT_EQ(kMissingArguments, r.out);
            EXPECT_EQ(255, r.exitCode);
        } else {
            EXPECT_EQ(c.processes, CountMissingArgumentMessages(r.out)) << r.out;
            EXPECT_EQ(255, r.exitCode);
        }
        EXPECT_EQ("", r.err);
    }
}

// A Size of 0 is refused by the generator on one process and by the stripe initialisation on
// every rank of two.
TEST(Mpgrid, SizeZeroEndsWithTheAssertionReport) {
    struct Case {
        int processes;
        const char *report;
    };
    for (const Case &c : {Case{1, "Assertion failed: Size > 0, file code/MPI_Differential_init.cpp, line "},
                          Case{2, "Assertion failed: Size>0, file code/MPI_Differential_init.cpp, line "}}) {
        SCOPED_TRACE(c.processes);
        const ProgramResult r = RunProgram(MpiexecArgv(c.processes, "mpgrid", {"1", "0"}), {}, 60);
        EXPECT_FALSE(r.timedOut);
        EXPECT_NE(0, r.exitCode);
        EXPECT_EQ(0, CountTimingLines(r.out)) << r.out; // the launcher reports the abort there too
        EXPECT_NE(std::string::npos, r.err.find(c.report)) << r.err;
    }
}

TEST(Mpgrid, ExportsExactlyTheSevenLinearSystemEntryPoints) {
    const std::set<std::string> expected{
        "MPI_ConjugateGradientDataDistrib", "MPI_ConjugateGradientResultCalculation",
        "MPI_GaussianDataDistribution",     "MPI_GaussianResultCalculation",
        "MPI_GaussianResultCollection",     "SerialConjugateGradientResultCalculation",
        "SerialGaussianCalculation",
    };
    EXPECT_EQ(expected, ExportedSymbols("mpgrid"));
}
