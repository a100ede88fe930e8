// mpgemm: the band matrix product benchmark, run as a program under the MPI launcher; what it
// shares with the other MPI programs: mpi_programs_test.cpp.
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "AssertionPattern.h"
#include "RunProgram.h"

namespace {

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

// Fewer rows than processes: every rank stops at the check before any communication, so the job
// ends at once instead of reading past the matrices or waiting forever. The launcher ends the other
// ranks as soon as one aborts, so not every rank's report need get out.
TEST(Mpgemm, SizeBelowProcessCountEndsEveryRankWithTheAssertionReport) {
    const ProgramResult r = RunProgram(MpiexecArgv(4, "mpgemm", {"1", "3"}), {}, 60);
    EXPECT_FALSE(r.timedOut);
    EXPECT_NE(0, r.exitCode);
    EXPECT_EQ(0, CountTimingLines(r.out)) << r.out;
    EXPECT_LE(1, CountLinesAllMatching(r.err, std::regex(AssertionPattern("Size >= ProcNum", "MPI_Matrix"))))
        << r.err;
}

TEST(Mpgemm, RefusedSizeEndsWithTheInitializationReport) {
    const ProgramResult r = RunProgram(MpiexecArgv(2, "mpgemm", {"1", "0"}), {}, 60);
    EXPECT_NE(0, r.exitCode);
    EXPECT_EQ(0, CountTimingLines(r.out)) << r.out;
    EXPECT_LE(1, CountLinesAllMatching(r.err, std::regex(AssertionPattern("Size > 0", "MPI_Matrix_init"))))
        << r.err;
}
