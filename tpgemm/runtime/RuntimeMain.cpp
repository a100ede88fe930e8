// The process entry of a program on this runtime: registers the program's options, parses the
// command line, applies the runtime's own options and calls the program's entry.
#include "ConfigVars.h"
#include "Program.h"
#include "RuntimeError.h"
#include "RuntimeOptions.h"

#include <cstdio>
#include <string>

namespace {

std::string programName(const char *path) {
    const std::string text = path != nullptr ? path : "";
    const size_t slash = text.find_last_of('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

int failWith(const std::string &report) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", report.c_str());
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    try {
        CreateConfigVarTable();
        if (parseCommandLine(argc, argv) == CommandLineAction::ShowHelp) {
            printHelp(stdout, programName(argc > 0 ? argv[0] : nullptr));
            return 0;
        }
        loadRuntimeOptions();
        return programEntry();
    } catch (const RuntimeError &error) {
        return failWith(errorReport(error));
    } catch (const std::exception &error) {
        return failWith(std::string("error: ") + error.what());
    }
}
