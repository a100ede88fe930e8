// Endings shared by the mains of the MPI programs.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <mpi.h>

// Missing arguments: every rank prints the message and the job ends with -1. A rank that exits
// without finishing MPI makes the launcher end the job's other ranks at once, cutting off lines not
// yet printed and replacing their exit codes; so each rank waits until all have printed, then
// finishes MPI before it exits.
[[noreturn]] inline void RefuseMissingArguments() {
    std::printf("\nERROR! Not enough parameters to start.\n");
    std::fflush(stdout);
    MPI_Barrier(MPI_COMM_WORLD);
    MPI_Finalize();
    std::exit(-1);
}

// True on every rank when Status is 0 on every rank: a rank whose allocations failed must not be
// the only one to stop, while the others wait for it in the next collective call.
inline bool SucceededOnEveryRank(int Status) {
    int Worst = 0;
    MPI_Allreduce(&Status, &Worst, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    return Worst == 0;
}

// Called by every rank together when the data of Size could not be allocated on some rank: each
// prints the report, and the job ends with 1 once all have.
[[noreturn]] inline void StopForLackOfMemory(int Size) {
    std::fprintf(stderr, "ERROR! Not enough memory for Size %d.\n", Size);
    std::fflush(stderr);
    MPI_Barrier(MPI_COMM_WORLD);
    MPI_Finalize();
    std::exit(1);
}
