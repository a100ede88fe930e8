// tpgemm: times the dense matrix product C += A * B of order n, n_repeat times, with one task per
// block of columns of C, and prints the elapsed seconds of each repetition.
#pragma once

#include "Arrays.h"
#include "Program.h"
#include "Tasks.h"

#include <cstdint>

// The argument record of one column-block task.
struct ColumnBlockTaskArgs {
    int64_t n;            // number of loop indices
    int64_t c;            // number of tasks
    int64_t k;            // this task, from 0
    JoinCounter &counter; // the loop's join counter
    Range1D range;        // the loop's indices 1..n
    Array2D &C;
    const Array2D &A;
    const Array2D &B;
};

// Reads n_repeat, param2 and n (once per process).
void initProgramOptions();

void runMatrixBenchmark();

// Task entry: runs the block of ARGS (a ColumnBlockTaskArgs) and releases the record.
void runColumnBlockTask(void *args);

// Adds A * B into the block of columns of C that task k of the c tasks takes, then counts the join
// counter down.
void multiplyColumnBlock(int64_t n, int64_t c, int64_t k, JoinCounter &counter, Range1D range, Array2D &C,
                         const Array2D &A, const Array2D &B);

// C += A * B as a data-parallel loop over the columns i of C.
void multiplyByColumns(Array2D &C, const Array2D &A, const Array2D &B);

// The timed repetitions: for each, the product and one line of elapsed seconds.
void timeRepetitions(int64_t nRepeat, Array2D &C, const Array2D &A, const Array2D &B);
