/*
 * Checks what the system queries report on differently configured machines. Each boot() call sets
 * up a machine from a few profile settings, and the queries after it must reflect that machine, so
 * boot() has to come first. Covered are system names, process and registry bitness, well-known
 * folders, and the log entry and exception left by a failed folder lookup.
 */
#include "CommonTest.h"
#include "common/SysInfo.h"

namespace {

using SysInfoTest = BootedMachineTest;

TEST_F(SysInfoTest, OsNamesFromProfiles) {
    struct Case {
        const char *version, *servicePack, *product;
        // Groups versions: 0 up to 5.0, 1 for 5.1 and 5.2, then 2, 3 and 4 for 6.0, 6.1 and 6.2,
        // and 5 for 6.3 and 10.0.
        int versionClass;
        const char *name;
    } cases[] = {
        {"4.0", "6", "workstation", 0, "win32-sp6"}, {"5.0", "4", "server", 0, "win32-sp4"},
        {"5.1", "3", "workstation", 1, "winxp-sp3"}, {"5.2", "2", "server", 1, "win2003-sp2"},
        {"6.0", "0", "workstation", 2, "winvista"},  {"6.0", "0", "server", 2, "winlong"},
        {"6.1", "1", "workstation", 3, "win7-sp1"},  {"6.1", "0", "server", 3, "win2008R2"},
        {"6.2", "0", "workstation", 4, "win8"},      {"6.2", "0", "domaincontroller", 4, "win2012"},
        {"6.3", "0", "workstation", 5, "6.3"},       {"10.0", "0", "server", 5, "10.0"},
    };
    for (const Case &c : cases) {
        boot({{"OsVersion", c.version}, {"ServicePack", c.servicePack}, {"ProductType", c.product}});
        EXPECT_EQ(c.versionClass, SysInfo::getWindowsVersionClass()) << c.version;
        // Service pack 0 adds no suffix, and the class 5 rows expect the bare version number as
        // the name.
        EXPECT_EQ(c.name, SysInfo::getOsName()) << c.version << " " << c.product;
        // A domain controller counts as a server too.
        EXPECT_EQ(std::string(c.product) != "workstation", SysInfo::isServer()) << c.product;
    }
}

TEST_F(SysInfoTest, ArchitectureAndRegistryAccess) {
    struct Case {
        const char *arch, *bits;
        bool wow64, is32;
        const char *archName;
        // Standard read (0x20019) or write (0x20006) rights plus a view flag: 0x200 selects the
        // 32-bit registry view, 0x100 the 64-bit one. So 0x20019 + 0x200 gives 0x20219.
        REGSAM read, write;
    } cases[] = {
        {"amd64", "32", true, true, "amd64", 0x20219, 0x20206},
        {"amd64", "64", false, false, "amd64", 0x20119, 0x20106},
        {"x86", "32", false, true, "i586", 0x20219, 0x20206},
    };
    for (const Case &c : cases) {
        boot({{"NativeArch", c.arch}, {"ProcessBits", c.bits}});
        EXPECT_EQ(c.wow64, SysInfo::isWow64()) << c.arch << c.bits;
        EXPECT_EQ(c.is32, SysInfo::is32BitProcess()) << c.arch << c.bits;
        EXPECT_EQ(c.is32, SysInfo::is32BitInstaller()) << c.arch << c.bits;
        EXPECT_EQ(c.archName, SysInfo::getArchName());
        EXPECT_EQ(c.read, getRegistryAccess(false)) << c.arch << c.bits;
        EXPECT_EQ(c.write, getRegistryAccess(true)) << c.arch << c.bits;
    }
    // A system older than WOW64 has no IsWow64Process in kernel32: the lookup finds none, so no WOW64.
    boot({{"NativeArch", "amd64"}, {"ProcessBits", "32"}, {"OsVersion", "4.0"}});
    EXPECT_FALSE(SysInfo::isWow64());
    EXPECT_EQ(static_cast<REGSAM>(0x20119), getRegistryAccess(false));
}

TEST_F(SysInfoTest, FoldersAndPackageCache) {
    EXPECT_EQ("C:\\Users\\user\\AppData\\Local\\Temp", SysInfo::getTempDir());
    EXPECT_EQ("C:\\Windows", SysInfo::getWindowsDir());
    EXPECT_EQ("C:\\Windows\\System32", SysInfo::getSystem32Dir());
    EXPECT_EQ("C:\\Program Files (x86)\\Common Files", SysInfo::getProgramFilesCommonX86Dir());
    EXPECT_EQ("C:\\ProgramData\\Quorvane\\Orvik\\installcache", getPatchCache(32));
    EXPECT_EQ("C:\\ProgramData\\Quorvane\\Orvik\\installcache_x64", getPatchCache(64));
    try {
        // Only 32 and 64 name a cache folder; another number throws instead of falling back to one
        // of them.
        getPatchCache(16);
        FAIL() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ("getPatchCache() failed, invalid arch passed", e.what());
    }
    boot({{"NativeArch", "x86"}, {"Folder.CommonAppData", "C:\\All Users\\"}});
    // A 32-bit system has no separate "(x86)" folder, so the plain Program Files path is expected.
    EXPECT_EQ("C:\\Program Files\\Common Files", SysInfo::getProgramFilesCommonX86Dir());
    EXPECT_EQ("C:\\All Users", SysInfo::getCommonAppDataDir()); // created, trailing separator dropped
    EXPECT_TRUE(GetFileAttributesA("C:\\All Users") & FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(SysInfoTest, RefusedShellFolderIsLoggedAndThrown) {
    // '|' is not allowed in Windows file names, which makes the folder lookup fail.
    boot({{"Folder.System", "C:\\bad|name"}});
    try {
        SysInfo::getSystem32Dir();
        FAIL() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ("SHGetFolderPath(CSIDL_SYSTEM) failed", e.what());
    }
    // The exception carries only a short text; the code and its explanation go to the log.
    // 0x8007007B is Win32 error 123 (0x7B) wrapped as a COM error.
    EXPECT_NE(std::string::npos,
              readLog().find(
                  "(SysInfo::getSystem32Dir)]\r\n\tERROR: GetSystem32Dir failed with COM error 0x8007007B "
                  "(The filename, directory name, or volume label syntax is incorrect)\r\n"))
        << readLog();
}

TEST_F(SysInfoTest, ModulePathNamesThisProgram) {
    std::string path = SysInfo::getProcessModulePath();
    // Only the part after the last backslash is compared, since the directory depends on where the
    // tests run.
    EXPECT_EQ("common_tests", path.substr(path.find_last_of('\\') + 1));
}

} // namespace
