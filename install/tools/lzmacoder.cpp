// The LZMA coder of the emulated machine, which the installer carries among its resources and runs
// on its downloads:
//   lzmacoder d <input> <output>   decodes a .lzma ("alone" format) file
//   lzmacoder e <input> <output>   encodes a file into that format
// Paths are the machine's (Windows) paths. Ends with 0 on success; 1 after an error, with a message
// on standard error and no output file left behind.
#include "LzmaAlone.h"
#include "MachineFiles.h"

#include "Windows.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string &message) {
    std::fprintf(stderr, "lzmacoder: %s\n", message.c_str());
    ExitProcess(1);
}

std::string systemText(unsigned long code) {
    return "system error " + std::to_string(code);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4 || (std::string(argv[1]) != "d" && std::string(argv[1]) != "e"))
        fail("usage: lzmacoder d|e <input> <output>");
    const bool decoding = std::string(argv[1]) == "d";
    std::vector<unsigned char> input, output;
    unsigned long error = 0;
    if (!machinefiles::readAll(argv[2], input, error))
        fail(std::string("cannot read ") + argv[2] + ": " + systemText(error));
    std::string message;
    if (!(decoding ? lzmaalone::decode(input, output, message) : lzmaalone::encode(input, output, message)))
        fail(std::string(argv[2]) + ": " + message);
    if (!machinefiles::writeAll(argv[3], output.data(), output.size(), error))
        fail(std::string("cannot write ") + argv[3] + ": " + systemText(error));
    ExitProcess(0);
}
