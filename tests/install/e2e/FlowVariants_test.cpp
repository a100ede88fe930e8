// Variants of a run: download only, the patch package, where the configuration URL comes from, and
// a stale patch file that cannot be deleted.
#include "InstallerRun.h"

#include "Windows.h"

#include <filesystem>

namespace e2e {
namespace {

class FlowVariantTest : public InstallerTest {
protected:
    static constexpr const char *kDownloads = "C:\\Users\\user\\AppData\\LocalLow\\Meridane\\Orvik\\";
    static constexpr const char *kPatchCache = "C:\\ProgramData\\Quorvane\\Orvik\\installcache\\";

    std::string machineFile(const std::string &windowsPath) {
        return wpxtest::readHostFile(machine().host(windowsPath));
    }
    std::string msiexecLog() { return wpxtest::readHostFile(machine().dir() + "/state/msiexec.log"); }
};

TEST_F(FlowVariantTest, ADownloadOnlyRunKeepsTheVerifiedPackagesAndInstallsNothing) {
    serveRelease();
    const RunResult run = runInstaller({"-download"});
    ASSERT_EQ(run.exitCode, 0) << run.log;
    // The runtime package stays as it was served; the auto-update package is decompressed already.
    EXPECT_EQ(machineFile(std::string(kDownloads) + "ovm1.8.0_93\\ovm1.8.0_93full.msi"),
              builtPackage("ovm1.8.0_93full.msi"));
    const std::string auPackage = machineFile(std::string(kDownloads) + "AU\\upagent.msi");
    EXPECT_FALSE(auPackage.empty());
    EXPECT_NE(auPackage, builtPackage("upagent.msi"));
    EXPECT_EQ(msiexecLog(), "") << "nothing is installed";
    EXPECT_FALSE(machineFileExists(std::string(kDownloads) + "ORVIK_INSTALL_FLAG"));
}

TEST_F(FlowVariantTest, ThePatchBaseImageSelectsThePatchPackage) {
    serveRelease();
    server().script(kPackagePath + "/ovm1.8.0_93patch.msi",
                    {wpxtest::HttpStep().withBody(builtPackage("ovm1.8.0_93patch.msi"))});
    wpxtest::writeHostFile(machine().host(std::string(kPatchCache) + "baseimagefam8"), "base");
    const RunResult run = runInstaller({"/s"});
    ASSERT_EQ(run.exitCode, 0) << run.log;
    EXPECT_NE(msiexecLog().find("ovm1.8.0_93patch.msi][/qn]"), std::string::npos) << msiexecLog();
    EXPECT_EQ(msiexecLog().find("ovm1.8.0_93full.msi"), std::string::npos);
}

TEST_F(FlowVariantTest, TheRegistryReplacesTheBuiltInConfigurationUrlAndTheCommandLineWinsOverBoth) {
    serveRelease();
    std::string error;
    ASSERT_TRUE(wpx::registryImport("[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\OrvikSoft]\n"
                                    "\"InstallerXmlURL\"=\"https://dl.orviksoft.com/moved/cfg.xml\"\n",
                                    error))
        << error;
    RunResult run = runInstaller({"-download"});
    EXPECT_EQ(run.exitCode, -1) << "the registry's URL is not found";
    run = runInstaller({"-download", "/installurl=" + kConfigUrl});
    EXPECT_EQ(run.exitCode, 0) << run.log;
}

TEST_F(FlowVariantTest, AProbeAnsweredWithProxyAuthenticationRequiredGoesOn) {
    serveRelease();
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
    };
    const std::vector<Case> cases = {
        {{"TEST_FINAL_DIALOG=1"}, 117},
        {{"TEST_SETUPERROR_DIALOG=1"}, 118},
        {{"TEST_WELCOME_DIALOG=1"}, 110},
        {{"TEST_CHANGE_DIALOG=1"}, 113},
        {{"TEST_ERRORHELP_DIALOG=1"}, 109},
        {{"TEST_RETRYSPLASH_DIALOG=1"}, 2043},
        {{"TEST_WELCOME_DIALOG=1", "TEST_FINAL_DIALOG=1"}, 117}, // the first in the flow's order wins
    };
    for (const Case &c : cases) {
        const size_t before = wpx::readUiTranscript().size();
        const RunResult run = runInstaller(c.switches);
        EXPECT_EQ(run.exitCode, 0) << c.switches[0] << "\n" << run.log;
        std::vector<UINT> pages;
        const std::vector<wpx::UiRecord> records = wpx::readUiTranscript();
        for (size_t i = before; i < records.size(); ++i)
            if (records[i].kind == "Dialog")
                pages.push_back(records[i].type);
        EXPECT_EQ(pages, std::vector<UINT>{c.page}) << c.switches[0];
    }
    EXPECT_EQ(server().requests().size(), 0u) << "a test switch ends the run before any probe";
}

} // namespace
} // namespace e2e
