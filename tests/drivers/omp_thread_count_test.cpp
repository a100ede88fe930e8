// The thread count of the OpenMP programs that run parallel regions: a count above the ceiling is
// refused with a message before any work, instead of crashing inside the OpenMP runtime.
#include <string>

#include <gtest/gtest.h>

#include "RunProgram.h"

TEST(OmpProgramsThreadCount, CountAboveTheCeilingIsRefused) {
    for (const char *program : {"smgrid", "smsort", "smgemm"})
        for (const char *threads : {"4097", "100000", "2147483647"}) {
            SCOPED_TRACE(std::string(program) + ", " + threads + " threads");
            const ProgramResult r = RunProgram({ProgramPath(program), "1", "100", threads}, {}, 60);
            EXPECT_EQ("\nERROR! Too many threads: " + std::string(threads) + " (at most 4096).\n", r.out);
            EXPECT_EQ("", r.err);
            EXPECT_EQ(0, r.signal);
            EXPECT_EQ(255, r.exitCode);
        }
}
