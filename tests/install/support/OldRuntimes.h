// Runtime versions installed on a test's machine as msiexec installs them: the product code of the
// version and bitness, its launcher and its version key, all removed again by its uninstall. Needs
// wpx_package, wpx_common and wpx_scrub, and the machine's msiexec.
#pragma once

#include "TestMachine.h"
#include "TestPackages.h"
#include "common/Executor.h"
#include "scrub/OCleaner.h"

#include <gtest/gtest.h>

#include <string>

namespace wpxtest {

inline void installOldRuntime(TestMachine &machine, const std::string &version, bool is64) {
    const int bits = is64 ? 64 : 32;
    const std::string home =
        std::string(is64 ? "C:\\Program Files\\Orvik\\ovm" : "C:\\Program Files (x86)\\Orvik\\ovm") + version;
    const std::string key = "HKLM\\SOFTWARE\\OrvikSoft\\Orvik Runtime Environment\\" + version;
    const std::string package = "C:\\pkg\\" + version + "_" + std::to_string(bits) + ".msi";
    writePackage(machine, package,
                 "ProductCode=" + orvscrub::OCleaner::getProductGUID(version, bits, false) +
                     "\nProductName=Orvik " + version + "\nBits=" + std::to_string(bits) + "\n" +
                     "Registry=" + key + "|OrvikHome|REG_SZ|" + home + "\n" + "Registry=" + key +
                     "|MicroVersion|REG_SZ|0\n" + "Registry=" + key + "|RuntimeLib|REG_SZ|" + home +
                     "\\bin\\client\\orvik.dll\n",
                 {{home + "\\bin\\orvik.exe", "launcher"}});
    ASSERT_EQ(Executor::ExecProcessWaitForFinish("C:\\Windows\\SysWOW64\\msiexec.exe",
                                                 "/i \"" + package + "\" /qn", true, INFINITE),
              0u);
}

} // namespace wpxtest
