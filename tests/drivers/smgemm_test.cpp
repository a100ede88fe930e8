// smgemm_serial and smgemm: the matrix product benchmarks, run as programs.
#include <algorithm>
#include <csignal>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "../support/Sanitizers.h"
#include "AssertionPattern.h"
#include "ExportedSymbols.h"
#include "RunProgram.h"

namespace {

// Both programs are put through the same cases and judged from outside, by stdout, stderr, exit
// code, ending signal and exported symbols. The arguments are repetitions, Size and threads, in
// that order, and smgemm_serial must be given all three as well. The tests share only the
// constants here, so they can run in any order.
const char *const kPrograms[] = {"smgemm_serial", "smgemm"};
// Compared with the whole of stdout, so the leading newline is part of what is checked.
const char *const kMissingArguments = "\nERROR! Not enough parameters to start.\n";

TEST(SmgemmPrograms, PrintOneTimingLinePerRepetitionAndNothingElse) {
    WPX_SKIP_UNDER_THREAD_SANITIZER(
        "the program's parallel regions run in libgomp, whose barriers it cannot see");
    for (const char *program : kPrograms) {
        SCOPED_TRACE(program);
        const ProgramResult r = RunProgram({ProgramPath(program), "4", "60", "3"});
        EXPECT_EQ(0, r.exitCode);
        EXPECT_EQ("", r.err);
        // regex_match must consume the whole output, so {4} ties it to the first argument: a fifth
        // line, other text or a missing last newline fails.
        EXPECT_TRUE(std::regex_match(r.out, std::regex("([0-9]+\\.[0-9]{6}\n){4}"))) << r.out;
    }
}

TEST(SmgemmPrograms, RefuseTooFewArguments) {
    for (const char *program : kPrograms) {
        SCOPED_TRACE(program);
        const ProgramResult r = RunProgram({ProgramPath(program), "1", "60"});
        EXPECT_EQ(kMissingArguments, r.out);
        EXPECT_EQ("", r.err);
        // An exit status keeps the low eight bits, so -1 is seen as 255.
        EXPECT_EQ(255, r.exitCode);
    }
}

TEST(SmgemmPrograms, RunNothingForZeroRepetitions) {
    for (const char *program : kPrograms) {
        SCOPED_TRACE(program);
        const ProgramResult r = RunProgram({ProgramPath(program), "0", "60", "2"});
        EXPECT_EQ("", r.out);
        EXPECT_EQ("", r.err);
        EXPECT_EQ(0, r.exitCode);
    }
}

TEST(SmgemmPrograms, RefusedSizeEndsWithTheAssertionReport) {
    for (const char *program : kPrograms) {
        SCOPED_TRACE(program);
        const ProgramResult r = RunProgram({ProgramPath(program), "1", "0", "2"});
        EXPECT_EQ("", r.out);
        // The added newline closes the one report; text after it, such as a second report, fails
        // the match.
        EXPECT_TRUE(
            std::regex_match(r.err, std::regex(AssertionPattern("Size > 0", "OMP_Matrix_init") + "\n")))
            << r.err;
        EXPECT_EQ(SIGABRT, r.signal);
    }
}

TEST(SmgemmPrograms, SizeTooLargeToAllocateEndsWithTheAssertionReport) {
    // The matrices are not allocated, and the timed product refuses the missing A.
    for (const char *program : kPrograms) {
        SCOPED_TRACE(program);
        // A square matrix of this Size has 4 * 10^18 elements.
        const ProgramResult r = RunProgram({ProgramPath(program), "1", "2000000000", "2"});
        EXPECT_EQ("", r.out);
        EXPECT_TRUE(std::regex_match(r.err, std::regex(AssertionPattern("pAMatrix", "OMP_Matrix") + "\n")))
            << r.err;
        EXPECT_EQ(SIGABRT, r.signal);
    }
}

TEST(SmgemmPrograms, LinesWrittenBeforeTheProgramIsKilledReachTheReader) {
    // stdout is a pipe, so without a flush per line the finished repetitions would sit in the buffer.
    for (const char *program : kPrograms) {
        SCOPED_TRACE(program);
        // The repetitions must outlast the limit of 2: one dense product of Size 300 takes 300^3 =
        // 27 million multiplications, a million times over. The timeout is the expected end, so no
        // exit code is checked.
        const ProgramResult r = RunProgram({ProgramPath(program), "1000000", "300", "1"}, {}, 2);
        EXPECT_TRUE(r.timedOut);
        const int lines = CountTimingLines(r.out);
        EXPECT_GT(lines, 0);
        EXPECT_EQ(static_cast<long>(lines), std::count(r.out.begin(), r.out.end(), '\n'))
            << "only whole lines";
    }
}

TEST(SmgemmPrograms, ExportExactlyTheSevenMatrixProducts) {
    const std::set<std::string> products = {"OMP_BandSplitLightMatrixMultiplication",
                                            "OMP_BandSplitMatrixMultiplication",
                                            "OMP_BaseMatrixMultiplication",
                                            "OMP_BlockCacheMatrixMultiplication",
                                            "OMP_BlockMatrixMultiplication",
                                            "SerialBlockCacheMatrixMultiplication",
                                            "SerialMatrixMultiplication"};
    for (const char *program : kPrograms) {
        SCOPED_TRACE(program);
        // The sets are compared whole: an extra export fails like a missing one, and smgemm_serial
        // must export the OMP_ products too.
        EXPECT_EQ(products, ExportedSymbols(program));
    }
}

} // namespace
