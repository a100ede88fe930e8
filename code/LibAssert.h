// Precondition checks of the algorithm libraries. Unlike <cassert>, they stay active in every
// build type: a failed check reports the expression text, the unit's source path and the line
// on standard error and ends the process abnormally.
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void LibAssertFailed(const char *expression, const char *file, int line) {
    std::fflush(stdout);
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expression, file, line);
    std::fflush(stderr);
    std::abort();
}

#define LIB_ASSERT(expression) ((expression) ? (void)0 : LibAssertFailed(#expression, __FILE__, __LINE__))
