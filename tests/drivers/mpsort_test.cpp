// mpsort: the odd-even transposition sort benchmark, run as a program under the MPI launcher.
#include <csignal>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "../support/Sanitizers.h"
#include "ExportedSymbols.h"
#include "RunProgram.h"

namespace {

const char *const kMissingArguments = "\nERROR! Not enough parameters to start.\n";

bool OnlyTimingLines(const std::string &out) {
    return std::regex_match(out, std::regex("([0-9]+\\.[0-9]{6}\n)*"));
}

} // namespace

// Rank 0 alone prints one line per repetition, for equal blocks, unequal blocks (10 on 4 and
// 4 on 3 processes need more than ProcNum phases) and blocks left empty (3 on 4 processes).
TEST(Mpsort, PrintsOneTimingLinePerRepetitionFromRankZero) {
    WPX_SKIP_UNDER_THREAD_SANITIZER("MPICH, not built for it, crashes the job under it");
    struct Case {
        int processes;
        const char *repetitions;
        const char *size;
        int lines;
    };
    for (const Case &c : {Case{1, "3", "500", 3}, Case{2, "2", "500", 2}, Case{4, "3", "1000", 3},
                          Case{4, "2", "10", 2}, Case{3, "1", "4", 1}, Case{4, "1", "3", 1}}) {
        SCOPED_TRACE(std::to_string(c.processes) + " processes, Size " + c.size);
        const ProgramResult r = RunProgram(MpiexecArgv(c.processes, "mpsort", {c.repetitions, c.size}));
        EXPECT_EQ(0, r.exitCode);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ("", r.err);
        EXPECT_TRUE(OnlyTimingLines(r.out)) << r.out;
        EXPECT_EQ(c.lines, CountTimingLines(r.out)) << r.out;
    }
}

TEST(Mpsort, RunsNothingForZeroOrNonNumericRepetitions) {
    WPX_SKIP_UNDER_THREAD_SANITIZER("MPICH, not built for it, crashes the job under it");
    // Without repetitions not even a size the sort refuses is looked at.
    for (const char *size : {"100", "-5"}) {
        for (const char *repetitions : {"0", "-2", "many"}) {
            SCOPED_TRACE(std::string(repetitions) + " repetitions, Size " + size);
            const ProgramResult r = RunProgram(MpiexecArgv(2, "mpsort", {repetitions, size}));
            EXPECT_EQ(0, r.exitCode);
            EXPECT_EQ("", r.out);
            EXPECT_EQ("", r.err);
        }
    }
}

TEST(Mpsort, EveryRankRefusesTooFewArguments) {
    WPX_SKIP_UNDER_THREAD_SANITIZER("MPICH, not built for it, crashes the job under it");
    for (int processes : {1, 3}) {
        SCOPED_TRACE(processes);
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{}, std::vector<std::string>{"2"}}) {
            // One process runs without the launcher, whose report of the early exit may race with
            // the program's own output and exit status.
            std::vector<std::string> argv = {ProgramPath("mpsort")};
            argv.insert(argv.end(), args.begin(), args.end());
            const ProgramResult r =
                RunProgram(processes == 1 ? argv : MpiexecArgv(processes, "mpsort", args));
            if (processes == 1) {
                EXPECT_EQ(kMissingArguments, r.out);
            } else {
                EXPECT_EQ(processes, CountMissingArgumentMessages(r.out)) << r.out;
            }
            EXPECT_EQ("", r.err);
            EXPECT_EQ(255, r.exitCode);
        }
    }
}

// A size the sort refuses ends the run with the assertion report instead of timing nothing.
TEST(Mpsort, RefusesAnEmptyArray) {
    for (const char *size : {"0", "-5"}) {
        SCOPED_TRACE(size);
        const ProgramResult r = RunProgram({ProgramPath("mpsort"), "1", size});
        EXPECT_EQ(SIGABRT, r.signal);
        EXPECT_EQ("", r.out);
        EXPECT_NE(std::string::npos, r.err.find("Assertion failed: Size>0, file code/MPI_Sorting.cpp, line "))
            << r.err;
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
        EXPECT_TRUE(std::regex_match(
            line, std::regex("Assertion failed: Size>0, file code/MPI_Sorting\\.cpp, line [0-9]+")))
            << line;
    EXPECT_LE(1, reports) << r.err;
}

TEST(Mpsort, ExportsExactlyTheSevenLinearSystemEntryPoints) {
    const std::set<std::string> expected = {
        "MPI_ConjugateGradientDataDistrib", "MPI_ConjugateGradientResultCalculation",
        "MPI_GaussianDataDistribution",     "MPI_GaussianResultCalculation",
        "MPI_GaussianResultCollection",     "SerialConjugateGradientResultCalculation",
        "SerialGaussianCalculation",
    };
    EXPECT_EQ(expected, ExportedSymbols("mpsort"));
}
