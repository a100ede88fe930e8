// What the runtime offers a program around its own code: the module-initialisation trace, the
// initialisation of the random and time facilities, and the hooks around user code.
#pragma once

// Writes MODULE to the module-initialisation trace when printModuleInitOrder is set.
void traceModuleInit(const char *module);

void initRandomModule();
void initTimeModule();

// Run by the program's entry just before and just after its own code.
void beforeUserCode();
void afterUserCode();
