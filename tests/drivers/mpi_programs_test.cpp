// The three MPI benchmark programs, run as programs under the MPI launcher: the timing lines of
// their runs, zero repetitions, too few arguments, and the entry points they export.
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/Sanitizers.h"
#include "ExportedSymbols.h"
#include "RunProgram.h"

namespace {

const char *const kMissingArguments = "\nERROR! Not enough parameters to start.\n";

} // namespace

// Rank 0 alone prints one line per repetition and nothing else. mpgrid: the serial Laplace solver
// on one process, the stripe Poisson solver on an even and an odd process count, and a Size that
// the process count does not divide. mpgemm: sizes that divide among the processes and sizes that
// leave columns over. mpsort: equal blocks, unequal blocks (10 on 4 and 4 on 3 processes need more
// than ProcNum phases) and blocks left empty (3 on 4 processes).
TEST(MpiPrograms, PrintOneTimingLinePerRepetitionFromRankZero) {
    WPX_SKIP_UNDER_THREAD_SANITIZER("MPICH, not built for it, crashes the job under it");
    struct Case {
        const char *program;
        int processes;
        const char *repetitions;
        const char *size;
        int lines;
    };
    const Case cases[] = {
        {"mpgrid", 1, "3", "64", 3},  {"mpgrid", 2, "3", "64", 3},   {"mpgrid", 3, "2", "64", 2},
        {"mpgrid", 4, "2", "65", 2},  {"mpgemm", 2, "2", "40", 2},   {"mpgemm", 4, "3", "40", 3},
        {"mpgemm", 4, "2", "10", 2},  {"mpgemm", 2, "1", "2", 1},    {"mpsort", 1, "3", "500", 3},
        {"mpsort", 2, "2", "500", 2}, {"mpsort", 4, "3", "1000", 3}, {"mpsort", 4, "2", "10", 2},
        {"mpsort", 3, "1", "4", 1},   {"mpsort", 4, "1", "3", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.program) + " on " + std::to_string(c.processes) + " processes, Size " +
                     c.size);
        const ProgramResult r = RunProgram(MpiexecArgv(c.processes, c.program, {c.repetitions, c.size}));
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(0, r.exitCode);
        EXPECT_EQ("", r.err);
        EXPECT_TRUE(std::regex_match(r.out, std::regex("([0-9]+\\.[0-9]{6}\n)*"))) << r.out;
        EXPECT_EQ(c.lines, CountTimingLines(r.out)) << r.out;
    }
}

// Without repetitions nothing runs: not even a size that the sort refuses is looked at.
TEST(MpiPrograms, RunNothingForZeroOrNonNumericRepetitions) {
    WPX_SKIP_UNDER_THREAD_SANITIZER("MPICH, not built for it, crashes the job under it");
    struct Case {
        const char *program;
        int processes;
        const char *repetitions;
        const char *size;
    };
    const Case cases[] = {
        {"mpgrid", 1, "0", "64"},  {"mpgrid", 2, "0", "64"},   {"mpgemm", 2, "0", "40"},
        {"mpsort", 2, "0", "100"}, {"mpsort", 2, "-2", "100"}, {"mpsort", 2, "many", "100"},
        {"mpsort", 2, "0", "-5"},  {"mpsort", 2, "-2", "-5"},  {"mpsort", 2, "many", "-5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.program) + " on " + std::to_string(c.processes) + " processes, " +
                     c.repetitions + " repetitions, Size " + c.size);
        const ProgramResult r = RunProgram(MpiexecArgv(c.processes, c.program, {c.repetitions, c.size}));
        EXPECT_EQ(0, r.exitCode);
        EXPECT_EQ("", r.out);
        EXPECT_EQ("", r.err);
    }
}

// Every rank prints the error text, and the job ends with -1 once all have.
TEST(MpiPrograms, EveryRankRefusesTooFewArguments) {
    WPX_SKIP_UNDER_THREAD_SANITIZER("MPICH, not built for it, crashes the job under it");
    struct Case {
        const char *program;
        int processes;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"mpgrid", 1, {}},    {"mpgrid", 1, {"3"}}, {"mpgrid", 2, {"3"}}, {"mpgemm", 1, {"1"}},
        {"mpgemm", 2, {"1"}}, {"mpgemm", 4, {"1"}}, {"mpsort", 1, {}},    {"mpsort", 1, {"2"}},
        {"mpsort", 3, {}},    {"mpsort", 3, {"2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.program) + " on " + std::to_string(c.processes) + " processes, " +
                     std::to_string(c.args.size()) + " arguments");
        // One process runs without the launcher, whose report of the early exit may race with the
        // program's own output and exit status.
        std::vector<std::string> argv = {ProgramPath(c.program)};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProgramResult r =
            RunProgram(c.processes == 1 ? argv : MpiexecArgv(c.processes, c.program, c.args));
        if (c.processes == 1)
            EXPECT_EQ(kMissingArguments, r.out);
        else
            EXPECT_EQ(c.processes, CountMissingArgumentMessages(r.out)) << r.out;
        EXPECT_EQ("", r.err);
        EXPECT_EQ(255, r.exitCode);
    }
}

TEST(MpiPrograms, ExportExactlyTheSevenLinearSystemEntryPoints) {
    const std::set<std::string> expected{
        "MPI_ConjugateGradientDataDistrib", "MPI_ConjugateGradientResultCalculation",
        "MPI_GaussianDataDistribution",     "MPI_GaussianResultCalculation",
        "MPI_GaussianResultCollection",     "SerialConjugateGradientResultCalculation",
        "SerialGaussianCalculation",
    };
    for (const char *program : {"mpgrid", "mpgemm", "mpsort"})
        EXPECT_EQ(expected, ExportedSymbols(program)) << program;
}
