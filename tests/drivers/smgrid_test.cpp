// smgrid: the nested Gauss-Seidel benchmark, run as a program.
#include <algorithm>
#include <csignal>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "../support/Sanitizers.h"
#include "AssertionPattern.h"
#include "RunProgram.h"

namespace {

// The program gets repetitions, Size and threads as arguments and is judged by its output, exit
// code and signal. The refusals differ in how they end: too few arguments give a message on stdout
// and a normal exit with 255, a bad Size a report on stderr and SIGABRT. No repetitions is no
// error and exits with 0.
const char *const kMissingArguments = "\nERROR! Not enough parameters to start.\n";

TEST(SmgridProgram, PrintsOneTimingLinePerRepetitionAndNothingElse) {
    WPX_SKIP_UNDER_THREAD_SANITIZER(
        "the program's parallel regions run in libgomp, whose barriers it cannot see");
    const ProgramResult r = RunProgram({ProgramPath("smgrid"), "3", "100", "4"});
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ(0, r.signal);
    EXPECT_EQ("", r.err);
    EXPECT_TRUE(std::regex_match(r.out, std::regex("([0-9]+\\.[0-9]{6}\n){3}"))) << r.out;
}

TEST(SmgridProgram, RefusesTooFewArguments) {
    // The element type is spelled out because a range-for over a braced list cannot deduce it from
    // nested braces.
    for (const auto &argv : {std::vector<std::string>{ProgramPath("smgrid"), "3", "100"},
                             std::vector<std::string>{ProgramPath("smgrid")}}) {
        const ProgramResult r = RunProgram(argv);
        EXPECT_EQ(kMissingArguments, r.out);
        EXPECT_EQ("", r.err);
        EXPECT_EQ(255, r.exitCode);
    }
}

TEST(SmgridProgram, RunsNothingForZeroOrNonNumericRepetitions) {
    for (const char *repetitions : {"0", "-2", "many"}) {
        // The argument after the thread count must change nothing.
        const ProgramResult r = RunProgram({ProgramPath("smgrid"), repetitions, "100", "2", "ignored"});
        EXPECT_EQ("", r.out);
        EXPECT_EQ("", r.err);
        EXPECT_EQ(0, r.exitCode);
    }
}

TEST(SmgridProgram, RefusedSizeEndsWithTheAssertionReport) {
    // Text that is no number must be refused like 0. Two repetitions are asked for, yet just one
    // report may appear, as the first ends the process.
    for (const char *size : {"0", "-5", "x"}) {
        const ProgramResult r = RunProgram({ProgramPath("smgrid"), "2", size, "2"});
        EXPECT_EQ("", r.out);
        EXPECT_TRUE(
            std::regex_match(r.err, std::regex(AssertionPattern("Size > 0", "OMP_Differential_init") + "\n")))
            << r.err;
        EXPECT_EQ(SIGABRT, r.signal);
    }
}

TEST(SmgridProgram, LinesWrittenBeforeTheProgramIsKilledReachTheReader) {
    // stdout is a pipe, so without a flush per line the finished repetitions would sit in the buffer.
    const ProgramResult r = RunProgram({ProgramPath("smgrid"), "1000000", "100", "1"}, {}, 2);
    EXPECT_TRUE(r.timedOut);
    const int lines = CountTimingLines(r.out);
    EXPECT_GT(lines, 0);
    EXPECT_EQ(static_cast<long>(lines), std::count(r.out.begin(), r.out.end(), '\n')) << "only whole lines";
}

TEST(SmgridProgram, ExportsNothing) {
    // Stderr only explains a failure here, since nm may note there that it found no symbols. Empty
    // stdout rules out exported data as well as functions.
    const ProgramResult r = RunProgram({NM, "-D", "--defined-only", ProgramPath("smgrid")});
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ("", r.out);
}

} // namespace
