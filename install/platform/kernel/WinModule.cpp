/*
 * Carries out the Windows module calls with the host's dynamic loader. LoadLibraryA goes through
 * LoadLibraryW to loadModule, which completes the name, picks a folder, then either matches a
 * built-in module or opens a host file with dlopen. Both outcomes end in addReference, which keeps
 * one counted record per key in the process's module table; GetProcAddress and FreeLibrary find
 * that record again by its handle. The table and the DLL folder share one non-recursive lock, so
 * dlopen and dlclose run with it released.
 */
#include "WinModule.h"
#include "WinCodePage.h"
#include "WinError.h"
#include "WinFolders.h"
#include "WinHost.h"
#include "WinKnownFolders.h"
#include "WinLocale.h"
#include "WinMachine.h"
#include "WinMachineUtil.h"
#include "WinState.h"
#include "WinSystem.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>

namespace {

struct BuiltinExport {
    const char *name;
    FARPROC function;
    DWORD sinceMajor; // the first Windows major version that has it
};

struct BuiltinModule {
    const char *name; // lower case, with ".dll"
    std::vector<BuiltinExport> exports;
};

// Through void (*)(), the type that every function pointer may be cast to and from.
template <class F> FARPROC asFarProc(F function) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

const std::vector<BuiltinModule> &builtinModules() {
    // Static, because module records keep plain pointers to these entries and GetProcAddress reads
    // them after leaving the lock.
    static const std::vector<BuiltinModule> modules = {
        {"kernel32.dll",
         {{"GetThreadPreferredUILanguages", asFarProc(&GetThreadPreferredUILanguages), 6},
          {"IsWow64Process", asFarProc(&IsWow64Process), 5}}},
        {"shell32.dll", {{"SHGetKnownFolderPath", asFarProc(&SHGetKnownFolderPath), 6}}},
    };
    return modules;
}

} // namespace

// A loaded module; its handle is the record's address, in the process's module table (wpx::Process),
// whose lock guards the records and the DLL folder.
struct wpx::ModuleRecord {
    ModuleRecord(std::string key, void *library, const BuiltinModule *builtin)
        : key(std::move(key)), library(library), builtin(builtin) {}
    std::string key; // host path, or the built-in module's name
    // Null for a built-in module, so FreeLibrary has nothing to close for it. Otherwise the record
    // owns exactly one dlopen count, however high `references` goes.
    void *library = nullptr;
    const BuiltinModule *builtin = nullptr;
    int references = 1;
};

namespace {

using Module = wpx::ModuleRecord;

std::mutex &modulesLock() {
    return wpx::process().modulesLock;
}

// Returned by reference, so the caller must hold the modules lock while reading or assigning it.
std::string &dllDirectory() {
    return wpx::process().dllDirectory;
}

// Index of the first character after the last separator of either kind: 5 for "C:\a\b.dll", and 0
// for a bare name.
size_t nameStart(const std::string &path) {
    size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? 0 : separator + 1;
}

// "x" -> "x.dll"; a name with an extension (or ending in ".", which Windows reads as "none") is kept.
std::string withDllExtension(const std::string &path) {
    // Only the last component is examined, so a dot in a folder does not count as an extension:
    // "v1.2\x" becomes "v1.2\x.dll".
    std::string name = path.substr(nameStart(path));
    if (!name.empty() && name.back() == '.')
        return path.substr(0, path.size() - 1);
    return name.find('.') == std::string::npos ? path + ".dll" : path;
}

std::string folderOf(const std::string &windowsPath) {
    size_t start = nameStart(windowsPath);
    return start == 0 ? "" : windowsPath.substr(0, start - 1);
}

// Compares the translated host paths, so two spellings that translate to the same host folder
// match. A path that cannot be translated matches nothing.
bool sameWindowsFolder(const std::string &a, const std::string &b) {
    std::string hostA, hostB;
    return wpx::toHostPath(a, hostA, wpx::PathUse::Read) && wpx::toHostPath(b, hostB, wpx::PathUse::Read) &&
           hostA == hostB;
}

// Matches by folder as well as name: a kernel32.dll outside the two system folders is treated as
// an ordinary file.
const BuiltinModule *builtinFor(const std::string &windowsPath) {
    std::string name = wpx::asciiLower(windowsPath.substr(nameStart(windowsPath)));
    std::string folder = folderOf(windowsPath);
    if (folder.empty())
        return nullptr;
    if (!sameWindowsFolder(folder, wpx::specialFolder(CSIDL_SYSTEM)) &&
        !sameWindowsFolder(folder, wpx::specialFolder(CSIDL_SYSTEMX86)))
        return nullptr;
    for (const BuiltinModule &module : builtinModules())
        if (name == module.name)
            return &module;
    return nullptr;
}

bool isFile(const std::string &hostPath) {
    struct stat info;
    return wpx::host().stat(hostPath.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The Windows path a name stands for: bare names are searched for, paths are kept.
std::string resolveModulePath(const std::string &name) {
    if (nameStart(name) != 0)
        return name;
    std::string directory;
    {
        // The folder is copied so that the path translation and the file check below run without
        // the lock.
        std::lock_guard<std::mutex> guard(modulesLock());
        directory = dllDirectory();
    }
    if (!directory.empty()) {
        std::string candidate = directory + "\\" + name;
        std::string host;
        if (wpx::toHostPath(candidate, host, wpx::PathUse::Read) && isFile(host))
            return candidate;
    }
    // Existence is not checked here: the name may be a built-in module with no file behind it, and
    // loadModule tests for the file afterwards.
    return wpx::specialFolder(CSIDL_SYSTEM) + "\\" + name;
}

// Returns the handle for `key`, creating the record on first use. It takes over the caller's
// dlopen count on `library`: a new record stores it, a repeated load gives it back. Two loads of
// one file thus leave references at 2 but a single dlopen count, which the last FreeLibrary
// closes.
HMODULE addReference(const std::string &key, void *library, const BuiltinModule *builtin) {
    uintptr_t handle = 0;
    {
        std::lock_guard<std::mutex> guard(modulesLock());
        auto &modules = wpx::process().modules;
        for (const auto &[value, module] : modules.all())
            if (module->key == key) {
                module->references++;
                handle = value;
                break;
            }
        if (handle == 0) {
            auto module = std::make_shared<Module>(key, library, builtin);
            // Read before the insert below, which moves the pointer away.
            handle = reinterpret_cast<uintptr_t>(module.get());
            modules.insert(handle, std::move(module));
            return reinterpret_cast<HMODULE>(handle);
        }
    }
    // Loaded before: dlopen counted it again, and the record's own reference keeps it loaded.
    if (library)
        wpx::host().dlclose(library);
    return reinterpret_cast<HMODULE>(handle);
}

// Caller holds the modules lock.
Module *findModule(HMODULE handle) {
    auto *found = wpx::process().modules.find(reinterpret_cast<uintptr_t>(handle));
    return found == nullptr ? nullptr : found->get();
}

HMODULE loadModule(const std::string &utf8Name) {
    if (utf8Name.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string windowsPath = resolveModulePath(withDllExtension(utf8Name));
    // Tested before the file check, since a built-in module needs no host file. "KERNEL32" becomes
    // "KERNEL32.dll", gets the system folder unless the DLL folder has such a file, and matches in
    // lower case.
    if (const BuiltinModule *builtin = builtinFor(windowsPath))
        return addReference(std::string("builtin:") + builtin->name, nullptr, builtin);
    std::string host;
    if (!wpx::toHostPath(windowsPath, host, wpx::PathUse::Read))
        return nullptr;
    if (!isFile(host)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Called without the modules lock because the library's constructors may load modules
    // themselves. RTLD_NOW makes unresolved functions fail here instead of at their first call.
    void *library = wpx::host().dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    return addReference(host, library, nullptr);
}

// Gives 0 when the version cannot be read, which hides every built-in export, as each requires at
// least version 5.
DWORD windowsMajorVersion() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof(info);
    return GetVersionExA(&info) ? info.dwMajorVersion : 0;
}

} // namespace

HMODULE GetModuleHandleA(LPCSTR lpModuleName) {
    if (lpModuleName) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x400000));
}

HMODULE GetModuleHandleW(LPCWSTR lpModuleName) {
    // Only null or non-null matters to GetModuleHandleA, so the name itself need not be converted.
    return GetModuleHandleA(lpModuleName ? "" : nullptr);
}

HMODULE LoadLibraryA(LPCSTR lpLibFileName) {
    if (!lpLibFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return LoadLibraryW(wpx::ansiToUtf16(lpLibFileName).c_str());
}

HMODULE LoadLibraryW(LPCWSTR lpLibFileName) {
    if (!lpLibFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return loadModule(wpx::utf16ToUtf8Lenient(lpLibFileName));
}

BOOL FreeLibrary(HMODULE hLibModule) {
    void *unload = nullptr; // closed after the modules lock is left: its destructors may call us
    {
        std::lock_guard<std::mutex> guard(modulesLock());
        Module *module = findModule(hLibModule);
        if (!module) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (--module->references == 0) {
            // Taken out before the removal, after which `module` may no longer be valid.
            unload = module->library;
            wpx::process().modules.remove(reinterpret_cast<uintptr_t>(hLibModule));
        }
    }
    if (unload)
        wpx::host().dlclose(unload);
    return TRUE;
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    std::unique_lock<std::mutex> guard(modulesLock());
    Module *module = findModule(hModule);
    if (!module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Ordinals (values below 0x10000 in place of a name) are not exported by any module here.
    if (!lpProcName || reinterpret_cast<uintptr_t>(lpProcName) < 0x10000) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    if (module->builtin) {
        const BuiltinModule *builtin = module->builtin;
        // The export table is static, so the lock is not needed for the search or for the version
        // query.
        guard.unlock();
        for (const BuiltinExport &entry : builtin->exports)
            if (std::strcmp(entry.name, lpProcName) == 0 && windowsMajorVersion() >= entry.sinceMajor)
                return entry.function;
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    // Still under the lock, so a FreeLibrary on another thread cannot close the library during the
    // lookup.
    void *symbol = wpx::host().dlsym(module->library, lpProcName);
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL SetDllDirectoryA(LPCSTR lpPathName) {
    std::lock_guard<std::mutex> guard(modulesLock());
    dllDirectory() = lpPathName ? lpPathName : "";
    return TRUE;
}

UINT GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize) {
    std::string folder = wpx::specialFolder(CSIDL_SYSTEM);
    // The two results differ by the closing zero: for a folder of 19 characters, a buffer of 19
    // returns 20 and stays untouched, while a buffer of 20 is filled and returns 19.
    if (!lpBuffer || folder.size() + 1 > uSize)
        return static_cast<UINT>(folder.size() + 1);
    std::memcpy(lpBuffer, folder.c_str(), folder.size() + 1);
    return static_cast<UINT>(folder.size());
}
