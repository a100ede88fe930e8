/*
 * Uninstalls an Orvik runtime given by version and bitness. It first checks that the version has a
 * key in the registry view of that bitness, then builds the product code from the version number
 * and has msiexec remove that product silently. Success is judged by msiexec's exit code, which is
 * also handed back through exitCode. From 1.6.0_10 on, a failed first attempt is followed by a
 * scan through the lower update numbers.
 */
#include "scrub/OCleaner.h"

#include "common/FileUtils.h"
#include "common/OrvikVersion.h"
#include "common/RegistryKey.h"
#include "common/WpxError.h"
#include "scrub/OrvikScrub.h"

#include "Windows.h"

#include <cstdio>
#include <string>

namespace orvscrub {

namespace {

// Fixed leading parts of the product codes, by the version range that introduced them.
const char *const kPrefix142 = "5C9E2B1D-47A0-4E3B-9D5C-61F3A7";
const char *const kPrefix150 = "9E2B1D-47A0-4E3B-9D5C-61F3A7";
const char *const kPrefix160 = "D83F6C15-72AE-4B09-A3E1-5B";

const char *const kRuntimeKey = "Software\\OrvikSoft\\Orvik Runtime Environment\\";
const size_t kCommandSize = 1024;

// A static inside a function is built on first use, so these versions do not depend on the order
// in which the program's files are initialized.
const OrvikVersion &version142() {
    static const OrvikVersion v("1.4.2");
    return v;
}
const OrvikVersion &version150() {
    static const OrvikVersion v("1.5.0");
    return v;
}
const OrvikVersion &version16010() {
    static const OrvikVersion v("1.6.0_10");
    return v;
}

} // namespace

bool OCleaner::uninstall(const char *versionText, int bits, unsigned int *exitCode) {
    if (!isRegistered(versionText, bits == 64))
        return false;
    OrvikVersion version(versionText);
    // From 1.4.2 up to, but not including, 1.6.0_10 the one computed code decides. A registered
    // version below 1.4.2 passes this test too and ends in the exception thrown by getProductGUID.
    if (!version.lessThan(version142()) && version.lessThan(version16010()))
        return uninstallByGUID(versionText, bits, exitCode);
    if (uninstallByGUID(versionText, bits, exitCode))
        return true;
    return uninstallByUpdateScan(versionText, bits, exitCode);
}

// The parts must add up to a GUID, whose last group has 12 digits. For 64-bit 1.8.0_45 the filler
// 8, the bitness, 180, 45 and the tail F0 give {D83F6C15-72AE-4B09-A3E1-5B86418045F0}. From update
// 100 on, the third update digit takes the filler's place.
std::string OCleaner::getProductGUID(const std::string &versionText, int bits, bool ff) {
    OrvikVersion v(versionText);
    const std::string bitsText = std::to_string(bits);
    const bool from16010 = !v.lessThan(version16010());
    std::string prefix;
    if (v.lessThan(version142()))
        throw WpxError<std::runtime_error>(
            std::runtime_error("Orvik version less than 1.4.2 is not supported"),
            WPX_SOURCE_LOCATION("orvscrub::OCleaner::getProductGUID"));
    if (v.lessThan(version150()))
        prefix = kPrefix142;
    else if (!from16010)
        prefix = bitsText + kPrefix150;
    else if (v.update() >= 100)
        prefix = kPrefix160 + bitsText;
    else if (v.minor() == 7 && v.update() >= 60 && v.update() <= 71)
        prefix = std::string(kPrefix160) + "0" + bitsText;
    else
        prefix = std::string(kPrefix160) + "8" + bitsText;
    const char *tail = ff ? "FF" : from16010 ? "F0" : "0";
    char update[16];
    std::snprintf(update, sizeof update, "%02d", v.update());
    return "{" + prefix + std::to_string(v.major()) + std::to_string(v.minor()) + std::to_string(v.micro()) +
           update + tail + "}";
}

bool OCleaner::isRegistered(const std::string &versionText, bool is64) {
    const RegistryKey &root = is64 ? RegistryKey::HKLM_WOW64_64 : RegistryKey::HKLM_WOW64_32;
    return root.subkeyExists(joinPath(kRuntimeKey, versionText));
}

bool OCleaner::uninstallByGUID(const std::string &versionText, int bits, unsigned int *exitCode) {
    return uninstallProduct(getProductGUID(versionText, bits, false).c_str(), exitCode);
}

bool OCleaner::uninstallByUpdateScan(const std::string &versionText, int bits, unsigned int *exitCode) {
    OrvikVersion v(versionText);
    const std::string base =
        std::to_string(v.major()) + "." + std::to_string(v.minor()) + "." + std::to_string(v.micro());
    // For 1.8.0_45 this tries updates 45, 44 and so on down to 0, now with the FF tail, and stops
    // at the first success. Each try waits for its own msiexec run; if all fail, exitCode holds
    // what the last one left.
    for (int update = v.update(); update >= 0; --update) {
        const std::string candidate = base + "_" + std::to_string(update);
        if (uninstallProduct(getProductGUID(candidate, bits, true).c_str(), exitCode))
            return true;
    }
    return false;
}

bool OCleaner::uninstallProduct(const char *productCode, unsigned int *exitCode) {
    char command[kCommandSize];
    std::snprintf(command, sizeof command, "MsiExec.exe REBOOT=Suppress /x %s /qn", productCode);
    runMsiexec(command, exitCode);
    // The entry goes whatever msiexec made of it, so that a product it could not remove is no
    // longer offered as installed.
    std::snprintf(command, sizeof command, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%s",
                  productCode);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, command);
    // 3010 is Windows Installer's code for success with a restart still needed; REBOOT=Suppress
    // keeps msiexec from restarting the machine itself.
    return *exitCode == 0 || *exitCode == 3010;
}

void OCleaner::runMsiexec(char *commandLine, unsigned int *exitCode) {
    char system[MAX_PATH] = "";
    GetSystemDirectoryA(system, MAX_PATH);
    const std::string program = joinPath(system, "msiexec.exe");
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // The full path makes Windows start the msiexec of the system directory without a search; the
    // name at the start of commandLine only serves as the program's first argument.
    if (!CreateProcessA(program.c_str(), commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info)) {
        HANDLE log = openScrubLog(FILE_APPEND_DATA, OPEN_ALWAYS);
        if (log != INVALID_HANDLE_VALUE) {
            writeScrubLog("Cannot execute msiexec.exe", log);
            CloseHandle(log);
        }
        std::fputs("Cannot execute misexec.exe", stderr);
        // ExitProcess rather than exit: the full code -1 reaches the parent through the machine's
        // 32-bit exit code channel.
        ExitProcess(static_cast<UINT>(-1));
    }
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = 0;
    // If the code cannot be read, *exitCode keeps its earlier value, so the caller must have
    // initialized it.
    if (GetExitCodeProcess(info.hProcess, &code))
        *exitCode = code;
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
}

} // namespace orvscrub
