// The version cleaner: uninstalls one installed runtime version of a given bitness through Windows
// Installer. Runtimes were installed as MSI products whose product codes follow fixed patterns by
// version range; the cleaner composes the code from the version text and the bitness, runs msiexec
// to remove that product quietly, deletes the product's uninstall key and judges the outcome by
// msiexec's exit code. For versions from 1.6.0_10 on it falls back to a scan over earlier update
// numbers with the "FF" code pattern. It keeps no state between calls.
#pragma once

#include <string>

namespace orvscrub {

class OCleaner {
public:
    // Removes that version when the registry shows it in the view of bits (32 or 64): true when an
    // msiexec run ended with 0 or 3010. exitCode receives msiexec's last exit code and is left as
    // the caller set it when msiexec never ran. A version below 1.4.2 throws
    // WpxError<std::runtime_error> "Orvik version less than 1.4.2 is not supported"; a version text
    // that does not parse throws the version parser's error.
    static bool uninstall(const char *versionText, int bits, unsigned int *exitCode);

    // The product code in braces, such as {D83F6C15-72AE-4B09-A3E1-5B83216020F0} for 1.6.0_20 and
    // 32 bits; ff selects the "FF" tail of the update-scan codes.
    static std::string getProductGUID(const std::string &versionText, int bits, bool ff);

    // "Software\OrvikSoft\Orvik Runtime Environment\<version>" exists in the 64-bit view (is64) or
    // the 32-bit view.
    static bool isRegistered(const std::string &versionText, bool is64);

    // Uninstalls the product of getProductGUID(versionText, bits, false).
    static bool uninstallByGUID(const std::string &versionText, int bits, unsigned int *exitCode);

    // Tries the "FF" product codes of the version's update number and of every lower one, down to 0,
    // until one uninstalls.
    static bool uninstallByUpdateScan(const std::string &versionText, int bits, unsigned int *exitCode);

    // Runs "MsiExec.exe REBOOT=Suppress /x <code> /qn", then deletes the product's uninstall key
    // whatever the outcome; true for the exit codes 0 and 3010.
    static bool uninstallProduct(const char *productCode, unsigned int *exitCode);

    // Runs msiexec.exe of the system folder with the command line and waits for it. When msiexec
    // cannot be started, writes "Cannot execute msiexec.exe" to the removal log and "Cannot execute
    // misexec.exe" to standard error and ends the process with exit code -1.
    static void runMsiexec(char *commandLine, unsigned int *exitCode);
};

} // namespace orvscrub
