// The table of named options: the program registers each option (name, type text, module text)
// before the command line is parsed; values given on the command line or in an option file are
// kept as text until the owner of the option reads and converts them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct ConfigVar {
    std::string name;
    std::string type;
    std::string module;
    bool hasValue = false;
    std::string value;
};

void installConfigVar(const char *name, const char *type, const char *module);

// The registered options in registration order.
const std::vector<ConfigVar> &configVars();

// The value given for option NAME of MODULE, or null when none was given.
const std::string *lookupConfigVar(const std::string &name, const std::string &module);

// Sets option NAME from the command line or an option file; LOCATION names where the assignment
// came from in errors. Throws RuntimeError for a name that was not registered.
void setConfigVar(const std::string &name, const std::string &value, const std::string &location);

// Reads "name=value" assignments, separated by white space, from the file at PATH; "#" starts a
// comment that runs to the end of the line.
void readConfigVarFile(const std::string &path);

enum class CommandLineAction { RunProgram, ShowHelp };

// Applies the arguments after the program name: --name=value, --name value, -f <file>, --help.
// Throws RuntimeError on anything else.
CommandLineAction parseCommandLine(int argc, const char *const *argv);

void printHelp(std::FILE *out, const std::string &programName);

// Forgets the table and every value (for tests that build tables of their own).
void clearConfigVars();
