// What the mains of the OpenMP programs share: the refusal of missing arguments, and the thread count
// of the programs whose timed call runs parallel regions.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <omp.h>

// Missing arguments: the message, and the program ends with -1 before any work.
[[noreturn]] inline void RefuseMissingArguments() {
    std::printf("\nERROR! Not enough parameters to start.\n");
    std::exit(-1);
}

// The most threads these programs run: far above any machine's cores. The OpenMP runtime crashes
// without a report when it cannot create the threads of a much larger team.
constexpr int kMaxThreads = 4096;

// Sets the thread count of every later parallel region from the program's third argument. A count
// above the ceiling ends the program with -1 and a message, before any work.
inline void SetThreadCount(const char *argument) {
    const int threads = std::atoi(argument);
    if (threads > kMaxThreads) {
        std::printf("\nERROR! Too many threads: %d (at most %d).\n", threads, kMaxThreads);
        std::exit(-1);
    }
    omp_set_num_threads(threads);
}
