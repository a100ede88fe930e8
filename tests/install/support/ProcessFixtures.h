// The child programs of the process tests, installed on the test's machine under the name of the
// role they play (see tests/fixtures/procfixture.cpp), and the desktop shell stand-in.
#pragma once

#include "TestMachine.h"
#include "WinTypes.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace wpxtest {

// Installs the fixture at windowsPath (its file name chooses the role) and returns the path.
inline std::string installFixture(TestMachine &machine, const std::string &windowsPath) {
    copyProgram(machine, WPX_PROCESS_FIXTURE, windowsPath);
    return windowsPath;
}

// explorer.exe in the Windows folder and in the system folders (a 32-bit program names SysWOW64 as
// System32, and this machine redirects no folder).
inline void installExplorer(TestMachine &machine) {
    copyProgram(machine, WPX_EXPLORER_PROGRAM, "C:\\Windows\\explorer.exe");
    copyProgram(machine, WPX_EXPLORER_PROGRAM, "C:\\Windows\\System32\\explorer.exe");
    copyProgram(machine, WPX_EXPLORER_PROGRAM, "C:\\Windows\\SysWOW64\\explorer.exe");
}

// An id that no process of the host has: ids stay below the kernel's pid_max.
inline DWORD unusedProcessId() {
    unsigned long limit = 0;
    std::ifstream("/proc/sys/kernel/pid_max") >> limit;
    return limit > 0 && limit <= 0x7FFFFFFFul ? static_cast<DWORD>(limit) : 0x7FFFFFFFu;
}

// The "<LEVEL>: <text>" lines of a log sink file, in order.
inline std::vector<std::string> logLines(const std::string &log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '\t')
            lines.push_back(line.substr(1));
    }
    return lines;
}

} // namespace wpxtest
