/*
 * Answers a program's questions about the system and itself: Windows version, processors, process
 * and thread ids, and the path of its own file. The version and product type come from profile
 * values with defaults, while the processor count and the ids come from the host. For the path,
 * programHostPath finds the host file and GetModuleFileNameA turns it into a Windows path and fits
 * it to the caller's buffer.
 */
#include "WinSystem.h"
#include "WinError.h"
#include "WinHost.h"
#include "WinMachine.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

BYTE productType() {
    std::string type = wpx::profileValue("ProductType", "workstation");
    // The match is exact, including case, and takes the name or the number; any other value counts
    // as a workstation.
    if (type == "server" || type == "3")
        return VER_NT_SERVER;
    if (type == "domaincontroller" || type == "2")
        return VER_NT_DOMAIN_CONTROLLER;
    return VER_NT_WORKSTATION;
}

void fillSystemInfo(SYSTEM_INFO &info, bool amd64) {
    std::memset(&info, 0, sizeof info);
    info.wProcessorArchitecture = amd64 ? PROCESSOR_ARCHITECTURE_AMD64 : PROCESSOR_ARCHITECTURE_INTEL;
    info.dwPageSize = 4096;
    info.dwAllocationGranularity = 65536;
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 when it cannot tell, and the count then falls back to 1.
    info.dwNumberOfProcessors = cpus > 0 ? static_cast<DWORD>(cpus) : 1;
    // One bit per processor: 4 processors give 0xF. From 32 up all bits are set directly, because
    // shifting a 32-bit value by 32 is undefined.
    info.dwActiveProcessorMask =
        info.dwNumberOfProcessors >= 32 ? 0xFFFFFFFFu : (1u << info.dwNumberOfProcessors) - 1;
    info.dwProcessorType = amd64 ? 8664 : 586;
    info.wProcessorLevel = 6;
}

std::string programHostPath() {
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string argv0;
    // The arguments in this file are separated by NUL bytes, so reading up to the first one gives
    // argv[0].
    std::getline(cmdline, argv0, '\0');
    std::string drives = wpx::machineDir() + "/drive_";
    struct stat st;
    // argv[0] counts only when it is an absolute path under the machine's drive folders and the
    // file exists. Otherwise the host's link to the running executable is used.
    if (!argv0.empty() && argv0[0] == '/' && argv0.rfind(drives, 0) == 0 &&
        wpx::host().stat(argv0.c_str(), &st) == 0)
        return argv0;
    char exe[PATH_MAX];
    ssize_t length = wpx::host().readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0)
        return "";
    // readlink writes no terminator, so the length it returned sets the end of the string.
    return std::string(exe, static_cast<size_t>(length));
}

} // namespace

BOOL GetVersionExA(LPOSVERSIONINFOA lpVersionInformation) {
    // The caller states through the size field which of the two structures it passed; the extended
    // fields below are written only for the larger one.
    if (lpVersionInformation == nullptr ||
        (lpVersionInformation->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA) &&
         lpVersionInformation->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXA))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The zeros stand for whatever the profile text does not supply: "6.1" gives 6 and 1, "10"
    // gives 10 and 0.
    unsigned major = 0, minor = 0;
    std::sscanf(wpx::profileValue("OsVersion", "10.0").c_str(), "%u.%u", &major, &minor);
    auto &info = *lpVersionInformation;
    info.dwMajorVersion = major;
    info.dwMinorVersion = minor;
    info.dwBuildNumber = static_cast<DWORD>(wpx::profileInt("OsBuild", 0));
    info.dwPlatformId = VER_PLATFORM_WIN32_NT;
    long servicePack = wpx::profileInt("ServicePack", 0);
    std::memset(info.szCSDVersion, 0, sizeof info.szCSDVersion);
    if (servicePack > 0)
        std::snprintf(info.szCSDVersion, sizeof info.szCSDVersion, "Service Pack %ld", servicePack);
    if (info.dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXA)) {
        auto &ex = reinterpret_cast<OSVERSIONINFOEXA &>(info);
        ex.wServicePackMajor = static_cast<WORD>(servicePack);
        ex.wServicePackMinor = 0;
        ex.wSuiteMask = 0x100; // VER_SUITE_SINGLEUSERTS
        ex.wProductType = productType();
        ex.wReserved = 0;
    }
    return TRUE;
}

void GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo) {
    fillSystemInfo(*lpSystemInfo, wpx::nativeAmd64());
}

BOOL IsWow64Process(HANDLE hProcess, BOOL *Wow64Process) {
    // Only the value GetCurrentProcess() returns is accepted; the answer is TRUE for a 32-bit
    // process on a 64-bit machine.
    if (hProcess != GetCurrentProcess() || Wow64Process == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *Wow64Process = wpx::nativeAmd64() && wpx::process32() ? TRUE : FALSE;
    return TRUE;
}

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(getpid());
}

DWORD GetCurrentThreadId() {
    // This is the host's thread id, the same number that names the thread's entry in
    // /proc/self/task, where the mutex code looks for an ended owner.
    return static_cast<DWORD>(syscall(SYS_gettid));
}

DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
    if (hModule != nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    std::string host = programHostPath();
    if (host.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    std::string path = wpx::toWindowsPath(host);
    if (nSize == 0 || lpFilename == nullptr) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The terminator needs room too: a path of 10 characters fits a buffer of 11, while a buffer
    // of 10 gets the first 9 and a terminator, and 10 is returned. nSize is at least 1 here, so
    // nSize - 1 cannot wrap.
    if (path.size() + 1 > nSize) {
        std::memcpy(lpFilename, path.data(), nSize - 1);
        lpFilename[nSize - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    std::memcpy(lpFilename, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    // The length leaves out the terminator, so a complete path returns less than nSize and a
    // result equal to nSize means it was cut.
    return static_cast<DWORD>(path.size());
}
