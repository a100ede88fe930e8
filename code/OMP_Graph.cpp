#include "OMP_Graph.h"

#include <atomic>
#include <cstddef>
#include <vector>

#include <omp.h>

#include "LibAssert.h"

namespace {

// Flat indices in size_t: r * Size + c outgrows int long before memory runs out.
inline size_t At(int r, int c, int Size) {
    return static_cast<size_t>(r) * static_cast<size_t>(Size) + static_cast<size_t>(c);
}

// In a parallel Floyd step every thread reads row v while the owner of row v may store into it;
// indivisible relaxed accesses keep that well defined (the stores repeat the values already there
// unless the matrix holds negative lengths other than -1).
inline double LoadShared(double &x) {
    return std::atomic_ref<double>(x).load(std::memory_order_relaxed);
}
inline void StoreShared(double &x, double value) {
    std::atomic_ref<double>(x).store(value, std::memory_order_relaxed);
}

// Work record of a vertex that has not joined the tree yet; key -1.0 and parent -1 while no tree
// vertex is adjacent.
struct PrimRecord {
    int vertex;
    double key;
    int parent;
};

std::vector<PrimRecord> StartPrim(TreeNode **pSceleton, int Size) {
    for (int v = 0; v < Size; v++)
        pSceleton[v] = nullptr;
    std::vector<PrimRecord> records;
    for (int v = 1; v < Size; v++)
        records.push_back({v, -1.0, -1});
    return records;
}

// Lowers the key of a record when the vertex last added offers a shorter edge (weights of 0 or
// less are no edges).
inline void Relax(PrimRecord &record, const double *pMatrix, int last, int Size) {
    const double w = pMatrix[At(record.vertex, last, Size)];
    if ((record.key < 0 && w > 0) || (record.key > 0 && w > 0 && record.key > w)) {
        record.key = w;
        record.parent = last;
    }
}

// The vertex u joins the tree under its parent p by an edge of weight k: u's list starts with
// its parent, and u is linked into p's list right after its head.
void Attach(TreeNode **pSceleton, int u, int p, double k) {
    pSceleton[u] = new TreeNode{p, k, nullptr};
    if (pSceleton[p] != nullptr)
        pSceleton[p]->next = new TreeNode{u, k, pSceleton[p]->next};
    else
        pSceleton[p] = new TreeNode{u, k, nullptr};
}

// Attaches the chosen record's vertex and removes the record (the others keep their order).
// Returns the vertex.
int Join(TreeNode **pSceleton, std::vector<PrimRecord> &records, int chosen) {
    const PrimRecord record = records[chosen];
    Attach(pSceleton, record.vertex, record.parent, record.key);
    records.erase(records.begin() + chosen);
    return record.vertex;
}

} // namespace

double PathMin(double a, double b) {
    if (a < 0 && b < 0)
        return -1;
    if (a < 0)
        return b;
    if (b < 0)
        return a;
    return a < b ? a : b;
}

int SerialFloyd(double *pMatrix, int Size) {
    LIB_ASSERT(Size > 0);
    LIB_ASSERT(pMatrix);
    for (int v = 0; v < Size; v++)
        for (int r = 0; r < Size; r++)
            for (int c = 0; c < Size; c++)
                if (pMatrix[At(r, v, Size)] != -1 && pMatrix[At(v, c, Size)] != -1)
                    pMatrix[At(r, c, Size)] =
                        PathMin(pMatrix[At(r, c, Size)], pMatrix[At(r, v, Size)] + pMatrix[At(v, c, Size)]);
    return 0;
}

int OMP_Floyd(double *pMatrix, int Size) {
    LIB_ASSERT(Size > 0);
    LIB_ASSERT(pMatrix);
    for (int v = 0; v < Size; v++) {
#pragma omp parallel for
        for (int r = 0; r < Size; r++)
            for (int c = 0; c < Size; c++) {
                const double viaRow = LoadShared(pMatrix[At(r, v, Size)]);
                const double viaColumn = LoadShared(pMatrix[At(v, c, Size)]);
                if (viaRow != -1 && viaColumn != -1)
                    StoreShared(pMatrix[At(r, c, Size)],
                                PathMin(LoadShared(pMatrix[At(r, c, Size)]), viaRow + viaColumn));
            }
    }
    return 0;
}

int SerialPrim(double *pMatrix, TreeNode **pSceleton, double MAX_VALUE, int Size) {
    std::vector<PrimRecord> records = StartPrim(pSceleton, Size);
    int last = 0;
    for (int step = 1; step < Size; step++) {
        for (PrimRecord &record : records)
            Relax(record, pMatrix, last, Size);
        int chosen = -1;
        double best = MAX_VALUE;
        for (int i = 0; i < static_cast<int>(records.size()); i++)
            if (records[i].key > 0 && records[i].key < best) {
                best = records[i].key;
                chosen = i;
            }
        if (chosen < 0)
            return -1; // no remaining vertex is reachable: they stay out of the tree
        last = Join(pSceleton, records, chosen);
    }
    return 0;
}

int OMP_Prim(double *pMatrix, TreeNode **pSceleton, double MAX_VALUE, int Size) {
    LIB_ASSERT(pMatrix);
    LIB_ASSERT(Size > 0);
    std::vector<PrimRecord> records = StartPrim(pSceleton, Size);
    int last = 0;
    for (int step = 1; step < Size; step++) {
        const int remaining = static_cast<int>(records.size());
#pragma omp parallel for
        for (int i = 0; i < remaining; i++)
            Relax(records[i], pMatrix, last, Size);

        // Each thread finds the best record of its share; the strictly smaller key wins the merge.
        int chosen = -1;
        double best = MAX_VALUE;
#pragma omp parallel
        {
            int ownChosen = -1;
            double ownBest = MAX_VALUE;
#pragma omp for schedule(static)
            for (int i = 0; i < remaining; i++)
                if (records[i].key > 0 && records[i].key < ownBest) {
                    ownBest = records[i].key;
                    ownChosen = i;
                }
#pragma omp critical
            if (ownBest < best) {
                best = ownBest;
                chosen = ownChosen;
            }
        }
        if (chosen < 0)
            return -1; // no remaining vertex is reachable: they stay out of the tree
        last = Join(pSceleton, records, chosen);
    }
    return 0;
}
