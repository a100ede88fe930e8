// The machine programs of install/tools placed on a test's machine: msiexec.exe in the system folders
// with the InstallerLocation values that point at them, the auto-update registrar, and the notes the
// programs keep of their runs. Needs WPX_PROGRAM_DIR (the build's bin folder).
#pragma once

#include "TestMachine.h"

#include "Windows.h"

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace wpxtest {

inline std::string builtProgram(const std::string &name) {
    return std::string(WPX_PROGRAM_DIR) + "/" + name;
}

// msiexec.exe in System32 and SysWOW64, found through InstallerLocation in both registry views.
inline void installMsiexec(TestMachine &machine) {
    const std::pair<const char *, REGSAM> places[] = {{"C:\\Windows\\System32", KEY_WOW64_64KEY},
                                                      {"C:\\Windows\\SysWOW64", KEY_WOW64_32KEY}};
    for (const auto &[folder, view] : places) {
        copyProgram(machine, builtProgram("msiexec"), std::string(folder) + "\\msiexec.exe");
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                                  "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer", 0, nullptr, 0,
                                  KEY_WRITE | view, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, "InstallerLocation", 0, REG_SZ, reinterpret_cast<const BYTE *>(folder),
                                 static_cast<DWORD>(std::strlen(folder) + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
}

// The lines of a program's note file in the machine's state folder (msiexec.log, orvaureg.log).
inline std::vector<std::string> stateLines(TestMachine &machine, const std::string &name) {
    std::vector<std::string> lines;
    std::istringstream in(readHostFile(machine.dir() + "/state/" + name));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace wpxtest
