// tpgemm as a program: its options, its output lines and its errors.
#include "RunProgram.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <unistd.h>

namespace {

// Adds nothing to the environment. The time limit applies to the whole run of the child process.
ProgramResult runTpgemm(const std::vector<std::string> &args, int timeoutSeconds = 120) {
    std::vector<std::string> argv{ProgramPath("tpgemm")};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, {}, timeoutSeconds);
}

// Lines of seconds as the runtime writes them: "%g" text that reads as a real ("0.0", "2.0",
// "0.0123457", "1.5e-05"), nothing else.
int countSecondsLines(const std::string &text) {
    // A fraction or an exponent is required after the digits: "2.0" and "1e+06" match, while a
    // bare "2" does not.
    static const std::regex real("^[0-9]+(\\.[0-9]+(e[-+][0-9]+)?|e[-+][0-9]+)$");
    std::istringstream in(text);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        // One foreign line makes the whole result -1, so a caller comparing with a line count
        // checks the format at the same time. Empty output gives 0, which stays distinct from
        // wrong output.
        if (!std::regex_match(line, real))
            return -1;
        ++count;
    }
    return count;
}

// A file that removes itself when the test ends.
struct TempFile {
    explicit TempFile(const std::string &content) {
        char name[] = "/tmp/tpgemm_options_XXXXXX";
        const int fd = mkstemp(name);
        // mkstemp has replaced the X characters in the buffer by now, so the path has to be taken
        // after the call. The file already exists, and its descriptor is not needed because the
        // content is written by name.
        path = name;
        close(fd);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before a child process reads it.
        std::ofstream(path) << content;
    }
    ~TempFile() { std::remove(path.c_str()); }
    std::string path;
};

} // namespace

// Each row pairs arguments with the number of timing lines expected. Sizes of zero or below still
// print one line per repetition, so the count depends on n_repeat alone.
TEST(TpgemmProgram, PrintsOneLinePerRepetition) {
    const struct {
        std::vector<std::string> args;
        int lines;
    } cases[] = {
        {{}, 1},                               // n 100, one repetition
        {{"--n_repeat=0"}, 0},                 //
        {{"--n=0", "--n_repeat=2"}, 2},        // the loop runs no task
        {{"--n", "40", "--n_repeat", "3"}, 3}, // values as the next argument
        {{"--param2=7"}, 1},                   // accepted, changes nothing
        {{"--n=-4", "--n_repeat=1"}, 1},       // an empty index set
        {{"--n=50", "--dataParTasksPerLocale=3", "--dataParMinGranularity=5",
          "--dataParIgnoreRunningTasks=true"},
         1},
        {{"--n=60", "--dataParTasksPerLocale=1"}, 1},
        {{"--n_repeat=1", "--n_repeat=2", "--n=10"}, 2}, // the last assignment holds
        // task counts far above the index count: one task per index
        {{"--dataParTasksPerLocale=1000000000000", "--n=10"}, 1},
        {{"--dataParTasksPerLocale=9223372036854775807", "--n=10", "--n_repeat=2"}, 2},
    };
    for (const auto &c : cases) {
        // The shorter limit makes a run that hangs, for instance on an enormous task count, fail
        // here as timed out.
        const ProgramResult result = runTpgemm(c.args, 60);
        EXPECT_FALSE(result.timedOut);
        // The arguments are joined for the failure messages because the first row has none, so
        // args[0] could not name it.
        std::string shown;
        for (const auto &arg : c.args)
            shown += arg + " ";
        EXPECT_EQ(result.exitCode, 0) << shown << result.err;
        EXPECT_EQ(result.err, "") << shown;
        EXPECT_EQ(countSecondsLines(result.out), c.lines) << shown << "\n" << result.out;
    }
}

// The message names the first character that cannot belong to the integer: "2.5" is read up to the
// point, so '.' is reported, and "5x" reports 'x'.
TEST(TpgemmProgram, RefusesValuesThatAreNotWholeIntegers) {
    const struct {
        std::string arg;
        std::string err;
    } cases[] = {
        {"--n=abc",
         "<command line setting of 'n'>: error: Unexpected character when converting from string to "
         "int(64): 'a'\n"},
        {"--n=5x",
         "<command line setting of 'n'>: error: Unexpected character when converting from string to "
         "int(64): 'x'\n"},
        {"--n=",
         "<command line setting of 'n'>: error: Empty string when converting from string to int(64)\n"},
        {"--n_repeat=2.5",
         "<command line setting of 'n_repeat'>: error: Unexpected character when converting "
         "from string to int(64): '.'\n"},
        {"--param2=seven", "<command line setting of 'param2'>: error: Unexpected character when converting "
                           "from string to int(64): 's'\n"},
        {"--dataParTasksPerLocale=x", "<command line setting of 'dataParTasksPerLocale'>: error: Unexpected "
                                      "character when converting from string to int(64): 'x'\n"},
    };
    for (const auto &c : cases) {
        const ProgramResult result = runTpgemm({c.arg});
        EXPECT_EQ(result.exitCode, 1) << c.arg;
        // Empty standard output shows that the value was refused before any repetition printed its
        // line.
        EXPECT_EQ(result.out, "") << c.arg;
        EXPECT_EQ(result.err, c.err);
    }
}

// Covers options that convert but are out of range, names and arguments that are not known,
// missing values, an option file that cannot be opened, and a matrix too large to allocate. The
// last has 10^22 elements, a count that does not fit in 64 bits, so the size check must not depend
// on a wrapped product. The message gives the two extents instead of their product.
TEST(TpgemmProgram, RefusesRuntimeOptionsItCannotWorkWith) {
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--dataParTasksPerLocale=-1"}, "error: dataParTasksPerLocale must be >= 0\n"},
        {{"--dataParMinGranularity=0"}, "error: dataParMinGranularity must be > 0\n"},
        {{"--dataParMinGranularity=-3"}, "error: dataParMinGranularity must be > 0\n"},
        {{"--nn=3"}, "error: Unknown option 'nn'\n"},
        {{"--nn", "3"}, "error: Unknown option 'nn'\n"},
        {{"500"}, "error: Unexpected argument '500'\n"},
        {{"--n"}, "error: Missing value for option '--n'\n"},
        {{"-f"}, "error: Option -f needs a file name\n"},
        {{"-f", "/nonexistent/tpgemm.options"},
         "/nonexistent/tpgemm.options: error: Cannot open option file\n"},
        {{"--n=100000000000"},
         "error: Out of memory allocating an array of 100000000000 x 100000000000 elements\n"},
    };
    for (const auto &c : cases) {
        const ProgramResult result = runTpgemm(c.args);
        // Every row here has at least one argument, so the first can label it.
        EXPECT_EQ(result.exitCode, 1) << c.args[0];
        EXPECT_EQ(result.out, "") << c.args[0];
        EXPECT_EQ(result.err, c.err);
    }
}

TEST(TpgemmProgram, HelpListsTheOptionsInOrder) {
    const ProgramResult result = runTpgemm({"--help"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    const char *names[] = {"printModuleInitOrder",
                           "numLocales",
                           "dataParTasksPerLocale",
                           "dataParIgnoreRunningTasks",
                           "dataParMinGranularity",
                           "memTrack",
                           "memStats",
                           "memLeaks",
                           "memLeaksTable",
                           "memMax",
                           "memThreshold",
                           "memLog",
                           "memLeaksLog",
                           "n_repeat",
                           "param2",
                           "n"};
    size_t position = 0;
    for (const char *name : names) {
        // The search starts at the previous match, so a name listed earlier than its predecessor
        // is not found. The trailing space keeps a short name from matching a longer one: "--n "
        // does not match "--n_repeat", nor "--memLeaks " "--memLeaksTable".
        const size_t found = result.out.find(std::string("--") + name + " ", position);
        ASSERT_NE(found, std::string::npos) << name << " missing or out of order\n" << result.out;
        position = found;
    }
    EXPECT_EQ(countSecondsLines(result.out), -1); // the list, not a run
}

TEST(TpgemmProgram, ReadsOptionAssignmentsFromAFile) {
    // A line may hold several assignments separated by spaces, and # starts a comment both at the
    // start of a line and after an assignment.
    TempFile options("# benchmark set-up\nn=20 n_repeat=3\nparam2=7   # unused\n");
    ProgramResult result = runTpgemm({"-f", options.path});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(countSecondsLines(result.out), 3);

    // Command-line assignments after the file replace its values.
    result = runTpgemm({"-f", options.path, "--n_repeat=1"});
    // The last assignment wins across both sources: the file's 3 repetitions become 1.
    EXPECT_EQ(countSecondsLines(result.out), 1);

    // The fault is on the second line to show that the message counts lines from 1. The space ends
    // the word, so only 'n_repeat' is quoted, without the 3.
    TempFile faulty("n=20\nn_repeat 3\n");
    result = runTpgemm({"-f", faulty.path});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, faulty.path + ":2: error: Expected name=value, found 'n_repeat'\n");

    // The value ends in the letter O, not a zero. It is a well-formed assignment, so the error
    // comes from the conversion and names the setting instead of the file and line.
    TempFile badValue("n=2O\n");
    result = runTpgemm({"-f", badValue.path});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "<command line setting of 'n'>: error: Unexpected character when converting from "
                          "string to int(64): 'O'\n");
}

// Bytes of an option file or of the command line reach the terminal only as visible text: control
// characters as ^X, bytes that are not UTF-8 (and C1 controls) as \xNN; UTF-8 text stays as it is.
TEST(TpgemmProgram, ShowsOptionBytesVisiblyInErrors) {
    const struct {
        std::string file;
        std::string err; // after "<file>:1: " where the line is named
        // True for errors in an assignment's form or name, which carry the file and line. False
        // for values that fail to convert, which are reported as a command line setting even when
        // they come from a file.
        bool located;
    } cases[] = {
        {"no\x1b[2Jpe=5\n", "error: Unknown option 'no^[[2Jpe'\n", true},
        {"\xff\xfe=5\n", "error: Unknown option '\\xFF\\xFE'\n", true},
        {"gr\u00f6\u00dfe=5\n", "error: Unknown option 'gr\u00f6\u00dfe'\n", true}, // UTF-8 as it is
        {"bell\x07\x7f\xc2\x85=5\n", "error: Unknown option 'bell^G^?\\xC2\\x85'\n", true},
        {"half\xc3=5\n", "error: Unknown option 'half\\xC3'\n", true},
        {"n\x1b[0m\n", "error: Expected name=value, found 'n^[[0m'\n", true},
        {"n=5\x01\n",
         "<command line setting of 'n'>: error: Unexpected character when converting from string to "
         "int(64): '^A'\n",
         false},
        {"n_repeat=\xe2\x82\xac\n",
         "<command line setting of 'n_repeat'>: error: Unexpected character when converting from string "
         "to int(64): '\\xE2'\n",
         false},
    };
    // A control character is shown as ^ and the character 64 places away: 0x1B becomes ^[, 0x07
    // becomes ^G and 0x7F becomes ^?. The bytes C2 85 are valid UTF-8 but encode a C1 control, so
    // both appear as \xNN, as does a lone C3 whose second byte is absent. The euro sign given to
    // n_repeat is valid too, yet the conversion reports a single byte, so only \xE2 is shown.
    for (const auto &c : cases) {
        TempFile options(c.file);
        const ProgramResult result = runTpgemm({"-f", options.path});
        EXPECT_EQ(result.exitCode, 1) << c.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, (c.located ? options.path + ":1: " : std::string()) + c.err);
    }
    // The same display rule applies to a name given directly as an argument, where the message has
    // no file and line in front.
    const ProgramResult result = runTpgemm({"--n\x1b]0;x\x07=3"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "error: Unknown option 'n^[]0;x^G'\n");
}
