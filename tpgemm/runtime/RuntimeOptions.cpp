/*
 * Turns the text settings of the "Built-in" module into typed values in one process-wide object.
 * loadRuntimeOptions walks the registered variables, checks each given text against its registered
 * type, stores the few that have a field, and tests ranges at the end. It has to run after values
 * have been set, since a variable without one is skipped and its field stays as it was.
 */
#include "RuntimeOptions.h"

#include "ConfigVars.h"
#include "Conversions.h"
#include "RuntimeError.h"

namespace {

const char *const builtInModule = "Built-in";

// Checks that the text of VAR converts to its type; options this runtime does not act on are
// still checked, so a mistyped value is reported rather than ignored.
void checkType(const ConfigVar &var) {
    // A type matching no branch, such as "string", leaves this empty, so its text is accepted
    // unchanged.
    std::optional<std::string> error;
    int64_t i = 0;
    uint64_t u = 0;
    bool b = false;
    if (var.type == "int(64)")
        error = convertToInt64(var.value, i);
    else if (var.type == "uint(64)")
        error = convertToUint64(var.value, u);
    else if (var.type == "bool")
        error = convertToBool(var.value, b);
    if (error)
        throw RuntimeError(commandLineSettingLocation(var.name), *error);
}

} // namespace

RuntimeOptions &runtimeOptions() {
    static RuntimeOptions options;
    return options;
}

void loadRuntimeOptions() {
    RuntimeOptions &options = runtimeOptions();
    for (const ConfigVar &var : configVars()) {
        if (var.module != builtInModule || !var.hasValue)
            continue;
        checkType(var);
        // The conversion results can be dropped here: checkType has already thrown for text that
        // does not convert.
        if (var.name == "printModuleInitOrder")
            convertToBool(var.value, options.printModuleInitOrder);
        else if (var.name == "dataParTasksPerLocale")
            convertToInt64(var.value, options.dataPar.tasksPerLocale);
        else if (var.name == "dataParIgnoreRunningTasks")
            convertToBool(var.value, options.dataPar.ignoreRunningTasks);
        else if (var.name == "dataParMinGranularity")
            convertToInt64(var.value, options.dataPar.minGranularity);
    }
    // Zero passes here but not below.
    if (options.dataPar.tasksPerLocale < 0)
        throw RuntimeError("", "dataParTasksPerLocale must be >= 0");
    if (options.dataPar.minGranularity <= 0)
        throw RuntimeError("", "dataParMinGranularity must be > 0");
}
