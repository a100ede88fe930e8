// Runs whose installation fails: msiexec's exit code becomes the installer's, the error page shows
// it, the auto-update component is left alone and the closing ping reports it.
#include "InstallerRun.h"

#include "Windows.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace e2e {
namespace {

class MsiexecFailureTest : public InstallerTest {
protected:
    // The machine's msiexec installs as it always does, but ends the runtime package's installation
    // with this code, as Windows Installer does when the installation needs (3010) or started (1641)
    // a restart.
    void makeRuntimeInstallEndWith(int code) {
        const std::string text = std::to_string(code);
        for (const char *folder : {"C:\\Windows\\System32", "C:\\Windows\\SysWOW64"}) {
            const std::string target = machine().host(std::string(folder) + "\\msiexec.exe");
            std::ofstream(target, std::ios::trunc)
                << "#!/bin/sh\n'" << MSIEXEC_PATH << "' \"$@\"\nstatus=$?\n"
                << "case \"$*\" in *ovm1.8.0_93full.msi*)\n"
                << "  if [ \"$status\" = 0 ]; then printf " << text << " > \"$WPX_EXITCODE_FILE\"; exit "
                << (code & 0xFF) << "; fi;;\nesac\nexit $status\n";
            std::filesystem::permissions(target, std::filesystem::perms::owner_all);
        }
    }
};

TEST_F(MsiexecFailureTest, AnotherInstallationInProgressEndsWithItsCodeOnTheErrorPage) {
    serveRelease();
    // Windows Installer's own lock, held as a running msiexec would.
    CreateDirectoryA("C:\\Windows\\Installer", nullptr);
    HANDLE busy = CreateFileA("C:\\Windows\\Installer\\_MSIExecute", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(busy, INVALID_HANDLE_VALUE);
    const RunResult run = runInstaller({});
    CloseHandle(busy);
    EXPECT_EQ(run.exitCode, 1618) << run.log;

    std::vector<wpx::UiRecord> errorPages;
    for (const wpx::UiRecord &record : wpx::readUiTranscript())
        if (record.kind == "Dialog" && record.type == 118)
            errorPages.push_back(record);
    ASSERT_EQ(errorPages.size(), 1u);
    EXPECT_NE(errorPages[0].text.find("Error Code: 1618"), std::string::npos) << errorPages[0].text;
    EXPECT_EQ(msiexecLog().find("upagent.msi"), std::string::npos) << "no auto-update after a failure";
    EXPECT_FALSE(machineFileExists("C:\\Users\\user\\AppData\\LocalLow\\Meridane\\Orvik\\ovm1.8.0_93\\"
                                   "ovm1.8.0_93full.msi"));
    ASSERT_EQ(pings().size(), 1u);
    EXPECT_NE(pings()[0].find(";ovm|1618;"), std::string::npos) << pings()[0];
    EXPECT_NE(pings()[0].find("<evar26>-99</evar26>"), std::string::npos) << "no auto-update result";
}

// 3010 and 1641 are installations that need, or started, a restart: the runtime is installed, so the
// run goes on as after 0 (the auto-update component, the removal of out-of-date versions, the success
// pages, the runtime settings kept), and the exit code and the closing ping keep msiexec's code.
TEST_F(MsiexecFailureTest, AnInstallThatNeedsOrStartedARestartIsASuccessThatKeepsItsCode) {
    serveRelease();
    const char *settingsFile = "C:\\ProgramData\\Quorvane\\Orvik\\orvik.settings.cfg";
    for (const int code : {3010, 1641}) {
        SCOPED_TRACE(code);
        if (code != 3010)
            useFreshMachine();
        const size_t pingsBefore = pings().size(); // the server stays from run to run
        makeRuntimeInstallEndWith(code);
        const RunResult run = runInstaller({"AUTO_UPDATE=Disable"});
        EXPECT_EQ(run.exitCode, code) << run.log;
        EXPECT_NE(registryText().find("OrvikSoft\\Orvik Runtime Environment\\1.8.0_93]"), std::string::npos);
        EXPECT_NE(msiexecLog().find("upagent.msi"), std::string::npos) << msiexecLog();
        EXPECT_NE(run.log.find("(orvscrub::ui::runSequence)"), std::string::npos) << "the removal ran";
        std::vector<UINT> dialogs;
        for (const wpx::UiRecord &record : wpx::readUiTranscript())
            if (record.kind == "Dialog")
                dialogs.push_back(record.type);
        EXPECT_NE(std::find(dialogs.begin(), dialogs.end(), 117u), dialogs.end()) << "the Complete page";
        EXPECT_EQ(std::find(dialogs.begin(), dialogs.end(), 118u), dialogs.end()) << "no error page";
        EXPECT_NE(wpxtest::readHostFile(machine().host(settingsFile)).find("AUTO_UPDATE=Disable"),
                  std::string::npos);
        ASSERT_EQ(pings().size(), pingsBefore + 1);
        EXPECT_NE(pings().back().find(";ovm|" + std::to_string(code) + ";"), std::string::npos)
            << pings().back();
    }
}

TEST_F(MsiexecFailureTest, WithoutMsiexecASilentRunEndsWithMinus1) {
    serveRelease();
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer",
                                0, KEY_SET_VALUE | view, &key),
                  ERROR_SUCCESS);
        RegDeleteValueA(key, "InstallerLocation");
        RegCloseKey(key);
    }
    const RunResult run = runInstaller({"/s"});
    EXPECT_EQ(run.exitCode, -1) << run.log;
    EXPECT_EQ(msiexecLog(), "");
    ASSERT_EQ(pings().size(), 1u);
    EXPECT_NE(pings()[0].find(";ovm|-1;"), std::string::npos) << pings()[0];
}

TEST_F(MsiexecFailureTest, ARuntimeSettingsFileThatCannotBeWrittenEndsWithMinus80ThroughTheCommonExit) {
    serveRelease();
    // A read-only runtime settings file: it is read, but the new settings cannot be written to it.
    const char *settingsFile = "C:\\ProgramData\\Quorvane\\Orvik\\orvik.settings.cfg";
    wpxtest::writeHostFile(machine().host(settingsFile), "AUTO_UPDATE=Enable\r\n");
    ASSERT_TRUE(SetFileAttributesA(settingsFile, FILE_ATTRIBUTE_READONLY));
    const RunResult run = runInstaller({"/s", "AUTO_UPDATE=Disable"});
    EXPECT_EQ(run.exitCode, -80) << run.log;
    EXPECT_NE(run.log.find("Error occurred while exporting configuration settings. Exiting installer."),
              std::string::npos)
        << run.log;
    EXPECT_EQ(msiexecLog(), "") << "nothing is installed";
    const std::string downloads = "C:\\Users\\user\\AppData\\LocalLow\\Meridane\\Orvik\\";
    EXPECT_FALSE(machineFileExists(downloads + "ovm1.8.0_93\\ovm1.8.0_93full.msi"));
    EXPECT_FALSE(machineFileExists(downloads + "AU\\upagent.msi"));
    EXPECT_FALSE(machineFileExists(downloads + "ORVIK_INSTALL_FLAG"));
    EXPECT_EQ(registryText().find("OrvikSoft\\SilentInstall]"), std::string::npos);
    EXPECT_NE(run.log.find("Country code is deleted after installation"), std::string::npos) << run.log;
}

} // namespace
} // namespace e2e
