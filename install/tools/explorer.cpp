// explorer.exe of the emulated machine: the desktop user's shell, as far as the installer needs it.
// "explorer.exe <shortcut>" opens the shortcut: it starts the shortcut's target with the shortcut's
// arguments and leaves it running on its own (the program is the shell's, not the caller's), notes
// what it started in <machine>/state/explorer.log and ends with 0; it ends with 1 when there is no
// shortcut to open or its program cannot be started.
#include "Windows.h"
#include "WpxMachineControl.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

void note(const std::string &line) {
    std::ofstream(wpx::machineDir() + "/state/explorer.log", std::ios::app) << line << "\n";
}

// The shortcut's target and arguments; false when it cannot be read.
bool readShortcut(const std::string &path, std::string &target, std::string &arguments) {
    IShellLinkA *link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_ALL, IID_IShellLinkA,
                                reinterpret_cast<void **>(&link))))
        return false;
    IPersistFile *file = nullptr;
    bool ok = SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file))) &&
              SUCCEEDED(file->Load(wpx::ansiToUtf16(path).c_str(), STGM_READ));
    char buffer[32768];
    if (ok && SUCCEEDED(link->GetPath(buffer, MAX_PATH, nullptr, 0)))
        target = buffer;
    if (ok && SUCCEEDED(link->GetArguments(buffer, sizeof buffer)))
        arguments = buffer;
    if (file != nullptr)
        file->Release();
    link->Release();
    return ok && !target.empty();
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: explorer <shortcut>\n");
        ExitProcess(1);
    }
    CoInitialize(nullptr);
    std::string target, arguments;
    bool read = readShortcut(argv[1], target, arguments);
    CoUninitialize();
    if (!read) {
        note(std::string("cannot open ") + argv[1]);
        ExitProcess(1);
    }
    std::string commandLine = "\"" + target + "\"" + (arguments.empty() ? "" : " " + arguments);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    if (!CreateProcessA(target.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started)) {
        note(std::string("cannot start ") + commandLine + ": error " + std::to_string(GetLastError()));
        ExitProcess(1);
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    note(std::string("opened ") + argv[1] + ": " + commandLine);
    ExitProcess(0);
}
