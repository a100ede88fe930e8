// orvaureg.exe of the emulated machine: the auto-update component's registrar, as the installer runs
// it after installing the component ("orvaureg.exe -r ovm <full version>"). It notes each call in
// <machine>/state/orvaureg.log as "[word][word]..." and ends with the code written in
// <machine>/state/orvaureg-exitcode.txt (decimal), or 0 when that file is missing, so that tests can
// steer the outcome.
#include "Windows.h"
#include "WpxMachineControl.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char **argv) {
    std::ostringstream line;
    for (int i = 1; i < argc; ++i)
        line << "[" << argv[i] << "]";
    const std::string state = wpx::machineDir() + "/state/";
    std::ofstream(state + "orvaureg.log", std::ios::app) << line.str() << "\n";
    unsigned long code = 0;
    std::ifstream steer(state + "orvaureg-exitcode.txt");
    std::string text;
    if (steer >> text)
        code = std::strtoul(text.c_str(), nullptr, 0);
    ExitProcess(static_cast<UINT>(code));
}
