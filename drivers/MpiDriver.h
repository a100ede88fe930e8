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
