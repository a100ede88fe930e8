// A silent online install from start to end: configuration, downloads, digests, decompression,
// msiexec, the auto-update component, the closing status ping and the exit code.
#include "InstallerRun.h"

#include "Windows.h"

namespace e2e {
namespace {

class SilentInstallTest : public InstallerTest {};

// Ends with a backslash so that a file name can follow directly; being a plain char pointer, it is
// wrapped in std::string before anything is added to it.
const char *const kDownloads = "C:\\Users\\user\\AppData\\LocalLow\\Meridane\\Orvik\\";

TEST_F(SilentInstallTest, InstallsTheRuntimeAndTheAutoUpdateComponentAndReportsSuccess) {
    serveRelease();
    const RunResult run = runInstaller({"/s"});
    ASSERT_EQ(run.exitCode, 0) << run.log;

    const std::string registry = registryText();
    // The closing bracket ends the key name, so only the heading of the version's own key matches;
    // a subkey, where a backslash follows the version, does not.
    EXPECT_NE(registry.find("OrvikSoft\\Orvik Runtime Environment\\1.8.0_93]"), std::string::npos)
        << registry;
    EXPECT_NE(registry.find("\"AUVersion\""), std::string::npos) << registry;
    EXPECT_NE(registry.find("CurrentVersion\\Uninstall\\{"), std::string::npos) << registry;
    EXPECT_EQ(registry.find("OrvikSoft\\SilentInstall]"), std::string::npos) << "a mark of the run only";
    EXPECT_TRUE(
        machineFileExists("C:\\Program Files (x86)\\Common Files\\Orvik\\Orvik Update\\orvaureg.exe"));

    // The downloads are gone.
    EXPECT_FALSE(machineFileExists(std::string(kDownloads) + "ovm1.8.0_93\\ovm1.8.0_93full.msi"));
    EXPECT_FALSE(machineFileExists(std::string(kDownloads) + "AU\\upagent.msi"));
    EXPECT_FALSE(machineFileExists(std::string(kDownloads) + "ORVIK_INSTALL_FLAG")) << "the lock is released";

    // msiexec ran quietly on the decompressed runtime package, with the install method.
    const std::string msiexecLog = wpxtest::readHostFile(machine().dir() + "/state/msiexec.log");
    // The log puts each argument in brackets. Searching for three neighbours as one text checks
    // their order too: the package, then /qn, then METHOD.
    EXPECT_NE(msiexecLog.find("ovm1.8.0_93full.msi][/qn][METHOD=orvother]"), std::string::npos) << msiexecLog;
    EXPECT_NE(msiexecLog.find("upagent.msi]"), std::string::npos) << msiexecLog;

    // One closing ping for page "ic" with the result 0, after the country lookup.
    const std::vector<std::string> documents = pings();
    // An ASSERT, as the lines below read documents[0], which an empty list does not have.
    ASSERT_EQ(documents.size(), 1u) << run.log;
    EXPECT_NE(documents[0].find("<pagename>ic</pagename>"), std::string::npos) << documents[0];
    EXPECT_NE(documents[0].find("<evar8>US</evar8>"), std::string::npos) << documents[0];
    EXPECT_NE(documents[0].find("<evar26>0</evar26>"), std::string::npos) << "auto-update result";
    // The separators on both sides belong to the search: with them "ovm|0" has to be the whole
    // field, and a failed run's ";ovm|-63;" cannot match.
    EXPECT_NE(documents[0].find(";ovm|0;"), std::string::npos) << documents[0];
    EXPECT_TRUE(wpx::readUiTranscript().empty()) << "a silent run shows nothing";
}

TEST_F(SilentInstallTest, ACorruptPackageEndsWithMinus63AndIsReportedWithItsErrorCode) {
    serveRelease();
    std::string corrupt = builtPackage("ovm1.8.0_93full.msi");
    // XOR with a non-zero value changes the byte whatever it was, and the length stays the same,
    // so the package differs from the good one in content alone.
    corrupt[corrupt.size() / 2] ^= 0x5A;
    // Comes after serveRelease(), so that the run gets this body and not the good package at the
    // same path.
    server().script(kPackagePath + "/ovm1.8.0_93full.msi", {wpxtest::HttpStep().withBody(corrupt)});
    const RunResult run = runInstaller({"/s"});
    EXPECT_EQ(run.exitCode, -63) << run.log;
    EXPECT_NE(run.log.find("!IsFileDownloaded"), std::string::npos);
    EXPECT_FALSE(machineFileExists(std::string(kDownloads) + "ovm1.8.0_93\\ovm1.8.0_93full.msi"));
    EXPECT_EQ(registryText().find("Orvik Runtime Environment\\1.8.0_93]"), std::string::npos);
    const std::vector<std::string> documents = pings();
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_NE(documents[0].find(";ovm|-63;"), std::string::npos) << documents[0];
    // The ping carries two codes for the one failure: the exit code -63 in the product field and
    // 901 in evar24.
    EXPECT_NE(documents[0].find("<evar24>901</evar24>"), std::string::npos) << documents[0];
}

TEST_F(SilentInstallTest, AServerErrorOnAPackageShowsNoBoxAndLogsTheServersMessage) {
    struct Case {
        int status;
        const char *logged; // the text of the box an interactive run shows
        int exitCode;
    };
    const std::vector<Case> cases = {
        {404, "The server has not found anything matching the requested URI", -62},
        {500, "An unexpected server error has occurred.", -62},
        {403, "There was an error downloading Orvik to your machine.", -62},
    };
    serveRelease();
    // The rounds share one machine and one server; only the package's answer is scripted anew.
    // EXPECT instead of ASSERT lets the later statuses run after one has failed, and the status in
    // each message tells which it was.
    for (const Case &c : cases) {
        server().script(kPackagePath + "/ovm1.8.0_93full.msi", {wpxtest::HttpStep().withStatus(c.status)});
        const RunResult run = runInstaller({"/s"});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.status << "\n" << run.log;
        EXPECT_NE(run.log.find(c.logged), std::string::npos) << c.status << "\n" << run.log;
        EXPECT_TRUE(wpx::readUiTranscript().empty()) << c.status << ": a silent run shows nothing";
    }
}

} // namespace
} // namespace e2e
