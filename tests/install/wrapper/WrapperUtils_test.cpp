// Package and component installation on a fresh machine with the machine's msiexec, the LZMA coder
// from the program's resources and the release's packages.
#include "WrapperTest.h"
#include "wrapper/WrapperUtils.h"

#include "common/Executor.h"
#include "common/SysInfo.h"

#include "MachinePrograms.h"

#include "config/au/Config.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Windows paths as the code under test takes them; machine().host() turns one into the place where
// the test itself can touch the file.
const std::string kData = "C:\\Users\\user\\AppData\\LocalLow";
const std::string kPackages = kData + "\\Meridane\\Orvik\\ovm1.8.0_93";
const std::string kAuFolder = kData + "\\Meridane\\Orvik\\AU";
// Written with WOW6432Node because seeded registry text names the key where it physically lies.
// The API calls below reach the same key by its plain path and KEY_WOW64_32KEY.
const char *const kRuntime32 =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\OrvikSoft\\Orvik Runtime Environment";

// Each test starts with msiexec on the machine. The helpers build on each other: placePackage
// copies, decompressedPackage also decompresses, installRuntime also runs msiexec. Tests then
// judge the outcome by the registry, the files, msiexec's log and the recorded message boxes.
class WrapperUtilsTest : public WrapperTest {
protected:
    void SetUp() override {
        WrapperTest::SetUp();
        wpxtest::installMsiexec(machine());
    }

    // A release package copied to the machine as it lies on the server (compressed).
    std::string placePackage(const std::string &name, const std::string &folder) {
        const std::string target = folder + "\\" + name;
        std::filesystem::create_directories(machine().host(folder));
        // Overwriting matters when a test installs twice: the first pass leaves a decompressed
        // package under this name, and copy_file would throw on it.
        std::filesystem::copy_file(std::string(WPX_PACKAGE_DIR) + "/" + name, machine().host(target),
                                   std::filesystem::copy_options::overwrite_existing);
        return target;
    }
    // The package placed and decompressed as the flow does it.
    std::string decompressedPackage(const std::string &name, const std::string &folder) {
        const std::string path = placePackage(name, folder);
        // EXPECT rather than ASSERT, since ASSERT can't be used in a function that returns a
        // value. A failure is recorded and the path still returned.
        EXPECT_EQ(ExtraUnCompression(GetModuleHandleA(nullptr), folder.c_str(), path.c_str()), 1);
        return path;
    }
    // One line for each run, arguments in brackets and then the exit code, such as
    // "[/x][{...}][/qn] => 0".
    std::vector<std::string> msiexecRuns() { return wpxtest::stateLines(machine(), "msiexec.log"); }
    // Finds msiexec the way the program does, waits without a time limit and gives its exit code.
    int runMsiexec(const std::string &arguments) {
        char msiexec[MAX_PATH];
        EXPECT_EQ(GetWIPath(msiexec, sizeof msiexec), 1);
        return static_cast<int>(Executor::ExecProcessWaitForFinish(msiexec, arguments, true, INFINITE));
    }
    // The runtime of this release installed through msiexec, with the build number it reports.
    void installRuntime(const char *build = "27") {
        const std::string path = decompressedPackage("ovm1.8.0_93full.msi", kPackages);
        // A failed ASSERT leaves only this helper, not the calling test, so a caller that depends
        // on the runtime checks runtimeRegistered() itself.
        ASSERT_EQ(runMsiexec("/i \"" + path + "\" /qn"), 0);
        // Seeded after the installation so that it overrides the package's own number. The release
        // is build 27, so "27" stands for the same build and "28" for a newer one.
        seed(std::string("[") + kRuntime32 + "\\1.8.0_93]\n\"BuildNumber\"=\"" + build + "\"\n");
    }
    bool runtimeRegistered() {
        return keyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\OrvikSoft\\Orvik Runtime Environment\\1.8.0_93");
    }
};

TEST_F(WrapperUtilsTest, MsiexecIsFoundThroughInstallerLocationOrInTheSystemFolderOfOldServers) {
    char path[MAX_PATH] = "";
    ASSERT_EQ(GetWIPath(path, sizeof path), 1);
    EXPECT_STREQ(path, "C:\\Windows\\SysWOW64\\msiexec.exe");

    // The path needs 32 bytes with its terminator, twice what this buffer holds.
    char tiny[16] = "";
    EXPECT_EQ(GetWIPath(tiny, sizeof tiny), 0); // the path does not fit: nothing half-written
    EXPECT_STREQ(tiny, "");

    machine().reprofile({{"OsVersion", "5.2"}, {"ProductType", "server"}});
    // Run after each change of the Windows version, before GetWIPath chooses its source again.
    SysInfoImpl::initialize();
    ASSERT_EQ(GetWIPath(path, sizeof path), 1);
    EXPECT_STREQ(path, "C:\\Windows\\System32\\msiexec.exe"); // the system folder as a 32-bit program sees it

    // Back to a current Windows, where the installer location is the source. With that key deleted
    // GetWIPath gives 0 and doesn't fall back to the system folder as on the old server.
    machine().reprofile({{"OsVersion", "10.0"}, {"ProductType", "workstation"}});
    SysInfoImpl::initialize();
    ASSERT_EQ(RegDeleteKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer",
                              KEY_WOW64_32KEY, 0),
              ERROR_SUCCESS);
    EXPECT_EQ(GetWIPath(path, sizeof path), 0);
}

TEST_F(WrapperUtilsTest, DecompressionReplacesThePackageAndKeepsTheCoder) {
    const std::string path = placePackage("upagent.msi", kAuFolder);
    ASSERT_EQ(ExtraUnCompression(GetModuleHandleA(nullptr), kAuFolder.c_str(), path.c_str()), 1);
    // rfind with position 0 is a prefix test. The decompressed package has taken the place of the
    // compressed one under the same path.
    EXPECT_EQ(wpxtest::readHostFile(machine().host(path)).rfind("ORVPKG 1\n", 0), 0u);
    EXPECT_FALSE(hostExists(kAuFolder + "\\msi.tmp"));
    const std::string coder = machine().host(kAuFolder + "\\LZMA_EXE");
    ASSERT_TRUE(std::filesystem::exists(coder));
    // The coder is run as a program from this file, so its owner needs the execute permission.
    EXPECT_NE(std::filesystem::status(coder).permissions() & std::filesystem::perms::owner_exec,
              std::filesystem::perms::none);

    EXPECT_EQ(DeleteLzmaCoder(kAuFolder.c_str()), 1);
    EXPECT_FALSE(std::filesystem::exists(coder));
    // Nothing is left to delete, which is told apart from a deletion by 0.
    EXPECT_EQ(DeleteLzmaCoder(kAuFolder.c_str()), 0);
}

TEST_F(WrapperUtilsTest, AFailedDecompressionLeavesThePackageAndNoOutput) {
    const std::string path = kAuFolder + "\\upagent.msi";
    wpxtest::writeHostFile(machine().host(path), "not an lzma stream at all");
    // Together with the planted coder below this would pass for a success: the script exits with 0
    // and an output file already exists. The unchanged package and the missing msi.tmp afterwards
    // show that neither was used.
    wpxtest::writeHostFile(machine().host(kAuFolder + "\\msi.tmp"), "stale output of an earlier run");
    // A program planted under the coder's name is replaced, not run.
    wpxtest::writeHostFile(machine().host(kAuFolder + "\\LZMA_EXE"), "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(ExtraUnCompression(GetModuleHandleA(nullptr), kAuFolder.c_str(), path.c_str()), 0);
    EXPECT_EQ(wpxtest::readHostFile(machine().host(path)), "not an lzma stream at all");
    EXPECT_FALSE(hostExists(kAuFolder + "\\msi.tmp"));
    EXPECT_NE(readLog().find("ExtraUnCompression: Failed with error"), std::string::npos);

    // A package that doesn't exist and a null module both give 0 as well, the same result as a
    // coder that fails.
    EXPECT_EQ(
        ExtraUnCompression(GetModuleHandleA(nullptr), kAuFolder.c_str(), (kAuFolder + "\\none.msi").c_str()),
        0);
    EXPECT_EQ(ExtraUnCompression(nullptr, kAuFolder.c_str(), path.c_str()), 0);
}

TEST_F(WrapperUtilsTest, ResourceWritingLeavesNoFileWhenItFails) {
    const std::string target = "C:\\out\\coder";
    CreateDirectoryA("C:\\out", nullptr);
    // A name of "#" and digits is a numeric resource id. No such resource is found, so the target
    // must not appear even though its folder exists.
    EXPECT_EQ(WriteFileFromResource(GetModuleHandleA(nullptr), "#12343", release::lzmaCoderResourceType,
                                    target.c_str()),
              0);
    EXPECT_FALSE(hostExists(target));
    // Here the resource exists but the file can't be created, since its folder is missing.
    EXPECT_EQ(WriteFileFromResource(GetModuleHandleA(nullptr), release::lzmaCoderResourceName,
                                    release::lzmaCoderResourceType, "C:\\missing\\folder\\coder"),
              0);
    ASSERT_EQ(WriteFileFromResource(GetModuleHandleA(nullptr), release::lzmaCoderResourceName,
                                    release::lzmaCoderResourceType, target.c_str()),
              1);
    // The coder program whole: its bytes are the resource's.
    HMODULE self = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(self, release::lzmaCoderResourceName, release::lzmaCoderResourceType);
    ASSERT_NE(found, nullptr);
    const std::string written = wpxtest::readHostFile(machine().host(target));
    // The sizes must agree before the bytes are compared: the string below reads written.size()
    // bytes from the resource and would run past its end if the file were longer.
    ASSERT_EQ(written.size(), SizeofResource(self, found));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing the whole program into the test
    // output.
    EXPECT_TRUE(written == std::string(static_cast<const char *>(LockResource(LoadResource(self, found))),
                                       written.size()));
    // The literal is split because a hex escape takes as many hex digits as follow: unsplit, the E
    // of "ELF" would become part of the escape.
    EXPECT_EQ(written.rfind("\x7f"
                            "ELF",
                            0),
              0u);
}

// ---- An installed runtime of this release ----

TEST_F(WrapperUtilsTest, NoRuntimeOfThisReleaseLetsTheInstallationProceed) {
    // CheckExistingInstall gives 1 to go on, 0 when a newer build is present and -1 when a static
    // installation refuses. Its arguments are the STATIC setting and silence.
    EXPECT_EQ(CheckExistingInstall(false, true), 1);
    EXPECT_TRUE(msiexecRuns().empty());
}

TEST_F(WrapperUtilsTest, TheSameBuildIsKeptByTheCheckAndUninstalledQuietlyWhenSilentAndWithBasicUiOtherwise) {
    for (bool silent : {true, false}) {
        // The runtime is installed anew in each pass, because the pass before ended by
        // uninstalling it.
        installRuntime("27");
        ASSERT_TRUE(runtimeRegistered());
        // The log already holds the installation's own run, and in the second pass those of the
        // first, so only growth from here on counts.
        const size_t runsBefore = msiexecRuns().size();
        EXPECT_EQ(CheckExistingInstall(false, silent), 1) << silent;
        EXPECT_TRUE(runtimeRegistered()) << "the check changes nothing";
        EXPECT_EQ(msiexecRuns().size(), runsBefore);
        EXPECT_EQ(ReplaceExistingInstall(false, silent), 0) << silent;
        EXPECT_FALSE(runtimeRegistered());
        const std::string last = msiexecRuns().back();
        EXPECT_NE(last.find("[/x][{D83F6C15-72AE-4B09-A3E1-5B83218093F0}]"), std::string::npos) << last;
        // The uninstall's user interface follows the silent flag: /qn shows nothing, /qb! a basic
        // window without a cancel button.
        EXPECT_NE(last.find(silent ? "[/qn] => 0" : "[/qb!] => 0"), std::string::npos) << last;
    }
}

TEST_F(WrapperUtilsTest, ANewerBuildEndsTheInstallationWithZero) {
    // Build 28 against the release's 27. Both modes end with 0; they differ only in the message
    // box.
    installRuntime("28");
    EXPECT_EQ(CheckExistingInstall(false, true), 0);
    // The silent call comes first because the box of the interactive one would stay in the
    // transcript.
    EXPECT_TRUE(wpx::readUiTranscript().empty());
    EXPECT_EQ(CheckExistingInstall(false, false), 0);
    std::vector<wpx::UiRecord> boxes = wpx::readUiTranscript();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "A Newer Version of this Product Already Exists");
    EXPECT_EQ(boxes[0].text.rfind("A newer build of this version of Orvik already exists", 0), 0u);
    EXPECT_TRUE(runtimeRegistered());
}

// An installation interrupted inside msiexec leaves the version key without a build number: the
// installed build is not known to be newer, so the run goes on and repairs it.
TEST_F(WrapperUtilsTest, AMissingOrUnreadableBuildNumberLetsTheInstallationGoOn) {
    const std::string key = std::string("[") + kRuntime32 + "\\1.8.0_93]\n";
    const struct {
        const char *name;
        std::string buildNumber; // the value line, empty for none
    } cases[] = {
        {"missing", ""},
        {"not text", "\"BuildNumber\"=dword:0000001c\n"},
        {"empty", "\"BuildNumber\"=\"\"\n"},
        {"not a number", "\"BuildNumber\"=\"b28\"\n"},
    };
    for (const auto &c : cases) {
        // Clears what the previous case left; otherwise its BuildNumber would still be there in a
        // case that seeds none. The result is ignored, as the first pass has no key to delete.
        RegDeleteKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\OrvikSoft\\Orvik Runtime Environment\\1.8.0_93",
                        KEY_WOW64_32KEY, 0);
        // Backslashes are escaped twice, once for C++ and once for the registry text, which writes
        // each one doubled.
        seed(key + "\"OrvikHome\"=\"C:\\\\Program Files (x86)\\\\Orvik\\\\ovm1.8.0_93\"\n" + c.buildNumber);
        EXPECT_EQ(IsSameOrOlderBuildInstalled("1.8.0_93", false), 1) << c.name;
        EXPECT_EQ(CheckExistingInstall(false, false), 1) << c.name;
    }
    // Read once after the loop: a box shown in any of the interactive checks above would have
    // stayed in the transcript.
    EXPECT_TRUE(wpx::readUiTranscript().empty()) << "no newer-build box";
}

TEST_F(WrapperUtilsTest, AStaticInstallationStaysAndStopsTheInstallation) {
    installRuntime("27");
    // MODE "s" in the MSI subkey is what marks the runtime as static; nothing else about the
    // installation differs.
    seed(std::string("[") + kRuntime32 + "\\1.8.0_93\\MSI]\n\"MODE\"=\"s\"\n");
    EXPECT_TRUE(IsStaticInstall("1.8.0_93", false));
    // The flag selects the registry view. The runtime is in the 32-bit one, so the 64-bit one has
    // no static installation.
    EXPECT_FALSE(IsStaticInstall("1.8.0_93", true));
    EXPECT_EQ(CheckExistingInstall(false, true), -1);
    EXPECT_TRUE(wpx::readUiTranscript().empty());
    // Interactive: the box (only OK), then the same refusal.
    EXPECT_EQ(CheckExistingInstall(false, false), -1);
    const std::vector<wpx::UiRecord> boxes = wpx::readUiTranscript();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Unable to Reinstall");
    EXPECT_TRUE(runtimeRegistered());
    // The result is 0 here as after a real uninstall, so it doesn't tell whether the runtime was
    // removed. The registry check below does.
    EXPECT_EQ(ReplaceExistingInstall(false, true), 0) << "a static installation stays";
    EXPECT_TRUE(runtimeRegistered());
    // STATIC set: the static installation is replaced.
    EXPECT_EQ(CheckExistingInstall(true, true), 1);
    EXPECT_TRUE(runtimeRegistered());
    EXPECT_EQ(ReplaceExistingInstall(true, true), 0);
    EXPECT_FALSE(IsProductRegistered("{D83F6C15-72AE-4B09-A3E1-5B83218093F0}", false));
    EXPECT_NE(msiexecRuns().back().find("[/x][{D83F6C15-72AE-4B09-A3E1-5B83218093F0}][/qn] => 0"),
              std::string::npos);
}

TEST_F(WrapperUtilsTest, AnUnregisteredProductIsNotUninstalled) {
    // Only the version key exists, without an uninstall entry for the product code. That gives 0
    // and a log line, and msiexec isn't started.
    seed(std::string("[") + kRuntime32 + "\\1.8.0_93]\n\"BuildNumber\"=\"27\"\n");
    EXPECT_EQ(CheckGUIDAndUninstall("1.8.0_93", 32, false, true), 0);
    EXPECT_TRUE(msiexecRuns().empty());
    EXPECT_NE(readLog().find("GUID not found{D83F6C15-72AE-4B09-A3E1-5B83218093F0}"), std::string::npos);
}

TEST_F(WrapperUtilsTest, AFailedUninstallGivesMsiexecsCode) {
    // The opposite of the test above: the uninstall entry exists, but no package was ever
    // installed behind it.
    seed("[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
         "{D83F6C15-72AE-4B09-A3E1-5B83218093F0}]\n");
    EXPECT_TRUE(IsProductRegistered("{D83F6C15-72AE-4B09-A3E1-5B83218093F0}", false));
    EXPECT_FALSE(IsProductRegistered("{D83F6C15-72AE-4B09-A3E1-5B83218093F0}", true));
    // Registered but unknown to Windows Installer.
    EXPECT_EQ(CheckGUIDAndUninstall("1.8.0_93", 32, false, true), 1605);
    EXPECT_NE(readLog().find(
                  "uninstall 1.8.0_93 of {D83F6C15-72AE-4B09-A3E1-5B83218093F0} failed.  ErrorCode: 1605"),
              std::string::npos);
}

TEST_F(WrapperUtilsTest, TheRuntimesMsiValuesAndFamilyAreRead) {
    installRuntime("27");
    char value[100];
    // The size is passed by pointer and set again before the second call, so that each call starts
    // from a known buffer length.
    DWORD size = sizeof value;
    ASSERT_EQ(QueryCurMSIValue("FullVersion", value, &size), 1);
    EXPECT_STREQ(value, "1.8.0_93-b27");
    // "1.8.0_93-b27" needs 13 bytes with its terminator, so a size of 4 makes the query fail.
    size = 4;
    EXPECT_EQ(QueryCurMSIValue("FullVersion", value, &size), 0);
    EXPECT_EQ(IsThisAFamilyUpgrade(), 0);
    // The family is the first two numbers. Just after installing 1.8 it is no upgrade; with 1.7 as
    // the current version it is.
    seed(std::string("[") + kRuntime32 + "]\n\"CurrentVersion\"=\"1.7\"\n");
    EXPECT_EQ(IsThisAFamilyUpgrade(), 1);
}

TEST_F(WrapperUtilsTest, AnOlderNewestRuntimeIsReportedWithItsVersion) {
    // A registered runtime: its values, its launcher and the full version of its MSI key.
    auto registerRuntime = [&](const std::string &version, const std::string &fullVersion) {
        const std::string home = "C:\\Orvik\\" + version;
        wpxtest::writeHostFile(machine().host(home + "\\bin\\orvik.exe"), "launcher");
        std::string escaped;
        // Doubles the backslashes for the registry text: C:\Orvik\1.8.0_25 becomes
        // C:\\Orvik\\1.8.0_25.
        for (char c : home)
            escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
        seed(std::string("[") + kRuntime32 + "\\" + version + "]\n\"OrvikHome\"=\"" + escaped +
             "\"\n\"MicroVersion\"=\"0\"\n\"RuntimeLib\"=\"x\"\n[" + kRuntime32 + "\\" + version +
             "\\MSI]\n\"FullVersion\"=\"" + fullVersion + "\"\n");
    };
    std::string older;
    EXPECT_FALSE(IsOlderOvmVersionInstalled(false, older));
    registerRuntime("1.8.0_25", "1.8.0_25-b17");
    ASSERT_TRUE(IsOlderOvmVersionInstalled(false, older));
    EXPECT_EQ(older, "1.8.0_25");
    EXPECT_FALSE(IsOlderOvmVersionInstalled(true, older)); // nothing in the 64-bit view
    // 1.8.0_25 stays registered. Only the newest runtime counts, and with this release present
    // that one is no longer older.
    registerRuntime("1.8.0_93", "1.8.0_93-b27");
    // Emptied because it still holds "1.8.0_25"; only then does the check below show that a
    // negative answer writes no version.
    older.clear();
    EXPECT_FALSE(IsOlderOvmVersionInstalled(false, older));
    EXPECT_EQ(older, "");
}

// ---- Auto-update component ----

TEST_F(WrapperUtilsTest, AutoUpdateVersionsCompareByFourNumbers) {
    struct Case {
        const char *a, *b;
        int result;
    } cases[] = {{"2.8.93.27", "2.8.93.27", 0}, {"2.8.93.27", "2.8.93", 1}, {"2.8.100.1", "2.8.93.27", 1},
                 {"2.7", "2.8.0.0", -1},        {"", "0.0.0.0", 0},         {"10.0", "9.9.9.9", 1}};
    for (const Case &c : cases)
        EXPECT_EQ(CompareAUVersions(c.a, c.b), c.result) << c.a << " " << c.b;

    // With no component installed an installation may go ahead, and neither question about an
    // older one is answered with yes.
    EXPECT_TRUE(IsAUUpgradable());
    EXPECT_FALSE(IsOlderAUInstalled());
    EXPECT_FALSE(IsAUOlderThanOvs8());
    // Ends inside the opened quotes of the value; each seed below adds a version and closes them.
    const char *const key =
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\OrvikSoft\\Auto Update]\n\"AUVersion\"=\"";
    seed(std::string(key) + "2.7.45.3\"\n");
    EXPECT_TRUE(IsAUOlderThanOvs8());
    EXPECT_TRUE(IsOlderAUInstalled());
    seed(std::string(key) + "2.8.0.1\"\n");
    EXPECT_FALSE(IsAUOlderThanOvs8());
    // The same version: upgradable only while Windows Installer has no such product registered (an
    // installation that never finished can leave the value alone).
    seed(std::string(key) + "2.8.93.27\"\n");
    EXPECT_TRUE(IsAUUpgradable());
    seed("[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
         "{B91C64E2-3A7D-4F58-8E20-C7D35A19F64B}]\n\"WindowsInstaller\"=dword:00000001\n");
    EXPECT_FALSE(IsAUUpgradable());
}

TEST_F(WrapperUtilsTest, AutoUpdateIsInstalledAndRegistered) {
    const std::string path = decompressedPackage("upagent.msi", kAuFolder);
    // The last argument tells whether updates are enabled; 0 is covered by the test for disabled
    // updates.
    ASSERT_EQ(InstallAutoUpdate(0, path.c_str(), 1), 0);
    char version[64];
    ASSERT_TRUE(GetInstalledAUVersion(version, sizeof version));
    EXPECT_STREQ(version, "2.8.93.27");
    EXPECT_TRUE(hostExists("C:\\Program Files (x86)\\Common Files\\Orvik\\Orvik Update\\orvaureg.exe"));
    // The registrar ran exactly once, after the installation, with this release's full version.
    EXPECT_EQ(wpxtest::stateLines(machine(), "orvaureg.log"),
              std::vector<std::string>{"[-r][ovm][1.8.0_93-b27]"});
    const std::vector<std::string> runs = msiexecRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], "[/i][" + path + "][ALLUSERS=1][/qn] => 0");

    // The same version again: nothing is run.
    EXPECT_EQ(InstallAutoUpdate(0, path.c_str(), 1), -2);
    EXPECT_EQ(msiexecRuns().size(), 1u);
}

// An installation of the component that was stopped after its version value was written (msiexec
// killed there) does not count as installed: the next attempt installs it.
TEST_F(WrapperUtilsTest, AnInterruptedAutoUpdateInstallationIsInstalledByTheNextAttempt) {
    const std::string path = decompressedPackage("upagent.msi", kAuFolder);
    // Makes msiexec die once it has written this value. It is unset straight after the call, or
    // the second attempt would die at the same place.
    setenv("WPX_MSIEXEC_KILL_AFTER", "AUVersion", 1);
    const int interrupted = InstallAutoUpdate(0, path.c_str(), 1);
    unsetenv("WPX_MSIEXEC_KILL_AFTER");
    EXPECT_NE(interrupted, 0);
    char version[64];
    // The full version is readable although the installation never finished, so the version value
    // alone can't decide whether the component is installed.
    ASSERT_TRUE(GetInstalledAUVersion(version, sizeof version)); // stopped right after the value
    EXPECT_TRUE(wpxtest::stateLines(machine(), "orvaureg.log").empty());

    ASSERT_EQ(InstallAutoUpdate(0, path.c_str(), 1), 0);
    ASSERT_TRUE(GetInstalledAUVersion(version, sizeof version));
    EXPECT_STREQ(version, "2.8.93.27");
    // What a finished installation leaves: the record file exists and the in-progress file of the
    // killed run is gone.
    EXPECT_TRUE(hostExists("C:\\Windows\\Installer\\{B91C64E2-3A7D-4F58-8E20-C7D35A19F64B}.rec"));
    EXPECT_FALSE(hostExists("C:\\Windows\\Installer\\{B91C64E2-3A7D-4F58-8E20-C7D35A19F64B}.ipi"));
    EXPECT_EQ(wpxtest::stateLines(machine(), "orvaureg.log"),
              std::vector<std::string>{"[-r][ovm][1.8.0_93-b27]"});
    EXPECT_EQ(msiexecRuns().back(), "[/i][" + path + "][ALLUSERS=1][/qn] => 0");
    // Installed now: nothing is run again.
    EXPECT_EQ(InstallAutoUpdate(0, path.c_str(), 1), -2);
}

TEST_F(WrapperUtilsTest, DisabledAutoUpdateGetsItsOwnProperty) {
    const std::string path = decompressedPackage("upagent.msi", kAuFolder);
    ASSERT_EQ(InstallAutoUpdate(0, path.c_str(), 0), 0);
    // DISABLE=1 is added before the usual properties, which stay the same. at(0) throws if msiexec
    // never ran, where an index would read past the end.
    EXPECT_EQ(msiexecRuns().at(0), "[/i][" + path + "][DISABLE=1][ALLUSERS=1][/qn] => 0");
    EXPECT_NE(readLog().find("Auto Update is disabled via configuration settings"), std::string::npos);
}

TEST_F(WrapperUtilsTest, AnOlderAutoUpdateIsReplacedKeepingItsSchedule) {
    // A component older than 2.8: its settings are plain numbers in the policy key.
    seed("[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\OrvikSoft\\Auto Update]\n\"AUVersion\"=\"2.7.45.3\"\n");
    // The numbers are hexadecimal: 0x410 is 1040, 0x11 is 17 and 0x2a is 42. The checks at the end
    // expect these same values.
    seed(std::string("[") + kPolicy32 +
         "]\n\"Frequency\"=dword:00000410\n\"UpdateSchedule\"=dword:00000011\n\"UpdateMin\"=dword:0000002a\n"
         "\"NotifyDownload\"=dword:00000000\n\"NotifyInstall\"=dword:00000001\n");
    const std::string path = decompressedPackage("upagent.msi", kAuFolder);
    ASSERT_EQ(InstallAutoUpdate(0, path.c_str(), 1), 0);
    const std::vector<std::string> runs = msiexecRuns();
    ASSERT_EQ(runs.size(), 2u);
    // The old component is only a seeded version value, so msiexec knows no such product and
    // answers 1605. The installation goes on all the same and is the second run.
    EXPECT_EQ(runs[0], "[/x][{B91C64E2-3A7D-4F58-8E20-C7D35A19F64B}][/qn] => 1605");

    // Written back in the newer layout: protected text in the "orvucheck" subkey.
    std::string bytes;
    DWORD type = 0;
    // The raw value is looked at first, since the old layout had a dword of the same name. Its
    // type shows that it was rewritten as text; au::Config below then shows that the text decodes
    // to the old numbers.
    ASSERT_TRUE(rawValue(HKEY_LOCAL_MACHINE,
                         std::string("SOFTWARE\\OrvikSoft\\Orvik Update\\Policy\\orvucheck"), "Frequency",
                         bytes, &type));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    au::Config upgraded(1);
    bool stored = false;
    const au::Schedule schedule = upgraded.getSchedule(&stored);
    EXPECT_TRUE(stored);
    EXPECT_EQ(schedule.frequency, 0x410);
    EXPECT_EQ(schedule.updateSchedule, 17);
    EXPECT_EQ(schedule.updateMin, 42);
    // NotifyDownload 0 and NotifyInstall 1 from the old layout come back as the one notify type 1.
    EXPECT_EQ(upgraded.getNotifyType(), 1);
}

TEST_F(WrapperUtilsTest, AutoUpdateFailuresGiveTheirCodes) {
    const std::string path = decompressedPackage("upagent.msi", kAuFolder);
    // Makes the registrar exit with 5. msiexec has succeeded by then, so the component stays
    // installed although the call reports -3.
    wpxtest::writeHostFile(machine().dir() + "/state/orvaureg-exitcode.txt", "5\n");
    EXPECT_EQ(InstallAutoUpdate(0, path.c_str(), 1), -3); // the registrar failed

    // The missing package goes unnoticed: the installed version is checked before the package is
    // used.
    EXPECT_EQ(InstallAutoUpdate(0, (kAuFolder + "\\missing.msi").c_str(), 1), -2); // now installed
    // With the component removed the same call gets as far as msiexec, whose 1619, a package that
    // can't be opened, is passed on.
    ASSERT_EQ(runMsiexec("/x {B91C64E2-3A7D-4F58-8E20-C7D35A19F64B} /qn"), 0);
    EXPECT_EQ(InstallAutoUpdate(0, (kAuFolder + "\\missing.msi").c_str(), 1), 1619);
    EXPECT_NE(readLog().find("Auto Update install failed"), std::string::npos);

    ASSERT_EQ(RegDeleteKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer",
                              KEY_WOW64_32KEY, 0),
              ERROR_SUCCESS);
    // Without the installer location msiexec isn't found, which gives the same -3 as a failed
    // registrar. It isn't -2, because the attempt before installed nothing.
    EXPECT_EQ(InstallAutoUpdate(0, path.c_str(), 1), -3);
}

// ---- Registry and file chores ----

TEST_F(WrapperUtilsTest, InstallDirOptionIsQuotedOnceAndNeverCut) {
    char options[64] = " /qn";
    // The option is appended behind what the buffer holds, with a space on either side so that
    // further options can follow.
    EXPECT_TRUE(AppendInstallDirOption(options, sizeof options, "C:\\Program Files\\Orvik"));
    EXPECT_STREQ(options, " /qn INSTALLDIR=\"C:\\Program Files\\Orvik\" ");
    char quoted[64] = "";
    // A folder that already has quotes keeps that one pair.
    AppendInstallDirOption(quoted, sizeof quoted, "\"C:\\Orvik\"");
    EXPECT_STREQ(quoted, " INSTALLDIR=\"C:\\Orvik\" ");
    // No folder means no option: the buffer stays as it was.
    AppendInstallDirOption(quoted, sizeof quoted, nullptr);
    EXPECT_STREQ(quoted, " INSTALLDIR=\"C:\\Orvik\" ");
    // The text would need 42 bytes with its terminator. It is refused as a whole, because a cut
    // path would name another folder.
    char small[24] = "A=1";
    EXPECT_FALSE(AppendInstallDirOption(small, sizeof small, "C:\\A rather long folder"));
    EXPECT_STREQ(small, "A=1");
}

TEST_F(WrapperUtilsTest, OrvikSoftSubkeysAndStaleBaseImages) {
    EXPECT_EQ(CreateOrvikSoftSubKey("SilentInstall"), 0);
    EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\OrvikSoft\\SilentInstall"));
    DeleteOrvikSoftSubKey("SilentInstall");
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\OrvikSoft\\SilentInstall"));
    // Deleting a key that is already gone passes without complaint.
    DeleteOrvikSoftSubKey("SilentInstall");
    // Without elevation the key can't be created, and the result is Windows Installer's general
    // failure code 1603. Elevation is given back before the files are dealt with.
    machine().reprofile({{"Elevated", "0"}});
    EXPECT_EQ(CreateOrvikSoftSubKey("SilentInstall"), 1603);
    machine().reprofile({{"Elevated", "1"}});

    const std::string cache32 = "C:\\ProgramData\\Quorvane\\Orvik\\installcache\\baseimage8";
    const std::string cache64 = "C:\\ProgramData\\Quorvane\\Orvik\\installcache_x64\\baseimage8";
    wpxtest::writeHostFile(machine().host(cache32), "x");
    wpxtest::writeHostFile(machine().host(cache64), "x");
    // One call clears both the 32-bit and the x64 cache. The second call below finds neither file
    // and must not throw.
    EXPECT_NO_THROW(DeleteStaleBaseImages());
    EXPECT_FALSE(hostExists(cache32));
    EXPECT_FALSE(hostExists(cache64));
    EXPECT_NO_THROW(DeleteStaleBaseImages());
}

} // namespace
