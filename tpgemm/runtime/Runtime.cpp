#include "Runtime.h"

#include "RuntimeOptions.h"
#include "Tasks.h"

#include <cstdio>
#include <ctime>

void traceModuleInit(const char *module) {
    if (runtimeOptions().printModuleInitOrder)
        std::printf("Initializing module %s\n", module);
}

void initRandomModule() {
    traceModuleInit("Random");
}

void initTimeModule() {
    traceModuleInit("Time");
    tzset(); // the random seeds read the local time of day
}

// The workers start before user code, so the first timed loop does not pay for them.
void beforeUserCode() {
    startWorkers();
}

void afterUserCode() {
    std::fflush(stdout);
}
