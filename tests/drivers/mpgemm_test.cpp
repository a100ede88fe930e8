// mpgemm: the band matrix product benchmark, run as a program under the MPI launcher.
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

// Number of lines of TEXT, or -1 when one of them does not match LINE.
int CountLinesAllMatching(const std::string &text, const std::regex &line) {
    int count = 0;
    std::istringstream lines(text);
    for (std::string l; std::getline(lines, l); count++)
        if (!std::regex_match(l, line))
            return -1;
    return count;
}

} // namespace

// Rank 0 alone prints one line per repetition; sizes that divide among the processes and sizes
// that leave columns over.
TEST(Mpgemm, PrintsOneTimingLinePerRepetitionFromRankZero) {
    WPX_SKIP_UNDER_THREAD_SANITIZER("MPICH, not built for it, crashes the job under it");
    struct Case {
        int processes;
        const char *repetitions;
        const char *size;
        int lines;
    };
    for (const Case &c :
         {Case{2, "2", "40", 2}, Case{4, "3", "40", 3}, Case{4, "2", "10", 2}, Case{2, "1", "2", 1}}) {
        SCOPED_TRACE(std::to_string(c.processes) + " processes, Size " + c.size);
        const ProgramResult r = RunProgram(MpiexecArgv(c.processes, "mpgemm", {c.repetitions, c.size}));
        EXPECT_EQ(0, r.exitCode);
        EXPECT_EQ("", r.err);
        EXPECT_TRUE(std::regex_match(r.out, std::regex("([0-9]+\\.[0-9]{6}\n)*"))) << r.out;
        EXPECT_EQ(c.lines, CountTimingLines(r.out)) << r.out;
    }
}

TEST(Mpgemm, RunsNothingForZeroRepetitions) {
    WPX_SKIP_UNDER_THREAD_SANITIZER("MPICH, not built for it, crashes the job under it");
    const ProgramResult r = RunProgram(MpiexecArgv(2, "mpgemm", {"0", "40"}));
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("", r.err);
}

TEST(Mpgemm, RefusesTooFewArguments) {
    WPX_SKIP_UNDER_THREAD_SANITIZER("MPICH, not built for it, crashes the job under it");
    const ProgramResult r = RunProgram({ProgramPath("mpgemm"), "1"});
    EXPECT_EQ(kMissingArguments, r.out);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(255, r.exitCode);
}

// Under the launcher every rank prints the error text, and the job ends with -1 once all have.
TEST(Mpgemm, EveryRankRefusesTooFewArgumentsUnderTheLauncher) {
    WPX_SKIP_UNDER_THREAD_SANITIZER("MPICH, not built for it, crashes the job under it");
    for (int processes : {2, 4}) {
        SCOPED_TRACE(processes);
        const ProgramResult r = RunProgram(MpiexecArgv(processes, "mpgemm", {"1"}));
        EXPECT_EQ(processes, CountMissingArgumentMessages(r.out)) << r.out;
        EXPECT_EQ("", r.err);
        EXPECT_EQ(255, r.exitCode);
    }
}

// Fewer rows than processes: every rank stops at the check before any communication, so the job
// ends at once instead of reading past the matrices or waiting forever. The launcher ends the other
// ranks as soon as one aborts, so not every rank's report need get out.
TEST(Mpgemm, SizeBelowProcessCountEndsEveryRankWithTheAssertionReport) {
    const ProgramResult r = RunProgram(MpiexecArgv(4, "mpgemm", {"1", "3"}), {}, 60);
    EXPECT_FALSE(r.timedOut);
    EXPECT_NE(0, r.exitCode);
    EXPECT_EQ(0, CountTimingLines(r.out)) << r.out;
    EXPECT_LE(1, CountLinesAllMatching(
                     r.err, std::regex("Assertion failed: Size >= ProcNum, file code/MPI_Matrix\\.cpp, "
                                       "line [0-9]+")))
        << r.err;
}

TEST(Mpgemm, RefusedSizeEndsWithTheInitializationReport) {
    const ProgramResult r = RunProgram(MpiexecArgv(2, "mpgemm", {"1", "0"}), {}, 60);
    EXPECT_NE(0, r.exitCode);
    EXPECT_EQ(0, CountTimingLines(r.out)) << r.out;
    EXPECT_LE(1, CountLinesAllMatching(
                     r.err, std::regex("Assertion failed: Size > 0, file code/MPI_Matrix_init\\.cpp, "
                                       "line [0-9]+")))
        << r.err;
}

TEST(Mpgemm, ExportsExactlyTheSevenLinearSystemEntryPoints) {
    const std::set<std::string> expected = {
        "MPI_ConjugateGradientDataDistrib", "MPI_ConjugateGradientResultCalculation",
        "MPI_GaussianDataDistribution",     "MPI_GaussianResultCalculation",
        "MPI_GaussianResultCollection",     "SerialConjugateGradientResultCalculation",
        "SerialGaussianCalculation"};
    EXPECT_EQ(expected, ExportedSymbols("mpgemm"));
    EXPECT_EQ(ExportedSymbols("mpgrid"), ExportedSymbols("mpgemm"));
}
