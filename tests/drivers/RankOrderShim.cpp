// Preloaded into every rank of a job (LD_PRELOAD), through MPI's profiling interface: it puts the
// ranks of a program that ends early in the order that tests how it ends. Every rank but the first
// leaves MPI_Init only once the first rank has entered MPI_Barrier or MPI_Finalize, that is, once
// it waits for the others in MPI. A first rank that exits without ever waiting so leaves the
// others held here until the launcher ends them (or, at worst, for kHoldLimit).
//
// WPX_RANK_ORDER_DIR names a folder of the job's own, where the first rank's arrival is marked.
#include <mpi.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

const std::chrono::seconds kHoldLimit{60};

std::string markPath() {
    const char *dir = std::getenv("WPX_RANK_ORDER_DIR");
    return dir == nullptr ? std::string() : std::string(dir) + "/first-rank-waits";
}

bool marked(const std::string &path) {
    return std::ifstream(path).good();
}

void markIfFirst() {
    int rank = -1;
    const std::string path = markPath();
    if (!path.empty() && PMPI_Comm_rank(MPI_COMM_WORLD, &rank) == MPI_SUCCESS && rank == 0)
        std::ofstream(path).close();
}

} // namespace

extern "C" int MPI_Init(int *argc, char ***argv) {
    const int result = PMPI_Init(argc, argv);
    int rank = 0;
    const std::string path = markPath();
    if (result != MPI_SUCCESS || path.empty() || PMPI_Comm_rank(MPI_COMM_WORLD, &rank) != MPI_SUCCESS ||
        rank == 0)
        return result;
    const auto limit = std::chrono::steady_clock::now() + kHoldLimit;
    while (!marked(path) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return result;
}

extern "C" int MPI_Barrier(MPI_Comm comm) {
    markIfFirst();
    return PMPI_Barrier(comm);
}

extern "C" int MPI_Finalize() {
    markIfFirst();
    return PMPI_Finalize();
}
