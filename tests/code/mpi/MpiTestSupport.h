// Helpers shared by the MPI library tests: the calling process's place in MPI_COMM_WORLD, the side
// of a square process grid, position tags for grid values, and relative comparison of results.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <mpi.h>
#include <vector>

inline int Rank() {
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    return rank;
}

inline int Procs() {
    int procs = 0;
    MPI_Comm_size(MPI_COMM_WORLD, &procs);
    return procs;
}

// Side of the largest square grid of processes that fits in MPI_COMM_WORLD.
inline int GridSide() {
    return static_cast<int>(std::sqrt(static_cast<double>(Procs())));
}

// True when the processes form a square grid, as the Fox, Cannon and block products need.
inline bool SquareGrid() {
    return GridSide() * GridSide() == Procs();
}

// A value that names its grid position, so a value landing in the wrong place shows.
inline double Tag(int row, int column) {
    return row * 1000.0 + column;
}

// Every element of ACTUAL within a relative 1e-12 of EXPECTED.
inline void ExpectNearRelative(const std::vector<double> &expected, const double *actual) {
    for (std::size_t i = 0; i < expected.size(); i++)
        ASSERT_LE(std::fabs(expected[i] - actual[i]), 1e-12 * std::fabs(expected[i])) << "element " << i;
}

inline void ExpectNearRelative(const std::vector<double> &expected, const std::vector<double> &actual) {
    ASSERT_EQ(expected.size(), actual.size());
    ExpectNearRelative(expected, actual.data());
}
