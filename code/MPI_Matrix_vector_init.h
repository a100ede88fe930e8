// Generation, initialisation and termination of the matrix-vector products' data on every process.
// The initialisations broadcast Size from rank 0, so rank 0's value is the one used.
#pragma once

int FillRandomMatrixVector(double *pMatrix, double *pVector, int Size);

int RowwiseInitialization(double **pMatrix, double **pVector, double **pResult, double **pProcRows,
                          double **pProcResult, int ProcRank, int ProcNum, int *RowNum, int Size);
int ColumnwiseInitialization(double **pMatrix, double **pVector, double **pResult, double **pProcCols,
                             double **pProcResult, int ProcRank, int ProcNum, int *ColNum, int Size);
int BlockwiseInitialization(double **pMatrix, double **pVector, double **pResult, double **pProcBlock,
                            double **pProcResult, int ProcRank, int ProcNum, int *BlockSize, int Size);

int RowwiseTermination(double *pMatrix, double *pVector, double *pResult, double *pProcRows,
                       double *pProcResult, int ProcRank);
int ColumnwiseTermination(double *pMatrix, double *pVector, double *pResult, double *pProcCols,
                          double *pProcResult, int ProcRank);
int BlockwiseTermination(double *pMatrix, double *pVector, double *pResult, double *pProcBlock,
                         double *pProcResult, int ProcRank);
