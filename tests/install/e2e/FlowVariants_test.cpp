// Variants of a run: download only, the patch package, where the configuration URL comes from, and
// a stale patch file that cannot be deleted.
#include "InstallerRun.h"

#include "Windows.h"

#include <algorithm>
#include <filesystem>

namespace e2e {
namespace {

// Runs that leave the usual path. The helpers name the two folders involved: the user's download
// folder, which also holds the lock file, and the patch cache shared by the whole machine.
class FlowVariantTest : public InstallerTest {
protected:
    // Both folders end in a backslash, so a file name can be appended directly.
    static constexpr const char *kDownloads = "C:\\Users\\user\\AppData\\LocalLow\\Meridane\\Orvik\\";
    static constexpr const char *kPatchCache = "C:\\ProgramData\\Quorvane\\Orvik\\installcache\\";

    // Returns the bytes of a file given by its Windows path, ready to compare with what the server
    // handed out.
    std::string machineFile(const std::string &windowsPath) {
        return wpxtest::readHostFile(machine().host(windowsPath));
    }
};

// Tells "verified and kept" from "installed": the packages are found in the download folder while
// the msiexec log stays empty.
TEST_F(FlowVariantTest, ADownloadOnlyRunKeepsTheVerifiedPackagesAndInstallsNothing) {
    serveRelease();
    const RunResult run = runInstaller({"-download"});
    ASSERT_EQ(run.exitCode, 0) << run.log;
    // The runtime package stays as it was served; the auto-update package is decompressed already.
    EXPECT_EQ(machineFile(std::string(kDownloads) + "ovm1.8.0_93\\ovm1.8.0_93full.msi"),
              builtPackage("ovm1.8.0_93full.msi"));
    const std::string auPackage = machineFile(std::string(kDownloads) + "AU\\upagent.msi");
    // Needed beside the next check, since an empty string would also differ from the served
    // package.
    EXPECT_FALSE(auPackage.empty());
    EXPECT_NE(auPackage, builtPackage("upagent.msi"));
    EXPECT_EQ(msiexecLog(), "") << "nothing is installed";
    // The lock is given up at the end of the run even though no installation took place.
    EXPECT_FALSE(machineFileExists(std::string(kDownloads) + "ORVIK_INSTALL_FLAG"));
}

// A file in the patch cache decides which package is taken. The test checks both sides: the patch
// reaches msiexec and the full package does not.
TEST_F(FlowVariantTest, ThePatchBaseImageSelectsThePatchPackage) {
    serveRelease();
    // Scripted by the test itself in addition to the release, so that the patch can be downloaded.
    server().script(kPackagePath + "/ovm1.8.0_93patch.msi",
                    {wpxtest::HttpStep().withBody(builtPackage("ovm1.8.0_93patch.msi"))});
    wpxtest::writeHostFile(machine().host(std::string(kPatchCache) + "baseimagefam8"), "base");
    const RunResult run = runInstaller({"/s"});
    ASSERT_EQ(run.exitCode, 0) << run.log;
    EXPECT_NE(msiexecLog().find("ovm1.8.0_93patch.msi][/qn]"), std::string::npos) << msiexecLog();
    EXPECT_EQ(msiexecLog().find("ovm1.8.0_93full.msi"), std::string::npos);
}

// Three sources compete for the URL. The registry's points to a path nobody serves, so failure
// proves that it was used; the built-in one would have succeeded. The second run leaves the
// registry value in place and succeeds, which proves that the command line comes first.
TEST_F(FlowVariantTest, TheRegistryReplacesTheBuiltInConfigurationUrlAndTheCommandLineWinsOverBoth) {
    serveRelease();
    std::string error;
    ASSERT_TRUE(wpx::registryImport("[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\OrvikSoft]\n"
                                    "\"InstallerXmlURL\"=\"https://dl.orviksoft.com/moved/cfg.xml\"\n",
                                    error))
        << error;
    // Download only, so that the successful second run installs nothing.
    RunResult run = runInstaller({"-download"});
    EXPECT_EQ(run.exitCode, -1) << "the registry's URL is not found";
    run = runInstaller({"-download", "/installurl=" + kConfigUrl});
    EXPECT_EQ(run.exitCode, 0) << run.log;
}

TEST_F(FlowVariantTest, AProbeAnsweredWithProxyAuthenticationRequiredGoesOn) {
    serveRelease();
    // The steps are answered in order: the first request gets 407, the next one the real document.
    // The probe is logged as unreachable, yet the run asks again and completes the installation.
    server().script(kConfigPath,
                    {wpxtest::HttpStep().withStatus(407), wpxtest::HttpStep().withBody(configXml())});
    const RunResult run = runInstaller({"/s"});
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_NE(run.log.find("Resource is unreachable: ProxyAuthRequired"), std::string::npos) << run.log;
    EXPECT_NE(msiexecLog().find("ovm1.8.0_93full.msi]"), std::string::npos);
}

TEST_F(FlowVariantTest, AStalePatchFileThatCannotBeDeletedIsLoggedAndTheRunGoesOn) {
    // A folder in the place of the file: it exists but cannot be deleted as a file.
    std::filesystem::create_directories(machine().host(std::string(kPatchCache) + "baseimage8"));
    const RunResult run = runInstaller({"/h", "/s"});
    EXPECT_EQ(run.exitCode, -2) << run.log;
    EXPECT_NE(run.log.find("DeleteFile failed"), std::string::npos) << run.log;
}

TEST_F(FlowVariantTest, EachTestSwitchShowsItsPageAloneAndEndsWith0) {
    struct Case {
        std::vector<std::string> switches;
        UINT page;
        // Used by the cases that give two values only; the progress page overrides it with "200".
        const char *timeScale = "20";
    };
    // In the last case the welcome switch stands first on the command line, yet page 117 appears.
    // The installer checks its switches in an order of its own, not in the order they were given.
    const std::vector<Case> cases = {
        {{"TEST_FINAL_DIALOG=1"}, 117},
        {{"TEST_SETUPERROR_DIALOG=1"}, 118},
        // Ends by itself after its step timetable, two minutes of the machine's: a faster clock.
        {{"TEST_PROGRESS_DIALOG=1"}, 4003, "200"},
        {{"TEST_WELCOME_DIALOG=1"}, 110},
        {{"TEST_CHANGE_DIALOG=1"}, 113},
        {{"TEST_ERRORHELP_DIALOG=1"}, 109},
        {{"TEST_RETRYSPLASH_DIALOG=1"}, 2043},
        {{"TEST_WELCOME_DIALOG=1", "TEST_FINAL_DIALOG=1"}, 117}, // the first in the flow's order wins
    };
    for (const Case &c : cases) {
        const size_t before = wpx::readUiTranscript().size();
        // Set for every case, so the fast clock of the progress page does not carry over to the
        // pages after it.
        machine().reprofile({{"TimeScale", c.timeScale}});
        const RunResult run = runInstaller(c.switches);
        EXPECT_EQ(run.exitCode, 0) << c.switches[0] << "\n" << run.log;
        std::vector<UINT> pages;
        const std::vector<wpx::UiRecord> records = wpx::readUiTranscript();
        for (size_t i = before; i < records.size(); ++i)
            if (records[i].kind == "Dialog")
                pages.push_back(records[i].type);
        // The whole list is compared, so a second dialog after the expected one would fail the
        // case.
        EXPECT_EQ(pages, std::vector<UINT>{c.page}) << c.switches[0];
    }
    // serveRelease is not called, and the runs still end with 0, because they need nothing from
    // the server.
    EXPECT_EQ(server().requests().size(), 0u) << "a test switch ends the run before any probe";
}

// The counterpart of the timetable case above: here the script closes the page, and the code
// recorded at its end tells the two endings apart.
TEST_F(FlowVariantTest, TheProgressPageOfItsTestSwitchEndsWhenClosed) {
    wpx::setUiScript({"dialog 4003: close"});
    const RunResult run = runInstaller({"TEST_PROGRESS_DIALOG=1"});
    EXPECT_EQ(run.exitCode, 0) << run.log;
    std::vector<int> endCodes;
    for (const wpx::UiRecord &record : wpx::readUiTranscript())
        if (record.kind == "DialogEnd" && record.type == 4003)
            endCodes.push_back(record.answer);
    // Also demands that the page ended once, as the list must hold a single entry.
    EXPECT_EQ(endCodes, std::vector<int>{IDCANCEL}) << "ended by the close, not by its timetable";
}

TEST_F(FlowVariantTest, TheInstallConfigurationFileMayNameTheConfigurationUrlAndTheMsiexecOptions) {
    serveRelease();
    // The built-in address is served as well, so the exit code alone could not tell which one was
    // used. The recorded requests decide that.
    server().script("/moved/cfg.xml", {wpxtest::HttpStep().withBody(configXml())});
    wpxtest::writeHostFile(machine().host("C:\\cfg\\install.cfg"),
                           "/installurl=https://dl.orviksoft.com/moved/cfg.xml\r\n"
                           "MSI_CMDLINE=REBOOT=ReallySuppress\r\nCMDLINE=NOSTARTMENU=\"1\"\r\n");
    const RunResult run = runInstaller({"/s", "INSTALLCFG=C:\\cfg\\install.cfg"});
    ASSERT_EQ(run.exitCode, 0) << run.log;
    std::vector<std::string> configRequests;
    for (const wpxtest::RecordedRequest &request : server().requests())
        if (request.target.find(".xml") != std::string::npos)
            configRequests.push_back(request.target);
    // With no request at all, the comparison below would set an empty list against an empty list
    // and pass.
    ASSERT_FALSE(configRequests.empty());
    // Compares with a list of equal length filled with the moved path, so one request to another
    // configuration is enough to fail.
    EXPECT_EQ(configRequests, std::vector<std::string>(configRequests.size(), "/moved/cfg.xml"));
    // The file's CMDLINE arrives with the properties of the keys given after it.
    EXPECT_NE(msiexecLog().find("ovm1.8.0_93full.msi][/qn][REBOOT=ReallySuppress][NOSTARTMENU=1]"
                                "[INSTALLCFG=C:\\cfg\\install.cfg]"),
              std::string::npos)
        << msiexecLog();
}

// A CMDLINE given on the command line wins over the file's and is kept beside the properties.
TEST_F(FlowVariantTest, ACommandLineCmdlineReachesMsiexecBesideTheProperties) {
    serveRelease();
    // The value that has to lose. It names a different property from the one on the command line,
    // so a merge of the two would be visible.
    wpxtest::writeHostFile(machine().host("C:\\cfg\\install.cfg"), "CMDLINE=NOSTARTMENU=\"1\"\r\n");
    const RunResult run = runInstaller(
        {"/s", "AUTO_UPDATE=Disable", "INSTALLCFG=C:\\cfg\\install.cfg", "CMDLINE=INSTALLDIR=C:\\CustomDir"});
    ASSERT_EQ(run.exitCode, 0) << run.log;
    // CMDLINE was given last but its text comes first; the remaining keys follow in the order they
    // were given.
    EXPECT_NE(msiexecLog().find("ovm1.8.0_93full.msi][/qn][INSTALLDIR=C:\\CustomDir][AUTO_UPDATE=Disable]"
                                "[INSTALLCFG=C:\\cfg\\install.cfg]"),
              std::string::npos)
        << msiexecLog();
    // The command line replaces the file's CMDLINE as a whole and does not add to it.
    EXPECT_EQ(msiexecLog().find("NOSTARTMENU"), std::string::npos) << msiexecLog();
    // Shows that the property took effect: the runtime is in the custom folder and the usual one
    // was not created.
    EXPECT_TRUE(std::filesystem::is_directory(machine().host("C:\\CustomDir")));
    EXPECT_FALSE(std::filesystem::exists(machine().host("C:\\Program Files (x86)\\Orvik\\ovm1.8.0_93")));
}

// The same line is accepted in a file named by INSTALLCFG, as tested above. The runtime settings
// file is read without being named, and there the key is refused.
TEST_F(FlowVariantTest, TheRuntimeSettingsFileMayNotNameTheConfigurationUrl) {
    serveRelease();
    wpxtest::writeHostFile(machine().host("C:\\ProgramData\\Quorvane\\Orvik\\orvik.settings.cfg"),
                           "/installurl=https://dl.orviksoft.com/moved/cfg.xml\r\n");
    // Run without /s so that the box with the reason appears.
    const RunResult run = runInstaller({});
    EXPECT_EQ(run.exitCode, -80) << run.log;
    std::vector<std::string> boxTexts;
    for (const wpx::UiRecord &record : wpx::readUiTranscript())
        if (record.kind == "MessageBox")
            boxTexts.push_back(record.text);
    ASSERT_EQ(boxTexts.size(), 1u);
    // The box quotes the key alone, without the URL that followed it.
    EXPECT_NE(boxTexts[0].find("There are errors in the following switches:\n\"/installurl\";"),
              std::string::npos)
        << boxTexts[0];
    // The refusal comes while the settings load, so not even the release's own configuration was
    // requested.
    EXPECT_TRUE(server().requests().empty());
}

// Covers a success in both modes, a run that stops after the download, and an installation that
// fails, since the clean-up must not depend on how the run ends.
TEST_F(FlowVariantTest, NoFileTheRunMadeForItsOwnUseOutlivesIt) {
    struct Case {
        const char *name;
        std::vector<std::string> arguments;
        bool msiexecBusy; // Windows Installer's own lock held, as a running msiexec would
        int exitCode;
    };
    const std::vector<Case> cases = {
        {"silent", {"/s"}, false, 0},
        {"interactive", {}, false, 0},
        {"download only", {"-download"}, false, 0},
        {"failed installation", {"/s"}, true, 1618},
    };
    serveRelease();
    // The banner is no part of what this test otherwise relies on, but it has to be served: a file
    // that was never fetched could not be left behind.
    server().script(kPackagePath + "/OrvikBanner_en.jpg",
                    {wpxtest::HttpStep().withBody(wpxtest::readHostFile(BANNER_PATH))});
    // The banner is requested as OrvikBanner_en.jpg but stored without the language, so the local
    // name differs from the one searched for in the requests.
    const std::vector<std::string> ownFiles = {std::string(kDownloads) + "ovm1.8.0_93\\LZMA_EXE",
                                               std::string(kDownloads) + "AU\\LZMA_EXE",
                                               std::string(kDownloads) + "ovm1.8.0_93\\OrvikBanner.jpg",
                                               "C:\\Users\\user\\AppData\\Local\\Temp\\orvinstall.cfg",
                                               std::string(kDownloads) + "ORVIK_INSTALL_FLAG"};
    // The lock file below needs its folder. The call may find it there already, so its result is
    // not checked.
    CreateDirectoryA("C:\\Windows\\Installer", nullptr);
    for (const Case &c : cases) {
        // Opened with a share mode of 0 and held during the run, so Windows Installer cannot take
        // its lock and ends with 1618, its code for another installation in progress. The
        // installer passes that code on as its own.
        HANDLE busy = c.msiexecBusy ? CreateFileA("C:\\Windows\\Installer\\_MSIExecute",
                                                  GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr)
                                    : INVALID_HANDLE_VALUE;
        const RunResult run = runInstaller(c.arguments);
        // Releases the lock and, through the delete flag, removes the file right after the run.
        if (busy != INVALID_HANDLE_VALUE)
            CloseHandle(busy);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << "\n" << run.log;
        for (const std::string &file : ownFiles)
            EXPECT_FALSE(machineFileExists(file)) << c.name << ": " << file;
    }
    // The interactive run fetched the banner and showed it while msiexec ran.
    EXPECT_TRUE(server().requests().end() !=
                std::find_if(server().requests().begin(), server().requests().end(),
                             [](const wpxtest::RecordedRequest &r) {
                                 // Proves that the banner was really downloaded, without which its
                                 // absence afterwards would mean nothing.
                                 return r.target.find("OrvikBanner_en.jpg") != std::string::npos;
                             }));
}

} // namespace
} // namespace e2e
