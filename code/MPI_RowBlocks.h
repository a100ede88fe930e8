// Row blocks of the message-passing library for a division of Size rows among ProcNum processes
// that need not be even: rank 0 gets Size / ProcNum rows, and each further rank i gets the rows
// still left divided by ProcNum - i. Every block follows the previous one, so the larger blocks
// are the last ones.
#pragma once

// Row count of ProcRank's block.
inline int RowBlockCount(int Size, int ProcRank, int ProcNum) {
    int RestRows = Size;
    for (int i = 0; i < ProcRank; i++)
        RestRows -= RestRows / (ProcNum - i);
    return RestRows / (ProcNum - ProcRank);
}

// Row counts (pProcNum) and first rows (pProcInd) of the blocks of all ProcNum processes.
inline void RowBlockLayout(int Size, int ProcNum, int *pProcNum, int *pProcInd) {
    int RestRows = Size;
    int FirstRow = 0;
    for (int i = 0; i < ProcNum; i++) {
        pProcNum[i] = RestRows / (ProcNum - i);
        pProcInd[i] = FirstRow;
        FirstRow += pProcNum[i];
        RestRows -= pProcNum[i];
    }
}
