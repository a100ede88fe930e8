#include "MPI_Graph.h"

#include "LibAssert.h"
#include "MPI_RowBlocks.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <mpi.h>
#include <vector>

namespace {

// Records of vertices 1 .. Size - 1, in vertex order; vertex 0 starts the tree.
std::vector<PrimRecord> InitialRecords(int Size) {
    std::vector<PrimRecord> records;
    records.reserve(Size > 1 ? Size - 1 : 0);
    for (int v = 1; v < Size; ++v)
        records.push_back({v, -1.0, -1});
    return records;
}

// Lowers a record's key when the last added vertex offers a cheaper edge (weights of 0 or less
// are no edge).
void Relax(PrimRecord &record, double w, int lastAdded) {
    if ((record.key < 0 && w > 0) || (record.key > 0 && w > 0 && record.key > w)) {
        record.key = w;
        record.parent = lastAdded;
    }
}

// Index of the record with the smallest positive key below MAX_VALUE in [first, last) (the first
// of equal keys), or -1 when no record has one.
long SmallestKey(const std::vector<PrimRecord> &records, long first, long last, double MAX_VALUE) {
    double best = MAX_VALUE;
    long index = -1;
    for (long i = first; i < last; ++i) {
        if (records[i].key > 0 && records[i].key < best) {
            best = records[i].key;
            index = i;
        }
    }
    return index;
}

long RecordIndex(const std::vector<PrimRecord> &records, int vertex) {
    auto it = std::lower_bound(records.begin(), records.end(), vertex,
                               [](const PrimRecord &r, int v) { return r.vertex < v; });
    return it - records.begin();
}

// Adds the tree edge (parent, vertex): the vertex's list starts with its parent, and the vertex
// is linked in right after the parent's first node.
void AttachToTree(TreeNode **pSceleton, int vertex, int parent, double weight) {
    pSceleton[vertex] = new TreeNode{parent, weight, nullptr};
    TreeNode *child = new TreeNode{vertex, weight, nullptr};
    if (pSceleton[parent] != nullptr) {
        child->next = pSceleton[parent]->next;
        pSceleton[parent]->next = child;
    } else {
        pSceleton[parent] = child;
    }
}

} // namespace

int SerialPrim(double *pMatrix, TreeNode **pSceleton, double MAX_VALUE, int Size) {
    LIB_ASSERT(NULL != pMatrix);
    LIB_ASSERT(NULL != pSceleton);
    LIB_ASSERT(MAX_VALUE > 0.0);
    LIB_ASSERT(Size > 0);
    for (int i = 0; i < Size; ++i)
        pSceleton[i] = nullptr;
    std::vector<PrimRecord> records = InitialRecords(Size);
    int lastAdded = 0;
    for (int step = 0; step < Size - 1; ++step) {
        for (PrimRecord &record : records)
            Relax(record, pMatrix[record.vertex * Size + lastAdded], lastAdded);
        const long chosen = SmallestKey(records, 0, static_cast<long>(records.size()), MAX_VALUE);
        if (chosen < 0)
            return -1; // the graph is not connected: the remaining vertices are not reachable
        const PrimRecord record = records[chosen];
        AttachToTree(pSceleton, record.vertex, record.parent, record.key);
        records.erase(records.begin() + chosen);
        lastAdded = record.vertex;
    }
    return 0;
}

int MPI_PrimDataDistribution(double *pMatrix, double *pProcRows, int ProcRank, int ProcNum, int Size) {
    LIB_ASSERT(NULL != pProcRows);
    LIB_ASSERT(ProcRank > -1);
    LIB_ASSERT(ProcNum > 0);
    LIB_ASSERT(Size > 0);
    // Only Size / ProcNum rows go to each process: any rest would never be distributed.
    LIB_ASSERT(Size % ProcNum == 0);
    const int count = (Size / ProcNum) * Size;
    MPI_Scatter(pMatrix, count, MPI_DOUBLE, pProcRows, count, MPI_DOUBLE, 0, MPI_COMM_WORLD);
    return 0;
}

int MPI_PrimResultCalculation(TreeNode **pSceleton, double *pProcRows, double MAX_VALUE, int ProcRank,
                              int ProcNum, int Size) {
    LIB_ASSERT(NULL != pProcRows);
    LIB_ASSERT(ProcRank > -1);
    LIB_ASSERT(ProcNum > 0);
    LIB_ASSERT(MAX_VALUE > 0.0);
    LIB_ASSERT(Size > 0);
    LIB_ASSERT(Size % ProcNum == 0);
    const int RowNum = Size / ProcNum;
    const int firstVertex = ProcRank * RowNum;

    if (ProcRank == 0)
        for (int i = 0; i < Size; ++i)
            pSceleton[i] = nullptr;
    std::vector<PrimRecord> records = InitialRecords(Size);
    std::vector<double> minValues(ProcRank == 0 ? ProcNum : 0);
    std::vector<int> minVertices(ProcRank == 0 ? ProcNum : 0);
    int lastAdded = 0;
    for (int step = 0; step < Size - 1; ++step) {
        // The own block's records are one run of the records, which stay in vertex order.
        const long first = RecordIndex(records, firstVertex);
        const long last = RecordIndex(records, firstVertex + RowNum);
        for (long i = first; i < last; ++i)
            Relax(records[i], pProcRows[(records[i].vertex - firstVertex) * Size + lastAdded], lastAdded);
        const long localIndex = SmallestKey(records, first, last, MAX_VALUE);
        double localMin = localIndex < 0 ? MAX_VALUE : records[localIndex].key;
        int localVertex = localIndex < 0 ? -1 : records[localIndex].vertex;

        MPI_Gather(&localMin, 1, MPI_DOUBLE, minValues.data(), 1, MPI_DOUBLE, 0, MPI_COMM_WORLD);
        MPI_Gather(&localVertex, 1, MPI_INT, minVertices.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
        int chosen = -1;
        double chosenKey = MAX_VALUE;
        if (ProcRank == 0) {
            chosenKey = minValues[0];
            chosen = minVertices[0];
            for (int r = 1; r < ProcNum; ++r) {
                if (minValues[r] < chosenKey) {
                    chosenKey = minValues[r];
                    chosen = minVertices[r];
                }
            }
        }
        MPI_Bcast(&chosen, 1, MPI_INT, 0, MPI_COMM_WORLD);
        // No remaining vertex is reachable, the graph is not connected: every rank fails here
        // together, and rank 0 keeps the tree built so far.
        if (chosen < 0)
            return -1;

        const int owner = chosen / RowNum;
        const long chosenIndex = RecordIndex(records, chosen);
        int parent = records[chosenIndex].parent;
        if (owner != 0) {
            if (ProcRank == owner)
                MPI_Send(&parent, 1, MPI_INT, 0, 1, MPI_COMM_WORLD);
            else if (ProcRank == 0)
                MPI_Recv(&parent, 1, MPI_INT, owner, 1, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        }
        if (ProcRank == 0)
            AttachToTree(pSceleton, chosen, parent, chosenKey);
        records.erase(records.begin() + chosenIndex);
        lastAdded = chosen;
    }
    return 0;
}

int PathMin(int a, int b) {
    if (a < 0 && b < 0)
        return -1;
    if (a < 0)
        return b;
    if (b < 0)
        return a;
    return a < b ? a : b;
}

namespace {

// Pairs of a block of rows for which a path length above INT_MAX came up. Such a length is never
// stored: every part of a shortest path is no longer than the path, so any distance that fits is
// still found through lengths that fit. The record is made at the first such length only.
class LongPaths {
public:
    explicit LongPaths(long long Pairs) : Pairs(Pairs) {}

    // Relaxes the distance of pair p by a path of Through + Rest.
    void Relax(int *pDistance, long long p, int Through, int Rest) {
        const long long Length = static_cast<long long>(Through) + Rest;
        if (Length > INT_MAX) {
            if (Seen.empty())
                Seen.assign(static_cast<size_t>(Pairs), 0);
            Seen[static_cast<size_t>(p)] = 1;
            return;
        }
        *pDistance = PathMin(*pDistance, static_cast<int>(Length));
    }

    // True when a pair ends without a distance although a path too long to store joins it.
    bool Lost(const int *pDistances) const {
        for (size_t p = 0; p < Seen.size(); ++p)
            if (Seen[p] && pDistances[p] < 0)
                return true;
        return false;
    }

private:
    long long Pairs;
    std::vector<unsigned char> Seen;
};

} // namespace

int SerialFloyd(int *pMatrix, int Size) {
    LIB_ASSERT(NULL != pMatrix);
    LIB_ASSERT(Size > 0);
    LongPaths longPaths(static_cast<long long>(Size) * Size);
    for (int k = 0; k < Size; ++k)
        for (int i = 0; i < Size; ++i)
            for (int j = 0; j < Size; ++j)
                if (pMatrix[i * Size + k] != -1 && pMatrix[k * Size + j] != -1)
                    longPaths.Relax(&pMatrix[i * Size + j], static_cast<long long>(i) * Size + j,
                                    pMatrix[i * Size + k], pMatrix[k * Size + j]);
    return longPaths.Lost(pMatrix) ? -1 : 0;
}

int MPI_FloydDataDistribution(int *pMatrix, int *pProcRows, int ProcRank, int ProcNum, int &RowNum,
                              int Size) {
    LIB_ASSERT(NULL != pProcRows);
    LIB_ASSERT(ProcRank > -1);
    LIB_ASSERT(ProcNum > 0);
    LIB_ASSERT(Size > 0);
    std::vector<int> rows(ProcNum), firstRows(ProcNum);
    RowBlockLayout(Size, ProcNum, rows.data(), firstRows.data());
    std::vector<int> counts(ProcNum), displs(ProcNum);
    for (int i = 0; i < ProcNum; ++i) {
        counts[i] = rows[i] * Size;
        displs[i] = firstRows[i] * Size;
    }
    RowNum = rows[ProcRank];
    MPI_Scatterv(pMatrix, counts.data(), displs.data(), MPI_INT, pProcRows, counts[ProcRank], MPI_INT, 0,
                 MPI_COMM_WORLD);
    return 0;
}

int FloydRowDistribution(int *pProcRows, int k, int *pRow, int ProcRank, int ProcNum, int Size) {
    LIB_ASSERT(NULL != pProcRows);
    LIB_ASSERT(NULL != pRow);
    LIB_ASSERT(ProcRank > -1);
    LIB_ASSERT(ProcNum > 0);
    LIB_ASSERT(Size > 0);
    // Walk the row blocks to the one that holds row k.
    int owner = 0, ownerFirstRow = 0, left = Size;
    for (int r = 0; r < ProcNum; ++r) {
        const int rows = left / (ProcNum - r);
        if (k < ownerFirstRow + rows) {
            owner = r;
            break;
        }
        ownerFirstRow += rows;
        left -= rows;
    }
    if (ProcRank == owner)
        std::copy(pProcRows + (k - ownerFirstRow) * Size, pProcRows + (k - ownerFirstRow + 1) * Size, pRow);
    MPI_Bcast(pRow, Size, MPI_INT, owner, MPI_COMM_WORLD);
    return 0;
}

int MPI_FloydResultCalculation(int *pProcRows, int RowNum, int ProcRank, int ProcNum, int Size) {
    LIB_ASSERT(NULL != pProcRows);
    LIB_ASSERT(ProcRank > -1);
    LIB_ASSERT(ProcNum > 0);
    LIB_ASSERT(Size > 0);
    int *pRow = static_cast<int *>(std::malloc(static_cast<size_t>(Size) * sizeof(int)));
    if (pRow == nullptr)
        return -1;
    LongPaths longPaths(static_cast<long long>(RowNum) * Size);
    for (int k = 0; k < Size; ++k) {
        FloydRowDistribution(pProcRows, k, pRow, ProcRank, ProcNum, Size);
        for (int i = 0; i < RowNum; ++i)
            for (int j = 0; j < Size; ++j)
                if (pProcRows[i * Size + k] != -1 && pRow[j] != -1)
                    longPaths.Relax(&pProcRows[i * Size + j], static_cast<long long>(i) * Size + j,
                                    pProcRows[i * Size + k], pRow[j]);
    }
    std::free(pRow);
    // One verdict for every rank.
    const int Lost = longPaths.Lost(pProcRows) ? 1 : 0;
    int AnyLost = 0;
    MPI_Allreduce(&Lost, &AnyLost, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    return AnyLost ? -1 : 0;
}

int MPI_FloydResultCollection(int *pMatrix, int *pProcRows, int ProcRank, int ProcNum, int Size) {
    LIB_ASSERT(NULL != pProcRows);
    LIB_ASSERT(ProcRank > -1);
    LIB_ASSERT(ProcNum > 0);
    LIB_ASSERT(Size > 0);
    std::vector<int> rows(ProcNum), firstRows(ProcNum);
    RowBlockLayout(Size, ProcNum, rows.data(), firstRows.data());
    std::vector<int> counts(ProcNum), displs(ProcNum);
    for (int i = 0; i < ProcNum; ++i) {
        counts[i] = rows[i] * Size;
        displs[i] = firstRows[i] * Size;
    }
    MPI_Gatherv(pProcRows, counts[ProcRank], MPI_INT, pMatrix, counts.data(), displs.data(), MPI_INT, 0,
                MPI_COMM_WORLD);
    return 0;
}
