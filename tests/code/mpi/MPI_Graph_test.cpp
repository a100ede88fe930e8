// Prim and Floyd over MPI. Every test runs on all ranks (1 to 4 processes); rank 0 owns the
// matrix and the result and compares the parallel result with the serial one.
#include "AssertionPattern.h"
#include "MPI_Graph.h"
#include "MPI_Graph_init.h"

#include "MpiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <mpi.h>
#include <random>
#include <utility>
#include <vector>

namespace {

// Handed to Prim as its MAX_VALUE, which has to be positive. It lies far above every weight used
// here: PrimMatrix gives at most 3 and the library's generator at most 33.767.
const double kMaxValue = 1e9;

using TreeLists = std::vector<std::vector<std::pair<int, double>>>;

// The tree's lists as plain values, head first.
TreeLists ListsOf(TreeNode **pSceleton, int Size) {
    // Node order is kept, so comparing two results checks how the nodes were linked and not just
    // which edges were chosen. A vertex without nodes gives an empty list.
    TreeLists lists(Size);
    for (int v = 0; v < Size; ++v)
        for (TreeNode *node = pSceleton[v]; node != nullptr; node = node->next)
            lists[v].emplace_back(node->vertex, node->weight);
    return lists;
}

// Leaves every head null, so the same array can be handed to another Prim run, as the test of
// disconnected graphs does.
void FreeLists(TreeNode **pSceleton, int Size) {
    for (int v = 0; v < Size; ++v) {
        while (pSceleton[v] != nullptr) {
            // Must be read before the delete, because the link lives in the node being freed.
            TreeNode *next = pSceleton[v]->next;
            delete pSceleton[v];
            pSceleton[v] = next;
        }
    }
}

// Takes the matrix by value, as SerialPrim wants a pointer to mutable data. The status is dropped,
// so a disconnected graph simply yields the tree of the part that was reached.
TreeLists SerialTree(std::vector<double> matrix, int Size) {
    std::vector<TreeNode *> heads(Size, nullptr);
    SerialPrim(matrix.data(), heads.data(), kMaxValue, Size);
    TreeLists lists = ListsOf(heads.data(), Size);
    FreeLists(heads.data(), Size);
    return lists;
}

// A symmetric weight matrix from a seeded generator with weights from a small set (so equal
// keys compete), missing edges at the given rate, and a path through all vertices when
// `connected`.
std::vector<double> PrimMatrix(int Size, unsigned seed, double missingRate, bool connected) {
    // The same seed gives the same matrix on every rank, so no broadcast is needed before the
    // parallel run.
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> weight(1, 6);
    std::bernoulli_distribution missing(missingRate);
    std::vector<double> m(Size * Size, 0.0);
    for (int i = 0; i < Size; ++i) {
        for (int j = i + 1; j < Size; ++j) {
            const bool onPath = connected && j == i + 1;
            // An edge between v and v + 1 skips the draw for missing edges when `connected` is
            // set, which guarantees the path. Weights are 0.5 to 3.0 in steps of 0.5; doubles hold
            // these exactly, so trees can be compared with ==.
            const double w = (!onPath && missing(gen)) ? -1.0 : weight(gen) * 0.5;
            m[i * Size + j] = m[j * Size + i] = w;
        }
    }
    return m;
}

// Runs the parallel Prim on a matrix that rank 0 holds; returns the tree on rank 0.
TreeLists ParallelTree(const std::vector<double> &matrix, int Size) {
    // Assumes that Size is a multiple of the process count; otherwise the division would drop the
    // remaining rows.
    std::vector<double> rows((Size / Procs()) * Size);
    std::vector<double> whole = matrix;
    std::vector<TreeNode *> heads(Size, nullptr);
    // All ranks make both calls in this order. The whole matrix and the list heads exist only on
    // rank 0, so the others pass null for them.
    MPI_PrimDataDistribution(Rank() == 0 ? whole.data() : nullptr, rows.data(), Rank(), Procs(), Size);
    MPI_PrimResultCalculation(Rank() == 0 ? heads.data() : nullptr, rows.data(), kMaxValue, Rank(), Procs(),
                              Size);
    // Stays empty on the other ranks, which is why callers compare results on rank 0 only.
    TreeLists lists;
    if (Rank() == 0) {
        lists = ListsOf(heads.data(), Size);
        FreeLists(heads.data(), Size);
    }
    return lists;
}

// Edges of the tree (parent, child, weight) read from the children's head nodes.
int TreeEdgeCount(const TreeLists &lists) {
    // Vertex 0 is the root and has no parent, so counting starts at 1. Every other vertex that was
    // reached contributes the one edge to its parent, whatever the number of its children: lists
    // of lengths 1, 2, 2, 1 make three edges.
    int edges = 0;
    for (size_t v = 1; v < lists.size(); ++v)
        edges += lists[v].empty() ? 0 : 1;
    return edges;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Prim

TEST(MPISerialPrim, TwoVertices) {
    std::vector<double> m = {0, 1.5, 1.5, 0};
    TreeLists lists = SerialTree(m, 2);
    // An edge is stored twice, once in the list of each end, with the same weight.
    EXPECT_EQ(lists[1], (std::vector<std::pair<int, double>>{{0, 1.5}}));
    EXPECT_EQ(lists[0], (std::vector<std::pair<int, double>>{{1, 1.5}}));
}

TEST(MPISerialPrim, ChildrenFollowTheParentNode) {
    // The path 0-1-2-3 with weights 1, 2, 3 and a costlier chord 0-3.
    std::vector<double> m = {0,  1,  -1, 9,  //
                             1,  0,  2,  -1, //
                             -1, 2,  0,  3,  //
                             9,  -1, 3,  0};
    // Vertex 3 is first reachable over the chord at 9. Once vertex 2 has joined, the edge 2-3 at 3
    // replaces that, so the chord must appear in no list.
    TreeLists lists = SerialTree(m, 4);
    using L = std::vector<std::pair<int, double>>;
    EXPECT_EQ(lists[0], (L{{1, 1}}));
    EXPECT_EQ(lists[1], (L{{0, 1}, {2, 2}}));
    EXPECT_EQ(lists[2], (L{{1, 2}, {3, 3}}));
    EXPECT_EQ(lists[3], (L{{2, 3}}));
}

TEST(MPISerialPrim, EqualKeysChooseTheLowestVertex) {
    // Vertices 1, 2 and 3 all hang off 0 with weight 2; they join in vertex order.
    std::vector<double> m = {0, 2, 2, 2, 2, 0, -1, -1, 2, -1, 0, -1, 2, -1, -1, 0};
    // Vertex 0's list grows as 1, then 1 2, then 1 3 2, because each insertion goes behind the
    // head. Were vertex 3 to join before vertex 2, the list would read 1 2 3, so the order below
    // also proves the tie rule.
    TreeLists lists = SerialTree(m, 4);
    using L = std::vector<std::pair<int, double>>;
    // Each later child is linked right after vertex 0's first node.
    EXPECT_EQ(lists[0], (L{{1, 2}, {3, 2}, {2, 2}}));
}

TEST(MPISerialPrim, StopsWhenTheRestIsUnreachable) {
    // Vertex 2 has no edge at all.
    std::vector<double> m = {0, 1, -1, 1, 0, -1, -1, -1, 0};
    TreeLists lists = SerialTree(m, 3);
    EXPECT_EQ(lists[1], (std::vector<std::pair<int, double>>{{0, 1}}));
    // The head keeps the null it had before the run: an unreachable vertex gets no node, not one
    // with a made-up weight.
    EXPECT_TRUE(lists[2].empty());
    EXPECT_EQ(TreeEdgeCount(lists), 1);
}

TEST(MPIPrim, ParallelTreeEqualsSerialTree) {
    const int procs = Procs();
    // Sizes are built as multiples of the process count, because the distribution refuses others.
    for (int rowsEach : {1, 2, 5, 13}) {
        const int size = procs * rowsEach;
        // One process with one row would be a single vertex, a graph without edges.
        if (size < 2)
            continue;
        for (unsigned seed : {1u, 2u, 3u}) {
            for (bool connected : {true, false}) {
                std::vector<double> m = PrimMatrix(size, seed, 0.6, connected);
                // Called outside the rank check because the run is collective; only the serial
                // comparison belongs to rank 0.
                TreeLists parallel = ParallelTree(m, size);
                if (Rank() == 0) {
                    TreeLists serial = SerialTree(m, size);
                    EXPECT_EQ(parallel, serial)
                        << "size " << size << " seed " << seed << " connected " << connected;
                    if (connected) {
                        // Holds only with the guaranteed path. Without it the graph may fall
                        // apart, and then equality with the serial tree is the whole check.
                        EXPECT_EQ(TreeEdgeCount(parallel), size - 1);
                    }
                }
            }
        }
    }
}

TEST(MPIPrim, IsolatedVertexStopsEveryRankTogether) {
    const int size = 3 * Procs();
    std::vector<double> m = PrimMatrix(size, 5, 0.3, true);
    // Cutting the last vertex leaves the path 0 to size - 2 whole, so size - 1 vertices are still
    // joined by size - 2 edges.
    const int isolated = size - 1; // owned by the last rank
    for (int j = 0; j < size; ++j)
        if (j != isolated)
            m[isolated * size + j] = m[j * size + isolated] = -1;
    TreeLists parallel = ParallelTree(m, size);
    if (Rank() == 0) {
        EXPECT_EQ(parallel, SerialTree(m, size));
        EXPECT_TRUE(parallel[isolated].empty());
        EXPECT_EQ(TreeEdgeCount(parallel), size - 2);
    }
}

// A graph that is not connected fails on every rank; rank 0 keeps the tree of the part reached.
TEST(MPIPrim, DisconnectedGraphFailsOnEveryRankWithThePartialTree) {
    const int size = 3 * Procs();
    std::vector<double> m(size * size, -1.0);
    for (int v = 0; v < size; ++v)
        m[v * size + v] = 0.0;
    // Vertices 0 .. size - 2 on a path, the last one alone.
    for (int v = 0; v + 2 < size; ++v)
        m[v * size + v + 1] = m[(v + 1) * size + v] = 1.0 + v;
    std::vector<double> rows((size / Procs()) * size);
    std::vector<TreeNode *> heads(size, nullptr);
    MPI_PrimDataDistribution(Rank() == 0 ? m.data() : nullptr, rows.data(), Rank(), Procs(), size);
    // Ranks that hold no list heads must report the failure too, so the status is checked outside
    // the rank check.
    EXPECT_EQ(MPI_PrimResultCalculation(Rank() == 0 ? heads.data() : nullptr, rows.data(), kMaxValue, Rank(),
                                        Procs(), size),
              -1);
    if (Rank() == 0) {
        const TreeLists lists = ListsOf(heads.data(), size);
        EXPECT_EQ(TreeEdgeCount(lists), size - 2);
        // The last edge of the path runs from size - 3 to size - 2, and its weight 1 + v is size -
        // 2 for v = size - 3. As the end of the path this vertex has a parent but no children.
        EXPECT_EQ(lists[size - 2], (std::vector<std::pair<int, double>>{{size - 3, size - 2.0}}));
        EXPECT_TRUE(lists[size - 1].empty());
        FreeLists(heads.data(), size);
    }
    // Every rank runs the serial version here. The heads are null again everywhere: rank 0 freed
    // its lists and the others never passed theirs to the parallel run.
    EXPECT_EQ(SerialPrim(m.data(), heads.data(), kMaxValue, size), -1);
    EXPECT_EQ(TreeEdgeCount(ListsOf(heads.data(), size)), size - 2);
    FreeLists(heads.data(), size);
    // Connected graphs still succeed.
    std::vector<double> connected = {0, 1.5, 1.5, 0};
    EXPECT_EQ(SerialPrim(connected.data(), heads.data(), kMaxValue, 2), 0);
    FreeLists(heads.data(), 2);
}

TEST(MPIPrim, InitializationGeneratesDistributesAndFrees) {
    const int size = 6 * Procs();
    double *matrix = nullptr, *rows = nullptr;
    TreeNode **heads = nullptr;
    // All three pointers are set by the call. Only rank 0 reads the matrix and the heads
    // afterwards.
    ASSERT_EQ(MPI_PrimInitialization(matrix, rows, heads, 30.0, Rank(), Procs(), size), 0);
    // Taken before the run, so that the serial tree is built from the matrix as generated. At 30
    // percent missing edges nothing guarantees a connected graph, hence no check of the status or
    // the edge count.
    std::vector<double> copy;
    if (Rank() == 0)
        copy.assign(matrix, matrix + size * size);
    MPI_PrimDataDistribution(matrix, rows, Rank(), Procs(), size);
    MPI_PrimResultCalculation(heads, rows, kMaxValue, Rank(), Procs(), size);
    if (Rank() == 0) {
        EXPECT_EQ(ListsOf(heads, size), SerialTree(copy, size));
    }
    EXPECT_EQ(MPI_PrimTermination(matrix, rows, heads, Rank(), size), 0);
}

TEST(MPIPrimGraph, GeneratorBuildsASymmetricWeightMatrix) {
    const int size = 40;
    // 99 is neither 0, nor -1, nor within the weight range, so an element the generator skipped
    // would fail below.
    std::vector<double> m(size * size, 99);
    FillPrimGraph(m.data(), 50.0, size);
    int missing = 0;
    for (int i = 0; i < size; ++i) {
        EXPECT_EQ(m[i * size + i], 0);
        for (int j = 0; j < size; ++j) {
            if (i == j)
                continue;
            const double w = m[i * size + j];
            EXPECT_EQ(w, m[j * size + i]);
            EXPECT_TRUE(w == -1 || (w >= 1 && w <= 1 + 32.767)) << w;
            // A missing edge counts twice, once per triangle. The limits after the loop ask only
            // that some of the 1560 off-diagonal elements are missing and some are not.
            missing += w == -1;
        }
    }
    EXPECT_GT(missing, 0);
    EXPECT_LT(missing, size * (size - 1));

    FillPrimGraph(m.data(), 100.0, size);
    for (int i = 0; i < size; ++i)
        for (int j = 0; j < size; ++j)
            EXPECT_EQ(m[i * size + j], i == j ? 0 : -1);
}

TEST(MPIPrimDeathTest, RefusesSizesThatLeaveRowsUndistributed) {
    // With one process every size divides evenly, so there is nothing to refuse.
    if (Procs() == 1)
        return;
    // Leaves a remainder of 1 for two or more processes.
    const int size = 2 * Procs() + 1;
    std::vector<double> rows(size * size);
    std::vector<TreeNode *> heads(size);
    const std::string report = AssertionPattern("Size % ProcNum == 0", "MPI_Graph");
    // The call runs in a child process, so the abort does not end this rank or its MPI session.
    EXPECT_DEATH(MPI_PrimResultCalculation(heads.data(), rows.data(), kMaxValue, Rank(), Procs(), size),
                 report);
    EXPECT_DEATH(MPI_PrimDataDistribution(rows.data(), rows.data(), Rank(), Procs(), size), report);
}

TEST(MPIPrimDeathTest, RefusesBadArguments) {
    std::vector<double> m(4);
    TreeNode *heads[2];
    // Each call breaks one precondition and keeps the others, so the assertion text shows which
    // check fired. The zeros below sit right on the limit and show that it is strict.
    EXPECT_DEATH(SerialPrim(nullptr, heads, 1.0, 2), AssertionPattern("NULL != pMatrix", "MPI_Graph"));
    EXPECT_DEATH(SerialPrim(m.data(), heads, 0.0, 2), AssertionPattern("MAX_VALUE > 0.0", "MPI_Graph"));
    EXPECT_DEATH(FillPrimGraph(m.data(), 0.0, 2),
                 AssertionPattern("InfinitiesPercent > 0.0", "MPI_Graph_init"));
}

// ---------------------------------------------------------------------------------------------
// Floyd

TEST(MPIFloyd, PathMinTreatsNegativeAsInfinite) {
    // The last case shows that any negative value means no path, not just -1, and that 0 counts as
    // a real length.
    const int cases[][3] = {{-1, 5, 5}, {7, -1, 7}, {-1, -1, -1}, {3, 4, 3}, {4, 3, 3}, {-2, 0, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(PathMin(c[0], c[1]), c[2]) << c[0] << ", " << c[1];
}

TEST(MPIFloyd, SerialFindsPathsThroughIntermediateVertices) {
    // Edges run one way only, 0 to 1 at 2 and 1 to 2 at 3. So 0 reaches 2 at 5, while the way back
    // stays -1.
    std::vector<int> m = {0, 2, -1, -1, 0, 3, -1, -1, 0};
    SerialFloyd(m.data(), 3);
    EXPECT_EQ(m[0 * 3 + 2], 5);
    EXPECT_EQ(m[2 * 3 + 0], -1);
    EXPECT_EQ(m, (std::vector<int>{0, 2, 5, -1, 0, 3, -1, -1, 0}));
}

TEST(MPIFloyd, ParallelEqualsSerialExactly) {
    // Sizes with equal and with unequal row blocks.
    const int procs = Procs();
    // procs + 1 is the smallest size the initialisation accepts. On four processes, 5, 9 and 37
    // give unequal blocks, 8 and 64 equal ones.
    for (int size : {procs + 1, 2 * procs, 2 * procs + 1, 37, 64}) {
        int *matrix = nullptr, *rows = nullptr, rowNum = -1;
        ASSERT_EQ(MPI_FloydInitialization(matrix, rows, rowNum, 60.0, Rank(), procs, size), 0);
        std::vector<int> serial;
        if (Rank() == 0) {
            // The copy has to be made before the matrix is overwritten with -7 further down.
            serial.assign(matrix, matrix + size * size);
            SerialFloyd(serial.data(), size);
        }
        int distributedRows = -1;
        MPI_FloydDataDistribution(matrix, rows, Rank(), procs, distributedRows, size);
        // `rows` was allocated for the block size that the initialisation reported, so the
        // distribution must arrive at the same one.
        EXPECT_EQ(distributedRows, rowNum);
        if (Rank() == 0)
            std::fill(matrix, matrix + size * size, -7); // the collection must overwrite all of it
        // No sum can overflow here: a path in 64 vertices has at most 63 edges of at most 32768,
        // about two million in all.
        EXPECT_EQ(MPI_FloydResultCalculation(rows, rowNum, Rank(), procs, size), 0);
        MPI_FloydResultCollection(matrix, rows, Rank(), procs, size);
        if (Rank() == 0) {
            EXPECT_EQ(std::vector<int>(matrix, matrix + size * size), serial) << "size " << size;
        }
        MPI_FloydTermination(matrix, rows, Rank());
    }
}

// Path lengths are summed without overflow. A sum above INT_MAX is never stored; the call fails
// only when a pair is left without a distance although such a sum was seen for it.
TEST(MPIFloyd, SumsAboveIntMaxAreNeverStored) {
    // Two such edges add up to 3000000000, above the INT_MAX of 2147483647, while one alone fits.
    const int big = 1500000000, none = -1;
    struct Case {
        const char *name;
        int Size;
        std::vector<int> m, expected;
        int status;
    };
    // In the first case the pair 0, 2 ends without a distance, so the status is -1. In the second
    // the direct edge of 5 already serves that pair, and the overflowing detour does no harm. The
    // last case shows that INT_MAX itself is still a valid length.
    const Case cases[] = {
        {"two long edges",
         3,
         {0, big, none, none, 0, big, none, none, 0},
         {0, big, none, none, 0, big, none, none, 0},
         -1},
        {"two long edges beside a direct one",
         3,
         {0, big, 5, none, 0, big, none, none, 0},
         {0, big, 5, none, 0, big, none, none, 0},
         0},
        // 0 -> 1 -> 3 overflows at k = 1; 0 -> 2 -> 3 is found at k = 2.
        {"long path first, short one later",
         4,
         {0, big, 1, none, none, 0, none, big, none, none, 0, 1, none, none, none, 0},
         {0, big, 1, 2, none, 0, none, big, none, none, 0, 1, none, none, none, 0},
         0},
        {"sum of INT_MAX exactly",
         3,
         {0, INT_MAX - 1, none, none, 0, 1, none, none, 0},
         {0, INT_MAX - 1, INT_MAX, none, 0, 1, none, none, 0},
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> serial = c.m;
        EXPECT_EQ(SerialFloyd(serial.data(), c.Size), c.status);
        EXPECT_EQ(serial, c.expected);

        // The extra row covers a block one larger than the rounded-down share. With 3 vertices on
        // 4 processes that share is 0, and at least one rank has no rows at all; the
        // initialisation would refuse such a size, so the buffers are made by hand.
        std::vector<int> matrix = c.m, rows((c.Size / Procs() + 1) * c.Size);
        int rowNum = -1;
        MPI_FloydDataDistribution(matrix.data(), rows.data(), Rank(), Procs(), rowNum, c.Size);
        // Every rank must return the same status, even one whose own rows saw no overflow.
        EXPECT_EQ(MPI_FloydResultCalculation(rows.data(), rowNum, Rank(), Procs(), c.Size), c.status);
        MPI_FloydResultCollection(matrix.data(), rows.data(), Rank(), Procs(), c.Size);
        if (Rank() == 0) {
            EXPECT_EQ(matrix, c.expected);
        }
    }
}

TEST(MPIFloydDeathTest, InitializationNeedsMoreVerticesThanProcesses) {
    int *matrix = nullptr, *rows = nullptr, rowNum = 0;
    // A size equal to the process count is the largest one refused.
    EXPECT_DEATH(MPI_FloydInitialization(matrix, rows, rowNum, 10.0, Rank(), Procs(), Procs()),
                 AssertionPattern("Size > ProcNum", "MPI_Graph_init"));
}

TEST(MPIFloydGraph, GeneratorDrawsFifteenBitLengths) {
    const int size = 30;
    std::vector<int> m(size * size, 99);
    FillFloydGraph(m.data(), 40.0, size);
    int missing = 0;
    for (int i = 0; i < size; ++i) {
        for (int j = 0; j < size; ++j) {
            const int w = m[i * size + j];
            if (i == j) {
                EXPECT_EQ(w, 0);
            } else {
                // The lengths are 1 plus a 15-bit draw of 0 to 32767.
                EXPECT_TRUE(w == -1 || (w >= 1 && w <= 32768)) << w;
            }
            missing += w == -1;
        }
    }
    EXPECT_GT(missing, 0);
    FillFloydGraph(m.data(), 100.0, size);
    for (int i = 0; i < size; ++i)
        for (int j = 0; j < size; ++j)
            EXPECT_EQ(m[i * size + j], i == j ? 0 : -1);
}

TEST(MPIFloydDeathTest, RefusesBadArguments) {
    // Four elements serve both as a row of the 4-vertex graph and as the whole 2 x 2 matrix in the
    // last call.
    int row[4];
    EXPECT_DEATH(SerialFloyd(nullptr, 3), AssertionPattern("NULL != pMatrix", "MPI_Graph"));
    EXPECT_DEATH(FloydRowDistribution(row, 0, nullptr, 0, 1, 4),
                 AssertionPattern("NULL != pRow", "MPI_Graph"));
    EXPECT_DEATH(FillFloydGraph(row, 0.0, 2), AssertionPattern("InfinitiesPercent > 0.0", "MPI_Graph_init"));
}
