// smsort: the block odd-even merge sort benchmark, run as a program.
#include <csignal>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/Sanitizers.h"
#include "AssertionPattern.h"
#include "RunProgram.h"

namespace {

// The tests run smsort with repetitions, Size and threads and compare its streams and its end,
// then read its symbol tables with nm. Two helpers build the patterns for the normal output and
// for an assertion report. Both are used with regex_match, so they must describe the whole stream
// and not a part of it.
const char *const kMissingArguments = "\nERROR! Not enough parameters to start.\n";

// A count of 3 gives ([0-9]+\.[0-9]{6}\n){3}: three lines, each a number with exactly six
// decimals.
std::regex TimingLines(int count) {
    return std::regex("([0-9]+\\.[0-9]{6}\n){" + std::to_string(count) + "}");
}

// The function name is fixed to OMP_Sorting, so a report from elsewhere, such as a generator, does
// not match.
std::regex AssertionReport(const std::string &expression) {
    return std::regex(AssertionPattern(expression, "OMP_Sorting") + "\n");
}

TEST(SmsortProgram, PrintsOneTimingLinePerRepetitionAndNothingElse) {
    WPX_SKIP_UNDER_THREAD_SANITIZER(
        "the program's parallel regions run in libgomp, whose barriers it cannot see");
    const struct {
        std::vector<std::string> args;
        // Must equal the repetitions, the first of the args.
        int lines;
    } runs[] = {
        {{"1", "7", "2"}, 1},
        {{"3", "1000", "4"}, 3},
        {{"2", "7", "8"}, 2}, // more threads than the 7 values can give two blocks each
        {{"2", "100001", "3", "ignored"}, 2},
    };
    for (const auto &run : runs) {
        std::vector<std::string> argv = {ProgramPath("smsort")};
        argv.insert(argv.end(), run.args.begin(), run.args.end());
        const ProgramResult r = RunProgram(argv, {}, 60);
        // Set after the run, so it labels the checks that follow; args[0], the repetitions, is
        // left out.
        SCOPED_TRACE(run.args[1] + " values, " + run.args[2] + " threads");
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(0, r.exitCode);
        EXPECT_EQ(0, r.signal);
        EXPECT_EQ("", r.err);
        EXPECT_TRUE(std::regex_match(r.out, TimingLines(run.lines))) << r.out;
    }
}

TEST(SmsortProgram, RefusesTooFewArguments) {
    for (const auto &argv : {std::vector<std::string>{ProgramPath("smsort"), "1", "7"},
                             std::vector<std::string>{ProgramPath("smsort")}}) {
        const ProgramResult r = RunProgram(argv);
        EXPECT_EQ(kMissingArguments, r.out);
        EXPECT_EQ("", r.err);
        EXPECT_EQ(255, r.exitCode);
    }
}

TEST(SmsortProgram, RunsNothingForZeroOrNonNumericRepetitions) {
    for (const char *repetitions : {"0", "-1", "many"}) {
        const ProgramResult r = RunProgram({ProgramPath("smsort"), repetitions, "1000", "2"});
        EXPECT_EQ("", r.out);
        EXPECT_EQ("", r.err);
        EXPECT_EQ(0, r.exitCode);
    }
}

TEST(SmsortProgram, SizeBelowSevenEndsWithTheAssertionReport) {
    WPX_SKIP_UNDER_ADDRESS_SANITIZER("compares stderr exactly, where the sanitizer reports the allocation");
    WPX_SKIP_UNDER_THREAD_SANITIZER("compares stderr exactly, where the sanitizer reports the allocation");
    // 0 and x must reach the size check too, so their data pointer has to pass the pData check
    // that comes before it.
    for (const char *size : {"6", "1", "0", "x"}) {
        SCOPED_TRACE(size);
        const ProgramResult r = RunProgram({ProgramPath("smsort"), "2", size, "2"});
        EXPECT_EQ("", r.out);
        EXPECT_TRUE(std::regex_match(r.err, AssertionReport("Size>=7"))) << r.err;
        EXPECT_EQ(SIGABRT, r.signal);
    }
    // A negative size allocates nothing, and the missing data is reported first.
    const ProgramResult r = RunProgram({ProgramPath("smsort"), "1", "-5", "2"});
    EXPECT_EQ("", r.out);
    EXPECT_TRUE(std::regex_match(r.err, AssertionReport("pData"))) << r.err;
    EXPECT_EQ(SIGABRT, r.signal);
}

TEST(SmsortProgram, ExportsNoFunction) {
    const ProgramResult r = RunProgram({NM, "-D", "--defined-only", ProgramPath("smsort")});
    // Has to stop the test: if nm failed, its empty output would let the loop below pass without
    // checking a line.
    ASSERT_EQ(0, r.exitCode) << r.err;
    std::istringstream lines(r.out);
    // The type letter stands between two spaces, so a line ending in " T main" is caught, while "
    // B stdout" passes as data.
    for (std::string line; std::getline(lines, line);) // copied data such as stdout may appear
        EXPECT_FALSE(std::regex_search(line, std::regex(" [TtWi] "))) << line;
}

TEST(SmsortProgram, CarriesTheWholeLibrary) {
    // Without -D nm reads the full symbol table, which a stripped program no longer has, and -C
    // turns mangled names back into readable ones with their parameter lists.
    const ProgramResult r = RunProgram({NM, "-C", "--defined-only", ProgramPath("smsort")});
    ASSERT_EQ(0, r.exitCode) << r.err;
    // One function of every unit of the OpenMP library, generators included.
    for (const char *function :
         {"OMP_DirichletNestedGaussSeidel(", "CreateDirichletData(", "OMP_Floyd(", "CreatePrimGraph(",
          "OMP_GaussianCalculation(", "CreateSymmetricSystem(", "OMP_BaseMatrixMultiplication",
          "CreateMatrices(", "OMP_BlockMatrixVectorMultiplication(", "CreateMatrixVector(",
          "OMP_RegularSamplingSort(", "CreateSortData("})
        EXPECT_NE(r.out.find(function), std::string::npos) << function;
}

} // namespace
