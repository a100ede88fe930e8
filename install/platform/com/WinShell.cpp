/*
 * Serves the COM entry points of the shell and the lookup of the program that opens a file.
 * CoCreateInstance, once the thread has initialised OLE, makes either the web browser or a
 * ShellLink; a ShellLink holds a target and its arguments and keeps them in a small text file that
 * Save writes and parse reads back. FindExecutableA checks that the file exists, then follows its
 * extension through the registry classes to a command. Failures come back as HRESULTs or small
 * shell codes, in several places with the last error set too.
 */
#include "WinShell.h"
#include "WinCodePage.h"
#include "WinComObject.h"
#include "WinError.h"
#include "WinMachine.h"
#include "WinOle.h"
#include "WinProcess.h"
#include "WinRegistry.h"
#include "WinWebBrowser.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

const GUID CLSID_ShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

namespace {

HRESULT fromWin32(DWORD code) {
    // A failure whose last error is 0 must still read as a failure, hence E_FAIL. Otherwise the
    // code goes into the low word: 5 becomes 0x80070005.
    return code == ERROR_SUCCESS
               ? E_FAIL
               : static_cast<HRESULT>((code & 0xFFFF) | (FACILITY_WIN32 << 16) | 0x80000000u);
}

bool hasLineBreak(const std::string &text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

HRESULT copyOut(const std::string &text, LPSTR buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return E_INVALIDARG;
    // Longer text is cut without an error: a buffer of 4 gets "abc" from "abcdef".
    size_t count = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
    return S_OK;
}

// Target and arguments live in memory until Save, and Load fills them from a file. Each is stored
// on a line of its own, which is why the setters refuse line breaks: the rest of such a value
// would be read back as a separate line.
class ShellLink final : public wpx::ComObject<IShellLinkA, IPersistFile> {
public:
    HRESULT GetPath(LPSTR pszFile, int cch, WIN32_FIND_DATAA *, DWORD) override {
        return copyOut(target, pszFile, cch);
    }
    HRESULT GetArguments(LPSTR pszArgs, int cch) override { return copyOut(arguments, pszArgs, cch); }
    HRESULT SetPath(LPCSTR pszFile) override {
        if (pszFile == nullptr || pszFile[0] == '\0' || std::strlen(pszFile) >= MAX_PATH ||
            hasLineBreak(pszFile)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return E_INVALIDARG;
        }
        target = pszFile;
        return S_OK;
    }
    HRESULT SetArguments(LPCSTR pszArgs) override {
        if (pszArgs == nullptr || hasLineBreak(pszArgs)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return E_INVALIDARG;
        }
        arguments = pszArgs;
        return S_OK;
    }

    HRESULT Load(LPCOLESTR pszFileName, DWORD) override {
        if (pszFileName == nullptr)
            return E_POINTER;
        HANDLE file = CreateFileA(wpx::utf16ToAnsi(pszFileName).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return fromWin32(GetLastError());
        std::string text;
        char buffer[4096];
        DWORD got = 0;
        // Stops once 65536 bytes are held, so a huge file cannot fill the memory.
        while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0 && text.size() < 65536)
            text.append(buffer, got);
        CloseHandle(file);
        return parse(text) ? S_OK : E_FAIL;
    }
    HRESULT Save(LPCOLESTR pszFileName, BOOL) override {
        if (pszFileName == nullptr)
            return E_POINTER;
        HANDLE file = CreateFileA(wpx::utf16ToAnsi(pszFileName).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return fromWin32(GetLastError());
        std::string text = "[Shortcut]\nTarget=" + target + "\nArguments=" + arguments + "\n";
        DWORD written = 0;
        BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        // Read before CloseHandle, which may change the last error.
        DWORD code = GetLastError();
        CloseHandle(file);
        return ok ? S_OK : fromWin32(code);
    }

private:
    ~ShellLink() override = default;

    // Lines before the header are ignored, as are unknown ones, and a repeated key keeps its last
    // value. Success needs the header and a target that is not empty; the arguments may be
    // missing.
    bool parse(const std::string &text) {
        size_t start = 0;
        bool header = false, hasTarget = false;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            start = end == std::string::npos ? text.size() : end + 1;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line == "[Shortcut]")
                header = true;
            else if (header && line.rfind("Target=", 0) == 0) {
                target = line.substr(7);
                hasTarget = !target.empty();
            } else if (header && line.rfind("Arguments=", 0) == 0)
                arguments = line.substr(10);
        }
        return header && hasTarget;
    }

    std::string target;
    std::string arguments;
};

// The default value of a key of the classes, the user's first; "" when neither has one.
std::string classesValue(const std::string &subkey) {
    const std::pair<HKEY, std::string> places[] = {{HKEY_CURRENT_USER, "Software\\Classes\\" + subkey},
                                                   {HKEY_CLASSES_ROOT, subkey}};
    for (const auto &[root, path] : places) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            continue;
        DWORD type = 0, size = 0;
        std::string value;
        if (RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
            (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
            // One byte more than the value, zeroed and not offered to the second query, ends the
            // text even if the stored value has no terminator.
            std::vector<char> data(size + 1, '\0');
            if (RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(data.data()),
                                 &size) == ERROR_SUCCESS)
                value = data.data();
        }
        RegCloseKey(key);
        if (!value.empty())
            return value;
    }
    return std::string();
}

// For ".txt" with the default value "txtfile", looks under txtfile\shell\open\command first, and
// under .txt\shell\open\command when that gives nothing.
std::string associatedCommand(const std::string &extension) {
    std::string progId = classesValue(extension);
    std::string command;
    if (!progId.empty())
        command = classesValue(progId + "\\shell\\open\\command");
    if (command.empty())
        command = classesValue(extension + "\\shell\\open\\command");
    return command;
}

HINSTANCE shellResult(int code, DWORD error) {
    SetLastError(error);
    return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(code));
}

// "C:setup.exe" counts as not relative because of its drive, so no directory is put before it.
bool isRelative(const std::string &path) {
    bool drive = path.size() >= 2 && path[1] == ':';
    bool rooted = !path.empty() && (path[0] == '\\' || path[0] == '/');
    return !drive && !rooted;
}

} // namespace

HRESULT CoInitialize(LPVOID pvReserved) {
    // Shares the per-thread count with OleInitialize, so either call satisfies the check in
    // CoCreateInstance.
    return OleInitialize(pvReserved);
}

void CoUninitialize() {
    OleUninitialize();
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown *, DWORD, REFIID riid, LPVOID *ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    if (wpx::oleInitCount() == 0)
        return CO_E_NOTINITIALIZED;
    if (wpx::sameGuid(rclsid, CLSID_WebBrowser))
        return wpx::createWebBrowser(riid, ppv);
    if (!wpx::sameGuid(rclsid, CLSID_ShellLink))
        return REGDB_E_CLASSNOTREG;
    // The new object holds one reference. A successful QueryInterface adds the caller's, and
    // Release drops the first; when the interface is missing, Release deletes the object.
    auto *link = new ShellLink;
    HRESULT result = static_cast<IShellLinkA *>(link)->QueryInterface(riid, ppv);
    static_cast<IShellLinkA *>(link)->Release();
    return result;
}

HINSTANCE FindExecutableA(LPCSTR lpFile, LPCSTR lpDirectory, LPSTR lpResult) {
    if (lpFile == nullptr || lpResult == nullptr)
        return shellResult(SE_ERR_FNF, ERROR_INVALID_PARAMETER);
    lpResult[0] = '\0';
    std::string file = lpFile;
    if (lpDirectory != nullptr && lpDirectory[0] != '\0' && isRelative(file))
        file = std::string(lpDirectory) + "\\" + file;
    if (GetFileAttributesA(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
        DWORD code = GetLastError();
        // A missing path is told apart; other failures are reported as file not found.
        return code == ERROR_PATH_NOT_FOUND ? shellResult(SE_ERR_PNF, code)
                                            : shellResult(SE_ERR_FNF, ERROR_FILE_NOT_FOUND);
    }
    size_t slash = file.find_last_of("\\/");
    size_t dot = file.find_last_of('.');
    // A dot before the last separator belongs to a folder: in C:\my.dir\file the dot is at 5 and
    // the separator at 9, so there is no extension.
    std::string extension = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                                ? std::string()
                                : file.substr(dot);
    std::string executable;
    if (strcasecmp(extension.c_str(), ".exe") == 0)
        executable = file;
    else if (!extension.empty()) {
        std::string command = associatedCommand(extension);
        if (!command.empty())
            executable = wpx::splitCommandLine(command).front();
    }
    // lpResult comes without a size, so the caller must provide MAX_PATH characters; a path that
    // does not fit with its terminator is refused.
    if (executable.empty() || executable.size() >= MAX_PATH)
        return shellResult(SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION);
    std::memcpy(lpResult, executable.c_str(), executable.size() + 1);
    // Results above 32 mean success to callers of this function.
    return shellResult(42, ERROR_SUCCESS);
}
