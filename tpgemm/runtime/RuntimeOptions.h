// The runtime's own options ("Built-in" module) that change its behaviour.
#pragma once

#include <cstdint>

// The options of the data-parallel loop's chunk rule.
struct DataParOptions {
    int64_t tasksPerLocale = 0;      // tasks per loop; 0 means one per processor core
    bool ignoreRunningTasks = false; // when false, tasks already running reduce the count
    int64_t minGranularity = 1;      // fewest indices per task
};

struct RuntimeOptions {
    bool printModuleInitOrder = false;
    DataParOptions dataPar;
};

// The options in force; tests may change them.
RuntimeOptions &runtimeOptions();

// Converts every "Built-in" option that was given, by its registered type, and refuses values that
// the runtime cannot work with. Throws RuntimeError.
void loadRuntimeOptions();
