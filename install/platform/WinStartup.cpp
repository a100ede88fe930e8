// The start-up of a program whose entry is WinMain (library wpx_winmain): starts the terminal display,
// runs WinMain as the Windows loader would, with the program's module handle, the command line after
// the program's name and SW_SHOWNORMAL, and ends the process through ExitProcess with WinMain's
// result, so its full 32-bit code reaches the parent. On a machine whose folder cannot be used it runs
// nothing: it says why and ends as Windows ends a process that cannot be set up.
#include "Windows.h"

#include "WinMachine.h"
#include "WinTerminalDisplay.h"

#include <cstdio>
#include <string>

namespace {

// What Windows gives a process that cannot be set up (STATUS_DLL_INIT_FAILED): the machine the
// program would run on cannot be used.
constexpr UINT kCannotStart = 0xC0000142;

// Stands for the program's image; any module handle names the program's own resources.
char programImage;

// The ANSI command line without the program's name, as WinMain receives it.
std::string argumentsOfCommandLine() {
    const std::u16string line = GetCommandLineW();
    size_t position = line.find_first_not_of(u" \t");
    if (position == std::u16string::npos)
        return std::string();
    if (line[position] == u'"') {
        position = line.find(u'"', position + 1);
        position = position == std::u16string::npos ? line.size() : position + 1;
    } else {
        position = line.find_first_of(u" \t", position);
        position = position == std::u16string::npos ? line.size() : position;
    }
    position = line.find_first_not_of(u" \t", position);
    const std::u16string rest = position == std::u16string::npos ? u"" : line.substr(position);
    return wpx::utf16ToAnsi(rest);
}

} // namespace

int main(int, char **argv) {
    // A program cannot start on a machine whose folder cannot be used: it says why and ends at once,
    // before it could do anything whose failure it might take for something else.
    if (const std::string problem = wpx::machineFolderProblem(); !problem.empty()) {
        const std::string program = argv[0] != nullptr ? argv[0] : "";
        std::fprintf(stderr, "%s: %s\n", program.substr(program.rfind('/') + 1).c_str(), problem.c_str());
        ExitProcess(kCannotStart);
    }
    wpx::terminal::start();
    std::string commandLine = argumentsOfCommandLine();
    const int result =
        WinMain(reinterpret_cast<HINSTANCE>(&programImage), nullptr, commandLine.data(), SW_SHOWNORMAL);
    ExitProcess(static_cast<UINT>(result));
}
