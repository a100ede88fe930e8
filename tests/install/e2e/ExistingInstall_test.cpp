// Runs on a machine where this build of the runtime is installed already: every run that ends before
// the installation phase leaves that runtime exactly as it was, a full run replaces it, and a static
// installation is refused.
#include "InstallerRun.h"

#include "Windows.h"

#include <filesystem>
#include <functional>
#include <sstream>

namespace e2e {
namespace {

// The folder runtimeFiles lists. It is a Windows path of the test machine, so it goes through
// machine().host() before any std::filesystem call.
const char *const kInstallFolder = "C:\\Program Files (x86)\\Orvik\\ovm1.8.0_93";
// Matched as a part of a registry section header, so the version key and the subkeys below it,
// such as its MSI subkey, are found whatever path stands in front.
const char *const kRuntimeKey = "Orvik Runtime Environment\\1.8.0_93";
// Serves twice: it picks the uninstall section out of the registry text, and it is the argument
// expected after /x when msiexec removes the old build.
const char *const kProductCode = "{D83F6C15-72AE-4B09-A3E1-5B83218093F0}";

// Each test starts from a completed silent installation. The helpers turn that installation into
// two strings, one for the registry and one for the files, so that "unchanged" is a plain
// comparison of text taken before and after a run.
class ExistingInstallTest : public InstallerTest {
protected:
    // A failed assertion here keeps the test body from running. The checks that the registry holds
    // the product and that the folder holds files matter for the tests below: without them,
    // comparing an empty string with an empty string would pass and prove nothing.
    void SetUp() override {
        InstallerTest::SetUp();
        serveRelease();
        ASSERT_EQ(runInstaller({"/s"}).exitCode, 0);
        ASSERT_NE(runtimeRegistry().find(kProductCode), std::string::npos) << registryText();
        ASSERT_FALSE(runtimeFiles().empty());
        // The installation just made has used msiexec itself. Its lines must go, since the tests
        // expect an empty log when a run removes and installs nothing.
        clearMsiexecLog();
    }

    // The registry sections of the installed runtime (its version key and subkeys, its uninstall
    // key), values included.
    static std::string runtimeRegistry() {
        std::istringstream registry(registryText());
        std::string line, sections;
        bool inside = false;
        while (std::getline(registry, line)) {
            // A header line decides for all value lines up to the next header. A header ending in
            // "\1.8.0_93\MSI]" contains kRuntimeKey and switches copying on, and a following
            // header of some unrelated key switches it off again.
            if (!line.empty() && line[0] == '[')
                inside = line.find(kRuntimeKey) != std::string::npos ||
                         line.find(kProductCode) != std::string::npos;
            if (inside)
                sections += line + "\n";
        }
        return sections;
    }
    // Every file of the runtime's folder with its size and a hash of its bytes.
    std::string runtimeFiles() {
        std::string listing;
        const std::filesystem::path root = machine().host(kInstallFolder);
        // Without the folder the listing is empty. SetUp refuses that state, so a later empty
        // listing means that the runtime was removed.
        if (!std::filesystem::exists(root))
            return listing;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file())
                continue;
            // The hash catches a file rewritten with the same length. std::hash is promised to
            // give equal results only within one execution of the program, which is enough here
            // because both listings are made in the same test.
            const std::string bytes = wpxtest::readHostFile(entry.path().string());
            listing += entry.path().string() + " " + std::to_string(bytes.size()) + " " +
                       std::to_string(std::hash<std::string>()(bytes)) + "\n";
        }
        return listing;
    }
    // A run whose log holds its own lines only.
    RunResult runAlone(const std::vector<std::string> &arguments) {
        // The installation in SetUp logs the same messages, and find returns the first match, so
        // old lines would spoil the checks on order. Removing a file that does not exist is no
        // error for std::filesystem::remove.
        std::filesystem::remove(machine().host("C:\\Users\\user\\AppData\\Local\\Temp\\orvsched.log"));
        return runInstaller(arguments);
    }
    void clearMsiexecLog() { wpxtest::writeHostFile(machine().dir() + "/state/msiexec.log", ""); }
    std::string hostMap(int port) {
        const std::string address = "127.0.0.1:" + std::to_string(port);
        return "dl.orviksoft.com=" + address + ",stats.orviksoft.com=" + address;
    }
};

// The endings are ordered roughly by how far a run gets: usage, two cancelled pages, no server, no
// space. Each must leave the msiexec log empty and both snapshots equal.
TEST_F(ExistingInstallTest, ARunThatEndsBeforeTheInstallationLeavesTheInstalledRuntimeAsItWas) {
    struct Case {
        const char *name;
        std::vector<std::string> arguments;
        std::vector<std::string> uiScript;
        std::map<std::string, std::string> profile; // for this run only
        int exitCode;
    };
    const int closedPort = 1; // nothing listens there: the server is stopped
    // The two cancelled runs differ in their exit codes, -65 and -20, which shows that the second
    // one really reached dialog 113. It gets there by checking control 1025 before clicking button
    // 1 on dialog 110. In both, IDYES answers the question that follows the cancel.
    const std::vector<Case> cases = {
        {"usage", {"/h"}, {}, {}, -2},
        {"cancel on the welcome page", {}, {"dialog 110: click 2", "IDYES"}, {}, -65},
        {"cancel on the destination page",
         {},
         {"dialog 110: check 1025 1", "dialog 110: click 1", "dialog 113: click 2", "IDYES"},
         {},
         -20},
        {"server stopped", {"/s"}, {}, {{"HostMap", hostMap(closedPort)}}, -1},
        {"too little disk space", {"/s"}, {}, {{"FreeDiskSpace", "1048576"}}, -3},
    };
    // Taken once, before the loop, so all cases are measured against the state SetUp left and not
    // against what an earlier case may have changed.
    const std::string registryBefore = runtimeRegistry();
    const std::string filesBefore = runtimeFiles();
    for (const Case &c : cases) {
        wpx::setUiScript(c.uiScript);
        machine().reprofile(c.profile);
        const RunResult run = runAlone(c.arguments);
        // Put back before the checks, so that the next case starts from the live server and the
        // normal disk space whichever of the two settings this case had changed.
        machine().reprofile({{"HostMap", hostMap(server().port())}, {"FreeDiskSpace", ""}});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << "\n" << run.log;
        EXPECT_EQ(msiexecLog(), "") << c.name << ": nothing is uninstalled";
        EXPECT_EQ(runtimeRegistry(), registryBefore) << c.name;
        EXPECT_EQ(runtimeFiles(), filesBefore) << c.name;
    }
}

// The order is read from two logs: the installer's own log places the removal after the download,
// and the msiexec log places the uninstall before the install.
TEST_F(ExistingInstallTest, AFullRunRemovesTheInstalledBuildOnlyOnceTheInstallationPhaseBegins) {
    // The silent round ends with the build installed again, so the interactive round also finds
    // something to remove.
    for (const bool silent : {true, false}) {
        clearMsiexecLog();
        wpx::setUiScript({});
        const RunResult run = runAlone(silent ? std::vector<std::string>{"/s"} : std::vector<std::string>{});
        ASSERT_EQ(run.exitCode, 0) << run.log;
        // The old build goes after the download and before msiexec installs the new one.
        const size_t downloaded = run.log.find("Msi file from URL=");
        // Positions in the log stand for time: a message found at a smaller offset was written
        // earlier.
        const size_t removing = run.log.find("Removing the installed build 1.8.0_93");
        const size_t installed = run.log.find("The install error number is: 0");
        ASSERT_NE(downloaded, std::string::npos) << run.log;
        ASSERT_NE(removing, std::string::npos) << run.log;
        EXPECT_LT(downloaded, removing);
        EXPECT_LT(removing, installed);
        const std::string msiexec = msiexecLog();
        // The silent run must remove the old build with /qn, without any window, and the
        // interactive one with /qb!, a basic window that has no cancel button. The silent text is
        // "[/x][{D83F6C15-72AE-4B09-A3E1-5B83218093F0}][/qn] => 0".
        const size_t uninstall =
            msiexec.find(std::string("[/x][") + kProductCode + "]" + (silent ? "[/qn] => 0" : "[/qb!] => 0"));
        const size_t install = msiexec.find("ovm1.8.0_93full.msi]");
        ASSERT_NE(uninstall, std::string::npos) << msiexec;
        EXPECT_LT(uninstall, install) << msiexec;
        EXPECT_NE(runtimeRegistry().find(kProductCode), std::string::npos) << "installed again";
    }
}

TEST_F(ExistingInstallTest, AStaticInstallationIsRefusedWithMinus1AndItsReasonInEveryMode) {
    std::string error;
    // Marks the runtime that SetUp installed as static by adding a MODE value below its version
    // key. The key lies under WOW6432Node, where Windows keeps the 32-bit view of the registry.
    ASSERT_TRUE(wpx::registryImport("[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\OrvikSoft\\Orvik Runtime "
                                    "Environment\\1.8.0_93\\MSI]\n\"MODE\"=\"S\"\n",
                                    error))
        << error;
    // Taken after the import, because the MODE value belongs to the sections runtimeRegistry
    // copies and has to survive the refused runs too.
    const std::string registryBefore = runtimeRegistry();
    for (const bool silent : {true, false}) {
        // The transcript grows from run to run, so this index marks where the records of the
        // coming run begin.
        const size_t boxesBefore = wpx::readUiTranscript().size();
        const RunResult run = runAlone(silent ? std::vector<std::string>{"/s"} : std::vector<std::string>{});
        EXPECT_EQ(run.exitCode, -1) << silent << "\n" << run.log;
        EXPECT_NE(run.log.find("Unable to reinstall: 1.8.0_93 is installed as a static installation"),
                  std::string::npos)
            << run.log;
        std::vector<std::string> captions;
        const std::vector<wpx::UiRecord> records = wpx::readUiTranscript();
        for (size_t i = boxesBefore; i < records.size(); ++i)
            if (records[i].kind == "MessageBox")
                captions.push_back(records[i].caption);
        // Comparing whole lists also catches a surplus box: the silent run may show none, the
        // interactive one exactly this one.
        EXPECT_EQ(captions,
                  silent ? std::vector<std::string>{} : std::vector<std::string>{"Unable to Reinstall"});
    }
    EXPECT_EQ(msiexecLog(), "");
    EXPECT_EQ(runtimeRegistry(), registryBefore);
}

} // namespace
} // namespace e2e
