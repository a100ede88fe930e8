#include "WinCmdLine.h"

#include "WinCodePage.h"
#include "WinError.h"
#include "WinProcess.h"
#include "WinSystem.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string programWindowsPath() {
    char path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    return std::string(path, length < sizeof path ? length : 0);
}

std::u16string buildCommandLine() {
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    for (std::string argument; std::getline(cmdline, argument, '\0');)
        arguments.push_back(argument);
    // Started through CreateProcessA: the creator's own text. It is taken only when it splits into
    // this very process's arguments, so a value inherited from some other start is never believed.
    if (const char *given = std::getenv(wpx::kCommandLineVariable);
        given != nullptr && *given != '\0' && wpx::splitCommandLine(given) == arguments)
        return wpx::utf8ToUtf16Lenient(given);
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about "text" + std::string here.
    std::string line(1, '"');
    line += programWindowsPath();
    line += '"';
    for (size_t i = 1; i < arguments.size(); ++i) {
        line += ' ';
        line += wpx::quoteArgument(arguments[i]);
    }
    return wpx::utf8ToUtf16Lenient(line);
}

} // namespace

LPWSTR GetCommandLineW() {
    static std::u16string commandLine = buildCommandLine();
    return commandLine.data();
}

LPSTR GetCommandLineA() {
    static std::string commandLine = wpx::utf16ToAnsi(GetCommandLineW());
    return commandLine.data();
}

LPWSTR *CommandLineToArgvW(LPCWSTR lpCmdLine, int *pNumArgs) {
    if (lpCmdLine == nullptr || pNumArgs == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<std::u16string> words;
    if (*lpCmdLine == 0) {
        words.push_back(wpx::utf8ToUtf16Lenient(programWindowsPath()));
    } else {
        // The rules look only at ASCII blanks, quotes and backslashes, so the UTF-8 form splits alike.
        for (const std::string &word : wpx::splitShellCommandLine(wpx::utf16ToUtf8Lenient(lpCmdLine)))
            words.push_back(wpx::utf8ToUtf16Lenient(word));
    }
    size_t bytes = words.size() * sizeof(LPWSTR);
    for (const std::u16string &word : words)
        bytes += (word.size() + 1) * sizeof(WCHAR);
    auto *block = static_cast<char *>(LocalAlloc(LMEM_ZEROINIT, bytes));
    if (block == nullptr)
        return nullptr;
    auto *pointers = reinterpret_cast<LPWSTR *>(block);
    auto *text = reinterpret_cast<LPWSTR>(block + words.size() * sizeof(LPWSTR));
    for (size_t i = 0; i < words.size(); ++i) {
        pointers[i] = text;
        std::memcpy(text, words[i].c_str(), (words[i].size() + 1) * sizeof(WCHAR));
        text += words[i].size() + 1;
    }
    *pNumArgs = static_cast<int>(words.size());
    return pointers;
}
