/*
 * Registers the settings, reads the program's own, fills A and B with random values and times
 * repeated updates of C. programEntry drives these steps in order, and CreateConfigVarTable
 * supplies the names that readOption looks up. Each product splits the columns of C into blocks,
 * one task per block, and all tasks share A, B and C by reference. The calling function waits for
 * them before it returns, because the join counter lives on its stack.
 */
#include "tpgemm.h"

#include "ConfigVars.h"
#include "Conversions.h"
#include "DataParallel.h"
#include "Output.h"
#include "Random.h"
#include "Runtime.h"
#include "Timer.h"

namespace {

const char *const moduleName = "tpgemm";

// The program's options, read once at start-up.
bool optionsRead = false;
int64_t n_repeat = 1;
int64_t param2 = 0;
int64_t n = 100;

int64_t readOption(const char *name, int64_t defaultValue) {
    const std::string *text = lookupConfigVar(name, moduleName);
    return text == nullptr ? defaultValue : int64FromSetting(name, *text);
}

// Column i of C: for each row j, C[j, i] += A[j, k] * B[k, i] over k in ascending order.
void addColumnProduct(int64_t i, Array2D &C, const Array2D &A, const Array2D &B) {
    const int64_t size = C.extent();
    const double *a = A.data();
    // Columns count from 1 while storage counts from 0, row after row. With size 3 and i = 2, b
    // and c start at offset 1 and step by 3, reaching elements 1, 4 and 7.
    const double *b = B.data() + (i - 1);
    double *c = C.data() + (i - 1);
    for (int64_t j = 0; j < size; ++j) {
        const double *aRow = a + j * size;
        double sum = c[j * size]; // same additions in the same order as updating C[j, i] in place
        for (int64_t k = 0; k < size; ++k)
            sum += aRow[k] * b[k * size];
        c[j * size] = sum;
    }
}

} // namespace

void CreateConfigVarTable() {
    installConfigVar("printModuleInitOrder", "bool", "Built-in");
    installConfigVar("numLocales", "int(64)", "Built-in");
    installConfigVar("dataParTasksPerLocale", "int(64)", "Built-in");
    installConfigVar("dataParIgnoreRunningTasks", "bool", "Built-in");
    installConfigVar("dataParMinGranularity", "int(64)", "Built-in");
    installConfigVar("memTrack", "bool", "Built-in");
    installConfigVar("memStats", "bool", "Built-in");
    installConfigVar("memLeaks", "bool", "Built-in");
    installConfigVar("memLeaksTable", "bool", "Built-in");
    installConfigVar("memMax", "uint(64)", "Built-in");
    installConfigVar("memThreshold", "uint(64)", "Built-in");
    installConfigVar("memLog", "string", "Built-in");
    installConfigVar("memLeaksLog", "string", "Built-in");
    // These names must match the strings passed to readOption.
    installConfigVar("n_repeat", "int(64)", moduleName);
    installConfigVar("param2", "int(64)", moduleName);
    installConfigVar("n", "int(64)", moduleName);
}

int programEntry() {
    beforeUserCode();
    initProgramOptions();
    runMatrixBenchmark();
    afterUserCode();
    waitForAllTasks();
    // The options are plain integers: nothing to release.
    return 0;
}

void initProgramOptions() {
    if (optionsRead)
        return;
    // Set before the work, so a repeated call returns at once.
    optionsRead = true;
    traceModuleInit(moduleName);
    initRandomModule();
    initTimeModule();
    n_repeat = readOption("n_repeat", 1);
    param2 = readOption("param2", 0);
    n = readOption("n", 100);
}

void runMatrixBenchmark() {
    const int64_t nRepeat = n_repeat;
    const Domain2D domain(n);
    Array2D A(domain), B(domain), unusedD(domain), unusedE(domain), C(domain);
    fillRandom(A);
    fillRandom(B);
    timeRepetitions(nRepeat, C, A, B);
}

void timeRepetitions(int64_t nRepeat, Array2D &C, const Array2D &A, const Array2D &B) {
    Timer timer;
    // C is not reset between repetitions, so after three of them it has gained A * B three times.
    // A count of zero or less prints nothing.
    for (int64_t repetition = 1; repetition <= nRepeat; ++repetition) {
        // Clearing first makes each printed line cover one repetition instead of a running total.
        timer.clear();
        timer.start();
        multiplyByColumns(C, A, B);
        timer.stop();
        writeln(timer.elapsedSeconds());
    }
}

void multiplyByColumns(Array2D &C, const Array2D &A, const Array2D &B) {
    const int64_t size = C.extent();
    const Range1D range{1, size, 1};
    const int64_t c = numChunks(size);
    // A single chunk runs directly on the calling thread, without a group or an allocated record.
    if (c == 1) {
        for (int64_t i = range.low; i <= range.high; i += range.stride)
            addColumnProduct(i, C, A, B);
        return;
    }
    if (c == 0)
        return;
    JoinCounter counter;
    TaskGroup group;
    for (int64_t k = 0; k < c; ++k) {
        // Counting up before the group runs keeps the counter from reaching zero while tasks are
        // still to come.
        counter.increment();
        // The task that receives this record deletes it. The record refers to the local counter
        // and range is copied, so only the counter and the arrays must outlive the task.
        group.add(runColumnBlockTask, new ColumnBlockTaskArgs{size, c, k, counter, range, C, A, B});
    }
    group.run();
    // From here the product is complete and visible to this thread, though tasks may still be
    // returning.
    counter.waitForZero();
    group.waitUntilFinished();
}

void runColumnBlockTask(void *args) {
    const ColumnBlockTaskArgs *task = static_cast<ColumnBlockTaskArgs *>(args);
    multiplyColumnBlock(task->n, task->c, task->k, task->counter, task->range, task->C, task->A, task->B);
    // The counter may already be gone by now, as the call above counted it down; only the record
    // itself is touched.
    delete task;
}

void multiplyColumnBlock(int64_t n, int64_t c, int64_t k, JoinCounter &counter, Range1D range, Array2D &C,
                         const Array2D &A, const Array2D &B) {
    // Tasks write C without locks, so blocks for different k must not overlap. Positions are
    // zero-based and hi is inclusive: z = 0 maps to column 1, and a block with hi below lo does no
    // work but still counts down.
    const IndexBlock block = blockBounds(n, c, k);
    for (int64_t z = block.lo; z <= block.hi; ++z)
        addColumnProduct(range.low + z * range.stride, C, A, B);
    // Must stay last, since the waiter takes zero to mean that every column is written.
    counter.decrement();
}
