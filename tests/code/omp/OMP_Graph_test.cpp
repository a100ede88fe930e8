// Graph algorithms: Floyd on fixtures and parallel against serial bit for bit; Prim trees on
// fixtures, their weight against Kruskal's, unreachable vertices; generators; preconditions.
#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <omp.h>

#include "AssertionPattern.h"
#include "OMP_Graph.h"
#include "OMP_Graph_init.h"

namespace {

using Matrix = std::vector<double>;
using PrimFunction = int (*)(double *, TreeNode **, double, int);

// The limit handed to the Prim functions. The random weights stay at or below 100, so in those
// graphs no edge is excluded by it.
constexpr double kMaxValue = 1e9;

// Returns a reference into the row-major matrix, so it serves for reading and writing. size must
// be the one the matrix was built with, and the indexes are not checked.
double &At(Matrix &m, int size, int r, int c) {
    return m[static_cast<size_t>(r) * size + c];
}

// A graph without edges: 0 on the diagonal, -1 elsewhere.
Matrix EmptyGraph(int size) {
    Matrix m(static_cast<size_t>(size) * size, -1.0);
    for (int v = 0; v < size; v++)
        At(m, size, v, v) = 0;
    return m;
}

// Writes both directions, which keeps the matrix symmetric as an undirected graph needs.
void AddEdge(Matrix &m, int size, int a, int b, double w) {
    At(m, size, a, b) = w;
    At(m, size, b, a) = w;
}

// Random weights 1..100 with some pairs left without an edge (directed unless symmetric).
Matrix RandomGraph(int size, double missingShare, bool symmetric, unsigned seed) {
    // A fixed seed makes the graph repeatable, so loops can rebuild the same one for each thread
    // count.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> weight(1.0, 100.0), coin(0.0, 1.0);
    Matrix m = EmptyGraph(size);
    // A symmetric graph draws only the part above the diagonal and mirrors it. A directed one
    // draws both directions independently and skips the diagonal, which stays 0.
    for (int r = 0; r < size; r++)
        for (int c = symmetric ? r + 1 : 0; c < size; c++) {
            if (r == c)
                continue;
            // The coin lies in [0, 1), so a missingShare of 0 leaves no pair without an edge. A
            // weight is drawn only for an edge that is kept.
            const double w = coin(gen) < missingShare ? -1.0 : weight(gen);
            At(m, size, r, c) = w;
            if (symmetric)
                At(m, size, c, r) = w;
        }
    return m;
}

// Compares bytes, which is stricter than ==: 0.0 and -0.0 differ.
bool BitwiseEqual(const Matrix &x, const Matrix &y) {
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
}

// A vertex's list as (vertex, weight) pairs.
std::vector<std::pair<int, double>> List(TreeNode **pSceleton, int v) {
    std::vector<std::pair<int, double>> nodes;
    for (TreeNode *node = pSceleton[v]; node != nullptr; node = node->next)
        nodes.emplace_back(node->vertex, node->weight);
    return nodes;
}

// Builds a tree with prim into fresh list heads; frees it when done.
struct Tree {
    // The heads start as null, so a vertex that prim leaves out can be recognised by a head that
    // is still null.
    Tree(PrimFunction prim, Matrix &m, int size) : size(size), heads(size, nullptr) {
        status = prim(m.data(), heads.data(), kMaxValue, size);
    }
    // The nodes that prim created belong to this object.
    ~Tree() {
        for (TreeNode *head : heads)
            while (head != nullptr) {
                // next has to be read before the delete, since the node is gone afterwards.
                TreeNode *next = head->next;
                delete head;
                head = next;
            }
    }
    // The weight of the tree: each vertex but 0 names the edge to its parent first.
    double Weight() const {
        double sum = 0;
        for (int v = 1; v < size; v++)
            if (heads[v] != nullptr)
                sum += heads[v]->weight;
        return sum;
    }
    int size;
    // One list head per vertex, indexed by vertex number.
    std::vector<TreeNode *> heads;
    // What prim returned: 0 if every vertex joined, -1 if some could not be reached.
    int status = 0;
};

// Minimum spanning tree weight by Kruskal's algorithm (edges of positive weight only).
double KruskalWeight(Matrix &m, int size) {
    // The weight comes first in the pair, so sorting puts the lightest edge in front.
    std::vector<std::pair<double, std::pair<int, int>>> edges;
    // Only the upper triangle is read, so the matrix must be symmetric, and each edge is listed
    // once.
    for (int r = 0; r < size; r++)
        for (int c = r + 1; c < size; c++)
            if (At(m, size, r, c) > 0)
                edges.push_back({At(m, size, r, c), {r, c}});
    std::sort(edges.begin(), edges.end());
    std::vector<int> parent(size);
    // At the start each vertex is the root of its own set.
    std::iota(parent.begin(), parent.end(), 0);
    // Finds the representative of a set and points the visited vertices straight at it, which
    // keeps later lookups short. std::function is used so that the lambda can call itself.
    std::function<int(int)> root = [&](int v) { return parent[v] == v ? v : parent[v] = root(parent[v]); };
    double sum = 0;
    for (const auto &[w, e] : edges)
        if (root(e.first) != root(e.second)) {
            // Different roots mean that the edge joins two separate parts, so it cannot close a
            // cycle. Linking the roots merges the parts before the next edge is looked at.
            parent[root(e.first)] = root(e.second);
            sum += w;
        }
    return sum;
}

// A negative length means no path, so the other value wins, and two of them give -1. Zero is a
// real length and beats 4.
TEST(OMP_Graph, PathMin) {
    const struct {
        double a, b, shorter;
    } cases[] = {{-1, 5, 5}, {3, -1, 3}, {-1, -1, -1}, {2, 7, 2}, {7, 2, 2}, {-0.5, 4, 4}, {0, 4, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(PathMin(c.a, c.b), c.shorter) << c.a << ", " << c.b;
}

TEST(OMP_Graph, FloydFindsAPathThroughAnIntermediateVertex) {
    for (auto floyd : {SerialFloyd, OMP_Floyd}) {
        omp_set_num_threads(2);
        Matrix m = EmptyGraph(3);
        At(m, 3, 0, 1) = 1;
        At(m, 3, 1, 2) = 2;
        EXPECT_EQ(floyd(m.data(), 3), 0);
        // 0 reaches 2 through 1 at a cost of 1 + 2 = 3. The edges are directed, so nothing leads
        // back and those entries stay -1.
        EXPECT_EQ(m, (Matrix{0, 1, 3, -1, 0, 2, -1, -1, 0}));
    }
}

TEST(OMP_Graph, ParallelFloydEqualsSerialBitForBit) {
    const struct {
        int size;
        double missingShare;
    } graphs[] = {{1, 0.0}, {13, 0.0}, {40, 0.6}, {57, 0.9}, {64, 0.3}};
    for (const auto &g : graphs)
        for (int threads : {1, 2, 3, 4, 8}) {
            SCOPED_TRACE("Size " + std::to_string(g.size) + ", " + std::to_string(threads) + " threads");
            // The seed depends on the size alone, so each thread count gets the same graph.
            Matrix serial = RandomGraph(g.size, g.missingShare, false, 31 + g.size);
            // Clearing column 0 below the diagonal guarantees unreachable pairs even if the random
            // edges connect everything else.
            if (g.missingShare >= 0.9) // no edge leads to vertex 0: -1 entries stay in the result
                for (int r = 1; r < g.size; r++)
                    At(serial, g.size, r, 0) = -1;
            // Copied before the first call, because both functions work in place.
            Matrix parallel = serial;
            SerialFloyd(serial.data(), g.size);
            omp_set_num_threads(threads);
            OMP_Floyd(parallel.data(), g.size);
            EXPECT_TRUE(BitwiseEqual(serial, parallel));
            if (g.missingShare >= 0.9) {
                // Exactly the size - 1 cleared entries may remain, 56 for size 57. This also shows
                // that every other pair is connected in this graph.
                EXPECT_EQ(std::count(serial.begin(), serial.end(), -1.0), g.size - 1);
            }
        }
    // The generated complete graph as well.
    double *pMatrix = nullptr;
    ASSERT_EQ(CreateFloydMatrix(&pMatrix, 60), 0);
    // 60 * 60 = 3600 entries are copied, so the generated matrix can be freed before the
    // comparison.
    Matrix serial(pMatrix, pMatrix + 3600), parallel = serial;
    FreeFloydMatrix(pMatrix);
    SerialFloyd(serial.data(), 60);
    omp_set_num_threads(4);
    OMP_Floyd(parallel.data(), 60);
    EXPECT_TRUE(BitwiseEqual(serial, parallel));
}

// The path is its own only spanning tree and no vertex has more than one child, so the lists are
// fixed for every thread count: the parent first, then the child.
TEST(OMP_Graph, PrimOnAPathGivesItsLists) {
    using Nodes = std::vector<std::pair<int, double>>;
    Matrix m = EmptyGraph(4);
    AddEdge(m, 4, 0, 1, 1);
    AddEdge(m, 4, 1, 2, 2);
    AddEdge(m, 4, 2, 3, 3);
    for (int threads : {1, 2, 3, 4}) {
        omp_set_num_threads(threads);
        for (PrimFunction prim : {SerialPrim, OMP_Prim}) {
            Tree tree(prim, m, 4);
            EXPECT_EQ(tree.status, 0);
            EXPECT_EQ(List(tree.heads.data(), 0), (Nodes{{1, 1}}));
            EXPECT_EQ(List(tree.heads.data(), 1), (Nodes{{0, 1}, {2, 2}}));
            EXPECT_EQ(List(tree.heads.data(), 2), (Nodes{{1, 2}, {3, 3}}));
            EXPECT_EQ(List(tree.heads.data(), 3), (Nodes{{2, 3}}));
        }
    }
}

// When 1 joins, the list of 0 is 1. Then 2 goes after the head and gives 1, 2. Then 3 goes after
// the head and gives 1, 3, 2.
TEST(OMP_Graph, SerialPrimTakesTheLowestVertexOfEqualKeys) {
    using Nodes = std::vector<std::pair<int, double>>;
    Matrix m = EmptyGraph(4); // a star: 1, 2 and 3 hang from 0 by equal weights
    for (int v = 1; v < 4; v++)
        AddEdge(m, 4, 0, v, 5);
    Tree tree(SerialPrim, m, 4);
    // Each child goes right after the head, so the list shows the order 1, 2, 3 of joining.
    EXPECT_EQ(List(tree.heads.data(), 0), (Nodes{{1, 5}, {3, 5}, {2, 5}}));
}

TEST(OMP_Graph, SerialAndParallelTreesHaveTheMinimumWeight) {
    const struct {
        int size;
        double missingShare;
    } graphs[] = {{2, 0.0}, {30, 0.0}, {64, 0.5}, {80, 0.8}};
    for (const auto &g : graphs) {
        // Symmetric, as both Prim and Kruskal need here. Both functions read the same matrix.
        Matrix m = RandomGraph(g.size, g.missingShare, true, 5 + g.size);
        Tree serial(SerialPrim, m, g.size);
        // If the graph were not connected, Kruskal's sum would describe a forest and the
        // comparison would mean nothing, so the test stops here.
        ASSERT_EQ(serial.status, 0) << "the fixture graph must be connected";
        const double minimum = KruskalWeight(m, g.size);
        // The edges are added in a different order, so the sums may differ in the last bits. The
        // tolerance is relative to the weight.
        EXPECT_NEAR(serial.Weight(), minimum, 1e-9 * minimum);
        for (int threads : {1, 3, 4, 8}) {
            omp_set_num_threads(threads);
            Tree parallel(OMP_Prim, m, g.size);
            EXPECT_EQ(parallel.status, 0);
            EXPECT_NEAR(parallel.Weight(), serial.Weight(), 1e-9 * minimum) << threads << " threads";
            // The weight alone would not say which vertex is absent. Vertex 0 is left out because
            // it is the root.
            for (int v = 1; v < g.size; v++)
                EXPECT_NE(parallel.heads[v], nullptr) << "vertex " << v << " did not join";
        }
    }
}

// The status is -1, yet the part of the tree that was reached, the edge 0-2, must still be there
// and correct.
TEST(OMP_Graph, PrimLeavesUnreachableVerticesOutAndReportsIt) {
    using Nodes = std::vector<std::pair<int, double>>;
    // From vertex 0 only 2 can be reached: 1 and 3 form a separate pair, and 4 has one edge whose
    // weight equals the limit.
    Matrix m = EmptyGraph(5);
    AddEdge(m, 5, 0, 2, 1.5);
    AddEdge(m, 5, 1, 3, 2.0);       // 1 and 3 reach each other only
    AddEdge(m, 5, 2, 4, kMaxValue); // an edge not below MAX_VALUE is never taken
    for (int threads : {1, 3}) {
        omp_set_num_threads(threads);
        for (PrimFunction prim : {SerialPrim, OMP_Prim}) {
            Tree tree(prim, m, 5);
            EXPECT_EQ(tree.status, -1);
            EXPECT_EQ(List(tree.heads.data(), 0), (Nodes{{2, 1.5}}));
            EXPECT_EQ(List(tree.heads.data(), 2), (Nodes{{0, 1.5}}));
            // A vertex that stays out must not get even a partial list.
            for (int v : {1, 3, 4})
                EXPECT_EQ(tree.heads[v], nullptr) << "vertex " << v;
        }
    }
}

TEST(OMP_GraphInit, PrimGraphs) {
    double *pMatrix = nullptr;
    TreeNode **pSceleton = nullptr;
    const int size = 40;
    ASSERT_EQ(CreatePrimGraph(&pMatrix, &pSceleton, 0.0, size), 0);
    // The heads must be null from the start, since Prim builds its lists into them.
    for (int v = 0; v < size; v++)
        EXPECT_EQ(pSceleton[v], nullptr);
    for (int r = 0; r < size; r++)
        for (int c = 0; c < size; c++) {
            const double w = pMatrix[r * size + c];
            // The weight must be the same in both directions, because the graph is undirected.
            EXPECT_EQ(w, pMatrix[c * size + r]);
            if (r == c) {
                EXPECT_EQ(w, 0.0);
            } else {
                // The bounds are 1 and 1 + 32.767, so an edge can be confused neither with the 0
                // of the diagonal nor with the -1 of a missing edge.
                EXPECT_TRUE(w >= 1.0 && w <= 33.767) << w;
            }
        }
    // A tree built into the generated graph is freed with it.
    EXPECT_EQ(OMP_Prim(pMatrix, pSceleton, kMaxValue, size), 0);
    // The third argument decides how many edges are left out: 0.0 gave a complete graph above, and
    // 100.0 leaves none.
    EXPECT_EQ(FillPrimGraph(pMatrix, pSceleton, 100.0, size), 0);
    for (int r = 0; r < size; r++)
        for (int c = 0; c < size; c++)
            EXPECT_EQ(pMatrix[r * size + c], r == c ? 0.0 : -1.0);
    EXPECT_EQ(FreePrimGraph(pMatrix, pSceleton, size), 0);

    EXPECT_EQ(FillPrimGraph(nullptr, pSceleton, 0.0, size), -1);
    // A single double is a full matrix for Size 1, so only the missing heads can be the reason for
    // the refusal.
    double one = 0;
    EXPECT_EQ(FillPrimGraph(&one, nullptr, 0.0, 1), -1);
}

TEST(OMP_GraphInit, FloydMatrices) {
    double *pMatrix = nullptr;
    ASSERT_EQ(CreateFloydMatrix(&pMatrix, 30), 0);
    // 30 * 30 = 900 entries. Negative values would mean no edge, so the lower bound shows a
    // complete graph.
    for (int e = 0; e < 900; e++)
        EXPECT_TRUE(pMatrix[e] >= 0.0 && pMatrix[e] <= 32.767) << pMatrix[e];
    EXPECT_EQ(FreeFloydMatrix(pMatrix), 0);
    EXPECT_EQ(FillFloydMatrix(nullptr, 3), -1);
}

TEST(OMP_GraphAssertions, RefuseBadArguments) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Static storage lets the lambdas below use these without a capture. The heads are null from
    // static initialisation.
    static Matrix m = EmptyGraph(4);
    static TreeNode *heads[4];
    static double *out = nullptr;
    static TreeNode **outHeads = nullptr;
    // expression is the assertion text to expect, unit the source unit named in the message, and
    // call the statement that must end the process.
    const struct {
        std::string expression, unit;
        std::function<void()> call;
    } cases[] = {
        {"Size > 0", "OMP_Graph", [] { SerialFloyd(m.data(), 0); }},
        {"pMatrix", "OMP_Graph", [] { SerialFloyd(nullptr, 4); }},
        {"Size > 0", "OMP_Graph", [] { OMP_Floyd(m.data(), -1); }},
        {"pMatrix", "OMP_Graph", [] { OMP_Floyd(nullptr, 4); }},
        {"pMatrix", "OMP_Graph", [] { OMP_Prim(nullptr, heads, kMaxValue, 4); }},
        {"Size > 0", "OMP_Graph", [] { OMP_Prim(m.data(), heads, kMaxValue, 0); }},
        {"Size > 0", "OMP_Graph_init", [] { FillFloydMatrix(m.data(), 0); }},
        {"Size > 0", "OMP_Graph_init", [] { CreateFloydMatrix(&out, 0); }},
        {"Size > 0", "OMP_Graph_init", [] { FillPrimGraph(m.data(), heads, 10.0, 0); }},
        {"Size > 0", "OMP_Graph_init", [] { CreatePrimGraph(&out, &outHeads, 10.0, -3); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expression);
        // The call runs in a child process, so an assertion that ends it leaves this loop running.
        EXPECT_DEATH(c.call(), AssertionPattern(c.expression, c.unit));
    }
}

} // namespace
