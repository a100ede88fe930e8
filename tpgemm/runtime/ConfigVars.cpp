/*
 * Keeps one process-wide list of options, which registration fills and parsing then assigns by
 * name. Command-line arguments and words from option files both end in setConfigVar, so they share
 * its unknown-name check and the last assignment wins. Registration has to come first, because
 * assigning to a name not yet in the list throws.
 */
#include "ConfigVars.h"

#include "RuntimeError.h"

#include <fstream>
#include <sstream>

namespace {

std::vector<ConfigVar> &table() {
    static std::vector<ConfigVar> vars;
    return vars;
}

// Compares the name alone and returns the first entry registered under it, while lookupConfigVar
// compares the module too. The pointer leads into the vector, so a later installConfigVar or
// clearConfigVars can invalidate it.
ConfigVar *findByName(const std::string &name) {
    for (ConfigVar &var : table())
        if (var.name == name)
            return &var;
    return nullptr;
}

// Splits one "--name=value" argument; returns false when it has no "=".
bool splitAssignment(const std::string &text, std::string &name, std::string &value) {
    // The first "=" splits, so "a=b=c" gives the name "a" and the value "b=c", and "a=" assigns an
    // empty value.
    const size_t eq = text.find('=');
    if (eq == std::string::npos)
        return false;
    name = text.substr(0, eq);
    value = text.substr(eq + 1);
    return true;
}

} // namespace

void installConfigVar(const char *name, const char *type, const char *module) {
    table().push_back(ConfigVar{name, type, module, false, {}});
}

const std::vector<ConfigVar> &configVars() {
    return table();
}

// Null stands both for an unregistered option and for a registered one without a value.
const std::string *lookupConfigVar(const std::string &name, const std::string &module) {
    for (const ConfigVar &var : table())
        if (var.name == name && var.module == module)
            return var.hasValue ? &var.value : nullptr;
    return nullptr;
}

void setConfigVar(const std::string &name, const std::string &value, const std::string &location) {
    ConfigVar *var = findByName(name);
    if (var == nullptr)
        throw RuntimeError(location, "Unknown option '" + name + "'");
    var->hasValue = true; // a later assignment replaces an earlier one
    var->value = value;
}

void readConfigVarFile(const std::string &path) {
    std::ifstream in(path);
    if (!in)
        throw RuntimeError(path, "Cannot open option file");
    std::string line;
    for (int lineNumber = 1; std::getline(in, line); ++lineNumber) {
        const std::string location = path + ":" + std::to_string(lineNumber);
        // Without a "#", find returns npos and substr keeps the whole line; "n=5 # size" is cut to
        // "n=5 ".
        std::istringstream words(line.substr(0, line.find('#')));
        std::string word, name, value;
        while (words >> word) {
            if (!splitAssignment(word, name, value) || name.empty())
                throw RuntimeError(location, "Expected name=value, found '" + word + "'");
            setConfigVar(name, value, location);
        }
    }
    if (in.bad())
        throw RuntimeError(path, "Cannot read option file");
}

CommandLineAction parseCommandLine(int argc, const char *const *argv) {
    CommandLineAction action = CommandLineAction::RunProgram;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string name, value;
        if (arg == "--help") {
            // Parsing goes on after --help, so a wrong argument later on still throws instead of
            // showing the list.
            action = CommandLineAction::ShowHelp;
        } else if (arg == "-f") {
            if (i + 1 == argc)
                throw RuntimeError("", "Option -f needs a file name");
            // The file is applied at its place among the arguments: it overrides options given
            // before -f and is overridden by those after it.
            readConfigVarFile(argv[++i]);
        } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            if (splitAssignment(arg.substr(2), name, value)) {
                setConfigVar(name, value, "");
            } else {
                name = arg.substr(2);
                // Tested before the value is fetched, so a misspelt last option is reported as
                // unknown, not as lacking a value.
                if (findByName(name) == nullptr)
                    throw RuntimeError("", "Unknown option '" + name + "'");
                if (i + 1 == argc)
                    throw RuntimeError("", "Missing value for option '" + arg + "'");
                // The next argument is taken as it stands, even with a leading dash, so "--n -5"
                // assigns "-5".
                setConfigVar(name, argv[++i], "");
            }
        } else {
            throw RuntimeError("", "Unexpected argument '" + arg + "'");
        }
    }
    return action;
}

void printHelp(std::FILE *out, const std::string &programName) {
    std::fprintf(out, "Usage: %s [options]\n\n", programName.c_str());
    std::fprintf(out, "  --help                show this list and exit\n");
    std::fprintf(out, "  -f <file>             read name=value option assignments from <file>\n");
    std::fprintf(out, "  --<name>=<value>      set an option (or --<name> <value>)\n");
    std::string module;
    // A heading is printed when the module differs from the previous entry's, so the options of
    // one module share a heading only if they were registered in a row.
    for (const ConfigVar &var : table()) {
        if (var.module != module) {
            module = var.module;
            std::fprintf(out, "\n%s options:\n", module.c_str());
        }
        std::fprintf(out, "  --%-20s %s\n", var.name.c_str(), var.type.c_str());
    }
}

void clearConfigVars() {
    table().clear();
}
