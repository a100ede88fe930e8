// mpgemm and mpsort when their data cannot be allocated: every rank ends with the report and the job
// with a non-zero code, instead of timing a product or sort that never ran or ending on an uncaught
// exception.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/Sanitizers.h"
#include "RunProgram.h"

namespace {

// argv that runs the program under the launcher with the address space of every process limited.
std::vector<std::string> UnderMemoryLimit(long kilobytes, const std::vector<std::string> &argv) {
    std::vector<std::string> limited = {"/bin/sh", "-c",
                                        "ulimit -v " + std::to_string(kilobytes) + " && exec \"$@\"", "sh"};
    limited.insert(limited.end(), argv.begin(), argv.end());
    return limited;
}

std::string Repeated(const std::string &line, int times) {
    std::string text;
    for (int i = 0; i < times; i++)
        text += line;
    return text;
}

} // namespace

TEST(MpiProgramsOutOfMemory, EveryRankReportsAndTheJobFails) {
    WPX_SKIP_UNDER_ADDRESS_SANITIZER("limits the address space, which the shadow memory needs");
    WPX_SKIP_UNDER_THREAD_SANITIZER("MPICH, not built for it, crashes the job under it");
    const long kMiB = 1024, kGiB = 1024 * kMiB;
    const struct {
        const char *program;
        int processes;
        const char *size;
        long limit; // kilobytes
    } cases[] = {
        {"mpgemm", 2, "30000", 4 * kGiB},      // three matrices of 7.2 GB on rank 0
        {"mpgemm", 2, "2147483647", 4 * kGiB}, // more than the address space holds
        {"mpgemm", 1, "5000", 800 * kMiB},     // the matrices (600 MB) fit, the product's buffers do not
        {"mpsort", 2, "2147483647", 4 * kGiB}, // the data on rank 0
        {"mpsort", 1, "50000000", 640 * kMiB}, // the data (400 MB) fits, the sort's block does not
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.program) + " Size " + c.size + " on " + std::to_string(c.processes));
        const ProgramResult r = RunProgram(
            UnderMemoryLimit(c.limit, MpiexecArgv(c.processes, c.program, {"1", c.size})), {}, 120);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(Repeated("ERROR! Not enough memory for Size " + std::string(c.size) + ".\n", c.processes),
                  r.err);
        EXPECT_EQ(1, r.exitCode);
    }
}
